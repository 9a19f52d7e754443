/*
 * Runs the udev adapter source and the device-node watcher against an emulated PCI bus. Adapter
 * tests put devices into the testbed and read them back through a census or straight from a
 * source. Watcher tests send uevents and count the DevNodesChanged notices that come out once a
 * burst is over, which needs a running event loop. The testbed must exist before a watcher is made
 * and must outlive it. Two tables at the end check the filters for actions and devices as plain
 * functions.
 */
#include "fixtures/PciRig.h"

#include "core/adapters/Census.h"
#include "platform/linux/udev/UdevAdapterSource.h"
#include "platform/linux/udev/UdevDeviceNodeWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The fields are the slot, the PCI class code, the vendor and device ids, and the two names for
// the database. Of these devices only the NVIDIA and AMD cards have a class code that starts with
// 03, the display controllers; the rest are there to be left out.
const PciDevice kHostBridge{"0000:00:00.0",      0x060000,     0x8086, 0x4660,
                            "Intel Corporation", "Host bridge"};
const PciDevice kUsb{"0000:00:14.0", 0x0c0330, 0x8086, 0x7ae0, "Intel Corporation", "USB 3.2 xHCI"};
const PciDevice kNvidia{
    "0000:01:00.0", 0x030000, 0x10de, 0x2206, "NVIDIA Corporation", "GA102 [GeForce RTX 3080]"};
const PciDevice kNvidiaAudio{"0000:01:00.1",
                             0x040300,
                             0x10de,
                             0x1aef,
                             "NVIDIA Corporation",
                             "GA102 High Definition Audio Controller"};
const PciDevice kNetwork{"0000:02:00.0", 0x020000, 0x10ec, 0x8125, "Realtek", "RTL8125"};
const PciDevice kAmd{
    "0000:03:00.0", 0x030000, 0x1002, 0x73bf, "Advanced Micro Devices, Inc. [AMD/ATI]", "Navi 21"};

class UdevAdapters : public ::testing::Test {
protected:
    void TearDown() override { watcher_.reset(); }

    // A failed ASSERT leaves this helper and not the test that called it, so the test would go on
    // with a bus that is partly filled.
    void Add(std::initializer_list<PciDevice> devices) {
        for (const PciDevice& d : devices) {
            ASSERT_TRUE(AddPciDevice(testbed_, d));
        }
    }
    // The uevent goes out while the device is still in the testbed, because umockdev builds the
    // event from the device's own entry. Both steps are done before the event loop turns again, so
    // a census taken after the notice finds the device gone.
    void Unplug(const PciDevice& d) {
        const std::string path = PciSysPath(d.slot);
        umockdev_testbed_uevent(testbed_, path.c_str(), "remove");
        umockdev_testbed_remove_device(testbed_, path.c_str());
    }
    // Uses a new source each time, so nothing is carried over from an earlier census. Tests of
    // what a source remembers keep one of their own.
    CensusTree Census() {
        UdevAdapterSource source;
        return TakeAdapterCensus(source);
    }

    // First: before any udev monitor, and gone after them.
    UmockdevBed bed_;
    // Initialised from bed_, which therefore has to be declared first.
    UMockdevTestbed* testbed_ = bed_.get();
    std::unique_ptr<UdevDeviceNodeWatcher> watcher_;
};

TEST_F(UdevAdapters, OneDisplayClassDescribedAlike) {
    UdevAdapterSource source;
    const auto classes = source.Classes();
    // The bus is empty here, so the class is listed whether or not it has devices.
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].description, kDisplayClassDescription);
    // An unknown class gives no value at all, which is different from a known class with an empty
    // list.
    EXPECT_FALSE(source.PresentDevices("no such class").has_value());
}

TEST_F(UdevAdapters, TwoGpusAmongOtherPciDevices) {
    Add({kHostBridge, kUsb, kNvidia, kNvidiaAudio, kNetwork, kAmd});

    const CensusTree tree = Census();

    ASSERT_EQ(tree.classes.size(), 1u);
    EXPECT_EQ(tree.classes[0].text, "Видеоадаптеры");
    // The NVIDIA card in slot 01 comes before the AMD card in slot 03. Its audio function,
    // 01:00.1, shares the slot and the vendor but is no adapter.
    EXPECT_EQ(tree.classes[0].devices,
              (std::vector<QString>{"NVIDIA Corporation GA102 [GeForce RTX 3080]",
                                    "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21"}));
    EXPECT_EQ(tree.AdapterCount(), 2);
}

TEST_F(UdevAdapters, OrderFollowsTheBusNotTheOrderOfDiscovery) {
    // Added from the highest slot to the lowest, so a source that kept the order of adding would
    // list the AMD card first.
    Add({kAmd, kNetwork, kNvidia});

    UdevAdapterSource source;
    const auto devices = source.PresentDevices(UdevAdapterSource::kDisplayClassId);

    ASSERT_TRUE(devices.has_value());
    ASSERT_EQ(devices->size(), 2u);
    EXPECT_EQ((*devices)[0].friendlyName, "NVIDIA Corporation GA102 [GeForce RTX 3080]");
    // The description is made from the vendor and device ids in lower-case hex and doesn't depend
    // on the database names.
    EXPECT_EQ((*devices)[0].description, "Видеоадаптер PCI 10de:2206");
    EXPECT_EQ((*devices)[1].description, "Видеоадаптер PCI 1002:73bf");
}

// One display device and the text it must have in the census. The first field becomes the test's
// name.
struct NamingCase {
    const char* what;
    PciDevice device;
    const char* expectedName;
};

class UdevAdapterNaming : public UdevAdapters, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(UdevAdapterNaming, NamesFromDatabaseOrIds) {
    // The host bridge is there so that the list of exactly one name also shows that other devices
    // stay out.
    Add({kHostBridge, GetParam().device});

    const CensusTree tree = Census();

    ASSERT_EQ(tree.classes.size(), 1u);
    EXPECT_EQ(tree.classes[0].devices, (std::vector<QString>{GetParam().expectedName}));
}

// The model decides: alone it is the whole name, and with a vendor it follows the vendor. A vendor
// without a model is not enough and falls back to the description, where ids keep four digits, so
// 0x0405 reads "0405". The 3D controller has class code 0x030200 and not 0x030000, and still
// counts as an adapter.
INSTANTIATE_TEST_SUITE_P(
    Udev, UdevAdapterNaming,
    ::testing::Values(
        NamingCase{"NoDatabaseNames",
                   {"0000:05:00.0", 0x030000, 0x1af4, 0x1050, "", ""},
                   "Видеоадаптер PCI 1af4:1050"},
        NamingCase{
            "ModelOnly", {"0000:05:00.0", 0x030000, 0x1234, 0x1111, "", "Bochs VGA"}, "Bochs VGA"},
        NamingCase{"VendorOnly",
                   {"0000:05:00.0", 0x030000, 0x15ad, 0x0405, "VMware", ""},
                   "Видеоадаптер PCI 15ad:0405"},
        NamingCase{"ThreeDController",
                   {"0000:05:00.0", 0x030200, 0x10de, 0x20b0, "NVIDIA Corporation", "GA100"},
                   "NVIDIA Corporation GA100"}),
    [](const auto& info) { return std::string(info.param.what); });

// The program keeps one source for its whole run: what it learnt must follow the bus.
TEST_F(UdevAdapters, OneSourceFollowsChangesOfTheBus) {
    Add({kHostBridge, kNvidia, kNvidiaAudio, kAmd});
    UdevAdapterSource source;
    // Joins name and description, so a stale value in either of them fails the comparison. The
    // optional is opened with value(), which throws if the source gives no list.
    const auto census = [&] {
        std::vector<QString> names;
        const auto present = source.PresentDevices(UdevAdapterSource::kDisplayClassId);
        for (const auto& d : present.value()) {
            names.push_back(d.friendlyName + " / " + d.description);
        }
        return names;
    };
    const QString nvidia =
        "NVIDIA Corporation GA102 [GeForce RTX 3080] / Видеоадаптер PCI 10de:2206";
    const QString amd =
        "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 / Видеоадаптер PCI 1002:73bf";
    ASSERT_EQ(census(), (std::vector<QString>{nvidia, amd}));

    // The card leaves as a whole: first its audio function, then the display function.
    Unplug(kNvidiaAudio);
    Unplug(kNvidia);
    EXPECT_EQ(census(), (std::vector<QString>{amd}));

    // Another card in the same slot is described anew, not taken for the old one.
    const PciDevice other{
        kNvidia.slot, 0x030000, 0x10de, 0x2684, "NVIDIA Corporation", "AD102 [GeForce RTX 4090]"};
    Add({other});
    EXPECT_EQ(
        census(),
        (std::vector<QString>{
            "NVIDIA Corporation AD102 [GeForce RTX 4090] / Видеоадаптер PCI 10de:2684", amd}));

    // A function that is no display adapter, in that slot after a census saw it empty.
    Unplug(other);
    EXPECT_EQ(census(), (std::vector<QString>{amd}));
    // The slot is the same but the class code is now 0x040300, so a source that went by a
    // remembered slot would list an adapter here.
    Add({PciDevice{kNvidia.slot, 0x040300, 0x10de, 0x1aef, "NVIDIA Corporation", "Audio"}});
    EXPECT_EQ(census(), (std::vector<QString>{amd}));
}

TEST_F(UdevAdapters, ANameTheDatabaseGivesLaterIsTaken) {
    const PciDevice unnamed{"0000:05:00.0", 0x030000, 0x1002, 0x744c, "", ""};
    Add({kHostBridge, unnamed});
    UdevAdapterSource source;
    auto devices = source.PresentDevices(UdevAdapterSource::kDisplayClassId).value();
    ASSERT_EQ(devices.size(), 1u);
    // The source leaves the name empty when the database has none. The fallback to the description
    // that the naming cases expect is therefore made by the census.
    EXPECT_TRUE(devices[0].friendlyName.isEmpty());

    const std::string path = PciSysPath(unnamed.slot);
    // The properties are set with no uevent and on the same source, so the next call has to read
    // the names again and not repeat the empty one.
    umockdev_testbed_set_property(testbed_, path.c_str(), "ID_VENDOR_FROM_DATABASE", "AMD");
    umockdev_testbed_set_property(testbed_, path.c_str(), "ID_MODEL_FROM_DATABASE", "Navi 31");
    devices = source.PresentDevices(UdevAdapterSource::kDisplayClassId).value();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].friendlyName, "AMD Navi 31");
}

TEST_F(UdevAdapters, NoGpuLeavesNoNode) {
    Add({kHostBridge, kNetwork, kNvidiaAudio});

    const CensusTree tree = Census();

    // The source still reports its display class, so it is the census that drops a class without
    // devices.
    EXPECT_TRUE(tree.classes.empty());
    EXPECT_EQ(tree.AdapterCount(), 0);
}

TEST_F(UdevAdapters, UnplugGivesOneNoticeThenCountOne) {
    Add({kHostBridge, kNvidia, kNvidiaAudio, kAmd});
    // The first time is the quiet gap that ends a burst, the second the longest that a burst may
    // hold a notice back. Two uevents sent back to back fall well within one gap of 100 ms.
    watcher_ = std::make_unique<UdevDeviceNodeWatcher>(100ms, 1s);
    ASSERT_TRUE(watcher_->IsWatching());
    QSignalSpy notices(watcher_.get(), &DeviceNodeWatcher::DevNodesChanged);
    // Shows that both cards were there, so the count of one below comes from the unplug.
    ASSERT_EQ(Census().AdapterCount(), 2);

    // The card goes with its audio function: two uevents, one notice.
    Unplug(kNvidiaAudio);
    Unplug(kNvidia);

    ASSERT_TRUE(notices.wait(5000));
    // Five quiet gaps long, so a second notice for the other uevent would have come out by now.
    QTest::qWait(500);
    EXPECT_EQ(notices.count(), 1);
    const CensusTree tree = Census();
    EXPECT_EQ(tree.AdapterCount(), 1);
    ASSERT_EQ(tree.classes.size(), 1u);
    EXPECT_EQ(tree.classes[0].devices,
              (std::vector<QString>{"Advanced Micro Devices, Inc. [AMD/ATI] Navi 21"}));
}

TEST_F(UdevAdapters, PlugOfAnyDeviceGivesANotice) {
    watcher_ = std::make_unique<UdevDeviceNodeWatcher>(100ms, 1s);
    QSignalSpy notices(watcher_.get(), &DeviceNodeWatcher::DevNodesChanged);

    Add({kNetwork});
    // The watcher reports a network card as well, because it doesn't look for display adapters.
    // Whether the number of adapters changed is for the census to find out, and here it stays 0.
    umockdev_testbed_uevent(testbed_, PciSysPath(kNetwork.slot).c_str(), "add");

    ASSERT_TRUE(notices.wait(5000));
    QTest::qWait(300);
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(Census().AdapterCount(), 0);
}

TEST_F(UdevAdapters, BurstsApartGiveOneNoticeEach) {
    Add({kHostBridge, kUsb});
    watcher_ = std::make_unique<UdevDeviceNodeWatcher>(100ms, 1s);
    QSignalSpy notices(watcher_.get(), &DeviceNodeWatcher::DevNodesChanged);

    // The count is compared with the burst number, so a missing notice and an extra one both fail
    // in the round where they happen.
    for (int burst = 1; burst <= 2; ++burst) {
        // More uevents than the monitor's queue holds: each must be read as it comes.
        for (int i = 0; i < 30; ++i) {
            // Even steps send "remove" and odd ones "add", so each burst of 30 ends with the
            // device present. The device itself stays in the testbed throughout.
            umockdev_testbed_uevent(testbed_, PciSysPath(kUsb.slot).c_str(),
                                    i % 2 == 0 ? "remove" : "add");
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(notices.wait(5000));
        // Three quiet gaps of 100 ms, which keeps the next burst from running into this one.
        QTest::qWait(300);
        EXPECT_EQ(notices.count(), burst);
    }
}

TEST_F(UdevAdapters, EndlessStreamStillGivesNotices) {
    Add({kUsb});
    // The quiet gap is four times the interval of the stream below, so only the upper bound of 500
    // ms can let a notice out.
    watcher_ = std::make_unique<UdevDeviceNodeWatcher>(200ms, 500ms);
    QSignalSpy notices(watcher_.get(), &DeviceNodeWatcher::DevNodesChanged);

    // A uevent every 50 ms never leaves a quiet gap; the upper bound still lets notices out.
    QTimer flapping;
    flapping.setInterval(50);
    bool plugged = true;
    // The flag is flipped before it is used, so the first uevent is a "remove", as fits a device
    // that starts plugged in.
    QObject::connect(&flapping, &QTimer::timeout, [this, &plugged] {
        plugged = !plugged;
        umockdev_testbed_uevent(testbed_, PciSysPath(kUsb.slot).c_str(),
                                plugged ? "add" : "remove");
    });
    QElapsedTimer streaming;
    streaming.start();
    flapping.start();
    // Two notices while the stream lasts (a busy machine may hold the stream or the watcher
    // back, so the stream goes on until they are out), and at least 1.6 s of it.
    const bool out =
        QTest::qWaitFor([&] { return notices.count() >= 2 && streaming.elapsed() >= 1600; }, 20000);
    // Read before the stream is stopped, so that the bound below covers the time in which notices
    // could come.
    const qint64 took = streaming.elapsed();
    flapping.stop();

    EXPECT_TRUE(out) << notices.count() << " notices in " << took << " ms";
    // No two notices closer than the quiet time: one per uevent would be 20 a second.
    EXPECT_LE(notices.count(), took / 200 + 1) << "in " << took << " ms";
}

TEST(UdevUevents, OnlyADeviceThatAppearsOrGoesIsADeviceNodeChange) {
    struct Case {
        const char* action;
        bool counts;
    };
    // The match is exact: "Add" with a capital, an empty action and a null one don't count. Of the
    // actions listed, just "add" and "remove" do.
    const Case cases[] = {
        {"add", true},     {"remove", true},   {"change", false}, {"move", false},
        {"online", false}, {"offline", false}, {"bind", false},   {"unbind", false},
        {"", false},       {"Add", false},     {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action ? c.action : "(none)");
        EXPECT_EQ(IsDeviceNodeChange(c.action), c.counts);
    }
}

TEST(UdevUevents, OnlyDevicesOnABusAreHardware) {
    struct Case {
        const char* subsystem;
        const char* syspath;
        bool counts;
    };
    // The path has to lie under /sys/devices but outside its virtual branch, so "usb" counts for a
    // device and not for a driver under /sys/bus. The subsystem can still rule a device out, as
    // with "bdi" below a PCI bus. With no subsystem the path alone decides, and with no path
    // nothing counts.
    const Case cases[] = {
        {"usb", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", true},
        {"block",
         "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/"
         "6:0:0:0/block/sdb",
         true},
        {"pci", "/sys/devices/pci0000:00/0000:01:00.0", true},
        {"drm", "/sys/devices/pci0000:00/0000:01:00.0/drm/card1", true},
        {"cpu", "/sys/devices/system/cpu/cpu3", true},
        {"net", "/sys/devices/virtual/net/veth4f2a1c", false},
        {"net", "/sys/devices/virtual/net/docker0", false},
        {"block", "/sys/devices/virtual/block/loop7", false},
        {"bdi", "/sys/devices/virtual/bdi/7:7", false},
        {"bdi", "/sys/devices/pci0000:00/bdi", false},
        {"module", "/sys/module/overlay", false},
        {"drivers", "/sys/bus/usb/drivers/usb-storage", false},
        {"usb", "/sys/bus/usb/drivers/usb-storage", false},
        {"usb", nullptr, false},
        {nullptr, "/sys/devices/pci0000:00/0000:01:00.0", true},
    };
    for (const Case& c : cases) {
        // A std::string can't be built from a null pointer, so the null cases get a printable
        // text.
        SCOPED_TRACE(std::string(c.subsystem ? c.subsystem : "(none)") + " " +
                     (c.syspath ? c.syspath : "(none)"));
        EXPECT_EQ(IsHardwareDevice(c.subsystem, c.syspath), c.counts);
    }
}

// Property and driver events of devices that stay: power supply, display connectors, media
// polling, a driver bound anew. None of them is a device-node change.
TEST_F(UdevAdapters, PropertyEventsGiveNoNotice) {
    Add({kHostBridge, kUsb, kNetwork, kNvidia});
    watcher_ = std::make_unique<UdevDeviceNodeWatcher>(100ms, 1s);
    QSignalSpy notices(watcher_.get(), &DeviceNodeWatcher::DevNodesChanged);

    for (const char* action : {"change", "move", "online", "offline", "bind", "unbind"}) {
        for (const PciDevice* d : {&kUsb, &kNetwork, &kNvidia}) {
            umockdev_testbed_uevent(testbed_, PciSysPath(d->slot).c_str(), action);
        }
        // Lets the watcher read three uevents at a time. If they overflowed its queue, a missing
        // notice would prove nothing about the filter.
        QCoreApplication::processEvents();
    }

    // Longer than the longest burst: a notice, had one been due, would be out by now.
    EXPECT_FALSE(notices.wait(2000));
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(UdevAdapters, ABurstMixingChangeAndAddGivesOneNotice) {
    Add({kHostBridge, kUsb, kNetwork});
    watcher_ = std::make_unique<UdevDeviceNodeWatcher>(100ms, 1s);
    QSignalSpy notices(watcher_.get(), &DeviceNodeWatcher::DevNodesChanged);

    const std::string usb = PciSysPath(kUsb.slot);
    const std::string network = PciSysPath(kNetwork.slot);
    // Of the four uevents just the "add" counts. The others stand on both sides of it, to show
    // that they neither stop its notice nor cause one of their own.
    umockdev_testbed_uevent(testbed_, network.c_str(), "change");
    umockdev_testbed_uevent(testbed_, usb.c_str(), "add");
    umockdev_testbed_uevent(testbed_, usb.c_str(), "bind");
    umockdev_testbed_uevent(testbed_, network.c_str(), "change");

    ASSERT_TRUE(notices.wait(5000));
    // The change events after the add don't make a second notice.
    EXPECT_FALSE(notices.wait(2000));
    // The wait above is twice the upper bound of 1 s, so a second notice could not still be
    // pending.
    EXPECT_EQ(notices.count(), 1);
}

} // namespace
