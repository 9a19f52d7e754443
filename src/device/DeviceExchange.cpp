/*
 * Turns timer ticks, user actions and session events into commands for the watchdog, and its
 * replies into changes of the form. Commands pass through Send, which needs DeviceReady. Discovery
 * raises the two request flags; Scheduler sends the requests and clears the flags, and the answers
 * come back through ApplyReply one at a time.
 */
#include "device/DeviceExchange.h"

#include "app/Clock.h"
#include "app/DevReader.h"
#include "app/Dialogs.h"
#include "app/ErrorGuard.h"
#include "app/XPBar.h"
#include "device/DeviceLink.h"
#include "settings/SettingsHandlers.h"
#include "device/StatisticsFile.h"
#include "log/Log.h"
#include "ui_DevReader.h"

DeviceExchange::DeviceExchange(TMainForm& form) : form_(form) {}

void DeviceExchange::Send(const std::vector<uint8_t>& bytes) {
    // Without a ready device the command is dropped, not queued; callers get no sign of it.
    if (form_.state.DeviceReady) {
        SendCommand(form_.state, form_.ActiveDevice, bytes);
    }
}

// With both requests due, one tick sends the settings request, the statistics request and a
// heartbeat, in that order, and the interval goes from the short one set by discovery to 500.
void DeviceExchange::Scheduler() {
    SharedState& s = form_.state;
    if (s.SettingsRequestDue && s.DeviceReady) {
        Send(Protocol::RequestSettings());
        // Cleared only after Send returns, so an exception there would leave the request due for
        // the next tick.
        s.SettingsRequestDue = false;
        form_.SetTimer1Interval(500);
    }
    if (s.StatisticsRequestDue && s.DeviceReady) {
        Send(Protocol::RequestStatistics());
        s.StatisticsRequestDue = false;
        form_.SetTimer1Interval(500);
    }
    if (!s.SettingsRequestDue && s.DeviceReady) {
        Send(Protocol::Heartbeat(s.KeepComputerOn, form_.ports.clock->Now()));
    }
}

void DeviceExchange::CheckBox33Click() {
    Send(form_.ui->CheckBox3->isChecked() ? Protocol::SoundOn() : Protocol::SoundOff());
}

void DeviceExchange::ComboBox2Change() {
    const int index = form_.ui->ComboBox2->currentIndex();
    // The index is -1 while nothing is selected, which is also how ApplyReply shows a choice the
    // box doesn't have.
    if (index >= 0) {
        Send(Protocol::SetCountdown(index));
    }
}

void DeviceExchange::BitBtn22Click() {
    if (!form_.ports.dialogs->Confirm(QStringLiteral("Удалить статистику перезагрузок?"),
                                      QStringLiteral("Confirm"))) {
        return;
    }
    // Tested after the question, since the device may have gone while the dialog was open.
    if (!form_.state.DeviceReady) {
        return;
    }
    Send(Protocol::ClearStatistics());
    // The rows go at once, without waiting for the device; BitBtn2 is hidden only when the
    // StatisticsCleared reply arrives.
    form_.ui->TimeListBox->clear();
    form_.state.SettingsRequestDue = false;
    form_.SetTimer1Interval(500);
}

void DeviceExchange::BitBtn33Click() {
    const QString name =
        form_.ports.dialogs->SaveFileName(QStringLiteral("*.TXT"), QStringLiteral(" (*.TXT)"));
    // No name means there is nothing to write to, as when the user cancels.
    if (name.isEmpty()) {
        return;
    }
    QStringList lines;
    for (int i = 0; i < form_.ui->TimeListBox->count(); ++i) {
        lines << form_.ui->TimeListBox->item(i)->text();
    }
    WriteStatisticsFile(name, lines);
}

void DeviceExchange::CheckBox44Click() {
    const bool keepOn = form_.ui->CheckBox44->isChecked();
    // Set before the file is written: if the write throws, the running program still uses the new
    // value, and the next heartbeat carries it.
    form_.state.KeepComputerOn = keepOn;
    form_.settings->WriteBool(QStringLiteral("HG_COMMUNICATION"), keepOn);
}

void DeviceExchange::N6Click() {
    Dialogs& d = *form_.ports.dialogs;
    // The question depends on whether a watchdog is ready. Refusing either one leaves the program
    // running with nothing sent; the exit notice has to go out before Terminate.
    if (form_.state.DeviceReady) {
        if (!d.Confirm(QStringLiteral("Закрыть программу и отключить автоперезагрущик?."),
                       QStringLiteral("Confirm"))) {
            return;
        }
        Send(Protocol::ExitNotice());
        qCInfo(lcSession) << "exit notice sent to the watchdog";
    } else if (!d.Confirm(QStringLiteral("Закрыть программу?"), QStringLiteral("Confirm"))) {
        return;
    }
    qCInfo(lcSession) << "ending: closed by the user";
    form_.Terminate();
}

void DeviceExchange::FormClose() {
    const SharedState& s = form_.state;
    // The notice is skipped while the keep-on flag is set, even with CheckBox7 ticked.
    if (!s.KeepComputerOn && form_.ui->CheckBox7->isChecked() && s.DeviceReady) {
        Send(Protocol::ShutdownNotice());
        qCInfo(lcSession) << "shutdown notice sent to the watchdog";
    }
}

void DeviceExchange::WMShutdown() {
    const SharedState& s = form_.state;
    // Same conditions as FormClose, and JvXPCheckbox3 must be ticked as well.
    if (form_.ui->JvXPCheckbox3->isChecked() && form_.ui->CheckBox7->isChecked() &&
        !s.KeepComputerOn && s.DeviceReady) {
        Send(Protocol::ShutdownNotice());
        qCInfo(lcSession) << "shutdown notice sent to the watchdog";
    }
}

void DeviceExchange::ApplyReply(const Protocol::Reply& reply) {
    auto& ui = *form_.ui;
    switch (reply.kind) {
    case Protocol::ReplyKind::Settings: {
        qCInfo(lcDevice) << "settings reply: firmware" << reply.settings.firmwareVersion
                         << "countdown choice" << reply.settings.countdownIndex << "sound"
                         << (reply.settings.soundFlag == 1 ? "on" : "off");
        if (reply.settings.soundFlag == 1) {
            ui.CheckBox3->setChecked(true); // echoes SoundOn when it was unticked
        }
        const int index = reply.settings.countdownIndex;
        // Showing the device's own choice must not look like a change by the user, which would
        // send it back as a command.
        const QSignalBlocker blocker(ui.ComboBox2);
        // An index outside the box clears the selection: with 5 entries, 4 selects the last one
        // and 5 gives -1.
        ui.ComboBox2->setCurrentIndex(index >= 0 && index < ui.ComboBox2->count() ? index : -1);
        ui.dxWinXPBar1->SetCaption(Protocol::FirmwareCaption(reply.settings.firmwareVersion));
        break;
    }
    case Protocol::ReplyKind::StatisticsCleared:
        qCInfo(lcDevice) << "the watchdog cleared its reset list";
        ui.BitBtn2->setVisible(false);
        break;
    case Protocol::ReplyKind::StatisticsRecord:
        ui.TimeListBox->addItem(Protocol::StatisticsLine(reply.record));
        // Each record adds one row, so the first one already brings the button back.
        ui.BitBtn2->setVisible(true);
        break;
    case Protocol::ReplyKind::KeepOnReleased:
        qCInfo(lcDevice) << "the watchdog released the keep-on flag";
        if (ui.CheckBox44->isChecked()) {
            // The tick is removed silently and the handler called directly, so the state and the
            // settings file are updated exactly once.
            const QSignalBlocker blocker(ui.CheckBox44);
            ui.CheckBox44->setChecked(false);
            CheckBox44Click();
        }
        break;
    case Protocol::ReplyKind::CloseRequest:
        qCInfo(lcSession) << "ending: the watchdog asked the program to close";
        form_.close();
        break;
    }
}
