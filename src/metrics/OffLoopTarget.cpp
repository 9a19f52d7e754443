/*
 * Hands each write to a SerialWriter as a job that holds its own share of the target and a copy of
 * the path.
 */
#include "metrics/OffLoopTarget.h"

#include "metrics/MetricsFile.h"

#include <utility>

OffLoopTarget::OffLoopTarget(std::unique_ptr<MetricsTarget> target)
    : target_(std::move(target)), path_(target_->Path()),
      writer_(QStringLiteral("metrics file %1").arg(path_)) {}

OffLoopTarget::~OffLoopTarget() = default;

Outcome OffLoopTarget::Replace(const QByteArray& content) {
    // Read before the new job is posted, so the outcome can't be that of this content.
    const std::optional<QString> before = writer_.LastError();
    // The exchange clears the request as it is taken, so one RemoveLeftovers() sweeps once.
    writer_.Post([target = target_, content, sweep = std::exchange(sweep_, false), path = path_] {
        if (sweep) {
            if (const int removed = target->RemoveLeftovers(); removed > 0) {
                qCInfo(lcMetrics).noquote()
                    << "removed" << removed << "temporary file(s) an earlier run left beside"
                    << path;
            }
        }
        return target->Replace(content);
    });
    if (before) {
        return Fail(*before);
    }
    return {};
}

int OffLoopTarget::RemoveLeftovers() {
    sweep_ = true;
    return 0;
}
