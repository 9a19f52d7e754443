#include "core/ping/PingCheck.h"

#include "core/Log.h"

#include <vector>

PingCheck::PingCheck(IcmpEchoClientFactory& echo, QObject* parent) : QObject(parent), echo_(echo) {}

Result<PingCheck::Round> PingCheck::Ping(std::unique_ptr<IcmpEchoClient> client,
                                         const QString& host, int n) {
    bool success = true;
    double average = 0.0;
    client->Host = host;
    client->ReceiveTimeout = EchoReceiveTimeout;
    std::vector<uint32_t> msRoundTrip(n > 0 ? static_cast<size_t>(n) : 0);
    for (int i = 0; i < n; ++i) {
        IcmpEchoClient::ReplyStatus status;
        try {
            status = client->Echo();
        } catch (const IcmpEchoClient::EchoError& e) {
            // Any error of the client ends the check; the remaining echoes are not sent.
            return Fail(QString::fromStdString(e.what()));
        } catch (...) {
            return Fail(offthread::CurrentErrorText());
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
    return Round{success, average};
}

bool PingCheck::Start(const QString& host) {
    if (running_) {
        return false;
    }
    // The client is made here, on the owner's thread, so that the worker never needs the factory.
    std::unique_ptr<IcmpEchoClient> client = echo_.Create();
    running_ = true;
    check_.Run(
        [client = std::move(client), host]() mutable {
            const Result<Round> round = Ping(std::move(client), host, EchoCount);
            Echoes echoes;
            if (round) {
                echoes.ok = round->answered;
                echoes.average = round->average;
            } else {
                echoes.why = round.Why();
            }
            return echoes;
        },
        [this, host](Result<Echoes> result) { Deliver(host, result); });
    return true;
}

void PingCheck::Deliver(const QString& host, const Result<Echoes>& result) {
    running_ = false;
    lastError_ = result.Ok() ? result->why : result.Why();
    if (!result.Ok()) {
        // No thread for the check, or an error outside the client: it fails like a check
        // whose client could not work.
        qCWarning(lcPing).noquote() << "check of" << host << "failed:" << result.Why();
    }
    const Echoes echoes = result.Optional().value_or(Echoes{});
    emit Finished(host, echoes.ok, echoes.average);
}
