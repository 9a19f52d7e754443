#pragma once

#include <QByteArray>
#include <QString>

// Gives a file new content as a whole. Normally a temporary file beside it, synced, renamed over
// it with the old file's owner, group and mode, so a crash leaves the old or the new file. When
// the folder refuses the temporary file but the file itself may be written (a folder the user
// can't write, holding a file the user can), the file is rewritten in place and synced. False,
// with the system's reason, when neither works; the old file is then as it was.
bool ReplaceFileContent(const QString& path, const QByteArray& content, QString* reason);

// Whether ReplaceFileContent may write there: the file writable, or absent in a writable folder.
bool FileWriteAllowed(const QString& path);

// Removes what replacing path left behind when killed between writing and renaming: files named
// after it, a dot and six letters (the temporary names QSaveFile makes), older than a minute,
// so that a save running now in another session keeps its file. Nothing else is touched.
void RemoveStaleTemporaryFiles(const QString& path);
