#pragma once
// The 32-bit code key typed as "HH - HH - HH - HH", its Key ID and the key record.
//
// Convention of the results here: an error with an empty message means "no key" without a
// word to the user (an empty entry, or a key whose Key ID is unusable); a non-empty message
// is shown in a warning box titled kCodeKeyTitle.

#include "records.h"

#include "image/result.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vz::program {

inline constexpr const char* kCodeKeyTitle = "Code Key";
inline constexpr const char* kIncompleteKey = "Please input a complete key in hexadecimal!";
inline constexpr const char* kForbiddenKey = "Code key doesn't permitted using all '0' and 'F'!";

struct CodeKey {
    std::uint32_t value = 0;
    std::array<std::uint8_t, 4> bytes{}; ///< least significant byte first
    std::uint8_t keyId = 0;
};

/// The four stored bytes of a key value, least significant first.
std::array<std::uint8_t, 4> keyBytes(std::uint32_t value);

/// CRC-16 from 0 over the four key bytes, AND 0x7F.
std::uint8_t keyIdOf(std::uint32_t value);

/// The text with every '-' and ' ' removed, as the key rules read it.
std::string keyDigits(std::string_view text);

/// The key typed into the code-key entry.
Result<CodeKey> readCodeKey(std::string_view entryText);

/// The check-board code key: like readCodeKey, but neither an empty text nor a length other
/// than eight digits is reported on its own; such texts go straight to the value check.
Result<CodeKey> readCheckBoardCodeKey(std::string_view settingText);

/// Fills the key of `otp` and the key record (16 bytes, Key ID first, and their CRC). The
/// record's Id and AddrOffset are set by whoever places it in a package.
void storeCodeKey(const CodeKey& key, OtpValues& otp, KeyRecord& record);

} // namespace vz::program
