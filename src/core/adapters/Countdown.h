#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

struct Options;
class Rebooter;

inline constexpr uint32_t EWX_REBOOT = 0x02;
inline constexpr uint32_t EWX_FORCE = 0x04;

// Asks the system for a reboot when flags hold EWX_REBOOT; true when the request was accepted
// or is under way.
bool RebootComputer(Rebooter& rebooter, uint32_t flags);

// The time left until the countdown ends (two ticks before the maximum), in whole seconds
// rounded up, and as m:ss.
int TimeLeftSeconds(int position, int maximum);
QString TimeLeftText(int position, int maximum);

// The adapter-loss countdown: a position that counts 500 ms ticks up to a maximum while the
// countdown is shown, asks for the keep-on flag near the end and ends the program (after a
// reboot request, when chosen) at its end. It ticks on the program's beat from creation to the
// terminate request, shown or not.
class Countdown : public QObject {
    Q_OBJECT
public:
    Countdown(const Options& options, Rebooter& rebooter);

    int Position() const { return position_; }
    int Maximum() const { return maximum_; }
    QString TimeLeft() const { return TimeLeftText(position_, maximum_); }
    // True once a device-node change or a show has given the countdown its length.
    bool LengthSet() const { return lengthSet_; }
    // True while the countdown is on the screen; only then do its ticks count.
    bool Shown() const { return shownProbe_ ? shownProbe_() : shown_; }

    // A face without a window says itself when the countdown is shown; a window gives a probe
    // of its own visibility instead.
    void SetShown(bool shown) { shown_ = shown; }
    void SetShownProbe(std::function<bool()> probe) { shownProbe_ = std::move(probe); }
    // While it says so the countdown doesn't count and a running one goes back to its start
    // (the service's maintenance hold).
    void SetHoldProbe(std::function<bool()> probe) { holdProbe_ = std::move(probe); }
    // A real show: before any device-node change the countdown takes the length of the current
    // choice once, from the position it has.
    void TakeLengthOnShow();
    // A device-node change: the length of the current choice, from position 0.
    void DeviceNodesChanged();
    // A tick of the beat.
    void Timer1Timer();
    // True on a tick that ends a whole minute of counting.
    bool OnWholeMinute() const;

signals:
    // Position or maximum changed.
    void Changed();
    // A tick while rebooting by program is off.
    void TickedWithoutReboot();
    // Near the end, with the watchdog used in the reboot: the heartbeat is to keep the computer
    // on from now on (its owner raises the flag when a watchdog is fed).
    void KeepOnDue();
    // The end: the program is to end.
    void Ended();
    // The countdown started or stopped counting (shown with a length and a reboot action, no
    // hold), told on the first tick that differs.
    void CountingChanged(bool counting);

private:
    // A tick's steps; Timer1Timer tells of a change of counting after them.
    void Step();
    void SetMaximum(int maximum);
    void SetPosition(int position);

    const Options& options_;
    Rebooter& rebooter_;
    int position_ = 0;
    int maximum_ = 100;
    bool lengthSet_ = false;
    bool shown_ = false;
    bool counting_ = false;
    std::function<bool()> shownProbe_;
    std::function<bool()> holdProbe_;
};
