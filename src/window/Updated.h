#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class THID;
}
class Core;
class Dialogs;

// The device-choice dialog: one item per held watchdog, in enumeration order.
class THID : public QDialog {
    Q_OBJECT
public:
    THID(Core& core, Dialogs& dialogs, QWidget* parent = nullptr);
    ~THID() override;

    // The selection step: the selected item's device becomes the one commands go to.
    void DevListBoxClick();
    void Button1Click();

    // Builds the controls, with the list as the core holds it. Most runs never open the dialog,
    // so this waits for its first show; the list's changes before it are kept by the core.
    void BuildUi();
    void setVisible(bool visible) override;

private:
    std::unique_ptr<Ui::THID> ui;
    Core& core_;
    Dialogs& dialogs_;
    // The row the last rescan selected, while the list isn't built (-1: none).
    int selectedRow_ = -1;
};
