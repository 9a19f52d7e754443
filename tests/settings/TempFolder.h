#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

// Whether a user other than the owner can pass through every folder from / down to path.
inline bool AnyUserTraverses(const QString& path) {
    QString at = QFileInfo(path).canonicalFilePath();
    if (at.isEmpty())
        return false;
    for (;;) {
        struct stat st {};
        if (stat(QFile::encodeName(at).constData(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
        if (at == QStringLiteral("/"))
            return true;
        at = QFileInfo(at).path();
    }
}

// Where a folder that another user must reach can be made: the test run's TMPDIR, unless one
// of its parents is private (a clone in a home folder of mode 0700), then /tmp.
inline QString TempRootForAnyUser() {
    for (const QString& root : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        if (AnyUserTraverses(root))
            return root;
    }
    return QDir::tempPath();
}

// A fresh folder per test, under the test run's TMPDIR; with AnyUser, one that an unprivileged
// user the test switches to can pass through (mode 0711, under TempRootForAnyUser()).
class TempFolder {
public:
    enum Reach { OwnerOnly, AnyUser };
    explicit TempFolder(Reach reach = OwnerOnly)
        : dir_(reach == AnyUser ? TempRootForAnyUser() + QStringLiteral("/hg-test-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/hg-test-XXXXXX")) {
        EXPECT_TRUE(dir_.isValid());
        if (reach == AnyUser) {
            EXPECT_EQ(chmod(QFile::encodeName(dir_.path()).constData(), 0711), 0);
        }
    }
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.path() + u'/' + name; }

private:
    QTemporaryDir dir_;
};

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}
