/*
 * Compares the device and inode in JOURNAL_STREAM with those fstat reports for standard error, and
 * answers false when either side can't be read.
 */
#include "platform/linux/process/JournalStream.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

namespace JournalStream {

bool IsStderr() {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    // "8:1234" has its colon at 1; -1 means none, 0 an empty device.
    if (colon <= 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0) {
        return false;
    }
    bool devOk = false;
    bool inoOk = false;
    const qulonglong dev = stream.left(colon).toULongLong(&devOk);
    const qulonglong ino = stream.mid(colon + 1).toULongLong(&inoOk);
    return devOk && inoOk && dev == qulonglong(st.st_dev) && ino == qulonglong(st.st_ino);
}

} // namespace JournalStream
