#include "core/ping/PingCheck.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// What a worker shares with its owner: the worker hands its result over only while owner is
// set, and the owner clears it under the lock when it is destroyed.
struct PingCheck::Link {
    std::mutex m;
    PingCheck* owner = nullptr;
};

PingCheck::PingCheck(IcmpEchoClientFactory& echo, QObject* parent)
    : QObject(parent), echo_(echo), link_(std::make_shared<Link>()) {
    link_->owner = this;
}

PingCheck::~PingCheck() {
    std::lock_guard lock(link_->m);
    link_->owner = nullptr;
}

bool PingCheck::Ping(std::unique_ptr<IcmpEchoClient> client, const QString& host, int n,
                     double& average) {
    bool success = true;
    average = 0.0;
    client->Host = host;
    client->ReceiveTimeout = EchoReceiveTimeout;
    std::vector<uint32_t> msRoundTrip(n > 0 ? static_cast<size_t>(n) : 0);
    for (int i = 0; i < n; ++i) {
        IcmpEchoClient::ReplyStatus status;
        try {
            status = client->Echo();
        } catch (...) {
            // Any error of the client ends the check; the remaining echoes are not sent.
            return false;
        }
        msRoundTrip[static_cast<size_t>(i)] = status.msRoundTrip;
        if (status.kind != IcmpEchoClient::ReplyKind::EchoReply) {
            success = false;
        }
    }
    for (uint32_t ms : msRoundTrip) {
        average += static_cast<double>(ms);
    }
    if (n > 0) {
        average /= n;
    }
    return success;
}

bool PingCheck::Start(const QString& host) {
    if (running_) {
        return false;
    }
    // The client is made here, on the owner's thread, so that the worker never needs the factory.
    std::unique_ptr<IcmpEchoClient> client = echo_.Create();
    running_ = true;
    try {
        std::thread([link = link_, client = std::move(client), host]() mutable {
            double average = 0.0;
            const bool ok = Ping(std::move(client), host, EchoCount, average);
            std::lock_guard lock(link->m);
            if (PingCheck* owner = link->owner) {
                // Queued: runs on the owner's thread, and is dropped if the owner goes first.
                QMetaObject::invokeMethod(
                    owner, [owner, host, ok, average] { owner->Deliver(host, ok, average); },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the check: it fails like a check whose client could not work.
        Deliver(host, false, 0.0);
    }
    return true;
}

void PingCheck::Deliver(const QString& host, bool ok, double average) {
    running_ = false;
    emit Finished(host, ok, average);
}
