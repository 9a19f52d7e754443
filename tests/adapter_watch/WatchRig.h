#pragma once

// The three windows on fakes with the adapter watch set up from a settings file, the real
// timers stopped so that every tick is one the test calls.

#include "core/adapters/Census.h"
#include "core/settings/IniFile.h"
#include "support/AppFixture.h"

#include <QProgressBar>

struct WatchOptions {
    bool watch = true;   // CH_Card (CheckBox5)
    bool atBoot = false; // JvXPCheckbox1
    bool reboot = true;  // JvXPCheckbox2
    bool useHg = false;  // JvXPCheckbox3
    int choice = 2;      // ComboBox3: "4 минуты"
    int baseline = 2;    // Video_card
    QByteArray date = "01.02.2024";
};

inline QByteArray WatchIni(const WatchOptions& o) {
    auto entry = [](const char* section, const QByteArray& value) {
        return QByteArray("[") + section + "]\nCheckboxVal=" + value + "\n";
    };
    auto flag = [](bool b) { return QByteArray(b ? "1" : "0"); };
    QByteArray ini = entry("CH_Card", flag(o.watch)) +
                     entry("Video_adapters_to_use_when_booting_PC", flag(o.atBoot)) +
                     entry("To_restart_the_PC_programmatically", flag(o.reboot)) +
                     entry("To_use_HG_in_the_process_of_rebooting_the_PC", flag(o.useHg)) +
                     entry("CH_RESTART_ACTION_DEFINITION", QByteArray::number(o.choice)) +
                     entry("Video_card", QByteArray::number(o.baseline));
    if (!o.date.isEmpty()) {
        ini += entry("Video_card_Date", o.date);
    }
    return ini;
}

struct WatchRig : AppFixture {
    int dog = -1;

    explicit WatchRig(const WatchOptions& o = {}, int adaptersAtStart = 2, bool device = false) {
        WriteIni(WatchIni(o));
        SetAdapters(adaptersAtStart);
        if (device) {
            dog = hid.Plug(QStringLiteral("HID HANGGUARD"));
        }
        Start(false);
        AppFixture::device().SchedulerTimer().stop();
        beat().stop();
        QCoreApplication::processEvents();
    }

    // The display class with n present adapters, beside a class the watch doesn't count.
    void SetAdapters(int n) {
        adapters.SetDisplayAdapters(n);
        adapters.classes.insert(adapters.classes.begin(), {QStringLiteral("Мониторы"), "monitor"});
        adapters.present["monitor"] = {{QStringLiteral("Generic monitor"), {}}};
    }
    // A device-node change after which n adapters are present.
    void ChangeTo(int n) {
        SetAdapters(n);
        devNodes.Change();
    }

    QProgressBar& Bar() { return *toolUi().ProgressBar1; }
    void ToolTicks(int n) {
        for (int i = 0; i < n; ++i) {
            countdown().Tick();
        }
    }
    // The last heartbeat written to the device (bytes 1..9).
    std::vector<int> LastHeartbeat() const {
        std::vector<int> last;
        for (const auto& c : Commands(dog)) {
            if (c.size() >= 2 && c[0] == 19 && c[1] == 47) {
                last = c;
            }
        }
        return last;
    }
    IniFile Ini() const { return IniFile(IniPath()); }
};
