#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <memory>

namespace Ui {
class TTool;
}
class TMainForm;
class Rebooter;

inline constexpr uint32_t EWX_REBOOT = 0x02;
inline constexpr uint32_t EWX_FORCE = 0x04;

// Asks the system for a reboot when flags hold EWX_REBOOT; true when the request was accepted.
bool RebootComputer(Rebooter& rebooter, uint32_t flags);

// The countdown window shown when display adapters were lost.
class TTool : public QDialog {
    Q_OBJECT
public:
    explicit TTool(TMainForm& mainForm, QWidget* parent = nullptr);
    ~TTool() override;

    std::unique_ptr<Ui::TTool> ui;
    QTimer Timer1;

    void FormShow();
    void WMDeviceChange();
    void Timer1Timer();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TMainForm& main_;
};
