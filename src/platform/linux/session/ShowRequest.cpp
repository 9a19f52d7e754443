/*
 * Carries a request from a second process to the running one through a file in a shared folder.
 * Ask commits the file, the folder watch wakes Look in the running process, and Look removes the
 * file and emits Requested.
 */
#include "platform/linux/session/ShowRequest.h"

#include "core/Log.h"

#include <QFile>
#include <QSaveFile>

namespace {
QString RequestPath(const QString& folder, const QString& name) {
    return folder + QStringLiteral("/") + name + QStringLiteral(".show");
}
} // namespace

ShowRequestWatch::ShowRequestWatch(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent), path_(RequestPath(folder, name)) {
    if (folder.isEmpty() || !watcher_.addPath(folder)) {
        qCWarning(lcSession).noquote()
            << "a second start can't ask this one to show its window: the folder" << folder
            << "can't be watched";
        return;
    }
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Look(); });
    // One left from a start that found no one to take it.
    QFile::remove(path_);
}

void ShowRequestWatch::Look() {
    // The watch reports changes to the folder, not to one file: Look's own removal can wake it
    // again, as can unrelated files, and those wakes end here.
    if (!QFile::exists(path_)) {
        return;
    }
    QFile::remove(path_);
    qCInfo(lcSession) << "a second start asks to show the window";
    emit Requested();
}

bool ShowRequestWatch::Ask(const QString& folder, const QString& name) {
    if (folder.isEmpty()) {
        return false;
    }
    QSaveFile file(RequestPath(folder, name));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write("show\n");
    return file.commit();
}
