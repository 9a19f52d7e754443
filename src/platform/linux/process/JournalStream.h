#pragma once

// Whether standard error is the journal's stream systemd connected (JOURNAL_STREAM names its
// device and inode): the variable is inherited, so only a stderr that is that very stream counts.
namespace JournalStream {
bool IsStderr();
} // namespace JournalStream
