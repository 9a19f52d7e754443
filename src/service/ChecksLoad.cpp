/*
 * Loads the health checks and carries out the check-config command on them. LoadChecks reads,
 * parses and then tests the file against this system, and the first step that fails supplies the
 * reason. CheckConfigCommand reports the outcome and, with --probe, runs the checks once,
 * preferably by starting this same program again inside a transient unit. An environment variable
 * tells that second process to probe directly.
 */
#include "service/ChecksLoad.h"

#include "core/checks/ChecksSystem.h"
#include "platform/linux/ChecksFile.h"
#include "platform/linux/LinuxChecksSystem.h"
#include "platform/linux/LinuxCommandRunner.h"
#include "platform/linux/LinuxHealthProbes.h"
#include "platform/linux/LinuxIcmpEchoClient.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/UnitSandbox.h"
#include "service/ChecksProbe.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace {

// Programs named in the file run as root: only root may own it.
constexpr unsigned kRootUid = 0;

} // namespace

Result<ChecksConfig> LoadChecks(const ServiceArgs& args) {
    const Result<QByteArray> bytes = ChecksFile::Read(args.checks, kRootUid);
    if (!bytes) {
        // Only a missing default file counts as "no checks". A missing file that was named with
        // --checks, or any other read error, is a refusal.
        if (bytes.Error() == ENOENT && !args.checksGiven) {
            return ChecksConfig{};
        }
        return Fail(bytes.Why());
    }
    QString error;
    auto config = ParseChecksConfig(*bytes, &error);
    if (!config) {
        return Fail(QStringLiteral("%1: %2").arg(args.checks, error));
    }
    // What the file names must be there now: a check that could never start would otherwise
    // pass as valid and fail at every start of the service.
    LinuxChecksSystem system;
    if (const Outcome there = CheckOnSystem(*config, system); !there) {
        return Fail(QStringLiteral("%1: %2").arg(args.checks, there.Why()));
    }
    // *config is no plain local name, so return would copy it without the move.
    return std::move(*config);
}

namespace {

// Set in the transient unit the probe runs in: probe here, say nothing twice.
constexpr const char* kInUnit = "HG_PROBE_IN_UNIT";

int Probe(const ChecksConfig& config, std::FILE* out) {
    LinuxHealthProbes probes;
    LinuxCommandRunner runner;
    LinuxIcmpEchoClientFactory echo;
    SystemClock clock;
    const auto results = ProbeOnce(config, probes, runner, echo, clock);
    std::fputs(ProbeReport(results).toLocal8Bit().constData(), out);
    std::fflush(out);
    // One failed check is enough for kError. The report is printed either way.
    const bool allOk =
        std::all_of(results.begin(), results.end(), [](const ProbeResult& r) { return r.ok; });
    return allOk ? ServiceExit::kOk : ServiceExit::kError;
}

} // namespace

int CheckConfigCommand(const ServiceArgs& args, std::FILE* out, std::FILE* err) {
    const Result<ChecksConfig> config = LoadChecks(args);
    if (!config) {
        std::fprintf(err, "hangguardd: checks refused: %s\n",
                     config.Why().toLocal8Bit().constData());
        return ServiceExit::kError;
    }
    // True in the process started by UnitSandbox::Run below. It leaves out the heading and
    // description, which its parent has printed.
    const bool inUnit = qEnvironmentVariableIsSet(kInUnit);
    if (!inUnit) {
        std::fprintf(out, "%s: ", args.checks.toLocal8Bit().constData());
        std::fputs(config->checks.empty() && !args.checksGiven ? "no such file, no checks\n"
                                                               : "valid\n",
                   out);
        std::fputs(DescribeChecks(*config).toLocal8Bit().constData(), out);
    }
    if (!args.probe || config->checks.empty()) {
        return ServiceExit::kOk;
    }
    if (!inUnit) {
        // As the service would run them: in a unit with its sandbox, drop-ins included.
        const Result<QString> unit =
            UnitSandbox::InstalledUnit(QStringLiteral("hangguardd.service"));
        // Holds the reason for falling back to a probe in this process: first that of the unit
        // lookup, replaced further down by that of a failed run.
        QString why = unit.Why();
        if (unit) {
            // Without this variable the child would take the same branch and start yet another
            // unit.
            const QStringList properties = UnitSandbox::Properties(*unit)
                                           << QStringLiteral("Environment=%1=1").arg(kInUnit);
            std::fputs("probed once under hangguardd.service's sandbox, nothing acted on:\n", out);
            // Flushed before the child starts, or the heading could stay in this process's buffer
            // until after the child's report.
            std::fflush(out);
            // The path is made absolute because a relative one would depend on the working
            // directory the unit gets.
            const Result<int> code = UnitSandbox::Run(
                properties, {QCoreApplication::applicationFilePath(), QStringLiteral("--checks"),
                             QFileInfo(args.checks).absoluteFilePath(),
                             QStringLiteral("check-config"), QStringLiteral("--probe")});
            // Any exit code means the child ran, so its verdict is passed on as it is, failures
            // included. Only a run that could not be made goes on to the local probe.
            if (code) {
                return *code;
            }
            why = code.Why();
        }
        std::fprintf(out,
                     "probed once here, not under the unit's sandbox (%s), nothing acted on:\n",
                     why.toLocal8Bit().constData());
        std::fflush(out);
    }
    return Probe(*config, out);
}
