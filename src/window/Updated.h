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

private:
    std::unique_ptr<Ui::THID> ui;
    Core& core_;
};
