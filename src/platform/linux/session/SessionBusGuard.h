#pragma once

// Where no session bus runs (ssh, a rig's console, a bare X server), libdbus would autolaunch
// one through dbus-launch at the first session-bus connection the framework makes (the tray's
// StatusNotifier probe). That pair outlives the program and holds an X selection that can stall
// the next start. Nothing of the program needs the session bus, so it goes without.
namespace SessionBusGuard {

// Call before the application object exists. When no session bus address is given and the
// user's bus socket ($XDG_RUNTIME_DIR/bus) is absent, sets DBUS_SESSION_BUS_ADDRESS to an
// address that fails at once without autolaunch. Returns whether it did.
bool PreventAutolaunch();

} // namespace SessionBusGuard
