#pragma once

// A log line written to a pipe whose reader is gone (a terminal's `| tee` closed, a journal
// stream restarted) raises SIGPIPE, whose default ends the process at once: no ending rules,
// and the watchdog resets the machine minutes later. The write should fail with EPIPE instead.
namespace BrokenPipe {

// Call first in main. A handler that does nothing, not SIG_IGN: an ignored signal stays ignored
// in every program started later (a URL opener, a check's command), a handler is reset at exec.
bool Survive();

} // namespace BrokenPipe
