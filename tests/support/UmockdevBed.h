#pragma once

// An emulated sysfs, /dev and uevent bus for tests that run under umockdev's preload. Include
// this before any Qt header (GLib's "signals" clashes with Qt's keyword).
#include <umockdev.h>

#include <stdexcept>

// A umockdev testbed, one per test. Make it before any thread and before the objects that open
// udev monitors (a monitor made earlier gets nothing); destroy those objects before the testbed.
class UmockdevBed {
public:
    UmockdevBed() : testbed_(umockdev_testbed_new()) {
        if (testbed_ == nullptr) {
            throw std::runtime_error("umockdev testbed could not be made");
        }
    }
    ~UmockdevBed() { g_object_unref(testbed_); }
    UmockdevBed(const UmockdevBed&) = delete;
    UmockdevBed& operator=(const UmockdevBed&) = delete;

    UMockdevTestbed* get() const { return testbed_; }

private:
    UMockdevTestbed* testbed_;
};
