#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class THID;
}
class TMainForm;

// The device-choice dialog: one item per held watchdog, in enumeration order.
class THID : public QDialog {
    Q_OBJECT
public:
    explicit THID(TMainForm& mainForm, QWidget* parent = nullptr);
    ~THID() override;

    // The selection step: the selected item's device becomes the one commands go to.
    void DevListBoxClick();
    void Button1Click();

private:
    std::unique_ptr<Ui::THID> ui;
    TMainForm& main_;
};
