#pragma once

#include <QObject>

// Another program that may feed the watchdogs instead of this one (the hangguardd service):
// while it does, this program leaves them. Changed comes before the device list follows.
class OtherFeeder : public QObject {
    Q_OBJECT
public:
    virtual bool Feeds() const = 0;
signals:
    void Changed(bool feeds);
};
