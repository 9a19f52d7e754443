#pragma once

#include "metrics/MetricsSnapshot.h"

#include <QByteArray>
#include <QString>

// A label value as Prometheus' text format writes it between double quotes: backslash, double
// quote and line feed escaped.
QString EscapeLabelValue(const QString& value);

// The snapshot in Prometheus' text exposition format (version 0.0.4), UTF-8: each metric with
// its HELP and TYPE lines; a figure the snapshot doesn't know is left out with its lines.
QByteArray FormatMetrics(const MetricsSnapshot& snapshot);
