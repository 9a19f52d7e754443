#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "base/OffThread.h"
#include "core/ping/IcmpEchoClient.h"

// One check of a host at a time, off the GUI thread: the echoes (and the name resolution inside
// them) run on a worker thread of their own, one per check, so the caller never waits for a
// host; the result comes back on the owner's thread as Finished. A check still running when
// the object is destroyed finishes on its own and its result is dropped: the worker owns its
// client and its host, and touches nothing of the object.
class PingCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int EchoCount = 2;
    static constexpr int EchoReceiveTimeout = 999;

    explicit PingCheck(IcmpEchoClientFactory& echo, QObject* parent = nullptr);

    // One check of host with n echoes; blocks for the echoes. Answered when every echo was.
    // An error of the client fails the check at once; any other outcome than an echo reply fails
    // it but the next echo is still sent. average covers all n echoes. The client is destroyed
    // on every path.
    // A failure is the client's error, as it said it.
    struct Round {
        bool answered = false;
        double average = 0.0;
    };
    static Result<Round> Ping(std::unique_ptr<IcmpEchoClient> client, const QString& host, int n);

    // Starts a check of host with EchoCount echoes; false (nothing started) while one runs.
    bool Start(const QString& host);
    // True from the start of a check until its result is delivered.
    bool Running() const { return running_; }
    // Why the last check failed before any answer could come (the socket refused, the name
    // unknown); empty when the client worked.
    const QString& LastError() const { return lastError_; }

signals:
    void Finished(const QString& host, bool ok, double average);

private:
    struct Echoes {
        bool ok = false;
        double average = 0.0;
        QString why;
    };
    void Deliver(const QString& host, const Result<Echoes>& result);

    IcmpEchoClientFactory& echo_;
    bool running_ = false;
    QString lastError_;
    OffThread<Echoes> check_{this, OffThread<Echoes>::AtEnd::Leave};
};
