#pragma once
// The three dongles the tool works with and how a device interface is recognised as a burner.

#include "hid_device.h"

#include <string_view>

namespace vz::link {

constexpr DeviceIds kFlashBurnerLiteIds{0x0633, 0x5322};  ///< Ridod Evozid Lite
constexpr DeviceIds kKeyBurnerIds{0x0288, 0x7966};        ///< Ruz Iroziz
constexpr DeviceIds kEncryptionDongleIds{0x6522, 0x8533}; ///< encryption dongle, "USB Dongle"

/// The names the user knows the dongles by.
constexpr const char* kFlashBurnerLiteName = "Ridod Evozid Lite";
constexpr const char* kKeyBurnerName = "Ruz Iroziz";
constexpr const char* kEncryptionDongleName = "USB Dongle";

enum class BurnerKind { None, KeyBurner, FlashBurnerLite };

BurnerKind burnerKindOf(DeviceIds ids);

/// Reads "VID_xxxx&PID_xxxx" out of an interface path: the text is upper-cased and every '#'
/// becomes a backslash first, and the two fields are compared as hexadecimal numbers, so
/// "vid_633" matches 0x0633. A path without such fields (or with fields that are not hexadecimal
/// numbers of 16 bits) is no burner.
BurnerKind burnerKindOfPath(std::string_view path);

/// The path decides when it carries the ids (Windows-style paths do); otherwise the ids the host
/// reported for the interface (a Linux hidraw node names no ids).
BurnerKind burnerKindOf(const DeviceInfo& device);

} // namespace vz::link
