#pragma once

#include "base/Result.h"

#include <QString>
#include <QStringList>
#include <optional>

// The service unit's sandbox for a run of our own: check-config --probe runs its probes in a
// transient unit of systemd-run with the same settings, drop-ins included, so that what the
// probe sees (a hidden /home, a private /tmp, a refused address family, a missing capability)
// is what the service sees.
namespace UnitSandbox {

// The [Service] settings of a unit as `systemctl cat` prints it (the unit, then each drop-in),
// that make the sandbox, in order, as systemd-run properties ("Key=Value"). Settings of the
// service's life (ExecStart, Restart, Type, its directories) are left out.
QStringList Properties(const QString& unitText);

// The command line that runs argv in a transient unit with properties, its output piped back,
// waiting for its end.
QStringList SystemdRunArgv(const QStringList& properties, const QStringList& argv);

// The installed unit's text by `systemctl cat UNIT`; why not, when systemd doesn't run or the
// unit isn't installed.
Result<QString> InstalledUnit(const QString& unit);

// Runs argv by systemd-run under properties, output passed through; its exit status, or why it
// can't be started.
Result<int> Run(const QStringList& properties, const QStringList& argv);

} // namespace UnitSandbox
