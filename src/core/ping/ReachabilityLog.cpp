#include "core/ping/ReachabilityLog.h"

#include "core/Log.h"

void ReachabilityLog::Checked(const QString& host, bool reached) {
    if (host != host_) {
        // Another host: what the last one did says nothing about it.
        host_ = host;
        unreachable_ = false;
    }
    if (!reached && !unreachable_) {
        qCWarning(lcPing).noquote() << "host" << host << "unreachable";
    } else if (reached && unreachable_) {
        qCInfo(lcPing).noquote() << "host" << host << "reachable again";
    }
    unreachable_ = !reached;
}
