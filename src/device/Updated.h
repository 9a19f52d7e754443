#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

namespace Ui {
class THID;
}
class HidDevice;
class TMainForm;

// The device-choice dialog: one item per held watchdog, in enumeration order.
class THID : public QDialog {
    Q_OBJECT
public:
    explicit THID(TMainForm& mainForm, QWidget* parent = nullptr);
    ~THID() override;

    std::unique_ptr<Ui::THID> ui;

    // The selection step: the selected item's device becomes ActiveDevice.
    void DevListBoxClick();
    void Button1Click();

    void AddDevice(const QString& text, HidDevice* device);
    std::vector<HidDevice*> Devices() const;
    void ClearDevices();

private:
    TMainForm& main_;
    std::vector<HidDevice*> devices_;
};
