/*
 * Counts a node's refusals: the first two give false, later ones true.
 */
#include "core/device/OpenRetry.h"

bool OpenRetry::Refused(const QString& node) {
    int& tries = tries_[node];
    if (tries >= kTries) {
        return true;
    }
    return ++tries >= kTries;
}
