// A second start asks the running instance, through the lock's folder, to show its window.

#include "platform/linux/session/ShowRequest.h"
#include "platform/linux/session/SingleInstanceLock.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(ShowRequest, ASecondStartIsHeardInTheHeldLocksFolderOncePerStart) {
    QTemporaryDir dir;
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
    SingleInstanceLock first(QStringLiteral("HangGuard"), dir.path());
    ASSERT_EQ(first.TryAcquire(), SingleInstanceLock::Result::Acquired);
    ShowRequestWatch watch(first.Folder(), QStringLiteral("HangGuard"));
    ASSERT_TRUE(watch.Watching());
    QSignalSpy requested(&watch, &ShowRequestWatch::Requested);

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        SingleInstanceLock second(QStringLiteral("HangGuard"), dir.path());
        ASSERT_EQ(second.TryAcquire(), SingleInstanceLock::Result::HeldElsewhere);
        // The second start knows where the running one's lock is.
        ASSERT_EQ(second.Folder(), dir.path());
        ASSERT_TRUE(ShowRequestWatch::Ask(second.Folder(), QStringLiteral("HangGuard")));
        // A generous cap for a busy machine; the event comes at once on an idle one.
        ASSERT_TRUE(requested.size() >= start || requested.wait(30000));
        EXPECT_EQ(requested.size(), start);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("HangGuard.show")))) << "taken away";
    }
}

TEST(ShowRequest, ARequestLeftFromBeforeIsNoRequest) {
    QTemporaryDir dir;
    ASSERT_TRUE(ShowRequestWatch::Ask(dir.path(), QStringLiteral("HangGuard")));
    ShowRequestWatch watch(dir.path(), QStringLiteral("HangGuard"));
    QSignalSpy requested(&watch, &ShowRequestWatch::Requested);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("HangGuard.show"))));
    // Another file of the folder changes: still no request.
    QFile other(dir.filePath(QStringLiteral("other")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    ASSERT_TRUE(ShowRequestWatch::Ask(dir.path(), QStringLiteral("HangGuard")));
    ASSERT_TRUE(requested.wait(30000));
    EXPECT_EQ(requested.size(), 1) << "only the new request";
}

TEST(ShowRequest, NoFolderNoWatchAndNoRequest) {
    ShowRequestWatch watch(QString(), QStringLiteral("HangGuard"));
    EXPECT_FALSE(watch.Watching());
    EXPECT_FALSE(ShowRequestWatch::Ask(QString(), QStringLiteral("HangGuard")));
}
