/*
 * Goes through the parsed checks in file order, then the [action] repair, and asks the system
 * about each user and program named, stopping at the first refusal and returning it with its
 * section, the name and the system's reason.
 */
#include "core/checks/ChecksSystem.h"

#include "core/checks/ChecksConfig.h"

Outcome CheckOnSystem(const ChecksConfig& config, ChecksSystem& system) {
    for (const CheckSpec& c : config.checks) {
        if (!c.repair.isEmpty()) {
            if (const Outcome found = system.Runnable(c.repair.first()); !found) {
                return Fail(QStringLiteral("[%1]: repair %2: %3")
                                .arg(c.name, c.repair.first(), found.Why()));
            }
        }
        // A check's repair is looked at above whatever its kind; only a command check also names a
        // user and a program.
        if (c.kind != CheckSpec::Kind::Command) {
            continue;
        }
        if (const Outcome found = system.UserExists(c.user); !found) {
            return Fail(QStringLiteral("[%1]: user %2: %3").arg(c.name, c.user, found.Why()));
        }
        // Only argv's first element is asked about, so a command check must come with a non-empty
        // argv.
        if (const Outcome found = system.Runnable(c.argv.first()); !found) {
            return Fail(
                QStringLiteral("[%1]: run %2: %3").arg(c.name, c.argv.first(), found.Why()));
        }
    }
    const QStringList& repair = config.action.repair;
    if (!repair.isEmpty()) {
        if (const Outcome found = system.Runnable(repair.first()); !found) {
            return Fail(QStringLiteral("[action]: repair %1: %2").arg(repair.first(), found.Why()));
        }
    }
    return {};
}
