/*
 * Remembers only whether the previous write failed and logs when the new outcome differs.
 */
#include "core/device/WriteLog.h"

#include "core/ports/HidController.h"
#include "core/Log.h"

namespace {
// All writes go to the watchdog from the GUI thread.
bool gFailing = false;
} // namespace

void NoteDeviceWrite(const HidDevice& device, bool written, int length) {
    if (!written && !gFailing) {
        qCWarning(lcDevice).noquote() << "write to watchdog" << device.Node() << "failed ("
                                      << length << "bytes); the next failures are not logged";
    } else if (written && gFailing) {
        qCInfo(lcDevice).noquote() << "writes to watchdog" << device.Node() << "succeed again";
    }
    // Updated on every call: fail, fail, success gives one warning, no line, then one info line.
    gFailing = !written;
}
