#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

// checks.conf names programs that root runs: it is read only when it is a regular file owned
// by root and writable by nobody else. Its owner and mode are those of the very file read (the
// descriptor's), so a swap between the look and the read changes nothing.
namespace ChecksFile {

// The file's content, or why it is refused; a missing file's failure has the error ENOENT.
// requiredOwner: the owner the file must have (root; tests that can't be root give their own).
::Result<QByteArray> Read(const QString& path, unsigned requiredOwner);

} // namespace ChecksFile
