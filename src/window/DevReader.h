#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/AdapterBaseline.h"
#include "core/BeatTimer.h"
#include "core/CensusTree.h"
#include "core/CountdownLengths.h"
#include "window/MainWindowLook.h"
#include "window/Ports.h"

namespace Ui {
class TMainForm;
class TMainPages;
} // namespace Ui
class Core;
struct DeviceSettings;
class Navigation;
class Notices;
class PingMonitor;
class ScreenFit;
class THID;
class TTool;

// The main window: shows the core and passes the user's changes to it. Its handlers keep the
// names of the controls they are bound to; its widgets are its own.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    TMainForm(Core& core, Ports& ports, QWidget* parent = nullptr);
    ~TMainForm() override;

    Core& core;
    Ports& ports;
    // The other two windows, set by the program start in creation order; null while
    // FormCreate runs.
    THID* HID = nullptr;
    TTool* Tool = nullptr;
    // On the core's half-second beat: its ticks cost no wake of their own.
    BeatTimer TimerPing;
    // The sidebar's rules and the tray, links and contact handlers.
    std::unique_ptr<Navigation> navigation;

    // The create handler: the settings and the first census onto the controls, the visible or
    // hidden start, the adapter watch's start-up check.
    void FormCreate();

    void HideToTray();
    void ShowFromTray();
    // Whether the start of the event loop shows the window: hiding to the tray switches that off.
    bool ShowAtLoopStart() const;

    // The hidden hex list keeps this many of its newest lines: it gains one per input report
    // for as long as the program runs.
    static constexpr int HistoryLines = 1000;

    // The pages of the page list are built the first time the list or a page is shown (most runs
    // never show them); until then the window keeps what they would show. Idempotent.
    void BuildPages();
    bool PagesBuilt() const { return pages_ != nullptr; }

    // The page list (JvPageList1 with its bottom line).
    void SetPageListVisible(bool visible);
    bool PageListVisible() const;
    void SetActivePage(QWidget* page);
    QWidget* ActivePage() const;

    // Keeps the window on a screen smaller than it, its contents scrolling.
    ScreenFit* screenFit() const { return screenFit_; }

    // The countdown choices as the window lists them.
    QStringList CountdownChoiceTexts() const;

    // Handlers bound to the controls.
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox33Click();
    void CheckBox44Click();
    void CheckBox5Click();
    void CheckBox7Click();
    void CheckBoxNoticesClick();
    void JvXPCheckbox1Click();
    void JvXPCheckbox2Click();
    void JvXPCheckbox3Click();
    void ComboBox2Change();
    void ComboBox3Change();
    void BitBtn22Click();
    void BitBtn33Click();
    void BitBtn5Click();
    void N6Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend void MainWindowLook::Apply(TMainForm& form);
    friend void MainWindowLook::DrawPictures(TMainForm& form);

    void BindSidebar();
    void BindPages();
    void BindCore();
    // The built pages, built first if they are not.
    Ui::TMainPages& Pages();
    // The pages take what the window kept for them, and the options.
    void ShowOnPages();
    // ComboBox2 takes the countdown the watchdog reported.
    void ShowDeviceCountdown();
    void WireTrayAndPictures();
    // The consequences of the number of listed watchdogs on the window.
    void ShowWatchdogCount(int count);
    void ShowSettingsReply(const DeviceSettings& settings, const QString& firmwareCaption);
    // StaticText3 from the baseline read or saved.
    void ShowBaseline(const AdapterBaseline& baseline);
    // The start's stored options hold: the visible or hidden start.
    void ShowOptionsApplied();

    // What the pages show that neither the options nor the core's state hold. The two lists are
    // kept only until the pages are built: then their widgets hold them.
    struct PageFacts {
        QStringList resets;               // TimeListBox
        bool clearResetsShown = false;    // BitBtn2
        DeviceCountdown countdown;        // ComboBox2
        bool watchdogListed = false;      // CheckBox3 and CheckBox44 shown, JvXPCheckbox3 enabled
        std::optional<CensusTree> census; // DeviceTreeView
        QString foundCaption;             // StaticText1; empty: the form's own text
        QString baselineCaption;          // StaticText3
        bool saveBaselineEnabled = false; // BitBtn5
        bool rebootChoiceEnabled = false; // ComboBox3
    };

    std::unique_ptr<Ui::TMainForm> ui;
    std::unique_ptr<Ui::TMainPages> pages_;
    PageFacts facts_;
    std::unique_ptr<PingMonitor> ping;
    Notices* notices_ = nullptr;
    ScreenFit* screenFit_ = nullptr;
};
