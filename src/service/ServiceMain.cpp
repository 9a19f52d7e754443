#include "service/ServiceMain.h"

#include "core/BeatTimer.h"
#include "core/ProgramVersion.h"
#include "core/Log.h"
#include "core/checks/OffLoopHold.h"
#include "metrics/MetricsFile.h"
#include "metrics/OffLoopTarget.h"
#include "platform/linux/BrokenPipe.h"
#include "platform/linux/FeederLock.h"
#include "platform/linux/JournalStream.h"
#include "platform/linux/HoldFile.h"
#include "platform/linux/LinuxCommandRunner.h"
#include "platform/linux/LinuxHealthProbes.h"
#include "platform/linux/LinuxMetricsTarget.h"
#include "platform/linux/MemoryLock.h"
#include "platform/linux/ResetMarkFile.h"
#include "platform/linux/SchedulerSlice.h"
#include "platform/linux/SessionBusGuard.h"
#include "platform/linux/UnixControlSocket.h"
#include "service/ChecksLoad.h"
#include "service/Daemon.h"
#include "service/OneShot.h"
#include "service/ServiceArgs.h"
#include "service/ServiceControl.h"
#include "service/ServicePorts.h"
#include "service/SystemdNotify.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <memory>

namespace {

int RunService(const ServiceArgs& args, const QString& folder, const QString& bus) {
    // Before the backends map their memory; a refusal costs only the guard against paging.
    if (const Outcome locked = MemoryLock::LockAll(); !locked) {
        qCWarning(lcSession).noquote() << "memory not locked:" << locked.Why()
                                       << "- the heartbeat may wait on paging (the unit's "
                                          "LimitMEMLOCK=infinity allows the lock)";
    }
    // Run by hand, without the unit's real-time policy, the heartbeat still preempts a busy
    // machine's work.
    SchedulerSlice::ForHeartbeat();
    FeederLock lock;
    const Result<FeederLock::Holding> held = lock.Hold();
    if (!held) {
        // Without the lock it can't know it is the one feeder (a user's hangguardd beside
        // root's service gets EACCES here): two feeders would keep a hung machine alive.
        qCCritical(lcSession).noquote()
            << "no feeder lock at" << lock.Path() << "-" << held.Why()
            << "- not started: only a hangguardd that holds the lock may feed the watchdogs";
        return ServiceExit::kError;
    }
    switch (*held) {
    case FeederLock::Holding::Held:
        qCInfo(lcSession).noquote() << "feeder lock held at" << lock.Path();
        break;
    case FeederLock::Holding::HeldByAnotherService:
        qCCritical(lcSession).noquote()
            << "another hangguardd feeds the watchdogs (" << lock.Path() << "is locked)";
        return ServiceExit::kError;
    }

    ServicePorts platform(QCoreApplication::applicationFilePath(), folder, args.device, bus);
    Daemon daemon(platform.ports);
    LinuxHealthProbes probes;
    LinuxCommandRunner runner;
    // The hold's and the metrics file's writes go to writers of their own: the loop that
    // feeds never waits on a file system.
    OffLoopHold holdFile(std::make_shared<HoldFile>(QString::fromLatin1(HoldFile::kDefaultPath)),
                         QStringLiteral("hold file %1").arg(QLatin1String(HoldFile::kDefaultPath)));
    daemon.UseHold(holdFile);
    ResetMarkFile resetMark(QString::fromLatin1(ResetMarkFile::kDefaultPath));
    daemon.UseResetMark(resetMark);
    // A refused file leaves the service feeding without checks: a restart loop would unguard.
    daemon.UseChecksFile(
        args.checks, [&args] { return LoadChecks(args); }, probes, runner);
    QObject::connect(&platform.end, &ServiceEnd::StopRequested, &daemon, &Daemon::Stop);
    QObject::connect(&daemon, &Daemon::Finished, [] {
        SystemdNotify::Stopping();
        QCoreApplication::exit(ServiceExit::kOk);
    });
    // The console's commands come here while the service runs: it alone talks to the watchdog.
    UnixControlSocket control;
    std::unique_ptr<ServiceControl> commands;
    if (const Outcome listening = control.Listen(); listening) {
        commands = std::make_unique<ServiceControl>(daemon.core(), platform.clock, control, folder,
                                                    QCoreApplication::applicationPid());
        commands->SetHold(daemon.hold());
        commands->SetChecks(&daemon);
    } else {
        qCWarning(lcSession).noquote()
            << "no command socket at" << control.Path() << "-" << listening.Why()
            << "- commands at the console can't reach the service";
    }
    std::unique_ptr<MetricsFile> metrics;
    if (!args.metricsFile.isEmpty()) {
        metrics = std::make_unique<MetricsFile>(
            std::make_unique<OffLoopTarget>(std::make_unique<LinuxMetricsTarget>(args.metricsFile)),
            daemon.core());
        daemon.ShowIn(*metrics);
    }

    BeatTimer alive;
    if (const auto interval = SystemdNotify::AliveInterval(); interval.count() > 0) {
        // Ticks of the same loop that feeds the watchdog: a hung loop stops them too. On the
        // core's beat when the period allows, so they cost no wake of their own.
        alive.Follow(&daemon.core().Beat());
        alive.setInterval(interval);
        QObject::connect(&alive, &BeatTimer::timeout, [] { SystemdNotify::Alive(); });
        alive.start();
    }
    if (!args.device.isEmpty()) {
        qCInfo(lcDevice).noquote() << "only the watchdog at" << args.device << "is used";
    }
    daemon.Start();
    if (metrics) {
        metrics->Start();
    }
    if (daemon.core().TerminateRequested()) {
        return ServiceExit::kOk;
    }
    SystemdNotify::Ready();
    const int code = QCoreApplication::exec();
    qCInfo(lcSession) << "hangguardd ended";
    if (metrics) {
        // The last thing written: a file left behind never claims a live service.
        metrics->Stop();
    }
    return code;
}

// Runs one console command and returns its exit code. The ports and the client are declared before
// the OneShot that is given their addresses, so they outlive it.
int RunCommand(const ServiceArgs& args, const QString& folder) {
    // At a console only the answer and real trouble are wanted.
    QLoggingCategory::setFilterRules(QStringLiteral("hangguard.*.info=false"));
    CommandPorts ports(args.device);
    UnixControlClient service;
    OneShot command(args, folder, {&ports.filtered, &ports.adapters, &ports.clock, &service},
                    stdout, stderr);
    return command.Run();
}

} // namespace

int ServiceMain(int argc, char** argv, const char* busAddress) {
    BrokenPipe::Survive();
    Log::SetMessagePattern(JournalStream::IsStderr());
    QStringList words;
    for (int i = 1; i < argc; ++i) {
        words << QString::fromLocal8Bit(argv[i]);
    }
    const ServiceArgs args = ParseServiceArgs(words);
    if (!args.error.isEmpty()) {
        std::fprintf(stderr, "hangguardd: %s\nTry \"hangguardd --help\".\n",
                     args.error.toLocal8Bit().constData());
        return ServiceExit::kUsage;
    }
    if (args.command == ServiceArgs::Command::Help) {
        std::fputs(ServiceHelpText().toLocal8Bit().constData(), stdout);
        return ServiceExit::kOk;
    }
    if (args.command == ServiceArgs::Command::Version) {
        std::printf("hangguardd %s\n", ProgramVersion().toLocal8Bit().constData());
        return ServiceExit::kOk;
    }
    const Result<QString> settings = SettingsFolderOf(args.config);
    if (!settings) {
        std::fprintf(stderr, "hangguardd: %s\n", settings.Why().toLocal8Bit().constData());
        return ServiceExit::kUsage;
    }
    const QString& folder = *settings;
    // A service has no session bus; Qt must not start one.
    SessionBusGuard::PreventAutolaunch();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hangguardd"));
    const QString bus = busAddress ? QString::fromLocal8Bit(busAddress) : QString();
    if (args.command == ServiceArgs::Command::Run) {
        return RunService(args, folder, bus);
    }
    if (args.command == ServiceArgs::Command::CheckConfig) {
        // The probes' own lines would repeat what the report says.
        QLoggingCategory::setFilterRules(QStringLiteral("hangguard.*.info=false"));
        return CheckConfigCommand(args, stdout, stderr);
    }
    return RunCommand(args, folder);
}
