/*
 * Carries one request and one answer per connection over a Unix socket, with both ends here. On
 * the service's side Listen() makes the socket, Accept() admits root's connections, Read() raises
 * Asked with an id, and Answer() with that id sends the reply and ends the connection. Open
 * connections live in peers_ under their ids, each with a deadline, and all of it runs from the
 * event loop. The client's Ask() does the whole exchange in one blocking call. Packets are
 * SOCK_SEQPACKET, which keeps message borders, so neither side needs framing.
 */
#include "platform/linux/UnixControlSocket.h"

#include "base/ErrnoText.h"
#include "core/Log.h"
#include "platform/linux/FeederLock.h"
#include "base/UniqueFd.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// False when the path does not fit sockaddr_un.
bool AddressOf(const QByteArray& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // Equal is too long as well, since the terminating null needs a byte: with Linux's 108 bytes a
    // path of 107 fits and one of 108 doesn't. The memset has already put that null in place.
    if (path.size() >= static_cast<int>(sizeof address->sun_path)) {
        return false;
    }
    std::memcpy(address->sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

} // namespace

// One accepted connection, from Accept() until it is answered, dropped or timed out. Erasing it
// from peers_ is how a connection ends.
struct UnixControlSocket::Peer {
    UniqueFd fd;
    // Set by the first request; a peer that sends anything further is dropped.
    bool asked = false;
    // Made without a parent, so the destructor below has to dispose of it.
    QSocketNotifier* notifier = nullptr;
    // Used twice: first as the limit for the request to come, then for the answer.
    QTimer deadline;
    // Often from the notifier's own signal: it goes once that has returned.
    ~Peer() {
        // Disabled at once, because fd is closed right after this body while the notifier lives on
        // until the event loop deletes it.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
};

UnixControlSocket::UnixControlSocket(QString folder, std::chrono::milliseconds requestWait,
                                     std::chrono::milliseconds answerWait, QObject* parent)
    : ControlChannel(parent), folder_(std::move(folder)), requestWait_(requestWait),
      answerWait_(answerWait) {}

UnixControlSocket::~UnixControlSocket() {
    peers_.clear();
    delete notifier_;
    // Only an object whose Listen() succeeded has a valid fd_, so a failed one doesn't remove a
    // socket file that isn't its own.
    if (fd_.valid()) {
        fd_.reset();
        ::unlink(QFile::encodeName(Path()).constData());
    }
}

QString UnixControlSocket::Path() const {
    return folder_ + QLatin1Char('/') + QLatin1String(kName);
}

::Outcome UnixControlSocket::Listen() {
    const QByteArray folder = QFile::encodeName(folder_);
    const QByteArray path = QFile::encodeName(Path());
    sockaddr_un address{};
    if (!AddressOf(path, &address)) {
        return Fail(QStringLiteral("the path is too long"));
    }
    // A folder that exists already is accepted here and judged by the lstat below, which doesn't
    // follow a symbolic link: a link in its place fails S_ISDIR.
    if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) {
        return Fail(ErrnoText(errno));
    }
    struct stat st {};
    // Nobody else may replace the socket there.
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0)) {
        return Fail(QStringLiteral("%1 is not a folder of this user's that others can't change")
                        .arg(folder_));
    }
    // The service holds the feeder lock: a socket left here is a former run's.
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            return Fail(QStringLiteral("%1 is there and is no socket").arg(Path()));
        }
        ::unlink(path.constData());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return Fail(ErrnoText(errno));
    }
    // Never open to others, not even between bind and chmod.
    const mode_t before = ::umask(0177);
    // The socket file gets 0777 less the umask: without 0177 that leaves 0600. The umask belongs
    // to the whole process, hence its return right after the bind.
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Kept at once, as later calls may change errno; the message below takes this one or that of
    // listen, whichever failed.
    const int bindError = errno;
    ::umask(before);
    if (bound != 0 || ::listen(fd.get(), kBacklog) != 0) {
        return Fail(ErrnoText(bound != 0 ? bindError : errno));
    }
    ::chmod(path.constData(), 0600);
    // Handed over only after every step has succeeded; until then a failure leaves fd_ as it was.
    fd_ = std::move(fd);
    notifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixControlSocket::Accept);
    return {};
}

void UnixControlSocket::Accept() {
    // Takes all waiting connections in one go. The listening socket is non-blocking, so the loop
    // ends when accept4 has none left.
    for (;;) {
        UniqueFd fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid()) {
            return; // EAGAIN, or a peer gone before it was taken
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        // The kernel fills in these credentials as they were when the peer connected; the peer has
        // no say in them. A refused connection ends with its UniqueFd at the next turn.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != 0) {
            qCWarning(lcSession).noquote()
                << "command socket: refused a request of user" << peer.uid << "(only root may ask)";
            continue;
        }
        if (peers_.size() >= static_cast<size_t>(kMaxOpen)) {
            qCWarning(lcSession) << "command socket: too many requests at once; one refused";
            continue;
        }
        // The callbacks below hold the id, not a pointer: an event that comes after the Peer is
        // gone finds no entry in peers_ and does nothing. Ids count up, so a late Answer() can't
        // reach a newer peer.
        const quint64 id = nextId_++;
        auto p = std::make_unique<Peer>();
        p->fd = std::move(fd);
        p->notifier = new QSocketNotifier(p->fd.get(), QSocketNotifier::Read);
        connect(p->notifier, &QSocketNotifier::activated, this, [this, id] { Read(id); });
        p->deadline.setSingleShot(true);
        p->deadline.setInterval(requestWait_);
        connect(&p->deadline, &QTimer::timeout, this, [this, id] { Drop(id); });
        // A peer that connects and stays silent would otherwise hold one of the kMaxOpen places
        // for good.
        p->deadline.start();
        peers_.emplace(id, std::move(p));
    }
}

void UnixControlSocket::Read(quint64 id) {
    const auto it = peers_.find(id);
    if (it == peers_.end()) {
        return;
    }
    Peer& p = *it->second;
    char buffer[kMaxRequest + 1];
    // MSG_TRUNC returns the packet's real length even when it didn't fit, so n can exceed the
    // buffer. The length check below must therefore stay ahead of any use of n as a size.
    const ssize_t n = ::recv(p.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    // Gone, a second request, or one too long: nothing more is said to that peer.
    if (n <= 0 || p.asked || n > kMaxRequest) {
        Drop(id);
        return;
    }
    p.asked = true;
    // Restarts the same timer with the longer or shorter answerWait_; if nobody calls Answer() by
    // then, the peer is dropped.
    p.deadline.start(answerWait_);
    // Last on purpose: a receiver may call Answer() straight from this signal, which destroys p.
    emit Asked(id, QByteArray(buffer, static_cast<int>(n)));
}

// An unknown id is no error: the peer may have hung up or run out of time while the answer was
// being prepared. That answer is then discarded.
void UnixControlSocket::Answer(quint64 request, const QByteArray& answer) {
    const auto it = peers_.find(request);
    if (it == peers_.end()) {
        return;
    }
    // Longer answers are cut, not refused. The limit is also the size of the client's buffer, so
    // what is sent fits there whole.
    const QByteArray packet = answer.left(kMaxAnswer);
    // A peer that doesn't take it at once loses it.
    if (::send(it->second->fd.get(), packet.constData(), static_cast<size_t>(packet.size()),
               MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        qCWarning(lcSession).noquote()
            << "command socket: the answer was not taken:" << ErrnoText(errno);
    }
    // Taken or not, the connection ends here: there is one answer to a request.
    peers_.erase(it);
}

void UnixControlSocket::Drop(quint64 id) {
    peers_.erase(id);
}

UnixControlClient::UnixControlClient(QString folder, std::chrono::milliseconds wait)
    : folder_(std::move(folder)), wait_(wait) {}

// Three outcomes: the answer's bytes, an empty optional when no service runs, or a failure with
// its reason.
Result<std::optional<QByteArray>> UnixControlClient::Ask(const QByteArray& request) {
    const QString path = folder_ + QLatin1Char('/') + QLatin1String(UnixControlSocket::kName);
    sockaddr_un address{};
    if (!AddressOf(QFile::encodeName(path), &address)) {
        return Fail(QStringLiteral("the path of the service's socket is too long: %1").arg(path));
    }
    const UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return Fail(ErrnoText(errno));
    }
    const int fd = socket.get();
    // On a Unix socket a non-blocking connect succeeds or fails at once; EAGAIN means that the
    // listener's backlog is full, hence the "busy" message below.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int why = errno;
        // No socket file, or one with nobody listening, suggests that no service runs, but the
        // feeder lock decides. If the service holds it, this is a failure to report and not an
        // absence.
        if ((why == ENOENT || why == ECONNREFUSED) &&
            !FeederLock(folder_ + QStringLiteral("/hangguardd.lock")).HeldByService()) {
            return std::optional<QByteArray>();
        }
        return Fail(why == EAGAIN ? QStringLiteral("the service is busy with other requests")
                                  : QStringLiteral("the running service can't be asked at %1: %2")
                                        .arg(path, ErrnoText(why)));
    }
    // Only the service's own socket is believed.
    ucred server{};
    socklen_t size = sizeof server;
    // Checked before sending, so that another user's process listening at this path doesn't get to
    // see the request either.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &size) != 0 || server.uid != 0) {
        return Fail(QStringLiteral("%1 is not the service's: it belongs to user %2")
                        .arg(path)
                        .arg(server.uid));
    }
    if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) < 0) {
        return Fail(
            QStringLiteral("the service did not take the request: %1").arg(ErrnoText(errno)));
    }
    pollfd wait{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&wait, 1, static_cast<int>(wait_.count()));
    } while (ready < 0 && errno == EINTR);
    // Zero is the time-out; a negative value is a poll error other than an interruption.
    if (ready <= 0) {
        return Fail(
            QStringLiteral("the service did not answer within %1 s").arg(wait_.count() / 1000));
    }
    QByteArray buffer(UnixControlSocket::kMaxAnswer, '\0');
    const ssize_t n = ::recv(fd, buffer.data(), static_cast<size_t>(buffer.size()), 0);
    // Zero means the service closed the connection, for instance when answerWait_ ran out in
    // Read()'s peer before anyone called Answer().
    if (n <= 0) {
        return Fail(n == 0 ? QStringLiteral("the service ended the request without an answer")
                           : ErrnoText(errno));
    }
    buffer.truncate(static_cast<int>(n));
    return std::optional<QByteArray>(std::move(buffer));
}
