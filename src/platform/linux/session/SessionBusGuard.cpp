#include "platform/linux/session/SessionBusGuard.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace SessionBusGuard {

namespace {

// libdbus takes $XDG_RUNTIME_DIR/bus when it is a socket and no address is given.
bool UserBusSocketExists() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return false;
    struct stat st {};
    const std::string path = std::string(runtime) + "/bus";
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

bool PreventAutolaunch() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // libdbus autolaunches for an empty address as for none.
    if ((address != nullptr && address[0] != '\0') || UserBusSocketExists())
        return false;
    // libdbus knows no transport "disabled:": each connection fails at once, never autolaunching.
    return setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0;
}

} // namespace SessionBusGuard
