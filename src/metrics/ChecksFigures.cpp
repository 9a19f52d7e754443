/*
 * Copies the state of the health checks, the action counters and the maintenance hold into a
 * metrics snapshot, reading them without changing them.
 */
#include "metrics/ChecksFigures.h"

#include "checks/CheckActions.h"
#include "checks/HealthChecks.h"
#include "checks/MaintenanceHold.h"

void AddChecksFigures(MetricsSnapshot& s, const HealthChecks& checks, const CheckActions& actions) {
    // Both lists are read with the same index: states[i] belongs to specs[i], and hostsUp[h] to
    // hosts[h]. A check without hosts adds no ping row but still gets its own.
    const auto& specs = checks.Config().checks;
    const auto& states = checks.States();
    for (size_t i = 0; i < specs.size(); ++i) {
        const CheckSpec& check = specs[i];
        const HealthChecks::State& state = states[i];
        for (qsizetype h = 0; h < check.hosts.size(); ++h) {
            s.ping.push_back({check.hosts[h], state.hostsUp[size_t(h)]});
        }
        s.checks.push_back({check.name, !state.failing, int64_t(checks.FailingFor(i).count()),
                            !state.notStarted.isEmpty()});
    }
    // Assigned as a whole, while the ping and check rows above are appended: a second call on the
    // same snapshot would double those rows but not these.
    s.actions = {{QStringLiteral("repair"), checks.Repairs()},
                 {QStringLiteral("reboot"), actions.Reboots()},
                 {QStringLiteral("reset"), actions.Resets()},
                 {QStringLiteral("log"), actions.Logged()}};
}

void AddHoldFigure(MetricsSnapshot& s, const MaintenanceHold& hold) {
    const auto end = hold.End();
    s.holdEnd = end ? end->toSecsSinceEpoch() : 0;
}
