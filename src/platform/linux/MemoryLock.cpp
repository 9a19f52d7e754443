#include "platform/linux/MemoryLock.h"

#include "base/ErrnoText.h"

#include <cerrno>
#include <sys/mman.h>

Outcome MemoryLock::LockAll() {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow covers terabytes: locking it would fault it all in.
    return Fail(QStringLiteral("not under AddressSanitizer"));
#else
    if (::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0) {
        return {};
    }
    return Fail(ErrnoText(errno));
#endif
}
