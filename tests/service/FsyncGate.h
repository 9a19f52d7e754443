#pragma once

// This test program's own fsync and fdatasync: open (the real call), held (every caller waits
// until the gate opens, as on a file system that takes that long to flush) or failing (EIO).
namespace fsyncgate {

enum class Mode { Open, Hold, Fail };

void Set(Mode mode);
// Callers waiting at a held gate now.
int Waiting();

} // namespace fsyncgate
