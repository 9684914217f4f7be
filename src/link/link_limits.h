#pragma once
// Time limits of the dongle channels. The defaults are the real ones; tests inject short ones.

#include "hid_device.h"

namespace vz::link {

struct CHidLimits {
    Millis write{200};
    Millis read{1000};
};

struct ChannelLimits {
    Millis write{1000};
    Millis read{10000};
    Millis waitRead{20000};
    /// Longest single wait on the device: between two slices another thread may replace the
    /// device (hot-plug) and a cancel request is seen. Not a limit of any operation.
    Millis slice{50};
};

} // namespace vz::link
