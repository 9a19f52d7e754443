#pragma once

// Whether the session bus has a StatusNotifierItem watcher with a host (Plasma's tray, GNOME's
// AppIndicator extension, waybar): the framework then puts the tray icon there, and the host
// sends a single click (Activate) where an XEmbed tray reports a double click. Asked as the
// framework asks it, once, when the tray icon is made.
namespace StatusNotifierHost {
bool Present();
} // namespace StatusNotifierHost
