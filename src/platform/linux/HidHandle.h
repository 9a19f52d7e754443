#pragma once

#include <hidapi/hidapi.h>

#include <memory>

struct HidClose {
    void operator()(hid_device* device) const noexcept { hid_close(device); }
};

// The one owner of an open hidapi device: closed once, when its owner lets it go.
using HidHandle = std::unique_ptr<hid_device, HidClose>;
