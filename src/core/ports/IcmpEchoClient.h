#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>

// One ICMP echo client per check. Echo() blocks; the monitor calls it off the GUI thread.
class IcmpEchoClient {
public:
    enum class ReplyKind { EchoReply, TimedOut, Unreachable, TimeExceeded, Error };
    struct ReplyStatus {
        uint32_t msRoundTrip = 0;
        ReplyKind kind = ReplyKind::Error;
    };
    // Raised by Echo() when the host can't be resolved, the socket can't be opened or used, or
    // a reply is malformed.
    class EchoError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~IcmpEchoClient() = default;
    QString Host;
    int ReceiveTimeout = 0;
    virtual ReplyStatus Echo() = 0;
};

class IcmpEchoClientFactory {
public:
    virtual ~IcmpEchoClientFactory() = default;
    virtual std::unique_ptr<IcmpEchoClient> Create() = 0;
};
