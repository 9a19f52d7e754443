#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// A second start asks the running instance to show its window: it puts a file "<name>.show" in
// the single-instance lock's folder (the user's own, private one), written aside and renamed in
// so that it is seen whole. The running instance watches that folder and takes the file away.
class ShowRequestWatch : public QObject {
    Q_OBJECT
public:
    ShowRequestWatch(const QString& folder, const QString& name, QObject* parent = nullptr);

    // False when the folder can't be watched: second starts then only say the program runs.
    bool Watching() const { return !watcher_.directories().isEmpty(); }

    // The second start's side; false when the request can't be put there.
    static bool Ask(const QString& folder, const QString& name);

signals:
    void Requested();

private:
    void Look();

    QString path_;
    QFileSystemWatcher watcher_;
};
