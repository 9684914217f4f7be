#pragma once
// Which dongle a run uses. A run opens only the one dongle it needs, so several processes, each
// with its own --device, program several dongles at the same time. With several dongles of the
// needed kind present and none named, the run refuses and lists them instead of guessing.

#include "link/dongle_channel.h"
#include "link/hid_device.h"

#include <optional>
#include <string>
#include <vector>

namespace vz::cli {

enum class DongleKind { FlashBurnerLite, KeyBurner, Encryption };

struct Dongle {
    DongleKind kind = DongleKind::FlashBurnerLite;
    link::DeviceInfo device;
};

/// "Ridod Evozid Lite", "Ruz Iroziz", "USB Dongle".
std::string dongleName(DongleKind kind);
/// "lite", "key", "encryption" (the names of --emulated and of the JSON output).
std::string dongleWord(DongleKind kind);
/// "0633:5322".
std::string idsText(link::DeviceIds ids);

/// The dongles among the host's interfaces, in the host's order.
std::vector<Dongle> presentDongles(link::HidHost& host);

/// The dongle a run of kind `kind` uses, or the message refusing the run.
struct DongleChoice {
    std::optional<Dongle> dongle;
    std::string refusal;
};
DongleChoice chooseDongle(const std::vector<Dongle>& present, DongleKind kind,
                          const std::optional<std::string>& device);

/// Opens `dongle` on `channel` as the window's watcher does; the message when it cannot be opened
/// (with the udev remedy when permission is denied).
std::optional<std::string> openBurner(link::DongleChannel& channel, const Dongle& dongle);

/// The version text (string descriptor 3) of `dongle`, read by opening it briefly; empty when it
/// cannot be opened.
std::string readVersion(link::HidHost& host, const Dongle& dongle);

} // namespace vz::cli
