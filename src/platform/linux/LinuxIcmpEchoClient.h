#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "core/ping/IcmpEchoClient.h"
#include "base/UniqueFd.h"

// ICMP echo over an unprivileged ICMP datagram socket (allowed by net.ipv4.ping_group_range),
// or over a raw socket when the datagram socket is refused. IPv4 and IPv6.
class LinuxIcmpEchoClient final : public IcmpEchoClient {
public:
    enum class SocketKind { None, Datagram, Raw };

    LinuxIcmpEchoClient();
    ~LinuxIcmpEchoClient() override;
    LinuxIcmpEchoClient(const LinuxIcmpEchoClient&) = delete;
    LinuxIcmpEchoClient& operator=(const LinuxIcmpEchoClient&) = delete;

    ReplyStatus Echo() override;

    // The socket the last echo went out on.
    SocketKind OpenSocket() const { return kind_; }

    // What a received ICMP message means for the request (ident, seq). data starts at the ICMP
    // header, or at the IPv4 header for a raw IPv4 socket (withIpHeader).
    enum class Match { Foreign, Reply, Unreachable, TimeExceeded, OtherError };
    static Match Classify(const uint8_t* data, size_t len, int family, bool withIpHeader,
                          uint16_t ident, uint16_t seq);

private:
    void Resolve();
    void OpenFor(int family);
    void CloseSocket();

    QString resolvedHost_;
    sockaddr_storage target_{};
    socklen_t targetLen_ = 0;
    int family_ = 0;
    UniqueFd fd_;
    SocketKind kind_ = SocketKind::None;
    uint16_t ident_ = 0;
};

class LinuxIcmpEchoClientFactory final : public IcmpEchoClientFactory {
public:
    std::unique_ptr<IcmpEchoClient> Create() override;
};
