/*
 * Looks up on the running system what the config only names: each check's own repair, the user and
 * program of checks that run one, and last the repair of [action]. It stops at the first miss and
 * reports it under its section's name.
 */
#include "checks/ChecksOnSystem.h"

#include "checks/CheckKinds.h"
#include "checks/ChecksConfig.h"
#include "checks/ports/ChecksSystem.h"

bool CheckOnSystem(const ChecksConfig& config, ChecksSystem& system, QString* error) {
    QString why;
    for (const CheckSpec& c : config.checks) {
        if (!c.repair.isEmpty() && !system.Runnable(c.repair.first(), &why)) {
            *error = QStringLiteral("[%1]: repair %2: %3").arg(c.name, c.repair.first(), why);
            return false;
        }
        // Repairs come before this, as a check of any kind may have one. Below, argv must hold at
        // least one word.
        if (KindOf(c.kind).probe != CheckKind::Probe::Program) {
            continue;
        }
        if (!system.UserExists(c.user, &why)) {
            *error = QStringLiteral("[%1]: user %2: %3").arg(c.name, c.user, why);
            return false;
        }
        if (!system.Runnable(c.argv.first(), &why)) {
            *error = QStringLiteral("[%1]: run %2: %3").arg(c.name, c.argv.first(), why);
            return false;
        }
    }
    const QStringList& repair = config.action.repair;
    if (!repair.isEmpty() && !system.Runnable(repair.first(), &why)) {
        *error = QStringLiteral("[action]: repair %1: %2").arg(repair.first(), why);
        return false;
    }
    return true;
}
