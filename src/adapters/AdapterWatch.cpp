/*
 * Compares the number of display adapters found now with a saved baseline and arms a countdown
 * when some are missing. A census refreshes the tree and the shared AdapterCount, so it has to run
 * before the checks that read that count against SavedAdapterCount. A loss is handed over through
 * AdapterLossPending, which waits for a later timer tick while the countdown window doesn't exist.
 * Several option handlers also refresh WatchAdapters from CheckBox5, the switch that both loss
 * checks obey.
 */
#include "adapters/AdapterWatch.h"

#include "adapters/Census.h"
#include "adapters/CensusView.h"
#include "adapters/tools.h"
#include "app/Clock.h"
#include "app/DevReader.h"
#include "log/Log.h"
#include "settings/IniFile.h"
#include "settings/SettingsHandlers.h"
#include "ui_DevReader.h"

#include <QLocale>

namespace {
// The main form reads the same settings under an equal key of its own; change one without the
// other and the saved baseline is no longer found.
const QString kKey = QStringLiteral("CheckboxVal");

QString FoundCaption(int count) {
    return QStringLiteral("Найдено ") + QString::number(count);
}
} // namespace

AdapterWatch::AdapterWatch(TMainForm& form) : form_(form) {}

// The leading :: picks the free function. A log line is written only when the count differs from
// the last one told: counts of 2, 2, 1 log "2" and then "1 (was 2)".
void AdapterWatch::TakeAdapterCensus() {
    const CensusTree census = ::TakeAdapterCensus(*form_.ports.adapters);
    FillDeviceTree(*form_.ui->DeviceTreeView, census);
    form_.state.AdapterCount = census.AdapterCount();
    if (census.AdapterCount() != loggedCount_) {
        const int count = census.AdapterCount();
        qCInfo(lcAdapters).noquote()
            << (loggedCount_ < 0
                    ? QStringLiteral("display adapters: %1").arg(count)
                    : QStringLiteral("display adapters: %1 (was %2)").arg(count).arg(loggedCount_));
        loggedCount_ = census.AdapterCount();
    }
}

void AdapterWatch::WMDeviceChange() {
    SharedState& s = form_.state;
    Ui::TMainForm& ui = *form_.ui;
    // Read before the census, which overwrites AdapterCount; afterwards no change could be seen.
    const int oldCount = s.AdapterCount;
    ui.DeviceTreeView->clear();
    TakeAdapterCensus();
    // Needs a baseline and a change. With 4 saved, going from 4 to 3 or from 2 to 3 starts the
    // countdown, going from 3 to 4 only enables the button, and an unchanged 3 does nothing.
    if (s.SavedAdapterCount > 0 && s.WatchAdapters && ui.ComboBox3->currentIndex() >= 0 &&
        s.AdapterCount != oldCount) {
        ui.BitBtn5->setEnabled(true);
        if (s.AdapterCount < s.SavedAdapterCount) {
            // Set before the window is asked for: with no Tool yet ShowCountdown does nothing, and
            // PendingLossStep picks the flag up later.
            s.AdapterLossPending = true;
            ShowCountdown();
        }
    }
    ui.DeviceTreeView->expandAll();
    ui.StaticText1->setText(FoundCaption(s.AdapterCount));
}

void AdapterWatch::BitBtn5Click() {
    SharedState& s = form_.state;
    Ui::TMainForm& ui = *form_.ui;
    {
        // One settings object for both values, on the path the last writer computed; a refused
        // write ends the handler here and leaves the button enabled.
        IniFile ini(s.SettingsPath);
        s.SavedAdapterCount = s.AdapterCount;
        ini.WriteInteger(QStringLiteral("Video_card"), kKey, s.SavedAdapterCount);
        s.SavedAdapterDate =
            QLocale::system().toString(form_.ports.clock->Now().date(), QLocale::ShortFormat);
        ini.WriteString(QStringLiteral("Video_card_Date"), kKey, s.SavedAdapterDate);
        ui.StaticText1->setText(FoundCaption(s.AdapterCount));
        ui.StaticText3->setText(QStringLiteral("Последняя запись ") + s.SavedAdapterDate +
                                QStringLiteral("  видеоадаптеры = ") +
                                QString::number(s.SavedAdapterCount));
    }
    ui.BitBtn5->setEnabled(false);
}

void AdapterWatch::AdapterPageRule() {
    // Only ever enables; with equal counts the button keeps the state it had.
    if (form_.state.AdapterCount != form_.state.SavedAdapterCount) {
        form_.ui->BitBtn5->setEnabled(true);
    }
}

void AdapterWatch::StartupCheck() {
    SharedState& s = form_.state;
    Ui::TMainForm& ui = *form_.ui;
    s.AdapterLossPending = false;
    // Start-up has no earlier count, so being below the baseline is enough: 3 saved and 2 found
    // sets the flag. JvXPCheckbox1 gates this path only, not the one for device changes.
    if (ui.JvXPCheckbox1->isChecked() && s.WatchAdapters && s.SavedAdapterCount > 0 &&
        ui.ComboBox3->currentIndex() >= 0 && s.AdapterCount < s.SavedAdapterCount) {
        s.AdapterLossPending = true;
    }
    // A difference in either direction counts, and so does a baseline of 0, which lets the first
    // one be saved.
    if (s.WatchAdapters && s.SavedAdapterCount != s.AdapterCount) {
        ui.BitBtn5->setEnabled(true);
    }
}

void AdapterWatch::PendingLossStep() {
    SharedState& s = form_.state;
    // The countdown window exists from the first tick on; until then the flag waits.
    if (s.AdapterLossPending && s.WatchAdapters && s.Tool != nullptr) {
        ShowCountdown();
        // Cleared after one show, so a window the user then hides isn't reopened by the next tick.
        s.AdapterLossPending = false;
    }
}

void AdapterWatch::CheckBox5Click() {
    Ui::TMainForm& ui = *form_.ui;
    const bool mark = ui.CheckBox5->isChecked();
    ui.JvXPCheckbox1->setEnabled(mark);
    ui.JvXPCheckbox2->setEnabled(mark);
    ui.ComboBox3->setEnabled(mark);
    form_.state.WatchAdapters = mark;
    form_.settings->WriteBool(QStringLiteral("CH_Card"), mark);
}

void AdapterWatch::JvXPCheckbox1Click() {
    form_.state.WatchAdapters = form_.ui->CheckBox5->isChecked();
    form_.settings->WriteBool(QStringLiteral("Video_adapters_to_use_when_booting_PC"),
                              form_.ui->JvXPCheckbox1->isChecked());
}

void AdapterWatch::JvXPCheckbox2Click() {
    const bool mark = form_.ui->JvXPCheckbox2->isChecked();
    form_.settings->WriteBool(QStringLiteral("To_restart_the_PC_programmatically"), mark);
    form_.ui->ComboBox3->setEnabled(mark);
}

void AdapterWatch::JvXPCheckbox3Click() {
    form_.settings->WriteBool(QStringLiteral("To_use_HG_in_the_process_of_rebooting_the_PC"),
                              form_.ui->JvXPCheckbox3->isChecked());
}

void AdapterWatch::ComboBox3Change() {
    form_.state.WatchAdapters = form_.ui->CheckBox5->isChecked();
    // The index is stored, not the text, so reordering the items would change what a saved choice
    // means.
    form_.settings->WriteInteger(QStringLiteral("CH_RESTART_ACTION_DEFINITION"),
                                 form_.ui->ComboBox3->currentIndex());
}

void AdapterWatch::CheckBox7Click() {
    form_.state.WatchAdapters = form_.ui->CheckBox5->isChecked();
    form_.settings->WriteBool(QStringLiteral("Message_HG_Correct"),
                              form_.ui->CheckBox7->isChecked());
}

void AdapterWatch::ShowCountdown() {
    if (form_.state.Tool != nullptr) {
        // A call that merely raises a visible window adds no log line.
        if (!form_.state.Tool->isVisible()) {
            qCInfo(lcAdapters).noquote()
                << QStringLiteral(
                       "adapter loss: countdown starts, %1 display adapters of the saved "
                       "%2, length %3")
                       .arg(form_.state.AdapterCount)
                       .arg(form_.state.SavedAdapterCount)
                       .arg(form_.ui->ComboBox3->currentText());
        }
        form_.state.Tool->ShowWindow();
    }
}
