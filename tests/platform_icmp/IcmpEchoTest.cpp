/*
 * Runs LinuxIcmpEchoClient against the kernel's real ICMP handling, then gives its Classify
 * function messages built by hand. BeforeTests first moves the program into its own network
 * namespace, whose routes and sysctls the socket tests depend on. The parameterised tests Echo,
 * Ignored and Raises separate the ways an echo can end: an answer, a time-out or an exception.
 * ScopedSysctl changes the namespace for the length of one test, mostly to close datagram sockets
 * so that the client has to use a raw one.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "NetnsEnter.h"
#include "platform/linux/net/LinuxIcmpEchoClient.h"
#include "support/TestMain.h"

// Runs inside a network namespace of its own (netns.sh): lo, a router neighbour that answers
// 10.78.0.0/24 and fd78::/64 with "unreachable", a local unreachable route for 10.79.0.0/24.
namespace {

using Kind = IcmpEchoClient::ReplyKind;
using Socket = LinuxIcmpEchoClient::SocketKind;
using SteadyClock = std::chrono::steady_clock;

// Gives the first line without its newline, so the value can be written back as it was; a file
// that can't be read gives an empty string.
std::string ReadSysctl(const std::string& path) {
    std::ifstream in(path);
    std::string value;
    std::getline(in, value);
    return value;
}

void WriteSysctl(const std::string& path, const std::string& value) {
    std::ofstream out(path);
    out << value << "\n";
    // Closing flushes the buffer, so a value the kernel refuses shows in the stream state before
    // it is checked. The assertion leaves only this function; the calling test goes on, marked as
    // failed.
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

// Sets a namespace sysctl for one test and puts the old value back.
class ScopedSysctl {
public:
    // The old value is read in the initialiser list, before the body overwrites it.
    ScopedSysctl(std::string path, const std::string& value)
        : path_(std::move(path)), old_(ReadSysctl(path_)) {
        WriteSysctl(path_, value);
    }
    // Runs also when a failed ASSERT returns early from the test, so later tests find the old
    // setting.
    ~ScopedSysctl() { WriteSysctl(path_, old_); }

private:
    // Must stay declared before old_: members are initialised in declaration order, and old_ is
    // read through path_ because the argument has been moved from by then.
    std::string path_;
    std::string old_;
};

const char* const kPingGroupRange = "/proc/sys/net/ipv4/ping_group_range";
// A lower bound above the upper one makes an empty range, so no group may open an ICMP datagram
// socket, not even root's.
const char* const kForbidDatagram = "1 0";

long long MsSince(SteadyClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t).count();
}

struct EchoCase {
    const char* name;
    const char* host;
    bool forbidDatagram; // only the raw socket is left
    Kind kind;
};

class Echo : public ::testing::TestWithParam<EchoCase> {};

// The second round uses the same client again, so an outcome must not leave it unable to send the
// next echo.
TEST_P(Echo, TwoEchoesGiveTheExpectedOutcome) {
    const EchoCase& c = GetParam();
    // A pointer, because the setting changes only in some cases yet must last to the end of the
    // test. Being declared before the client, it is restored after the client is gone.
    std::unique_ptr<ScopedSysctl> range;
    if (c.forbidDatagram) {
        range = std::make_unique<ScopedSysctl>(kPingGroupRange, kForbidDatagram);
    }
    LinuxIcmpEchoClient client;
    client.Host = QString::fromUtf8(c.host);
    // Replies come within a millisecond here; the time-out only ends a run that fails.
    client.ReceiveTimeout = 10000;
    for (int i = 0; i < 2; ++i) {
        const auto started = SteadyClock::now();
        const IcmpEchoClient::ReplyStatus status = client.Echo();
        EXPECT_EQ(status.kind, c.kind) << "echo " << i;
        // MsSince cuts off fractions, hence the one millisecond of slack: 4.9 ms elapsed gives 4,
        // and a client that rounds up to 5 still passes.
        EXPECT_LE(status.msRoundTrip, static_cast<uint32_t>(MsSince(started)) + 1);
        // Shows which way the echo went: without this check a "raw" case could pass over a
        // datagram socket.
        EXPECT_EQ(client.OpenSocket(), c.forbidDatagram ? Socket::Raw : Socket::Datagram);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Namespace, Echo,
    ::testing::Values(EchoCase{"loopback_v4", "127.0.0.1", false, Kind::EchoReply},
                      EchoCase{"loopback_v6", "::1", false, Kind::EchoReply},
                      EchoCase{"loopback_by_name", "localhost", false, Kind::EchoReply},
                      EchoCase{"loopback_v4_raw", "127.0.0.1", true, Kind::EchoReply},
                      EchoCase{"loopback_v6_raw", "::1", true, Kind::EchoReply},
                      EchoCase{"neighbour_v4", "10.77.0.2", false, Kind::EchoReply},
                      EchoCase{"neighbour_v6_raw", "fd77::2", true, Kind::EchoReply},
                      EchoCase{"router_unreachable_v4", "10.78.0.11", false, Kind::Unreachable},
                      EchoCase{"router_unreachable_v6", "fd78::5", false, Kind::Unreachable},
                      EchoCase{"router_unreachable_v4_raw", "10.78.0.12", true, Kind::Unreachable},
                      EchoCase{"router_unreachable_v6_raw", "fd78::5", true, Kind::Unreachable}),
    [](const auto& info) { return std::string(info.param.name); });

struct IgnoredCase {
    const char* name;
    const char* host;
    // IPv4 and IPv6 have separate switches, so each case names the one for its own address family.
    const char* ignoreSysctl;
    bool forbidDatagram;
};

class Ignored : public ::testing::TestWithParam<IgnoredCase> {};

// With the switch on, the kernel drops echo requests to loopback and only the time-out can end the
// wait. A raw IPv4 socket on loopback can also be handed the client's own request, which must not
// pass for a reply.
TEST_P(Ignored, EchoTimesOutAfterTheReceiveTimeout) {
    const IgnoredCase& c = GetParam();
    ScopedSysctl ignore(c.ignoreSysctl, "1");
    std::unique_ptr<ScopedSysctl> range;
    if (c.forbidDatagram) {
        range = std::make_unique<ScopedSysctl>(kPingGroupRange, kForbidDatagram);
    }
    LinuxIcmpEchoClient client;
    client.Host = QString::fromUtf8(c.host);
    client.ReceiveTimeout = 300;
    const auto started = SteadyClock::now();
    EXPECT_EQ(client.Echo().kind, Kind::TimedOut);
    const long long waited = MsSince(started);
    // The lower bound shows that the full time-out was waited for; the upper one, ten times as
    // long, leaves room for a busy machine.
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 3000);
}

INSTANTIATE_TEST_SUITE_P(
    Namespace, Ignored,
    ::testing::Values(
        IgnoredCase{"v4", "127.0.0.1", "/proc/sys/net/ipv4/icmp_echo_ignore_all", false},
        IgnoredCase{"v4_raw", "127.0.0.1", "/proc/sys/net/ipv4/icmp_echo_ignore_all", true},
        IgnoredCase{"v6", "::1", "/proc/sys/net/ipv6/icmp/echo_ignore_all", false},
        IgnoredCase{"v6_raw", "::1", "/proc/sys/net/ipv6/icmp/echo_ignore_all", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    const char* host;
    bool forbidDatagram;
};

class Raises : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Raises, EchoErrorWithoutWaitingForAReply) {
    const ErrorCase& c = GetParam();
    std::unique_ptr<ScopedSysctl> range;
    if (c.forbidDatagram) {
        range = std::make_unique<ScopedSysctl>(kPingGroupRange, kForbidDatagram);
    }
    LinuxIcmpEchoClient client;
    client.Host = QString::fromUtf8(c.host);
    client.ReceiveTimeout = 10000;
    const auto started = SteadyClock::now();
    EXPECT_THROW(client.Echo(), IcmpEchoClient::EchoError);
    // Below the 10000 ms time-out, so an error raised only after waiting for a reply would fail
    // here, while name resolution still has time to give up.
    EXPECT_LT(MsSince(started), 8000);
}

INSTANTIATE_TEST_SUITE_P(
    Namespace, Raises,
    ::testing::Values(ErrorCase{"unresolvable_name", "no-such-host.invalid", false},
                      ErrorCase{"empty_host", "", false},
                      ErrorCase{"host_with_blank", "127.0.0.1 x", false},
                      ErrorCase{"local_unreachable_route", "10.79.0.5", false},
                      ErrorCase{"local_unreachable_route_raw", "10.79.0.5", true},
                      ErrorCase{"no_route_v4", "192.0.2.1", false},
                      ErrorCase{"no_route_v6", "2001:db8::1", false},
                      ErrorCase{"no_route_v4_raw", "192.0.2.1", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Socket, RefusedWithoutRawPrivilegeWhenDatagramSocketsAreForbidden) {
    // Set before the fork, as the child can't write it once it is an ordinary user. The child
    // leaves through _exit, which runs no destructors, so only the parent restores the value.
    ScopedSysctl range(kPingGroupRange, kForbidDatagram);
    // Dropping privileges can't be undone, so it is done in a child and the later tests keep
    // theirs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group has to change first: after setuid the process may no longer call setgid. Status 3
    // tells a failed drop apart from the results of the echo. Leaving through _exit also keeps the
    // child from running on into the remaining tests.
    if (child == 0) {
        // An ordinary user: no CAP_NET_RAW, and its group outside the range.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        LinuxIcmpEchoClient client;
        client.Host = QStringLiteral("127.0.0.1");
        client.ReceiveTimeout = 500;
        try {
            client.Echo();
        } catch (const IcmpEchoClient::EchoError& e) {
            // An error alone isn't enough; its text must name the setting that the user has to
            // change.
            const bool named = std::string(e.what()).find("ping_group_range") != std::string::npos;
            ::_exit(named ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal exit, so a child killed by a signal is
    // caught here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: message without the setting";
}

// Sets no sysctl itself: the range that the namespace already has must include group 65534.
TEST(Socket, AllowedRangeLetsAnOrdinaryUserPing) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        LinuxIcmpEchoClient client;
        client.Host = QStringLiteral("127.0.0.1");
        client.ReceiveTimeout = 2000;
        // Whatever is thrown becomes status 2, so no exception gets out into the forked copy of
        // googletest.
        try {
            // The operands run from left to right, so the socket is asked for only after Echo has
            // opened it.
            const bool ok =
                client.Echo().kind == Kind::EchoReply && client.OpenSocket() == Socket::Datagram;
            ::_exit(ok ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Client, ResolvesAgainWhenTheHostChanges) {
    LinuxIcmpEchoClient client;
    client.ReceiveTimeout = 2000;
    client.Host = QStringLiteral("127.0.0.1");
    EXPECT_EQ(client.Echo().kind, Kind::EchoReply);
    client.Host = QStringLiteral("::1");
    EXPECT_EQ(client.Echo().kind, Kind::EchoReply);
    client.Host = QStringLiteral("no-such-host.invalid");
    EXPECT_THROW(client.Echo(), IcmpEchoClient::EchoError);
}

TEST(Factory, MakesLinuxClients) {
    LinuxIcmpEchoClientFactory factory;
    std::unique_ptr<IcmpEchoClient> client = factory.Create();
    // The cast gives null for any other class, and for an empty pointer too, so the uses below are
    // covered by this one check.
    ASSERT_NE(dynamic_cast<LinuxIcmpEchoClient*>(client.get()), nullptr);
    client->Host = QStringLiteral("127.0.0.1");
    client->ReceiveTimeout = 2000;
    EXPECT_EQ(client->Echo().kind, Kind::EchoReply);
}

// Received messages, built byte by byte, against a request with identifier 0x1234, sequence 7.
using Bytes = std::vector<uint8_t>;
using Match = LinuxIcmpEchoClient::Match;
// The two bytes differ, so an identifier read in the wrong byte order would not match.
constexpr uint16_t kId = 0x1234;
constexpr uint16_t kSeq = 7;

// Type, code 0, two checksum bytes, then identifier and sequence in network byte order and two
// bytes of payload, 10 bytes in all. The checksum stays zero, so the cases that expect a match
// hold only as long as Classify doesn't verify it.
Bytes Icmp(uint8_t type, uint16_t id, uint16_t seq) {
    return {type,
            0,
            0,
            0,
            static_cast<uint8_t>(id >> 8),
            static_cast<uint8_t>(id & 0xff),
            static_cast<uint8_t>(seq >> 8),
            static_cast<uint8_t>(seq & 0xff),
            'a',
            'b'};
}

// The low half of the first byte is the header length in 32-bit words: no options give 0x45 and 20
// bytes, two option words give 0x47 and 28 bytes. Code that assumes 20 bytes would miss the reply
// in v4_reply_ip_options.
Bytes Ipv4Header(uint8_t protocol, int optionWords = 0) {
    Bytes h(static_cast<size_t>(20 + 4 * optionWords), 0);
    h[0] = static_cast<uint8_t>(0x40 | (5 + optionWords));
    h[9] = protocol;
    return h;
}

// The header has a fixed 40 bytes, with the type of what follows in byte 6.
Bytes Ipv6Header(uint8_t next) {
    Bytes h(40, 0);
    h[0] = 0x60;
    h[6] = next;
    return h;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// An ICMP error message of the given type quoting an echo request.
Bytes V4Error(uint8_t type, uint16_t id, uint16_t seq) {
    Bytes e = {type, 1, 0, 0, 0, 0, 0, 0};
    Bytes q = Icmp(8, id, seq);
    // Only the 8 header bytes of the request are quoted, just enough for identifier and sequence.
    // The whole error is then 8 + 20 + 8 = 36 bytes.
    q.resize(8);
    return Cat({e, Ipv4Header(1), q});
}

// The last parameter is the protocol of the quoted packet, 58 for ICMPv6. With 17, UDP, the quoted
// bytes still look like our request but must not be taken for it.
Bytes V6Error(uint8_t type, uint16_t id, uint16_t seq, uint8_t next = 58) {
    Bytes e = {type, 0, 0, 0, 0, 0, 0, 0};
    Bytes q = Icmp(128, id, seq);
    q.resize(8);
    return Cat({e, Ipv6Header(next), q});
}

struct ClassifyCase {
    const char* name;
    Bytes data;
    int family;
    // Raw IPv4 sockets deliver the IP header in front of the message; IPv4 datagram sockets and
    // IPv6 sockets don't. Classify can't tell this from the family alone.
    bool withIpHeader;
    Match expected;
};

class Classify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, MatchesOnlyOurRequest) {
    const ClassifyCase& c = GetParam();
    EXPECT_EQ(LinuxIcmpEchoClient::Classify(c.data.data(), c.data.size(), c.family, c.withIpHeader,
                                            kId, kSeq),
              c.expected);
}

// The length must not exceed that of the message, since resize would then append zeros instead of
// cutting.
Bytes Truncated(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// The cut lengths are chosen to lose the fields that identify a request. At 26 a reply has 20
// bytes of IP header and 6 of ICMP, so the sequence is gone. At 50 an error keeps 2 quoted ICMP
// bytes, as 20 + 8 + 20 for IPv4 and 8 + 40 for IPv6 both make 48. A redirect quotes our request
// too, yet is Foreign: the packet was still forwarded and a reply may follow.
INSTANTIATE_TEST_SUITE_P(
    Packets, Classify,
    ::testing::Values(
        ClassifyCase{"v4_reply", Cat({Ipv4Header(1), Icmp(0, kId, kSeq)}), AF_INET, true,
                     Match::Reply},
        ClassifyCase{"v4_reply_ip_options", Cat({Ipv4Header(1, 2), Icmp(0, kId, kSeq)}), AF_INET,
                     true, Match::Reply},
        ClassifyCase{"v4_reply_datagram", Icmp(0, kId, kSeq), AF_INET, false, Match::Reply},
        ClassifyCase{"v4_reply_other_id", Cat({Ipv4Header(1), Icmp(0, kId + 1, kSeq)}), AF_INET,
                     true, Match::Foreign},
        ClassifyCase{"v4_reply_other_seq", Cat({Ipv4Header(1), Icmp(0, kId, kSeq - 1)}), AF_INET,
                     true, Match::Foreign},
        ClassifyCase{"v4_own_request_on_loopback", Cat({Ipv4Header(1), Icmp(8, kId, kSeq)}),
                     AF_INET, true, Match::Foreign},
        ClassifyCase{"v4_truncated_reply", Truncated(Cat({Ipv4Header(1), Icmp(0, kId, kSeq)}), 26),
                     AF_INET, true, Match::Foreign},
        ClassifyCase{"v4_truncated_ip_header", Truncated(Ipv4Header(1), 12), AF_INET, true,
                     Match::Foreign},
        ClassifyCase{"v4_unreachable", Cat({Ipv4Header(1), V4Error(3, kId, kSeq)}), AF_INET, true,
                     Match::Unreachable},
        ClassifyCase{"v4_unreachable_other_request", Cat({Ipv4Header(1), V4Error(3, kId, 99)}),
                     AF_INET, true, Match::Foreign},
        ClassifyCase{"v4_unreachable_quote_cut",
                     Truncated(Cat({Ipv4Header(1), V4Error(3, kId, kSeq)}), 50), AF_INET, true,
                     Match::Foreign},
        ClassifyCase{"v4_time_exceeded", Cat({Ipv4Header(1), V4Error(11, kId, kSeq)}), AF_INET,
                     true, Match::TimeExceeded},
        ClassifyCase{"v4_parameter_problem", Cat({Ipv4Header(1), V4Error(12, kId, kSeq)}), AF_INET,
                     true, Match::OtherError},
        ClassifyCase{"v4_redirect", Cat({Ipv4Header(1), V4Error(5, kId, kSeq)}), AF_INET, true,
                     Match::Foreign},
        ClassifyCase{"v6_reply", Icmp(129, kId, kSeq), AF_INET6, false, Match::Reply},
        ClassifyCase{"v6_reply_other_id", Icmp(129, 1, kSeq), AF_INET6, false, Match::Foreign},
        ClassifyCase{"v6_own_request", Icmp(128, kId, kSeq), AF_INET6, false, Match::Foreign},
        ClassifyCase{"v6_v4_type_numbers", Icmp(0, kId, kSeq), AF_INET6, false, Match::Foreign},
        ClassifyCase{"v6_unreachable", V6Error(1, kId, kSeq), AF_INET6, false, Match::Unreachable},
        ClassifyCase{"v6_time_exceeded", V6Error(3, kId, kSeq), AF_INET6, false,
                     Match::TimeExceeded},
        ClassifyCase{"v6_unreachable_other_seq", V6Error(1, kId, 8), AF_INET6, false,
                     Match::Foreign},
        ClassifyCase{"v6_unreachable_not_icmp", V6Error(1, kId, kSeq, 17), AF_INET6, false,
                     Match::Foreign},
        ClassifyCase{"v6_unreachable_quote_cut", Truncated(V6Error(1, kId, kSeq), 50), AF_INET6,
                     false, Match::Foreign}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The return is reached only by the copy of the program that runs inside the namespace, so the
// sysctl writes of the tests land there.
std::optional<int> BeforeTests(int& argc, char** argv) {
    EnterOwnNetworkNamespace(argc, argv, HG_NETNS_SCRIPT);
    return std::nullopt;
}
