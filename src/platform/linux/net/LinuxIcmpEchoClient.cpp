/*
 * Sends one ICMP echo request per Echo() call and waits for the reply or for an ICMP error about
 * it. Echo() resolves the host and opens a socket when needed, then keeps both for later calls
 * while the host stays the same. An unprivileged datagram socket is tried first and a raw one
 * second; the kind decides who sets identifier and checksum and how errors arrive. Network
 * outcomes, a timeout included, are returned, while local failures are thrown as EchoError. The
 * calls share the socket, address and identifier without a lock, so one client serves one call at
 * a time.
 */
#include "platform/linux/net/LinuxIcmpEchoClient.h"

#include <netinet/in.h>
#include <netinet/icmp6.h>
#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>

namespace {

// The two protocols number their types differently: 3 means unreachable in ICMPv4 but time
// exceeded in ICMPv6. A type must therefore be compared with the constant of its own family.
constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpUnreachable = 3;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr uint8_t kIcmpTimeExceeded = 11;
constexpr uint8_t kIcmpParameterProblem = 12;
constexpr uint8_t kIcmp6Unreachable = 1;
constexpr uint8_t kIcmp6TimeExceeded = 3;
constexpr uint8_t kIcmp6ParameterProblem = 4;
constexpr uint8_t kIcmp6EchoRequest = 128;
constexpr uint8_t kIcmp6EchoReply = 129;
constexpr uint8_t kIpProtoIcmpV6 = 58;

// ICMP_FILTER of <linux/icmp.h>, whose other definitions clash with the C library's.
constexpr int kSolRaw = 255;
constexpr int kIcmpFilter = 1;

constexpr size_t kHeaderSize = 8;
// The payload of every request: 32 bytes, like the common ping tools of the other system.
constexpr char kPayload[] = "abcdefghijklmnopqrstuvwabcdefghi";
// Without the closing NUL, which is not sent.
constexpr size_t kPayloadSize = sizeof(kPayload) - 1;

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xff);
}

// The ones' complement sum of 16-bit big-endian words, an odd last byte counting as the high half
// of a word. Carries are folded back until none is left: 0xffff + 0x0001 = 0x10000 folds to
// 0x0001, and its complement 0xfffe is the result. The checksum field itself must be zero while
// this runs.
uint16_t InternetChecksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        sum += Be16(p + i);
    }
    if (n % 2 != 0) {
        sum += static_cast<uint32_t>(p[n - 1]) << 8;
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

uint16_t RandomU16() {
    std::random_device rd;
    return static_cast<uint16_t>(rd() & 0xffff);
}

// Process-wide, so that a late reply to an earlier check's request never matches a later one.
uint16_t NextSequence() {
    // The random start makes it unlikely that two processes use the same numbers at once. The
    // counter wraps from 65535 to 0, so a number comes back only after 65536 requests. Relaxed
    // order is enough, as the callers need distinct values and nothing else.
    static std::atomic<uint16_t> next{RandomU16()};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::string ErrnoText(int err) {
    return std::string(std::strerror(err));
}

using Clock = std::chrono::steady_clock;

uint32_t ElapsedMs(Clock::time_point since) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    // Clamped so that a wait too long for 32 bits shows as the largest value instead of wrapping
    // to a small one.
    return static_cast<uint32_t>(std::clamp<long long>(ms, 0, UINT32_MAX));
}

} // namespace

LinuxIcmpEchoClient::LinuxIcmpEchoClient() = default;

LinuxIcmpEchoClient::~LinuxIcmpEchoClient() {
    CloseSocket();
}

// Kind and family are cleared together with the descriptor, as they describe that socket alone.
// The resolved address is kept.
void LinuxIcmpEchoClient::CloseSocket() {
    fd_.reset();
    kind_ = SocketKind::None;
    family_ = 0;
}

// Looks the host up and stores its first IPv4 or IPv6 address. The members change only after a
// lookup that succeeded, so after a throw resolvedHost_ still differs from a new Host and the next
// Echo() tries again.
void LinuxIcmpEchoClient::Resolve() {
    const QByteArray name = Host.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo() from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // With EAI_SYSTEM the cause is in errno; the other codes have texts of their own.
        const std::string why = rc == EAI_SYSTEM ? ErrnoText(errno) : ::gai_strerror(rc);
        throw EchoError("Host " + name.toStdString() + " can't be resolved: " + why);
    }
    const addrinfo* use = nullptr;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) &&
            a->ai_addrlen <= sizeof(target_)) {
            use = a;
            break;
        }
    }
    if (use == nullptr) {
        ::freeaddrinfo(found);
        throw EchoError("Host " + name.toStdString() + " has no IPv4 or IPv6 address");
    }
    target_ = {};
    std::memcpy(&target_, use->ai_addr, use->ai_addrlen);
    targetLen_ = use->ai_addrlen;
    const int family = use->ai_family;
    ::freeaddrinfo(found);
    // A socket serves one family only. Closing it here makes Echo() open one that fits; for a new
    // host of the same family the old socket is reused.
    if (family != family_) {
        CloseSocket();
    }
    resolvedHost_ = Host;
}

// Opens the datagram socket if the system allows it, otherwise a raw one, which needs the
// privilege for raw sockets. It throws with both reasons if neither opens, and fd_ then stays
// invalid, so the next Echo() starts over.
void LinuxIcmpEchoClient::OpenFor(int family) {
    const int proto = family == AF_INET ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6};
    fd_.reset(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, proto));
    if (fd_.valid()) {
        kind_ = SocketKind::Datagram;
        family_ = family;
        // ICMP errors about our requests come through the error queue.
        const int on = 1;
        if (family == AF_INET) {
            ::setsockopt(fd_.get(), SOL_IP, IP_RECVERR, &on, sizeof(on));
        } else {
            ::setsockopt(fd_.get(), SOL_IPV6, IPV6_RECVERR, &on, sizeof(on));
        }
        return;
    }
    // Kept for the message, since the second socket() call overwrites errno.
    const int datagramErr = errno;
    fd_.reset(::socket(family, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, proto));
    if (!fd_.valid()) {
        const int rawErr = errno;
        throw EchoError("ICMP socket can't be opened: " + ErrnoText(datagramErr) +
                        " (unprivileged ICMP is allowed by net.ipv4.ping_group_range), raw: " +
                        ErrnoText(rawErr));
    }
    kind_ = SocketKind::Raw;
    family_ = family;
    // On a raw socket the identifier in the request goes out as written, so this random one tells
    // our replies from those to other programs. A datagram socket gets its identifier from the
    // kernel, and Echo() reads it after sending.
    ident_ = RandomU16();
    // A raw socket sees every ICMP message of the host: keep only the kinds that can concern us.
    if (family == AF_INET) {
        const uint32_t pass = (1u << kIcmpEchoReply) | (1u << kIcmpUnreachable) |
                              (1u << kIcmpTimeExceeded) | (1u << kIcmpParameterProblem);
        // A set bit in this filter drops the type, hence the complement: types 0, 3, 11 and 12
        // give 0x1809 to pass and 0xffffe7f6 to block.
        const uint32_t block = ~pass;
        ::setsockopt(fd_.get(), kSolRaw, kIcmpFilter, &block, sizeof(block));
    } else {
        // The ICMPv6 filter is built the other way round: everything is blocked first, then the
        // four wanted types are let through.
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(kIcmp6EchoReply, &filter);
        ICMP6_FILTER_SETPASS(kIcmp6Unreachable, &filter);
        ICMP6_FILTER_SETPASS(kIcmp6TimeExceeded, &filter);
        ICMP6_FILTER_SETPASS(kIcmp6ParameterProblem, &filter);
        ::setsockopt(fd_.get(), IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof(filter));
    }
}

// Decides whether a received message answers the request with this identifier and sequence number.
// Lengths are checked before the bytes they cover are read, and whatever is too short or does not
// match is Foreign, which makes Echo() wait on.
LinuxIcmpEchoClient::Match LinuxIcmpEchoClient::Classify(const uint8_t* data, size_t len,
                                                         int family, bool withIpHeader,
                                                         uint16_t ident, uint16_t seq) {
    const bool v4 = family == AF_INET;
    if (withIpHeader) {
        if (len < 20) {
            return Match::Foreign;
        }
        // The low four bits give the header's length in 4-byte words: a first byte of 0x45 means 5
        // * 4 = 20 bytes, the least that is valid. Options make it longer, so the ICMP part has no
        // fixed offset.
        const size_t ihl = static_cast<size_t>(data[0] & 0x0f) * 4;
        if (ihl < 20 || len < ihl) {
            return Match::Foreign;
        }
        data += ihl;
        len -= ihl;
    }
    if (len < kHeaderSize) {
        return Match::Foreign;
    }
    const uint8_t type = data[0];
    if (type == (v4 ? kIcmpEchoReply : kIcmp6EchoReply)) {
        // Both numbers must match: the identifier tells the socket apart, the sequence number the
        // request.
        return Be16(data + 4) == ident && Be16(data + 6) == seq ? Match::Reply : Match::Foreign;
    }
    Match kind;
    if (type == (v4 ? kIcmpUnreachable : kIcmp6Unreachable)) {
        kind = Match::Unreachable;
    } else if (type == (v4 ? kIcmpTimeExceeded : kIcmp6TimeExceeded)) {
        kind = Match::TimeExceeded;
    } else if (type == (v4 ? kIcmpParameterProblem : kIcmp6ParameterProblem)) {
        kind = Match::OtherError;
    } else {
        // Echo requests (our own on loopback among them) and everything else.
        return Match::Foreign;
    }
    // An error message quotes the IP header of the offending packet and its first 8 bytes.
    const uint8_t* inner = data + kHeaderSize;
    size_t innerLen = len - kHeaderSize;
    const uint8_t* quoted = nullptr;
    if (v4) {
        if (innerLen < 20) {
            return Match::Foreign;
        }
        const size_t ihl = static_cast<size_t>(inner[0] & 0x0f) * 4;
        // Byte 9 of an IPv4 header is the protocol. With a plain 20-byte header the quote must
        // hold at least 28 bytes, so that identifier and sequence number can be read.
        if (ihl < 20 || innerLen < ihl + kHeaderSize || inner[9] != IPPROTO_ICMP) {
            return Match::Foreign;
        }
        quoted = inner + ihl;
    } else {
        // An IPv6 header is always 40 bytes, with the next header's type in byte 6. A quote in
        // which an extension header comes first is not followed and counts as Foreign.
        if (innerLen < 40 + kHeaderSize || inner[6] != kIpProtoIcmpV6) {
            return Match::Foreign;
        }
        quoted = inner + 40;
    }
    // The quote must be our own echo request; an error about another program's packet has the same
    // outer type.
    if (quoted[0] != (v4 ? kIcmpEchoRequest : kIcmp6EchoRequest) || Be16(quoted + 4) != ident ||
        Be16(quoted + 6) != seq) {
        return Match::Foreign;
    }
    return kind;
}

// Sends one request and returns the first outcome that concerns it, with the time since sending.
// ReceiveTimeout limits the whole wait, not each read, so unrelated messages don't prolong it.
IcmpEchoClient::ReplyStatus LinuxIcmpEchoClient::Echo() {
    // Without a socket the name is looked up again too, even if the host is unchanged. Resolve()
    // may also close the socket, so whether one must be opened is checked only after it.
    if (!fd_.valid() || resolvedHost_ != Host || targetLen_ == 0) {
        Resolve();
    }
    const int family = target_.ss_family;
    if (!fd_.valid()) {
        OpenFor(family);
    }
    const bool v4 = family == AF_INET;
    const uint16_t seq = NextSequence();

    // Zeroed, which leaves the code at 0 and the checksum field at 0, as InternetChecksum() needs
    // it.
    uint8_t request[kHeaderSize + kPayloadSize] = {};
    request[0] = v4 ? kIcmpEchoRequest : kIcmp6EchoRequest;
    PutBe16(request + 4, ident_);
    PutBe16(request + 6, seq);
    std::memcpy(request + kHeaderSize, kPayload, kPayloadSize);
    // The kernel sums datagram and ICMPv6 requests itself; a raw IPv4 request needs ours.
    if (kind_ == SocketKind::Raw && v4) {
        PutBe16(request + 2, InternetChecksum(request, sizeof(request)));
    }

    const Clock::time_point sent = Clock::now();
    for (;;) {
        const ssize_t n = ::sendto(fd_.get(), request, sizeof(request), 0,
                                   reinterpret_cast<const sockaddr*>(&target_), targetLen_);
        if (n >= 0) {
            break;
        }
        if (errno != EINTR) {
            throw EchoError("Echo request to " + Host.toStdString() +
                            " can't be sent: " + ErrnoText(errno));
        }
    }
    if (kind_ == SocketKind::Datagram) {
        // The kernel puts its own identifier (the socket's port) into datagram requests.
        sockaddr_storage local{};
        socklen_t localLen = sizeof(local);
        // Asked after sending, because the first send is what gives an unbound socket its
        // identifier. It is converted to host order, the order Be16() yields in Classify().
        if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&local), &localLen) == 0) {
            ident_ = v4 ? ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port)
                        : ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
        }
    }

    const Clock::time_point deadline =
        sent + std::chrono::milliseconds(std::max(ReceiveTimeout, 0));
    uint8_t buffer[2048];
    for (;;) {
        // Rounded up: with 0.4 ms left, poll() waits 1 ms, where rounding down to 0 would report
        // the timeout too early. A negative ReceiveTimeout counts as 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return {ElapsedMs(sent), ReplyKind::TimedOut};
        }
        pollfd p{fd_.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EchoError("ICMP socket can't be polled: " + ErrnoText(errno));
        }
        if (ready == 0) {
            // Back to the top, where the time left is worked out again and the timeout is
            // returned.
            continue;
        }

        // Errors on a datagram socket are read from the error queue before ordinary data. A raw
        // socket gets them as plain ICMP messages, which Classify() sorts out.
        if (kind_ == SocketKind::Datagram && (p.revents & POLLERR)) {
            char control[512];
            iovec iov{buffer, sizeof(buffer)};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof(control);
            const ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
            if (n >= 0) {
                const sock_extended_err* ee = nullptr;
                // The error's details come as a control message beside the data, at a level and
                // type that depend on the family.
                for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                    if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
                        (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
                        ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
                    }
                }
                // The queued error carries the request it is about.
                const bool ours = ee != nullptr && static_cast<size_t>(n) >= kHeaderSize &&
                                  Be16(buffer + 6) == seq;
                if (ours &&
                    (ee->ee_origin == SO_EE_ORIGIN_ICMP || ee->ee_origin == SO_EE_ORIGIN_ICMP6)) {
                    // The origin tells which protocol's numbers ee_type uses, so a 3 is read as
                    // unreachable for ICMPv4 and as time exceeded for ICMPv6.
                    const bool icmp6 = ee->ee_origin == SO_EE_ORIGIN_ICMP6;
                    ReplyKind kind = ReplyKind::Error;
                    if (ee->ee_type == (icmp6 ? kIcmp6Unreachable : kIcmpUnreachable)) {
                        kind = ReplyKind::Unreachable;
                    } else if (ee->ee_type == (icmp6 ? kIcmp6TimeExceeded : kIcmpTimeExceeded)) {
                        kind = ReplyKind::TimeExceeded;
                    }
                    return {ElapsedMs(sent), kind};
                }
                // The error arose on this machine, not from a reply, so it is thrown like a failed
                // send.
                if (ours && ee->ee_origin == SO_EE_ORIGIN_LOCAL) {
                    throw EchoError("Echo request to " + Host.toStdString() +
                                    " failed: " + ErrnoText(static_cast<int>(ee->ee_errno)));
                }
                // An error about an earlier request has now left the queue, and the wait goes on.
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                throw EchoError("ICMP socket error: " + ErrnoText(errno));
            }
            // An error pending without a queued message: take it, so the wait doesn't spin.
            int pending = 0;
            socklen_t pendingLen = sizeof(pending);
            // Reading SO_ERROR also clears it.
            if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &pending, &pendingLen) == 0 &&
                pending != 0) {
                throw EchoError("ICMP socket error: " + ErrnoText(pending));
            }
        }
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                if (kind_ == SocketKind::Raw || (p.revents & (POLLHUP | POLLNVAL))) {
                    throw EchoError("ICMP socket failed");
                }
            }
            continue;
        }

        // Not blocking, since a message that poll() announced may be dropped before it is read. A
        // longer message is cut at 2048 bytes, which does no harm: Classify() looks at most at 60
        // + 8 + 60 + 8 = 136 bytes.
        const ssize_t n = ::recv(fd_.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            // With the error queue on, a pending socket error is read there on the next turn.
            if (kind_ == SocketKind::Datagram && errno != EBADF) {
                continue;
            }
            throw EchoError("ICMP reply can't be read: " + ErrnoText(errno));
        }
        const size_t len = static_cast<size_t>(n);
        if (kind_ == SocketKind::Datagram) {
            // The kernel hands a datagram socket only echo replies with its identifier.
            if (len < kHeaderSize) {
                throw EchoError("ICMP reply too short");
            }
            if (buffer[0] != (v4 ? kIcmpEchoReply : kIcmp6EchoReply)) {
                throw EchoError("ICMP reply of unexpected type " + std::to_string(buffer[0]));
            }
        }
        // Only a raw IPv4 socket delivers the IP header before the ICMP message.
        switch (Classify(buffer, len, family, kind_ == SocketKind::Raw && v4, ident_, seq)) {
        case Match::Reply:
            return {ElapsedMs(sent), ReplyKind::EchoReply};
        case Match::Unreachable:
            return {ElapsedMs(sent), ReplyKind::Unreachable};
        case Match::TimeExceeded:
            return {ElapsedMs(sent), ReplyKind::TimeExceeded};
        case Match::OtherError:
            return {ElapsedMs(sent), ReplyKind::Error};
        case Match::Foreign:
            // Someone else's traffic, our own request on loopback, or a late reply.
            break;
        }
    }
}

// The client starts without a socket; the first Echo() resolves the host and opens one.
std::unique_ptr<IcmpEchoClient> LinuxIcmpEchoClientFactory::Create() {
    return std::make_unique<LinuxIcmpEchoClient>();
}
