#include "app/ServiceGate.h"
#include "fakes/FakeHid.h"
#include "platform/linux/FeederLock.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

int Listed(HidController& hid) {
    int n = 0;
    hid.Enumerate([&](HidDevice&, int) {
        ++n;
        return true;
    });
    return n;
}

TEST(FeederLock, OneServiceHoldsItAndADesktopSeesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run/hangguardd.lock"));
    FeederLock asked(path);
    EXPECT_FALSE(asked.HeldByService());
    {
        FeederLock service(path);
        ASSERT_EQ(service.Hold(), FeederLock::Result::Held) << service.Error().toStdString();
        EXPECT_TRUE(asked.HeldByService());
        FeederLock second(path);
        EXPECT_EQ(second.Hold(), FeederLock::Result::HeldByAnotherService);
    }
    EXPECT_FALSE(asked.HeldByService());
}

TEST(FeederLock, AReadLockIsNoServiceAndDoesNotLookLikeOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hangguardd.lock"));
    {
        // A service that ran once leaves the file behind.
        FeederLock first(path);
        ASSERT_EQ(first.Hold(), FeederLock::Result::Held);
    }
    // Anyone who can read the file can hold a read lock on it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    FeederLock service(path);
    EXPECT_EQ(service.Hold(), FeederLock::Result::Unavailable);
    EXPECT_FALSE(service.Error().isEmpty());
    EXPECT_FALSE(FeederLock(path).HeldByService());
    ::close(fd);
}

TEST(ServiceGate, TheDesktopLetsGoWhenTheServiceStartsAndTakesOverWhenItStops) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hangguardd.lock"));
    FakeHidController inner;
    inner.Plug(QStringLiteral("HID HANGGUARD"));
    FeederLock asked(path);
    ServiceGate gate(inner, asked);
    EXPECT_EQ(Listed(gate.hid()), 1);
    QSignalSpy changes(&gate.hid(), &HidController::DeviceChange);
    auto service = std::make_unique<FeederLock>(path);
    ASSERT_EQ(service->Hold(), FeederLock::Result::Held);
    ASSERT_TRUE(changes.wait(ServiceGate::kLookMs * 10));
    EXPECT_EQ(Listed(gate.hid()), 0);
    service.reset();
    ASSERT_TRUE(changes.wait(ServiceGate::kLookMs * 10));
    EXPECT_EQ(Listed(gate.hid()), 1);
}

TEST(ServiceGate, OnTheCoresBeatItLooksEveryFourthBeatWithNoTimerOfItsOwn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hangguardd.lock"));
    FakeHidController inner;
    inner.Plug(QStringLiteral("HID HANGGUARD"));
    FeederLock asked(path);
    ServiceGate gate(inner, asked);
    QTimer beat;
    beat.setInterval(500);
    gate.LookTimer().Follow(&beat);
    EXPECT_FALSE(gate.LookTimer().OwnWake());
    QSignalSpy changes(&gate.hid(), &HidController::DeviceChange);
    FeederLock service(path);
    ASSERT_EQ(service.Hold(), FeederLock::Result::Held);
    const int beatsPerLook = ServiceGate::kLookMs / 500;
    for (int i = 1; i < beatsPerLook; ++i) {
        QMetaObject::invokeMethod(&beat, "timeout", Qt::DirectConnection);
    }
    EXPECT_EQ(changes.count(), 0);
    QMetaObject::invokeMethod(&beat, "timeout", Qt::DirectConnection);
    EXPECT_EQ(changes.count(), 1) << "the service is seen at the look";
    EXPECT_EQ(Listed(gate.hid()), 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
