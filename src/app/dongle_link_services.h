#pragma once
// What the window's dongle link is built from: the HID host (real or emulated), the emulated
// dongles of a demo run (their menu is shown only then), and the time limits (the real ones by
// default; tests inject short ones), the encryption run's included.

#include "link/chid.h"
#include "link/dongle_channel.h"
#include "link/hid_device.h"
#include "link/link_limits.h"
#include "link/otp_hid.h"
#include "link/scan.h"
#include "program/burner_exchange.h"
#include "program/encryption_run.h"

namespace vz::emulator {
class EmulatedDongles;
}

struct DongleLinkTiming {
    vz::link::CHidLimits hid;
    vz::link::ChannelLimits channel;
    ScanTiming scan;
    vz::program::BurnerLimits burner;
    vz::program::EncryptionLimits encryption;
};
