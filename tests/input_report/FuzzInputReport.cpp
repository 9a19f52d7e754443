// libFuzzer target of the input-report path: raw bytes from the device (first byte the report
// ID, the rest the data) go through the real main window on fakes, so the gate, the copy, every
// reply decoder and the reply effects run; the texts made from a decoded reply are checked too.
#include "support/AppFixture.h"

#include "core/device/DeviceLink.h"
#include "core/device/Protocol.h"

#include <QApplication>
#include <QListWidget>

#include <cstdint>
#include <cstdlib>

namespace {

// Long runs would otherwise grow the lists without end; a bound keeps memory flat.
constexpr int kMaxListItems = 2000;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

struct Program {
    AppFixture app;
    int dog = -1;
    int stranger = -1; // not a watchdog: never checked out

    Program() {
        dog = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
        stranger = app.hid.Plug(QStringLiteral("Some Keyboard"));
        app.Start();
        app.Tick();
    }
};

// One program for the whole session, never destroyed: the process ends with it still open,
// as the libFuzzer driver exits without unwinding. A CloseRequest ends it (the window closes);
// replies keep arriving all the same, as they would from a device until the program is gone.
Program* gProgram = nullptr;

void CheckTexts(const Protocol::InputEntries& entries) {
    for (int kind = 0; kind < Protocol::kReplyKinds; ++kind) {
        const auto reply = Protocol::DecodeReply(entries, kind);
        if (!reply)
            continue;
        switch (reply->kind) {
        case Protocol::ReplyKind::Settings:
            Check(Protocol::FirmwareCaption(reply->settings.firmwareVersion)
                      .startsWith(QStringLiteral("Ханг Гард версия ")));
            Check(reply->settings.countdownIndex >= 0 && reply->settings.countdownIndex <= 254);
            break;
        case Protocol::ReplyKind::StatisticsRecord: {
            const QString line = Protocol::StatisticsLine(reply->record);
            Check(line.endsWith(QStringLiteral("мин.")));
            Check(line.contains(QStringLiteral("г./")));
            break;
        }
        default:
            break;
        }
    }
    Check(!Protocol::DecodeReply(entries, -1) &&
          !Protocol::DecodeReply(entries, Protocol::kReplyKinds));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv); // lives as long as the process
    QApplication::setQuitOnLastWindowClosed(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const quint8 reportId = data[0];
    const QByteArray payload(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    // The decoder and the texts on their own.
    DeviceLink alone;
    FakeHidController bus;
    bus.Plug(QStringLiteral("HID HANGGUARD"));
    FakeHidController::Device device(bus, 0);
    Check(alone.Accept(&device, payload));
    for (size_t i = 0; i < alone.LastInputReport().size(); ++i) {
        const int32_t want = i < size - 1 ? int32_t(data[1 + i]) : 0;
        Check(alone.LastInputReport()[i] == want);
    }
    CheckTexts(alone.LastInputReport());
    const QString hex = Protocol::HexLine(reportId, data + 1, size - 1);
    Check(hex.size() == qsizetype(6 + 3 * (size - 1)));

    // The same report through the window: from the watchdog, then from a device that was never
    // checked out (the gate drops it without a trace).
    if (gProgram == nullptr)
        gProgram = new Program;
    Program& p = *gProgram;
    QListWidget* history = p.app.ui().HistoryListBox;
    const int before = history->count();
    p.app.hid.Deliver(p.dog, reportId, payload);
    Check(history->count() == before + 1);
    Check(history->item(history->count() - 1)->text() == hex);
    p.app.hid.Deliver(p.stranger, reportId, payload);
    Check(history->count() == before + 1);
    // A heartbeat after every reply: the effects must leave the scheduler able to send.
    const size_t writes = p.app.hid.writes.size();
    p.app.Tick();
    Check(p.app.hid.writes.size() == writes + 1);
    Check(p.app.dialogs.errors.isEmpty());

    // What the event loop would do between two reports (posted layouts, deferred deletes).
    QCoreApplication::processEvents();

    // Below the window's own bound, so that every report still adds a line.
    if (history->count() >= TMainForm::HistoryLines)
        history->clear();
    if (p.app.ui().TimeListBox->count() > kMaxListItems)
        p.app.ui().TimeListBox->clear();
    if (p.app.hid.writes.size() > size_t(kMaxListItems))
        p.app.hid.writes.clear();
    return 0;
}
