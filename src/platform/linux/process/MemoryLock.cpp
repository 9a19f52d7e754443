#include "platform/linux/process/MemoryLock.h"

#include "core/Log.h"

#include <cerrno>
#include <sys/mman.h>

bool MemoryLock::LockAll(QString* why) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow covers terabytes: locking it would fault it all in.
    *why = QStringLiteral("not under AddressSanitizer");
    return false;
#else
    if (::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0) {
        return true;
    }
    *why = Log::ErrnoText(errno);
    return false;
#endif
}
