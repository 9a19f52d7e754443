/*
 * Looks through the arguments for --version and --help, writes the matching text to the given
 * stream and returns 0 as the exit code. With neither present it writes nothing and returns no
 * value.
 */
#include "desktop/CommandLine.h"

#include "core/ProgramVersion.h"

#include <cstring>

namespace CommandLine {

namespace {

void Write(std::FILE* out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    // Flushed here, so the text does not depend on a later flush or on how the process ends.
    std::fflush(out);
}

QString VersionText() {
    return QStringLiteral("hangguard ") + ProgramVersion() + u'\n';
}

QString HelpText() {
    return QStringLiteral(
        "Usage: hangguard [--help | --version]\n"
        "\n"
        "HangGuard sits in the system tray and feeds the HANGGUARD USB watchdog a heartbeat\n"
        "every 500 ms, shows and changes its settings and its list of past resets, watches the\n"
        "number of display adapters and pings a chosen host. It takes no other argument; its\n"
        "settings are kept in HG.ini.\n"
        "\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "See hangguard(1) for its files, the udev rule, ICMP access and the log.\n");
}

} // namespace

std::optional<int> Answer(int argc, const char* const* argv, std::FILE* out) {
    // Starts at 1 to skip the program's name. The first match wins: "--help --version" prints only
    // the help. Whole arguments are compared, so "--versions" matches nothing.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            Write(out, VersionText());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            Write(out, HelpText());
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace CommandLine
