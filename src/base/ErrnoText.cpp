/*
 * Leaves the wording to Qt, where -1 means the current errno.
 */
#include "base/ErrnoText.h"

QString ErrnoText(int error) {
    return qt_error_string(error);
}
