#pragma once

#include "core/checks/HealthProbes.h"

#include <QObject>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

// Runs the checks' programs: fork, a process group of its own, the user's groups, gid and uid,
// the ordinary scheduler policy (not the heartbeat's real-time one), a plain environment, then
// exec. The end is seen on a pidfd; at the time-out the whole group is killed. Whatever still
// runs when the runner goes is killed too.
// A QObject only to own its timers and notifiers on the loop.
class LinuxCommandRunner final : public QObject, public CommandRunner {
public:
    LinuxCommandRunner();
    ~LinuxCommandRunner() override;

    void Run(const QStringList& argv, const QString& user, std::chrono::seconds timeout,
             Done done) override;

private:
    struct Child;
    void Ended(Child* child);
    void Finish(Child* child, const Result& result);

    std::vector<std::unique_ptr<Child>> children_;
};
