#pragma once

class HidDevice;

// Logs a failed write to the watchdog once per run of failures, and the first write that
// succeeds after them: a dead link writes every 500 ms and must not fill the log.
void NoteDeviceWrite(const HidDevice& device, bool written, int length);
