#pragma once

#include <functional>

class Core;
class QWidget;
class THID;
class UrlOpener;
namespace Ui {
class TMainForm;
}

// The sidebar's expand/collapse rules and item handlers, the tray toggle, web links and the
// contact texts copied to the clipboard.
class Navigation {
public:
    // What the window does for the navigation on its pages, which are built on their first show.
    struct PageHooks {
        std::function<void()> build;
        std::function<void()> offerBaselineSave;
    };

    // hid: the device-choice dialog, null until it exists.
    Navigation(QWidget& window, Ui::TMainForm& ui, Core& core, UrlOpener& urls, THID* const& hid,
               PageHooks pages);

    // The page list (JvPageList1 with its bottom line).
    void SetPageListVisible(bool visible);
    bool PageListVisible() const;
    void SetActivePage(QWidget* page);
    QWidget* ActivePage() const;
    void HideToTray();
    void ShowFromTray();
    // Whether the start of the event loop shows the window: HideToTray switches that off.
    bool ShowAtLoopStart() const { return showAtLoopStart_; }

    void dxWinXPBar1CollapsedChange(bool Collapsing);
    void JvXPBar2CollapsedChange(bool Collapsing);
    void dxWinXPBar3CollapsedChange(bool Collapsing);

    void dxWinXPBar1Items0Click();
    void dxWinXPBar1Items2Click();
    void dxWinXPBar1Items3Click();
    void JvXPBar2Items0Click();
    void JvXPBar2Items1Click();
    void JvXPBar2Items2Click();
    void JvXPBar2Items3Click();
    void dxWinXPBar3Items0Click();
    void dxWinXPBar3Items1Click();
    void dxWinXPBar3Items2Click();

    void JvTrayIcon1DblClick();
    void N5Click();
    void Image3DblClick();
    void Image8DblClick();
    void Image2DblClick();
    void N1Click();
    void N2Click();
    void N3Click();
    void N4Click();

private:
    QWidget& window_;
    Ui::TMainForm& ui_;
    Core& core_;
    UrlOpener& urls_;
    THID* const& hid_;
    PageHooks pages_;
    bool showAtLoopStart_ = true;
};
