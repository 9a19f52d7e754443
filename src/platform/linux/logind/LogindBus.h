#pragma once

#include <QDBusConnection>
#include <QString>

// Where logind is reached: the system bus, or a private bus by address (tests).
namespace logind {

inline constexpr const char* kService = "org.freedesktop.login1";
inline constexpr const char* kPath = "/org/freedesktop/login1";
inline constexpr const char* kManager = "org.freedesktop.login1.Manager";

// A connection name of its own for each user of a private bus.
QString NewConnectionName();

// The system bus when `address` is empty, else the private bus under `name`. A connection
// that failed is dropped again, so the next call tries anew.
QDBusConnection Connect(const QString& address, const QString& name);
void Disconnect(const QString& address, const QString& name);

} // namespace logind
