// The udev owner against an emulated sysfs and its uevents.
#include "fixtures/PciRig.h"
#include "support/UmockdevWatchdog.h"
#include "support/WaitFor.h"

#include "platform/linux/udev/UdevClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <libudev.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Event {
    std::string action;
    std::string subsystem;
    std::string syspath;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os) {
    *os << e.action << ' ' << e.subsystem << ' ' << e.syspath;
}

// What a client raised: every uevent, and how many of them each Drained closed.
struct Recorder {
    explicit Recorder(UdevClient& client) {
        QObject::connect(&client, &UdevClient::Uevent,
                         [this](const QByteArray& a, const QByteArray& s, const QByteArray& p) {
                             events.push_back({a.toStdString(), s.toStdString(), p.toStdString()});
                         });
        QObject::connect(&client, &UdevClient::Drained,
                         [this] { drains.push_back(events.size()); });
    }
    std::vector<Event> events;
    std::vector<size_t> drains; // events seen when each Drained came
};

const PciDevice kGpu{"0000:01:00.0", 0x030000, 0x10de, 0x2206, "NVIDIA Corporation", "GA102"};

UmockdevHidDevice::Options Dog(int number) {
    UmockdevHidDevice::Options o;
    o.product = "HID HANGGUARD";
    o.number = number;
    o.descriptor = descriptors::Vendor64();
    return o;
}

class UdevClientTest : public ::testing::Test {
protected:
    UmockdevBed bed_;
};

TEST_F(UdevClientTest, AFilteredMonitorRaisesOnlyItsSubsystems) {
    UdevClient client;
    ASSERT_TRUE(client.Watch({"hidraw", "pci"}));
    EXPECT_TRUE(client.IsWatching());
    Recorder seen(client);

    // umockdev sends "add" for each device it is given, and the plug sends its own.
    UmockdevHidDevice dog(bed_, Dog(0));
    dog.Plug(); // usb, hid and hidraw uevents, twice
    ASSERT_TRUE(AddPciDevice(bed_.get(), kGpu));
    const std::string gpu = PciSysPath(kGpu.slot);
    umockdev_testbed_uevent(bed_.get(), gpu.c_str(), "change");

    ASSERT_TRUE(WaitFor([&] { return seen.events.size() >= 4; }));
    // The last expected event has come; whatever else arrived by now has been raised too.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.events, (std::vector<Event>{{"add", "hidraw", dog.HidrawSyspath()},
                                               {"add", "hidraw", dog.HidrawSyspath()},
                                               {"add", "pci", gpu},
                                               {"change", "pci", gpu}}));
    ASSERT_FALSE(seen.drains.empty());
    EXPECT_EQ(seen.drains.back(), seen.events.size());
}

TEST_F(UdevClientTest, AnUnfilteredMonitorRaisesEverySubsystem) {
    UdevClient client;
    ASSERT_TRUE(client.Watch());
    Recorder seen(client);

    UmockdevHidDevice dog(bed_, Dog(0));
    dog.Plug(); // umockdev's own "add" for each device, then the plug's
    ASSERT_TRUE(WaitFor([&] { return seen.events.size() >= 6; }));
    QCoreApplication::processEvents();
    std::vector<std::string> subsystems;
    for (const Event& e : seen.events) {
        EXPECT_EQ(e.action, "add");
        subsystems.push_back(e.subsystem);
    }
    EXPECT_EQ(subsystems,
              (std::vector<std::string>{"usb", "hid", "hidraw", "usb", "hid", "hidraw"}));
}

TEST_F(UdevClientTest, EveryWakeDrainsAllThatWaitsBeforeDrained) {
    ASSERT_TRUE(AddPciDevice(bed_.get(), kGpu)); // before the monitor: its "add" is not seen
    UdevClient client;
    ASSERT_TRUE(client.Watch());
    Recorder seen(client);
    const std::string path = PciSysPath(kGpu.slot);

    // Far more in all than umockdev lets wait undrained, in bursts with the loop between.
    constexpr size_t kBursts = 12;
    constexpr size_t kPerBurst = 8;
    for (size_t burst = 1; burst <= kBursts; ++burst) {
        for (size_t i = 0; i < kPerBurst; ++i) {
            umockdev_testbed_uevent(bed_.get(), path.c_str(), i % 2 ? "remove" : "add");
        }
        ASSERT_TRUE(WaitFor([&] {
            return !seen.drains.empty() && seen.drains.back() == burst * kPerBurst;
        })) << "burst "
            << burst << ": " << seen.events.size() << " events";
    }
    EXPECT_EQ(seen.events.size(), kBursts * kPerBurst);
    // A Drained never comes without an event before it, nor twice for the same events.
    for (size_t i = 0; i < seen.drains.size(); ++i) {
        EXPECT_GT(seen.drains[i], i == 0 ? 0u : seen.drains[i - 1]);
    }
    // A burst sent between two wakes is raised in one drain, not one wake per event.
    EXPECT_LT(seen.drains.size(), seen.events.size());
    for (const Event& e : seen.events) {
        EXPECT_EQ(e.syspath, path);
    }
}

TEST_F(UdevClientTest, AContextOnlyClientFindsDevicesAndRaisesNothing) {
    UmockdevHidDevice first(bed_, Dog(0));
    first.Plug();
    UmockdevHidDevice second(bed_, Dog(1));
    second.Plug();

    UdevClient lookups;
    EXPECT_NE(lookups.Context(), nullptr);
    EXPECT_FALSE(lookups.IsWatching());
    Recorder quiet(lookups);

    std::vector<std::string> found;
    for (const UdevDevicePtr& d : lookups.DevicesBySubsystem("hidraw")) {
        found.push_back(udev_device_get_syspath(d.get()));
        EXPECT_STREQ(udev_device_get_subsystem(d.get()), "hidraw");
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{first.HidrawSyspath(), second.HidrawSyspath()}));
    EXPECT_TRUE(lookups.DevicesBySubsystem("pci").empty());

    const UdevDevicePtr dev = lookups.DeviceBySyspath(first.HidrawSyspath().c_str());
    ASSERT_TRUE(dev);
    EXPECT_STREQ(udev_device_get_devnode(dev.get()), "/dev/hidraw0");
    EXPECT_FALSE(lookups.DeviceBySyspath("/sys/devices/usb1/none"));
    EXPECT_FALSE(lookups.DeviceBySyspath(nullptr));

    // A watching client sees the uevent; by then the other would have seen it too.
    UdevClient sentinel;
    ASSERT_TRUE(sentinel.Watch());
    Recorder watched(sentinel);
    umockdev_testbed_uevent(bed_.get(), first.HidrawSyspath().c_str(), "change");
    ASSERT_TRUE(WaitFor([&] { return !watched.drains.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(quiet.events.empty());
    EXPECT_TRUE(quiet.drains.empty());
}

TEST_F(UdevClientTest, AReceiverMayDestroyTheClientFromItsSlot) {
    ASSERT_TRUE(AddPciDevice(bed_.get(), kGpu));
    auto client = std::make_unique<UdevClient>();
    ASSERT_TRUE(client->Watch());
    int raised = 0;
    bool drained = false;
    QObject::connect(client.get(), &UdevClient::Uevent, [&] {
        ++raised;
        client.reset();
    });
    QObject::connect(client.get(), &UdevClient::Drained, [&] { drained = true; });
    const std::string path = PciSysPath(kGpu.slot);
    for (int i = 0; i < 3; ++i) {
        umockdev_testbed_uevent(bed_.get(), path.c_str(), "change");
    }
    ASSERT_TRUE(WaitFor([&] { return client == nullptr; }));
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(drained);

    // The pending events went with it; a new client watches afresh.
    UdevClient again;
    ASSERT_TRUE(again.Watch());
    Recorder seen(again);
    umockdev_testbed_uevent(bed_.get(), path.c_str(), "add");
    ASSERT_TRUE(WaitFor([&] { return !seen.drains.empty(); }));
    EXPECT_EQ(seen.events, (std::vector<Event>{{"add", "pci", path}}));
}

TEST_F(UdevClientTest, WatchingAgainReplacesTheMonitor) {
    ASSERT_TRUE(AddPciDevice(bed_.get(), kGpu)); // before the monitor: its "add" is not seen
    UdevClient client;
    ASSERT_TRUE(client.Watch({"hidraw"}));
    ASSERT_TRUE(client.Watch({"pci"}));
    Recorder seen(client);
    UmockdevHidDevice dog(bed_, Dog(0));
    dog.Plug();
    umockdev_testbed_uevent(bed_.get(), PciSysPath(kGpu.slot).c_str(), "add");
    ASSERT_TRUE(WaitFor([&] { return !seen.events.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.events, (std::vector<Event>{{"add", "pci", PciSysPath(kGpu.slot)}}));
}

} // namespace
