#pragma once

// A fake of every port the core needs, wired once: the window's, the metrics' and the
// service's tests build their core on it.

#include "core/ports/CorePorts.h"
#include "core/ports/OtherFeeder.h"
#include "fakes/FakeAdapterSource.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeEchoClient.h"
#include "fakes/FakeHid.h"
#include "fakes/FakePorts.h"

#include <QTemporaryDir>

// The service that may feed the watchdogs instead: the test says when.
class FakeOtherFeeder final : public OtherFeeder {
public:
    bool feeds = false;
    bool Feeds() const override { return feeds; }
    void Set(bool f) {
        feeds = f;
        emit Changed(f);
    }
};

struct FakeCorePorts {
    FakeClock clock;
    FakeHidController hid;
    FakeAutorun autorun;
    FakeAdapterSource adapters;
    FakeDeviceNodeWatcher devNodes;
    FakeRebooter rebooter;
    FakeEchoClientFactory echo;
    FakeSessionEnd sessionEnd;
    FakeOtherFeeder feeder;
    // The settings folder and the executable's folder.
    QTemporaryDir dir;
    CorePorts ports;

    // executable: the program's name in dir; the settings folder is dir, with its separator.
    explicit FakeCorePorts(const QString& executable = QStringLiteral("hangguard"))
        : ports{
              .clock = &clock,
              .hid = &hid,
              .autorun = &autorun,
              .adapters = &adapters,
              .devNodes = &devNodes,
              .rebooter = &rebooter,
              .echo = &echo,
              .sessionEnd = &sessionEnd,
              .executablePath = dir.path() + u'/' + executable,
              .settingsFolder = dir.path() + u'/',
              .otherFeeder = &feeder,
          } {}
};
