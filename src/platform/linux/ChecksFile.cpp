/*
 * Reads a checks file whole after testing its type, owner, mode and size. The file is opened first
 * and every test uses that descriptor, so what was tested is what is read.
 */
#include "platform/linux/ChecksFile.h"

#include "base/ErrnoText.h"
#include "core/Log.h"
#include "base/UniqueFd.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ChecksFile {

namespace {

// More than any checks file needs; a bigger one is not read into memory.
constexpr off_t kMaxSize = 1 << 20;

} // namespace

::Result<QByteArray> Read(const QString& path, unsigned requiredOwner) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the type test below then
    // refuses it.
    const UniqueFd file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    const int fd = file.get();
    if (fd < 0) {
        // Kept at once, since building the message could change errno. This is the failure that
        // carries the error number to the caller.
        const int error = errno;
        return Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(error)), error);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
    }
    if (!S_ISREG(st.st_mode)) {
        return Fail(QStringLiteral("%1 is not a regular file").arg(path));
    }
    if (st.st_uid != requiredOwner) {
        return Fail(QStringLiteral("%1 is owned by uid %2, not by root: it names programs that "
                                   "root runs")
                        .arg(path)
                        .arg(st.st_uid));
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Mode 0664 is reported as writable by its group, 0666 as writable by others.
        return Fail(
            QStringLiteral("%1 is writable by %2 (mode %3): it names programs that root runs")
                .arg(path, (st.st_mode & S_IWOTH) != 0 ? QStringLiteral("others")
                                                       : QStringLiteral("its group"))
                .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    if (st.st_size > kMaxSize) {
        return Fail(QStringLiteral("%1 is too big for a checks file").arg(path));
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
        }
        // The file became shorter since its size was taken; what was read so far is the content.
        // Bytes added since then are not read.
        if (n == 0) {
            break;
        }
        got += n;
    }
    // Cuts off the part of the buffer that was never filled; an empty file gives empty bytes.
    bytes.resize(got);
    return bytes;
}

} // namespace ChecksFile
