#pragma once

#include <QHash>
#include <QString>
#include <chrono>

// A watchdog's node that refuses to open right after it appears is often one udev has not
// finished with (its owner and ACL come a few milliseconds later): it is tried again a few
// times, shortly apart, before the refusal is reported as a fault of the setup.
class OpenRetry {
public:
    // The first try and two more.
    static constexpr int kTries = 3;
    static constexpr std::chrono::milliseconds kDelay{250};

    // A refusal of node met by a rescan: true when it is to be reported now; false when
    // another try is due after kDelay.
    bool Refused(const QString& node);
    // The node opened: a later refusal starts its tries again.
    void Opened(const QString& node) { tries_.remove(node); }

private:
    QHash<QString, int> tries_;
};
