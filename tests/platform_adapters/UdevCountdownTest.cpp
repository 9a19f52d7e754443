// The adapter watch of the real windows, fed by the udev backends against an emulated bus:
// which uevents restart the countdown.

#include "fixtures/PciRig.h"

#include "adapter_watch/WatchRig.h"
#include "platform/linux/UdevAdapterSource.h"
#include "platform/linux/UdevDeviceNodeWatcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

const PciDevice kNvidia{
    "0000:01:00.0", 0x030000, 0x10de, 0x2206, "NVIDIA Corporation", "GA102 [GeForce RTX 3080]"};
const PciDevice kNetwork{"0000:02:00.0", 0x020000, 0x10ec, 0x8125, "Realtek", "RTL8125"};
const PciDevice kAmd{
    "0000:03:00.0", 0x030000, 0x1002, 0x73bf, "Advanced Micro Devices, Inc. [AMD/ATI]", "Navi 21"};
const PciDevice kUsbStick{"0000:04:00.0", 0x0c0330, 0x1b21, 0x2142, "ASMedia", "ASM2142"};

constexpr int kTwoMinutes = 2 * 120;

class UdevCountdown : public ::testing::Test {
protected:
    void SetUp() override {
        for (const PciDevice* d : {&kNvidia, &kNetwork, &kAmd}) {
            ASSERT_TRUE(AddPciDevice(testbed_, *d));
        }
        watcher_ = std::make_unique<UdevDeviceNodeWatcher>(100ms, 1s);
        ASSERT_TRUE(watcher_->IsWatching());
        app_ = std::make_unique<AppFixture>();
        app_->ports.adapters = &source_;
        app_->ports.devNodes = watcher_.get();
        WatchOptions o;
        o.choice = 0; // "2 минуты"
        app_->WriteIni(WatchIni(o));
        app_->Start(false);
        // Every countdown step is one the test makes.
        app_->device().Timer1().stop();
        app_->beat().stop();
        ASSERT_EQ(app_->state().AdapterCount(), 2);
    }
    void TearDown() override {
        app_.reset();
        watcher_.reset();
    }

    void Uevent(const PciDevice& d, const char* action) {
        umockdev_testbed_uevent(testbed_, PciSysPath(d.slot).c_str(), action);
    }
    QProgressBar& Bar() { return *app_->toolUi().ProgressBar1; }
    void ToolTicks(int n) {
        for (int i = 0; i < n; ++i) {
            app_->countdown().Timer1Timer();
        }
    }
    // The card goes; the countdown starts at 1:59 and is run down to 1:46.
    void LoseACardAndRunTheCountdown() {
        Uevent(kNvidia, "remove");
        umockdev_testbed_remove_device(testbed_, PciSysPath(kNvidia.slot).c_str());
        QTRY_VERIFY_WITH_TIMEOUT(app_->tool->isVisible(), 10000);
        ASSERT_EQ(app_->state().AdapterCount(), 1);
        ASSERT_EQ(Bar().maximum(), kTwoMinutes);
        ASSERT_EQ(Bar().format(), QStringLiteral("1:59"));
        ToolTicks(26);
        ASSERT_EQ(Bar().format(), QStringLiteral("1:46"));
    }
    // Waits out more than the watcher's longest burst, so that a notice due would have come.
    bool NoNoticeComes() {
        QSignalSpy notices(watcher_.get(), &DeviceNodeWatcher::DevNodesChanged);
        return !notices.wait(2500);
    }

    // The testbed before any udev monitor: a monitor made earlier gets nothing.
    UmockdevBed bed_;
    UMockdevTestbed* testbed_ = bed_.get();
    UdevAdapterSource source_;
    std::unique_ptr<UdevDeviceNodeWatcher> watcher_;
    std::unique_ptr<AppFixture> app_;
};

TEST_F(UdevCountdown, AChangeOfACardThatStaysDoesNotRestartIt) {
    LoseACardAndRunTheCountdown();

    for (const char* action : {"change", "bind", "online"}) {
        SCOPED_TRACE(action);
        Uevent(kNetwork, action);
        Uevent(kAmd, action);
        EXPECT_TRUE(NoNoticeComes());
        EXPECT_EQ(Bar().value(), 26);
        EXPECT_EQ(Bar().format(), QStringLiteral("1:46"));
    }

    // It runs on to the end and asks for the reboot.
    ToolTicks(kTwoMinutes - 2 - 26);
    EXPECT_EQ(app_->rebooter.calls, 1);
    EXPECT_TRUE(app_->core->TerminateRequested());
}

TEST_F(UdevCountdown, ADeviceThatAppearsOrGoesStillRestartsIt) {
    LoseACardAndRunTheCountdown();
    // A USB controller, say: no display adapter, but a device-node change each way.
    ASSERT_TRUE(AddPciDevice(testbed_, kUsbStick));
    for (const char* action : {"add", "remove"}) {
        SCOPED_TRACE(action);
        ASSERT_GT(Bar().value(), 0);
        Uevent(kUsbStick, action);
        QTRY_COMPARE_WITH_TIMEOUT(Bar().value(), 0, 10000);
        EXPECT_EQ(Bar().format(), QStringLiteral("1:59"));
        EXPECT_TRUE(app_->tool->isVisible());
        EXPECT_EQ(app_->state().AdapterCount(), 1);
        ToolTicks(10);
    }
}

// A rig that runs containers, mounts snaps and loads modules: kernel-made devices and kernel
// objects come and go all the time, and none of them is a device of the machine.
TEST_F(UdevCountdown, VirtualDevicesAndModulesDoNotRestartIt) {
    struct Thing {
        const char* name;
        const char* description;
        const char* syspath;
    };
    const Thing things[] = {
        {"veth", "P: /devices/virtual/net/veth4f2a1c\nE: SUBSYSTEM=net\nE: INTERFACE=veth4f2a1c\n",
         "/sys/devices/virtual/net/veth4f2a1c"},
        {"loop", "P: /devices/virtual/block/loop7\nE: SUBSYSTEM=block\nE: DEVTYPE=disk\n",
         "/sys/devices/virtual/block/loop7"},
        {"bdi", "P: /devices/virtual/bdi/7:7\nE: SUBSYSTEM=bdi\n", "/sys/devices/virtual/bdi/7:7"},
    };
    for (const Thing& t : things) {
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, t.description, &error))
            << t.name << ": " << (error ? error->message : "?");
    }
    // umockdev makes devices only: the module's kernel object by hand, as the kernel shows it.
    const QString root = QString::fromUtf8(umockdev_testbed_get_root_dir(testbed_));
    ASSERT_TRUE(QDir().mkpath(root + "/sys/module/overlay"));
    ASSERT_TRUE(QDir().mkpath(root + "/sys/bus/module"));
    ASSERT_TRUE(QFile::link(root + "/sys/bus/module", root + "/sys/module/overlay/subsystem"));
    {
        QFile uevent(root + "/sys/module/overlay/uevent");
        ASSERT_TRUE(uevent.open(QIODevice::WriteOnly));
    }
    const char* module = "/sys/module/overlay";
    LoseACardAndRunTheCountdown();

    for (const char* action : {"add", "remove"}) {
        for (const Thing& t : things) {
            umockdev_testbed_uevent(testbed_, t.syspath, action);
        }
        umockdev_testbed_uevent(testbed_, module, action);
    }
    EXPECT_TRUE(NoNoticeComes());
    EXPECT_EQ(Bar().value(), 26);
    EXPECT_EQ(Bar().format(), QStringLiteral("1:46"));

    // A USB stick among them still counts.
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(
        testbed_,
        "P: /devices/pci0000:00/0000:00:14.0/usb1/1-2\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n",
        &error));
    umockdev_testbed_uevent(testbed_, things[0].syspath, "add");
    umockdev_testbed_uevent(testbed_, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "add");
    umockdev_testbed_uevent(testbed_, module, "add");
    QTRY_COMPARE_WITH_TIMEOUT(Bar().value(), 0, 10000);
    EXPECT_EQ(Bar().format(), QStringLiteral("1:59"));

    // And it runs on to the end and asks for the reboot.
    for (const Thing& t : things) {
        umockdev_testbed_uevent(testbed_, t.syspath, "remove");
    }
    EXPECT_TRUE(NoNoticeComes());
    ToolTicks(kTwoMinutes - 2);
    EXPECT_EQ(app_->rebooter.calls, 1);
    EXPECT_TRUE(app_->core->TerminateRequested());
}

// A card that polls its media sends change events on and on; a plug among them is one
// device-node change, and the stream itself is none.
TEST_F(UdevCountdown, AStreamOfChangesWithAnAddAmongThemRestartsItOnce) {
    LoseACardAndRunTheCountdown();
    QSignalSpy notices(watcher_.get(), &DeviceNodeWatcher::DevNodesChanged);
    QTimer polling;
    polling.setInterval(50);
    QObject::connect(&polling, &QTimer::timeout, [this] { Uevent(kNetwork, "change"); });
    polling.start();
    QTest::qWait(200);

    ASSERT_TRUE(AddPciDevice(testbed_, kUsbStick));
    Uevent(kUsbStick, "add");
    Uevent(kUsbStick, "bind");
    Uevent(kAmd, "change");

    QTRY_COMPARE_WITH_TIMEOUT(Bar().value(), 0, 10000);
    ToolTicks(5);
    EXPECT_TRUE(NoNoticeComes());
    polling.stop();
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(Bar().value(), 5) << "the change events restart nothing more";
}

} // namespace
