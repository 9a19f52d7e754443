// The command socket on its own, without a service: how many peers it holds, one request per
// connection, and the client believing only root's socket.
#include "platform/linux/UnixControlSocket.h"
#include "settings/TempFolder.h"
#include "support/WaitFor.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

int Connect(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", QFile::encodeName(path).constData());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

bool Send(int fd, const char* text) {
    const auto n = ssize_t(std::strlen(text));
    return ::send(fd, text, size_t(n), MSG_NOSIGNAL) == n;
}

// True once the service closed the connection (end of file or a reset), never blocking.
bool Closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) {
        return false;
    }
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

struct Listening {
    Listening() : socket(folder.Path(), 1h, 1h), asked(&socket, &ControlChannel::Asked) {
        const Outcome listening = socket.Listen();
        EXPECT_TRUE(listening.Ok()) << listening.Why().toStdString();
    }
    TempFolder folder;
    UnixControlSocket socket;
    QSignalSpy asked;
};

} // namespace

// kMaxOpen requests may wait for their answers at once; the next peer is refused, and a place
// that an answer frees is taken again.
TEST(ControlSocket, HoldsExactlyItsLimitOfPeers) {
    Listening s;
    std::vector<int> peers;
    for (int i = 0; i < UnixControlSocket::kMaxOpen; ++i) {
        const int fd = Connect(s.socket.Path());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(Send(fd, "status\n"));
        peers.push_back(fd);
        ASSERT_TRUE(WaitFor([&] { return s.asked.count() == i + 1; })) << "peer " << i;
    }
    const int extra = Connect(s.socket.Path());
    ASSERT_GE(extra, 0);
    ASSERT_TRUE(Send(extra, "status\n"));
    EXPECT_TRUE(WaitFor([&] { return Closed(extra); })) << "the peer over the limit was held";
    EXPECT_EQ(s.asked.count(), UnixControlSocket::kMaxOpen);
    for (const int fd : peers) {
        EXPECT_FALSE(Closed(fd));
    }
    ::close(extra);

    // One answered: its place is free for the next.
    s.socket.Answer(s.asked.at(0).at(0).toULongLong(), "0\nok\n");
    const int next = Connect(s.socket.Path());
    ASSERT_GE(next, 0);
    ASSERT_TRUE(Send(next, "status\n"));
    EXPECT_TRUE(WaitFor([&] { return s.asked.count() == UnixControlSocket::kMaxOpen + 1; }));
    for (const int fd : peers) {
        ::close(fd);
    }
    ::close(next);
}

// One connection, one request: a second one before the answer ends the connection and is never
// taken as a command.
TEST(ControlSocket, ASecondRequestOnOneConnectionEndsIt) {
    Listening s;
    const int fd = Connect(s.socket.Path());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Send(fd, "status\n"));
    ASSERT_TRUE(WaitFor([&] { return s.asked.count() == 1; }));
    ASSERT_TRUE(Send(fd, "clear-statistics\n"));
    EXPECT_TRUE(WaitFor([&] { return Closed(fd); })) << "the connection stays after a second";
    EXPECT_EQ(s.asked.count(), 1);
    // Its answer, now, goes nowhere and breaks nothing.
    s.socket.Answer(s.asked.at(0).at(0).toULongLong(), "0\nok\n");
    ::close(fd);
}

// A socket at the service's path that another user listens on is not the service's: the
// client says so and sends it nothing, whatever it would answer.
TEST(ControlSocket, TheClientBelievesOnlyASocketOfRoots) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to listen as another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempFolder folder(TempFolder::AnyUser);
    ASSERT_EQ(::chmod(QFile::encodeName(folder.Path()).constData(), 0777), 0);
    const QString path = folder.File(QString::fromLatin1(UnixControlSocket::kName));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            ::_exit(3);
        }
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", QFile::encodeName(path).constData());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
            ::_exit(4);
        }
        [[maybe_unused]] const ssize_t w = ::write(ready[1], "r", 1);
        // A fake that answers every asker at once.
        for (;;) {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer >= 0) {
                [[maybe_unused]] const ssize_t s = ::send(peer, "0\nfake\n", 7, MSG_NOSIGNAL);
                ::close(peer);
            }
        }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's socket is not there";
    ::close(ready[0]);
    UnixControlClient client(folder.Path(), 10s);
    const auto outcome = client.Ask("status\n");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_FALSE(outcome.Ok()) << (outcome->has_value() ? (*outcome)->toStdString() : "no service");
    const QString& error = outcome.Why();
    EXPECT_TRUE(error.contains(
        QStringLiteral("is not the service's: it belongs to user %1").arg(nobody->pw_uid)))
        << error.toStdString();
}
