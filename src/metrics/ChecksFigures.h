#pragma once

#include "metrics/MetricsSnapshot.h"

class CheckActions;
class HealthChecks;
class MaintenanceHold;

// The service's health checks in the metrics file: a row per check, the last answer of each
// host of the ping checks, and the counts of repairs and actions.
void AddChecksFigures(MetricsSnapshot& s, const HealthChecks& checks, const CheckActions& actions);

// The maintenance hold's end as Unix time; 0 without one.
void AddHoldFigure(MetricsSnapshot& s, const MaintenanceHold& hold);
