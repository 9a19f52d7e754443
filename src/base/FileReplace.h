#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/stat.h>

// Gives a file new content as a whole. Normally a temporary file beside it, synced, renamed over
// it with the old file's owner, group and mode, so a crash leaves the old or the new file. When
// the folder refuses the temporary file but the file itself may be written (a folder the user
// can't write, holding a file the user can), the file is rewritten in place and synced. The
// system's reason when neither works; the old file is then as it was.
//
// The path is walked one name at a time. A symbolic link on the way, the file's own included,
// is followed only when it belongs to the writing user or to root, and for root only when it
// belongs to root: a link someone else planted never takes the write elsewhere. A followed link
// stays a link; its target gets the content.
Outcome ReplaceFileContent(const QString& path, const QByteArray& content);

// The step of ReplaceInFolder that failed, for the caller's own words, and errno.
enum class ReplaceStep { Temporary, Mode, Write, Sync, Rename };
struct ReplaceFailure {
    ReplaceStep step;
    int error;
};

// The owner and mode of the new file.
struct ReplaceMode {
    // This mode whatever the umask.
    std::optional<mode_t> fixed;
    // Else the owner, group and mode of the file replaced; else a new file's usual mode.
    const struct stat* takeOver = nullptr;
};

// The one way every file of the program is replaced: the content goes to a new temporary file
// in folder (an open descriptor; never an existing name, never through a link), is synced and
// renamed over name within that folder, and the folder is synced. Nothing is left behind on a
// failure. ReplaceFileContent above is this with a walk of the path in front.
std::optional<ReplaceFailure> ReplaceInFolder(int folder, const QByteArray& name,
                                              const QByteArray& content, const ReplaceMode& mode);

// Whether ReplaceFileContent may write there: the file writable, or absent in a writable folder.
bool FileWriteAllowed(const QString& path);

// The name of a temporary file of ReplaceInFolder for a file called fileName:
// ".<fileName>.hangguard-" and six letters or digits. Nobody else makes such names.
bool IsOwnTemporaryName(const QString& name, const QString& fileName);

// Removes what replacing path left behind when killed between writing and renaming: regular
// files with the temporary names above, older than a minute, so that a save running now in
// another session keeps its file. Looks beside path and, when path is a followed link, beside
// its target. Nothing else is touched, whatever its name looks like.
void RemoveStaleTemporaryFiles(const QString& path);
