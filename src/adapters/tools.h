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

// Asks the system for a reboot when flags hold EWX_REBOOT; true when the request was accepted
// or is under way.
bool RebootComputer(Rebooter& rebooter, uint32_t flags);

// The countdown's length in 500 ms ticks for a ComboBox3 item: item i names i + 2 minutes
// ("2 минуты" ... "10 минуты"); no choice (-1) gives 0.
int CountdownTicks(int itemIndex);

// The time left until the countdown ends (two ticks before the maximum), as m:ss.
QString TimeLeftText(int position, int maximum);

// The countdown window shown when display adapters were lost. Its timer runs from creation to
// the terminate request, shown or hidden; the bar's position counts the ticks.
class TTool : public QDialog {
    Q_OBJECT
public:
    explicit TTool(TMainForm& mainForm, QWidget* parent = nullptr);
    ~TTool() override;

    std::unique_ptr<Ui::TTool> ui;
    QTimer Timer1;

    // Runs on a real show only; a window already shown and brought to the front doesn't run it.
    void FormShow();
    // A device-node change: the length of the current choice, from position 0.
    void WMDeviceChange();
    void Timer1Timer();
    // Cancel, Esc and the close box: hide, keeping position and length.
    void BitBtn1Click();

    // Shows the window, or brings it to the front when it is already shown.
    void ShowWindow();
    // True once a device-node change or a show has given the bar its length.
    bool LengthSet() const { return lengthSet_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetLength(int ticks);
    void ShowTimeLeft();

    TMainForm& main_;
    bool lengthSet_ = false;
};
