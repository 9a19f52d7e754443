#include "service/ChecksLoad.h"

#include "core/checks/ChecksSystem.h"
#include "platform/linux/ChecksFile.h"
#include "platform/linux/LinuxChecksSystem.h"

namespace {

// Programs named in the file run as root: only root may own it.
constexpr unsigned kRootUid = 0;

} // namespace

std::optional<ChecksConfig> LoadChecks(const ServiceArgs& args, QString* why) {
    QByteArray bytes;
    switch (ChecksFile::Read(args.checks, kRootUid, &bytes, why)) {
    case ChecksFile::Result::Missing:
        if (!args.checksGiven) {
            why->clear();
            return ChecksConfig{};
        }
        return std::nullopt;
    case ChecksFile::Result::Refused:
        return std::nullopt;
    case ChecksFile::Result::Read:
        break;
    }
    QString error;
    auto config = ParseChecksConfig(bytes, &error);
    // What the file names must be there now: a check that could never start would otherwise
    // pass as valid and fail at every start of the service.
    LinuxChecksSystem system;
    if (!config || !CheckOnSystem(*config, system, &error)) {
        *why = QStringLiteral("%1: %2").arg(args.checks, error);
        return std::nullopt;
    }
    return config;
}

int CheckConfigCommand(const ServiceArgs& args, std::FILE* out, std::FILE* err) {
    QString why;
    const auto config = LoadChecks(args, &why);
    if (!config) {
        std::fprintf(err, "hangguardd: checks refused: %s\n", why.toLocal8Bit().constData());
        return ServiceExit::kError;
    }
    std::fprintf(out, "%s: ", args.checks.toLocal8Bit().constData());
    std::fputs(
        config->checks.empty() && !args.checksGiven ? "no such file, no checks\n" : "valid\n", out);
    std::fputs(DescribeChecks(*config).toLocal8Bit().constData(), out);
    return ServiceExit::kOk;
}
