// The hidraw controller against devices emulated by umockdev.
#include "support/UmockdevWatchdog.h"
#include "support/WaitFor.h"

#include "platform/linux/hid/HidrawController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Upper limit for waits on an emulated device and for calls that must not hang. The waits end as
// soon as their condition holds, so a generous value costs time only when a test is failing.
constexpr auto kTimeout = 5s;

// The length is passed explicitly because reports are full of zero bytes: built from the pointer
// alone, the array would end at the first one.
QByteArray ToQt(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
}

// Bytes count up from `first` and wrap past 0xFF: Pattern(3, 0xFF) is FF 00 01, and Pattern(65,
// 0x80) ends in C0. Up to 256 bytes no value repeats, so a lost, doubled or shifted byte shows in
// a comparison.
Bytes Pattern(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(first + i);
    }
    return b;
}

// One call of the enumeration callback, kept for later checks. `index` is the controller's own
// number for the device, the one CheckOut takes; `device` is borrowed from the controller and is
// not owned here.
struct Seen {
    QString product;
    int index;
    HidDevice* device;
};

// One DeviceData signal as it arrived. `device` is compared by address, which tells two devices
// with the same product string apart.
struct Report {
    HidDevice* device;
    quint8 reportId;
    QByteArray data;
};

// Fixture that joins an emulated bus to one controller and records what the controller delivers.
// The controller is built at its first use, so a test decides by the order of its calls whether
// devices are there before it or are plugged in under its eyes.
class HidrawControllerTest : public ::testing::Test {
protected:
    // The returned reference stays good when more devices are added: the vector holds pointers, so
    // its growth moves those and not the devices. With `plug` false the device is created but left
    // for the test to plug.
    UmockdevHidDevice& AddDevice(UmockdevHidDevice::Options options, bool plug = true) {
        devices_.push_back(std::make_unique<UmockdevHidDevice>(bed_, std::move(options)));
        if (plug) {
            devices_.back()->Plug();
        }
        return *devices_.back();
    }

    // Builds the controller on the first call and again on the first call after
    // `controller_.reset()`. The recording slot is connected anew each time, while `reports_`
    // keeps what earlier controllers delivered.
    HidrawController& Controller() {
        if (!controller_) {
            controller_ = std::make_unique<HidrawController>();
            // Connected without a receiver object, the slot runs directly on the thread that
            // emits. `reports_` has no lock, so this relies on DeviceData being emitted on the
            // test's thread, which ReachesDeviceDataOnTheGuiThread checks.
            QObject::connect(controller_.get(), &HidController::DeviceData,
                             [this](HidDevice* d, quint8 id, const QByteArray& data) {
                                 reports_.push_back({d, id, data});
                             });
        }
        return *controller_;
    }

    // Returning true from the callback asks for the next device, so the result is the whole list
    // in the controller's order.
    std::vector<Seen> EnumerateAll() {
        std::vector<Seen> seen;
        Controller().Enumerate([&](HidDevice& d, int index) {
            seen.push_back({d.ProductString(), index, &d});
            return true;
        });
        return seen;
    }

    // Checks out the index-th device of the enumeration.
    HidDevice* CheckOutNth(size_t nth) {
        // `nth` is a position in the list, not the controller's index, so it is translated through
        // a new enumeration. Null means either that the list is too short or that CheckOut
        // refused.
        const std::vector<Seen> seen = EnumerateAll();
        if (nth >= seen.size()) {
            return nullptr;
        }
        return Controller().CheckOut(seen[nth].index);
    }

    // Destroyed in reverse order: the controller first, the testbed last.
    UmockdevBed bed_;
    std::vector<std::unique_ptr<UmockdevHidDevice>> devices_;
    // In order of delivery. Declared before `controller_`, it is still alive for the slot while
    // the controller is being destroyed.
    std::vector<Report> reports_;
    std::unique_ptr<HidrawController> controller_;
};

// `number` becomes the N of /dev/hidrawN, which sets the place in the enumeration and must differ
// between devices present together.
UmockdevHidDevice::Options Named(const std::string& product, int number,
                                 Bytes descriptor = descriptors::Vendor64()) {
    UmockdevHidDevice::Options o;
    o.product = product;
    o.number = number;
    o.descriptor = std::move(descriptor);
    return o;
}

// The controller does no filtering: a keyboard is listed like the rest, and upper and lower case
// in the product string come through unchanged. Picking the right device is left to its caller.
TEST_F(HidrawControllerTest, ReportsProductStringsOfEveryHidDevice) {
    AddDevice(Named("HID HANGGUARD", 0));
    AddDevice(Named("USB Keyboard", 1, descriptors::Keyboard()));
    AddDevice(Named("hid hangguard", 2));

    const std::vector<Seen> seen = EnumerateAll();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].product, "HID HANGGUARD");
    EXPECT_EQ(seen[1].product, "USB Keyboard");
    EXPECT_EQ(seen[2].product, "hid hangguard");
}

// The nodes are added as 10, 2, 0 and expected as 0, 2, 10. This rules out both the order of
// plugging and a text sort of the names, which would put hidraw10 before hidraw2.
TEST_F(HidrawControllerTest, EnumeratesInNodeOrderAndStopsOnFalse) {
    AddDevice(Named("ten", 10));
    AddDevice(Named("two", 2));
    AddDevice(Named("zero", 0));

    const std::vector<Seen> seen = EnumerateAll();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].product, "zero");
    EXPECT_EQ(seen[1].product, "two");
    EXPECT_EQ(seen[2].product, "ten");

    int calls = 0;
    // The callback gives true on call 1 and false on call 2, so the third device must not be
    // visited.
    Controller().Enumerate([&](HidDevice&, int) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);

    // The same objects come again while nothing changes.
    const std::vector<Seen> again = EnumerateAll();
    ASSERT_EQ(again.size(), 3u);
    // An index stays usable for CheckOut after further enumerations as long as no device comes or
    // goes.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again[i].device, seen[i].device);
        EXPECT_EQ(again[i].index, seen[i].index);
    }
}

TEST_F(HidrawControllerTest, StartPostsOneChangeHandledFromTheEventLoop) {
    AddDevice(Named("HID HANGGUARD", 0));
    QSignalSpy changes(&Controller(), &HidController::DeviceChange);
    Controller().Start();
    // Still zero straight after Start: the notice must not be raised from inside the call, or the
    // caller's handler would run before Start has returned.
    EXPECT_EQ(changes.count(), 0);
    ASSERT_TRUE(WaitFor([&] { return changes.count() == 1; }));
    // A second notice would come late, so the loop runs a little longer before the count is
    // checked again.
    QTest::qWait(100);
    EXPECT_EQ(changes.count(), 1);
}

// Start-up walks the devices once: the list the first notice's handler enumerates is the one
// that scan made.
TEST_F(HidrawControllerTest, StartWalksTheDevicesOnceForTheFirstNotice) {
    AddDevice(Named("HID HANGGUARD", 0));
    AddDevice(Named("USB Keyboard", 1, descriptors::Keyboard()));
    std::vector<QString> seenInHandler;
    // The handler enumerates from within the notice, as a real listener would. That call has to be
    // served from the list already made and not set off a walk of its own.
    QObject::connect(&Controller(), &HidController::DeviceChange, [&] {
        for (const Seen& s : EnumerateAll()) {
            seenInHandler.push_back(s.product);
        }
    });
    EXPECT_EQ(Controller().Scans(), 0) << "made at construction";
    Controller().Start();
    ASSERT_TRUE(WaitFor([&] { return !seenInHandler.empty(); }));
    EXPECT_EQ(seenInHandler, (std::vector<QString>{"HID HANGGUARD", "USB Keyboard"}));
    // Outside the handler, too, an enumeration reuses the list, so the scan count stays at 1.
    EnumerateAll();
    EXPECT_EQ(Controller().Scans(), 1);

    // A plug: one walk more, not one per enumeration.
    seenInHandler.clear();
    AddDevice(Named("Mouse", 2));
    // The handler appends, so the list was emptied first: one notice then gives exactly three
    // names, the two old devices and the new one.
    ASSERT_TRUE(WaitFor([&] { return seenInHandler.size() == 3; }));
    EnumerateAll();
    EXPECT_EQ(Controller().Scans(), 2);
}

// Plugs in quick succession, each drained while the walk of the one before may still run: the
// last notice lists every device, in node order, and no notice lists a device twice or out of
// order.
TEST_F(HidrawControllerTest, AStormOfPlugsEndsWithTheFullList) {
    constexpr int kDevices = 12;
    std::vector<std::vector<QString>> lists;
    QObject::connect(&Controller(), &HidController::DeviceChange, [&] {
        std::vector<QString> list;
        for (const Seen& s : EnumerateAll()) {
            list.push_back(s.product);
        }
        lists.push_back(list);
    });
    Controller().Start();
    ASSERT_TRUE(WaitFor([&] { return lists.size() == 1; }));
    std::vector<QString> all;
    for (int i = 0; i < kDevices; ++i) {
        // Starting at 10 keeps the names at two digits, dev10 to dev21 for nodes 0 to 11. With
        // dev9 among them, text order and node order would part, since dev9 sorts after dev10.
        const std::string name = "dev" + std::to_string(10 + i); // node order is name order
        AddDevice(Named(name, i));
        all.push_back(QString::fromStdString(name));
        // A short turn of the loop between plugs lets some notices through midway, so the handler
        // also sees partial lists. Without it the plugs would pile up until the wait below.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    ASSERT_TRUE(WaitFor([&] { return lists.back() == all; }))
        << "last list has " << lists.back().size();
    QTest::qWait(200);
    EXPECT_EQ(lists.back(), all) << "nothing came after the full list";
    for (const auto& list : lists) {
        // Checked on each list, partial ones included. In a sorted list equal names stand side by
        // side, so finding no equal neighbours proves there are no duplicates at all.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    }
    // At most 13: one notice for the start and one for each of the 12 plugs. Fewer is fine, as one
    // walk may cover several plugs.
    EXPECT_LE(lists.size(), size_t(kDevices) + 1);
}

// Gone while its walk is under way: neither a crash nor a late notice to a dead object.
TEST_F(HidrawControllerTest, DestroyedWhileWalking) {
    AddDevice(Named("HID HANGGUARD", 0));
    for (int i = 0; i < 5; ++i) {
        // Each round gets a new controller because the reset below emptied the pointer. It is
        // destroyed before the loop has turned, and processEvents then gives anything still posted
        // for it the chance to run.
        Controller().Start();
        controller_.reset();
        QCoreApplication::processEvents();
    }
    // A new one still works.
    QSignalSpy changes(&Controller(), &HidController::DeviceChange);
    Controller().Start();
    ASSERT_TRUE(WaitFor([&] { return changes.count() == 1; }));
    EXPECT_EQ(EnumerateAll().size(), 1u);
}

TEST_F(HidrawControllerTest, PlugAndUnplugRaiseOneChangeEach) {
    // The spy's argument creates the controller before the first plug, so the plug reaches it as
    // an event. Start is not called in this test: change notices do not depend on it.
    QSignalSpy changes(&Controller(), &HidController::DeviceChange);
    EXPECT_TRUE(EnumerateAll().empty());

    std::vector<QString> seenInHandler;
    QObject::connect(&Controller(), &HidController::DeviceChange, [&] {
        // Emptied on each notice, so the vector holds only the latest list. After the unplug it
        // can be empty only because the handler ran and found nothing.
        seenInHandler.clear();
        for (const Seen& s : EnumerateAll()) {
            seenInHandler.push_back(s.product);
        }
    });

    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    ASSERT_TRUE(WaitFor([&] { return changes.count() >= 1; }));
    QTest::qWait(100); // the usb and hid uevents of the same plug raise nothing more
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(seenInHandler, std::vector<QString>{"HID HANGGUARD"});

    dog.Unplug();
    ASSERT_TRUE(WaitFor([&] { return changes.count() >= 2; }));
    QTest::qWait(100);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(seenInHandler.empty());

    // A replug shows up as a new node.
    AddDevice(Named("HID HANGGUARD", 1));
    ASSERT_TRUE(WaitFor([&] { return changes.count() >= 3; }));
    EXPECT_EQ(seenInHandler, std::vector<QString>{"HID HANGGUARD"});
}

TEST_F(HidrawControllerTest, ManyUeventsAreDrained) {
    QSignalSpy changes(&Controller(), &HidController::DeviceChange);
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    ASSERT_TRUE(WaitFor([&] { return changes.count() >= 1; }));
    // Far more in all than the monitor may hold undrained, sent in bursts the event loop
    // handles in between; each burst walks the devices again.
    for (int burst = 0; burst < 10; ++burst) {
        // The count is taken before the burst, and the wait for it to grow holds back the next
        // burst until this one has been taken up. Ten rounds of 8 make 80 events for one node.
        const int before = Controller().Scans();
        for (int i = 0; i < 8; ++i) {
            umockdev_testbed_uevent(bed_.get(), dog.HidrawSyspath().c_str(), "add");
        }
        ASSERT_TRUE(WaitFor([&] { return Controller().Scans() > before; }));
    }
    QTest::qWait(100);
    // The 80 repeated announcements must not have added further entries for the same node.
    EXPECT_EQ(EnumerateAll().size(), 1u);

    // The monitor still works after the flood.
    const int before = changes.count();
    dog.Unplug();
    ASSERT_TRUE(WaitFor([&] { return changes.count() > before; }));
    EXPECT_TRUE(EnumerateAll().empty());
}

TEST_F(HidrawControllerTest, AnAddOfANodeAlreadyListedIsNoChange) {
    // A repeated uevent or `udevadm trigger`: a change would make the core hand the watchdog
    // back, open it again and ask it for its settings again.
    QSignalSpy changes(&Controller(), &HidController::DeviceChange);
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    ASSERT_TRUE(WaitFor([&] { return changes.count() >= 1; }));
    const int listed = changes.count();
    const int scans = Controller().Scans();
    umockdev_testbed_uevent(bed_.get(), dog.HidrawSyspath().c_str(), "add");
    // No notice is expected, so the scan count serves as the sign that the event was handled.
    // Without this wait, an unchanged notice count could just mean that the event had not arrived
    // yet.
    ASSERT_TRUE(WaitFor([&] { return Controller().Scans() > scans; }));
    EXPECT_EQ(changes.count(), listed);
    EXPECT_EQ(EnumerateAll().size(), 1u);

    // A second node is one.
    AddDevice(Named("Other", 1));
    ASSERT_TRUE(WaitFor([&] { return changes.count() > listed; }));
    EXPECT_EQ(EnumerateAll().size(), 2u);
}

TEST_F(HidrawControllerTest, ARemovalAnnouncedBeforeSysfsLetsGoIsNotListedAgain) {
    QSignalSpy changes(&Controller(), &HidController::DeviceChange);
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    ASSERT_TRUE(WaitFor([&] { return changes.count() >= 1; }));
    ASSERT_EQ(EnumerateAll().size(), 1u);

    // The walk after a "remove" may still find the device in sysfs: the system takes it out
    // after the event. The announced removal wins.
    int before = changes.count();
    // Only the event is sent, and the device itself stays in the emulated sysfs. That is what sets
    // this apart from Unplug() and makes the following walk find a device that was announced as
    // gone.
    umockdev_testbed_uevent(bed_.get(), dog.HidrawSyspath().c_str(), "remove");
    ASSERT_TRUE(WaitFor([&] { return changes.count() > before; }));
    EXPECT_TRUE(EnumerateAll().empty());

    // The same node announced again is listed again.
    before = changes.count();
    // This "add" counts as a change, unlike the repeated one in the test above, because the
    // removal has taken the node off the list.
    umockdev_testbed_uevent(bed_.get(), dog.HidrawSyspath().c_str(), "add");
    ASSERT_TRUE(WaitFor([&] { return changes.count() > before; }));
    EXPECT_EQ(EnumerateAll().size(), 1u);
}

// A report descriptor and the output length expected from it. `length` includes the leading report
// ID byte, so a report with 64 bytes of data counts as 65.
struct LengthCase {
    const char* name;
    Bytes descriptor;
    int length;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of its type. Failure
// messages then show the case's name in place of a dump of its bytes.
void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputLength : public HidrawControllerTest,
                     public ::testing::WithParamInterface<LengthCase> {};

TEST_P(OutputLength, ComesFromTheSysfsDescriptorAndWritesArriveExactly) {
    const LengthCase& c = GetParam();
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0, c.descriptor));
    HidDevice* device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->OutputReportByteLength(), c.length);

    Bytes report = Pattern(static_cast<size_t>(c.length), 0x40);
    report[0] = 0; // report ID 0, as the program always sends
    EXPECT_TRUE(device->Write(report.data(), static_cast<int>(report.size())));
    // Here the first byte stays 0x80, so the two writes together show that a zero and a nonzero
    // leading byte both arrive unaltered.
    const Bytes second = Pattern(static_cast<size_t>(c.length), 0x80);
    EXPECT_TRUE(device->Write(second.data(), static_cast<int>(second.size())));
    ASSERT_TRUE(dog.WaitForWrites(2, kTimeout));
    // Compared as whole reports in order: two writes must not be merged, split, padded or swapped
    // on the way.
    EXPECT_EQ(dog.Writes(), (std::vector<Bytes>{report, second}));
    Controller().HandBack(device);
}

// The four lengths all differ, so a fixed answer could not pass. The lambda turns each name into
// part of the test's name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Descriptors, OutputLength,
                         ::testing::Values(LengthCase{"vendor64", descriptors::Vendor64(), 65},
                                           LengthCase{"with_ids", descriptors::VendorWithIds(), 33},
                                           LengthCase{"keyboard", descriptors::Keyboard(), 2},
                                           LengthCase{"vendor8",
                                                      {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                                                       0x75, 0x08, 0x95, 0x08, 0x91, 0x02, 0x95,
                                                       0x08, 0x81, 0x02, 0xC0},
                                                      9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidrawControllerTest, OutputLengthIsReadOnceWhenTheDeviceIsOpened) {
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    HidDevice* device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->OutputReportByteLength(), 65);
    const Bytes keyboard = descriptors::Keyboard();
    // Cuts the path before "/hidraw/": from <hid>/hidraw/hidraw0 it leaves <hid>, the parent
    // directory that holds report_descriptor.
    const std::string hid = dog.HidrawSyspath().substr(0, dog.HidrawSyspath().find("/hidraw/"));
    // Swaps the descriptor underneath an open device. The binary form takes an explicit size,
    // which a descriptor containing zero bytes needs.
    umockdev_testbed_set_attribute_binary(bed_.get(), hid.c_str(), "report_descriptor",
                                          const_cast<guint8*>(keyboard.data()),
                                          static_cast<gint>(keyboard.size()));
    // Commands while it stays open keep the length learned at the open.
    EXPECT_EQ(device->OutputReportByteLength(), 65);
    const Bytes report(65, 0);
    // A report of 65 bytes still goes out, although the descriptor now in sysfs would give a
    // length of 2.
    EXPECT_TRUE(device->Write(report.data(), 65));
    EXPECT_EQ(device->OutputReportByteLength(), 65);
    Controller().HandBack(device);

    // The next open reads the descriptor as it is then.
    device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->OutputReportByteLength(), 2);
    Controller().HandBack(device);
}

TEST_F(HidrawControllerTest, ADeviceWithoutADescriptorHasNoOutputLength) {
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    const std::string hid = dog.HidrawSyspath().substr(0, dog.HidrawSyspath().find("/hidraw/"));
    // `hid` is a path as the program sees it, starting at /sys. The file itself lies under the
    // testbed's root directory, so that root is put in front for the unlink.
    const std::string file =
        std::string(umockdev_testbed_get_root_dir(bed_.get())) + hid + "/report_descriptor";
    ASSERT_EQ(unlink(file.c_str()), 0) << file;
    HidDevice* device = CheckOutNth(0);
    // A missing descriptor does not stop the check-out; it only shows as a length of 0, which
    // callers must be ready for.
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->OutputReportByteLength(), 0);
    Controller().HandBack(device);
}

// What the node yields for one input report, and how the controller should split it. In the
// report_id_1 case `raw` has 17 bytes, which become ID 1 and 16 bytes of data.
struct InputCase {
    const char* name;
    Bytes descriptor;
    Bytes raw; // as hidraw hands it out
    quint8 reportId;
    Bytes data;
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class InputReport : public HidrawControllerTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputReport, ReachesDeviceDataOnTheGuiThread) {
    const InputCase& c = GetParam();
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0, c.descriptor));
    HidDevice* device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);
    QThread* gui = QThread::currentThread();
    QThread* deliveredOn = nullptr;
    // Also connected without a receiver object, so it runs on the emitting thread and records
    // which one that is. A delivery straight from the reader thread would show here.
    QObject::connect(&Controller(), &HidController::DeviceData,
                     [&] { deliveredOn = QThread::currentThread(); });

    dog.InjectInput(c.raw);
    ASSERT_TRUE(WaitFor([&] { return reports_.size() == 1; }));
    EXPECT_EQ(reports_[0].device, device);
    EXPECT_EQ(reports_[0].reportId, c.reportId);
    EXPECT_EQ(reports_[0].data, ToQt(c.data));
    EXPECT_EQ(deliveredOn, gui);
    Controller().HandBack(device);
}

// The leading zero matters in the case without report IDs: if it were mistaken for an ID byte, the
// data would come out one byte short and start with 0x5A.
const Bytes kSettingsReply = {0x00, 0x5A, 0x5F, 0x5A, 0x01, 0x03, 0x05};

// Fills up with zeros to `n` bytes. A smaller `n` would cut the report off, so callers pass at
// least its own length.
Bytes Padded(Bytes b, size_t n) {
    b.resize(n, 0);
    return b;
}

Bytes Concat1(uint8_t first, const Bytes& rest) {
    Bytes b;
    b.reserve(rest.size() + 1);
    b.push_back(first);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, InputReport,
    ::testing::Values(
        // Without report IDs hidraw leaves the ID byte out: ID 0, every byte is data.
        InputCase{"no_report_ids", descriptors::Vendor64(), Padded(kSettingsReply, 64), 0,
                  Padded(kSettingsReply, 64)},
        // With report IDs the first byte read is the ID.
        InputCase{"report_id_1", descriptors::VendorWithIds(),
                  Concat1(0x01, Padded(kSettingsReply, 16)), 1, Padded(kSettingsReply, 16)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidrawControllerTest, ReportsKeepOrderAndBoundaries) {
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    HidDevice* device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);
    std::vector<QByteArray> sent;
    for (uint8_t i = 0; i < 20; ++i) {
        // Report i has i + 1 bytes starting at i, so report 3 is 03 04 05 06. As lengths and first
        // bytes all differ, two reports joined in one read, or two swapped, cannot pass for the
        // expected ones.
        const Bytes r = Pattern(static_cast<size_t>(1 + i), i);
        dog.InjectInput(r);
        sent.push_back(ToQt(r));
    }
    ASSERT_TRUE(WaitFor([&] { return reports_.size() == sent.size(); }));
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(reports_[i].data, sent[i]) << "report " << i;
    }
    Controller().HandBack(device);
}

TEST_F(HidrawControllerTest, RepliesToWritesArriveWhileWriting) {
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    // Answers each command with its first bytes moved one place on, as the watchdog does.
    dog.OnEachWrite([&dog](const Bytes& written) {
        // For i = 7 the command starts 00 5A 5F 07. Its bytes 1 to 3 are copied to the same places
        // of the reply, and reply[0] stays 0. The reply has 64 bytes against the command's 65,
        // since hidraw leaves out the ID byte on input here.
        Bytes reply(64, 0);
        std::copy(written.begin() + 1, written.begin() + 4, reply.begin() + 1);
        dog.InjectInput(reply);
    });
    HidDevice* device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);
    for (uint8_t i = 0; i < 10; ++i) {
        const Bytes command = Padded({0x00, 0x5A, 0x5F, i}, 65);
        ASSERT_TRUE(device->Write(command.data(), 65));
    }
    ASSERT_TRUE(WaitFor([&] { return reports_.size() == 10; }));
    for (uint8_t i = 0; i < 10; ++i) {
        EXPECT_EQ(reports_[i].data, ToQt(Padded({0x00, 0x5A, 0x5F, i}, 64))) << int(i);
    }
    Controller().HandBack(device);
}

TEST_F(HidrawControllerTest, TwoDevicesDeliverToTheirOwnObjects) {
    UmockdevHidDevice& first = AddDevice(Named("HID HANGGUARD", 0));
    UmockdevHidDevice& second = AddDevice(Named("HID HANGGUARD", 1));
    HidDevice* a = CheckOutNth(0);
    // Position 1 is still the second node although the first is now taken: a checked-out device
    // keeps its place in the enumeration while it is plugged in.
    HidDevice* b = CheckOutNth(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, b);
    first.InjectInput({0xA1});
    // The first report is awaited before the second is sent. Two devices have no fixed order
    // between them, so sending both at once would leave the positions in `reports_` to chance.
    ASSERT_TRUE(WaitFor([&] { return reports_.size() == 1; }));
    second.InjectInput({0xB2});
    ASSERT_TRUE(WaitFor([&] { return reports_.size() == 2; }));
    EXPECT_EQ(reports_[0].device, a);
    EXPECT_EQ(reports_[0].data, QByteArray("\xA1"));
    EXPECT_EQ(reports_[1].device, b);
    EXPECT_EQ(reports_[1].data, QByteArray("\xB2"));

    const Bytes toSecond = Padded({0x00, 0x13, 0x2F}, 65);
    ASSERT_TRUE(b->Write(toSecond.data(), 65));
    ASSERT_TRUE(second.WaitForWrites(1, kTimeout));
    // Checked only once the other device has its report, so a write gone to the wrong node would
    // have had time to show.
    EXPECT_TRUE(first.Writes().empty());
    Controller().HandBack(a);
    Controller().HandBack(b);
}

TEST_F(HidrawControllerTest, CheckOutIsExclusiveAndHandBackMakesAFreshObject) {
    AddDevice(Named("HID HANGGUARD", 0));
    const std::vector<Seen> seen = EnumerateAll();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Controller().CheckOut(-1), nullptr);
    EXPECT_EQ(Controller().CheckOut(seen[0].index + 1), nullptr);

    // Not checked out: writes nothing.
    const Bytes report(65, 0);
    // Objects from an enumeration can be asked for their strings, but they are not open: Write
    // reports failure until CheckOut has handed the device out.
    EXPECT_FALSE(seen[0].device->Write(report.data(), 65));

    HidDevice* device = Controller().CheckOut(seen[0].index);
    ASSERT_NE(device, nullptr);
    // A second check-out of the same index gives null and not the same pointer again, so a device
    // has one user at a time.
    EXPECT_EQ(Controller().CheckOut(seen[0].index), nullptr);
    EXPECT_EQ(device->ProductString(), "HID HANGGUARD");
    Controller().HandBack(device);

    // Enumerated again because a hand-back replaces the object: pointers and indexes taken before
    // it must not be used any more.
    const std::vector<Seen> after = EnumerateAll();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].product, "HID HANGGUARD");
    HidDevice* again = Controller().CheckOut(after[0].index);
    ASSERT_NE(again, nullptr);
    Controller().HandBack(again);
}

TEST_F(HidrawControllerTest, HandBackDeliversWaitingReportsThenStops) {
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    HidDevice* device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);

    // Read by the reader thread but not yet handed to the GUI thread: no event loop runs.
    dog.InjectInput({0x01, 0x02});
    QDeadlineTimer deadline(kTimeout);
    // qSleep blocks without running the event loop. qWait would run it and deliver the report now,
    // leaving nothing waiting for the hand-back.
    while (dog.ReportsRead() < 1 && !deadline.hasExpired()) {
        QTest::qSleep(5);
    }
    ASSERT_EQ(dog.ReportsRead(), 1u);
    QTest::qSleep(100); // the reader has queued it by now
    EXPECT_TRUE(reports_.empty());
    Controller().HandBack(device);
    // Checked with no turn of the loop in between: HandBack itself delivers what is waiting,
    // before it returns.
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].data, QByteArray("\x01\x02"));

    // Nothing is read or delivered after the hand-back.
    dog.InjectInput({0x03});
    QTest::qWait(300);
    EXPECT_EQ(reports_.size(), 1u);
    // The second report was not even read from the node, so the reader has really stopped and is
    // not just dropping what it gets.
    EXPECT_EQ(dog.ReportsRead(), 1u);
}

TEST_F(HidrawControllerTest, UnplugWhileReadingNeitherCrashesNorHangs) {
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    QSignalSpy changes(&Controller(), &HidController::DeviceChange);
    HidDevice* device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);
    dog.InjectInput({0x11});
    // A report that came through proves the reader is at work on the node when the unplug hits it.
    ASSERT_TRUE(WaitFor([&] { return reports_.size() == 1; }));

    dog.Unplug();
    ASSERT_TRUE(WaitFor([&] { return changes.count() >= 1; }));
    // Still checked out, so not offered any more but usable until handed back.
    EXPECT_TRUE(EnumerateAll().empty());
    const Bytes report(65, 0);
    EXPECT_FALSE(device->Write(report.data(), 65));
    // The length learned at the open stays; only the writes fail.
    EXPECT_EQ(device->OutputReportByteLength(), 65);

    // Started just before the hand-back, so the limit applies to that call alone. Its reader was
    // working on a node that is gone and must still come to an end.
    QDeadlineTimer deadline(kTimeout);
    Controller().HandBack(device);
    EXPECT_FALSE(deadline.hasExpired());
    EXPECT_TRUE(EnumerateAll().empty());
}

TEST_F(HidrawControllerTest, UnplugDuringABlockedWriteFailsTheWrite) {
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    HidDevice* device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);
    dog.HoldWrites(true);

    // -1 means that Write has not returned yet, 0 that it failed and 1 that it succeeded. Atomic
    // because the writer thread sets it while the test reads it.
    std::atomic<int> result{-1};
    std::thread writer([&] {
        const Bytes report(65, 0x5A);
        result = device->Write(report.data(), 65) ? 1 : 0;
    });
    // The unplug must find the write already blocked. If it came earlier, the write would fail on
    // a missing device, which is the case the test before this one covers.
    ASSERT_TRUE(dog.WaitForHeldWrite(kTimeout));
    EXPECT_EQ(result.load(), -1); // still blocked
    dog.Unplug();
    writer.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(dog.Writes().empty());
    Controller().HandBack(device);
}

TEST_F(HidrawControllerTest, HeldWriteCompletesWhenReleased) {
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    HidDevice* device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);
    dog.HoldWrites(true);
    std::atomic<int> result{-1};
    const Bytes report = Pattern(65, 0);
    std::thread writer([&] { result = device->Write(report.data(), 65) ? 1 : 0; });
    ASSERT_TRUE(dog.WaitForHeldWrite(kTimeout));
    // Reports keep arriving while a write blocks.
    dog.InjectInput({0x42});
    // The event loop runs here while the writer thread is stuck, so the path for input must not
    // wait for anything a blocked Write holds.
    ASSERT_TRUE(WaitFor([&] { return reports_.size() == 1; }));
    dog.HoldWrites(false);
    writer.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(dog.Writes(), std::vector<Bytes>{report});
    Controller().HandBack(device);
}

TEST_F(HidrawControllerTest, DestroyingTheControllerStopsCheckedOutDevices) {
    UmockdevHidDevice& dog = AddDevice(Named("HID HANGGUARD", 0));
    // Never handed back: stopping the device and its reader is left to the controller's
    // destructor.
    ASSERT_NE(CheckOutNth(0), nullptr);
    dog.InjectInput({0x01});
    QDeadlineTimer deadline(kTimeout);
    // The injected report may be unread, queued or on its way at this moment, as nothing waits for
    // it; destruction has to cope with each of these.
    controller_.reset();
    EXPECT_FALSE(deadline.hasExpired());
}

} // namespace

TEST_F(HidrawControllerTest, HandBackAllDeliversEachDevicesWaitingReportsInOrder) {
    UmockdevHidDevice& first = AddDevice(Named("HID HANGGUARD", 0));
    UmockdevHidDevice& second = AddDevice(Named("HID HANGGUARD", 1));
    HidDevice* a = CheckOutNth(0);
    HidDevice* b = CheckOutNth(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // Read by both readers but not yet handed over: no event loop runs.
    second.InjectInput({0xB1});
    // Injected in the reverse of the order in which the devices are handed back. The expected
    // order, A1 before B1, can then come only from the list given to HandBackAll and not from the
    // time of arrival.
    first.InjectInput({0xA1});
    QDeadlineTimer deadline(kTimeout);
    // Both reads are awaited without running the event loop, so each device has one report waiting
    // when the hand-back begins.
    while ((first.ReportsRead() < 1 || second.ReportsRead() < 1) && !deadline.hasExpired()) {
        QTest::qSleep(5);
    }
    QTest::qSleep(100);
    ASSERT_TRUE(reports_.empty());
    Controller().HandBackAll({a, b});
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_[0].device, a);
    EXPECT_EQ(reports_[0].data, QByteArray("\xA1"));
    EXPECT_EQ(reports_[1].device, b);
    EXPECT_EQ(reports_[1].data, QByteArray("\xB1"));

    // Both are back: fresh objects for them can be taken and written to.
    const Bytes report(65, 0);
    HidDevice* againA = CheckOutNth(0);
    HidDevice* againB = CheckOutNth(1);
    ASSERT_NE(againA, nullptr);
    ASSERT_NE(againB, nullptr);
    // Written through the second new object and awaited at the second node, which shows that the
    // objects were not swapped when they were made again.
    ASSERT_TRUE(againB->Write(report.data(), 65));
    ASSERT_TRUE(second.WaitForWrites(1, kTimeout));
    Controller().HandBackAll({againA, againB});
}

// A watchdog whose node refuses us (no udev rule yet): the check-out fails with the system's
// reason, the device stays enumerable with its product string, and it opens once allowed.
TEST_F(HidrawControllerTest, ARefusedNodeGivesTheSystemsReason) {
    AddDevice(Named("HID HANGGUARD", 0));
    // umockdev names its root directory in this variable. The mode is changed on the file below
    // that root, while the program goes on using the plain /dev path.
    const std::string node = std::string(std::getenv("UMOCKDEV_DIR")) + "/dev/hidraw0";
    ASSERT_EQ(chmod(node.c_str(), 0), 0) << std::strerror(errno);
    // Root with its capabilities opens any node: ctest runs this once more without them.
    const int probe = open("/dev/hidraw0", O_RDWR | O_CLOEXEC);
    // Getting a descriptor means that mode 0 does not hold this process back, so a refusal cannot
    // be tested. The mode is put back first because GTEST_SKIP leaves the test at once.
    if (probe >= 0) {
        close(probe);
        chmod(node.c_str(), 0600);
        GTEST_SKIP() << "this process may open any node (run without CAP_DAC_OVERRIDE)";
    }

    const std::vector<Seen> seen = EnumerateAll();
    // Listing and product string must not depend on opening the node, or a user lacking access
    // would see no device in place of a reason.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].product, "HID HANGGUARD");
    EXPECT_EQ(seen[0].device->Node(), "/dev/hidraw0");
    EXPECT_EQ(Controller().CheckOut(seen[0].index), nullptr);
    EXPECT_EQ(Controller().CheckOutError(), qt_error_string(EACCES));

    // Already taken or out of range is no open failure.
    EXPECT_EQ(Controller().CheckOut(99), nullptr);
    // The text belongs to the latest CheckOut: this refusal has no system error behind it, and the
    // earlier "permission" text must not linger.
    EXPECT_TRUE(Controller().CheckOutError().isEmpty());

    ASSERT_EQ(chmod(node.c_str(), 0600), 0);
    // No plug or event happens between the refusal and this retry: a refused device is not marked
    // as bad, and a later check-out simply tries the node again.
    HidDevice* device = CheckOutNth(0);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(Controller().CheckOutError().isEmpty());
    // Now the device is taken, which gives null with an empty error. Callers can thus tell a
    // device already in use from one the system refuses to open.
    EXPECT_EQ(Controller().CheckOut(EnumerateAll()[0].index), nullptr);
    EXPECT_TRUE(Controller().CheckOutError().isEmpty());
    Controller().HandBack(device);
}
