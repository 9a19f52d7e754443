#pragma once

#include "core/SerialWriter.h"
#include "metrics/MetricsTarget.h"

#include <memory>

// A metrics target whose writes run on a writer thread: the caller's Replace hands the content
// over and returns at once, with the outcome of the write before (so a failing folder is still
// told, one write late). The file's last write (hangguard_up 0 at the stop) is waited for when
// this goes, a few seconds at most.
class OffLoopTarget final : public MetricsTarget {
public:
    explicit OffLoopTarget(std::unique_ptr<MetricsTarget> target);
    ~OffLoopTarget() override;

    QString Path() const override { return path_; }
    Outcome Replace(const QByteArray& content) override;
    // Swept on the writer before the next write; the count is logged there.
    int RemoveLeftovers() override;

private:
    std::shared_ptr<MetricsTarget> target_;
    QString path_;
    bool sweep_ = false;
    SerialWriter writer_;
};
