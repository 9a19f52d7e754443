#include "platform/linux/FeederLockWatch.h"

#include "base/ErrnoText.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// What changes the lock file or the folder itself. Opens and closes of readers are left out:
// FeederLock's own look opens the file, and would wake the watch again.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// A folder above: only what may bring the way to the lock's folder.
constexpr uint32_t kAboveEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// After a close: a dead holder's lock goes just after its close is announced.
constexpr std::array kSettle{100ms, 1000ms};

QByteArray Parent(const QByteArray& folder) {
    const qsizetype slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : folder.left(slash);
}

} // namespace

FeederLockWatch::FeederLockWatch(const QString& lockPath, QObject* parent) : QObject(parent) {
    const QFileInfo info(lockPath);
    folder_ = QFile::encodeName(info.absolutePath());
    name_ = QFile::encodeName(info.fileName());
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, &FeederLockWatch::SettleNext);
    inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_.valid()) {
        error_ = ErrnoText(errno);
        return;
    }
    Arm();
    if (watch_ < 0) {
        inotify_.reset();
        return;
    }
    notifier_ = new QSocketNotifier(inotify_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FeederLockWatch::Drain);
}

FeederLockWatch::~FeederLockWatch() {
    delete notifier_; // before the descriptor it watches
}

// Watches the lock's folder, or the nearest folder above it that is there.
void FeederLockWatch::Arm() {
    if (watch_ >= 0) {
        ::inotify_rm_watch(inotify_.get(), watch_);
        watch_ = -1;
    }
    // A link is not followed, as FeederLock follows none: the folder above it is watched.
    for (QByteArray folder = folder_;; folder = Parent(folder)) {
        const bool atFolder = folder == folder_;
        watch_ = ::inotify_add_watch(inotify_.get(), folder.constData(),
                                     (atFolder ? kFolderEvents : kAboveEvents) | IN_ONLYDIR |
                                         IN_DONT_FOLLOW);
        if (watch_ >= 0) {
            atFolder_ = atFolder;
            // The one name here that leads down to the lock's folder.
            const QByteArray below = folder_.mid(folder == "/" ? 1 : folder.size() + 1);
            const qsizetype slash = below.indexOf('/');
            next_ = atFolder ? name_ : slash < 0 ? below : below.first(slash);
            return;
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            error_ = QStringLiteral("%1: %2").arg(QFile::decodeName(folder), ErrnoText(errno));
            return;
        }
        if (folder == "/") {
            error_ = QStringLiteral("no folder on the way to %1 can be watched")
                         .arg(QFile::decodeName(folder_));
            return;
        }
    }
}

void FeederLockWatch::Drain() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    bool closed = false;
    bool rearm = false;
    for (ssize_t n; (n = ::read(inotify_.get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                rearm = true; // anything may have happened
                continue;
            }
            if (event->wd != watch_) {
                continue; // a former watch's last words
            }
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                rearm = true;
            } else if (event->len > 0 && std::strcmp(event->name, next_.constData()) == 0) {
                if (atFolder_) {
                    changed = true;
                    closed = closed || (event->mask & IN_CLOSE_WRITE) != 0;
                } else {
                    rearm = true; // a folder came on the way down
                }
            }
        }
    }
    if (rearm) {
        const bool wasAtFolder = atFolder_;
        Arm();
        if (watch_ < 0) {
            qCWarning(lcDevice).noquote()
                << "the feeder lock's folder is no longer watched:" << error_;
            notifier_->setEnabled(false);
            notifier_->deleteLater(); // from its own signal
            notifier_ = nullptr;
        }
        // The lock may have come with the folder, before the watch was on it.
        changed = changed || atFolder_ || wasAtFolder || watch_ < 0;
    }
    if (closed) {
        settleStep_ = 0;
        settle_.start(kSettle[0]);
    }
    if (changed) {
        emit Changed();
    }
}

void FeederLockWatch::SettleNext() {
    if (++settleStep_ < static_cast<int>(kSettle.size())) {
        settle_.start(kSettle[static_cast<size_t>(settleStep_)]);
    }
    emit Changed();
}

// Compiled here, as the session-end backends are, so programs that don't use it don't pull it
// in.
#include "moc_FeederLockWatch.cpp"
