#include "service/OneShot.h"

#include "core/ControlChannel.h"
#include "service/AloneTarget.h"
#include "service/ConsoleCommands.h"
#include "service/ConsoleRun.h"

#include <QEventLoop>

OneShot::OneShot(const ServiceArgs& args, const QString& settingsFolder, Ports ports,
                 std::FILE* out, std::FILE* err)
    : args_(args), folder_(settingsFolder), ports_(ports), out_(out), err_(err) {}

int OneShot::Run() {
    CommandAnswer a;
    if (ports_.service == nullptr) {
        a = Alone();
    } else {
        const Result<std::optional<QByteArray>> packet =
            ports_.service->Ask(CommandRequest(args_.words, ControlChannel::kMaxRequest));
        if (!packet) {
            // Never beside the service: a second reader of the watchdog doubles its records.
            a.Fail(ServiceExit::kError, packet.Why());
        } else if (!packet->has_value()) {
            a = Alone();
        } else if (auto answer = CommandAnswer::Decode(**packet)) {
            a = *answer;
        } else {
            a.Fail(ServiceExit::kError, QStringLiteral("the service's answer can't be read"));
        }
    }
    a.Print(out_, err_);
    return a.exitCode;
}

CommandAnswer OneShot::Alone() {
    AloneTarget target(*ports_.hid, *ports_.adapters, *ports_.clock, folder_, args_.device);
    ConsoleRun run(target, args_);
    QEventLoop loop;
    QObject::connect(&run, &ConsoleRun::Done, &loop, &QEventLoop::quit);
    StartConsoleCommand(run);
    if (!run.Finished()) {
        loop.exec();
    }
    return run.Answer();
}
