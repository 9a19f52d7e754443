#pragma once

class TMainForm;

// The display-adapter watch on the main window: the census into DeviceTreeView, the baseline,
// the loss rule and the watch's options.
class AdapterWatch {
public:
    explicit AdapterWatch(TMainForm& form);

    // Fills DeviceTreeView (expected empty) and sets AdapterCount.
    void TakeAdapterCensus();
    // A device-node change: recount and apply the loss rule.
    void WMDeviceChange();
    void BitBtn5Click();
    // Run by the sidebar item "Видеоадаптеры" before its page is shown.
    void AdapterPageRule();
    // The last steps of FormCreate.
    void StartupCheck();
    // The first step of every main Timer1 tick.
    void PendingLossStep();

    void CheckBox5Click();
    void JvXPCheckbox1Click();
    void JvXPCheckbox2Click();
    void JvXPCheckbox3Click();
    void ComboBox3Change();
    void CheckBox7Click();

private:
    // Shows the countdown window, or brings it to the front when it is already shown.
    void ShowCountdown();

    TMainForm& form_;
    // The count the log last told; -1 before the first census.
    int loggedCount_ = -1;
};
