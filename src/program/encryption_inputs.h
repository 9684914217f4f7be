#pragma once
// What the window checks before an encryption run sends anything, and the values it hands the
// run: whether the Code can be encrypted at all, the code key as the encryption reads it, and the
// dongle's family selector.

#include "image/result.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vz::program {

inline constexpr const char* kEncryptionTitle = "Encryption";
inline constexpr const char* kNoCodeToEncrypt = "Please load a Code file before encrypting it!";
inline constexpr const char* kCodeTooShortToEncrypt =
    "The Code is shorter than 256 bytes: it has no image header and cannot be encrypted!";

/// A run needs a loaded Code of at least 256 bytes (its header is rebuilt afterwards), held
/// completely in memory. `imageBytes` is the size of the buffer, `codeLength` the 24-bit length.
Status checkCodeForEncryption(std::size_t imageBytes, std::uint32_t codeLength);

/// The code key as the encryption takes it: '-' and ' ' removed, exactly eight hexadecimal
/// digits (an empty entry included in the refusal), not all '0' nor all 'F'. Unlike the OTP and
/// flash runs no Key ID is involved, so every other value is a key. The errors are the texts of
/// the "Code Key" warning box.
Result<std::uint32_t> readEncryptionKey(std::string_view entryText);

/// The family byte of "WK", from the checked chip-family actions, tested in this order:
/// Lumen 0, Quartz 1, Helix 1; none checked 0.
std::uint8_t familySelector(bool lumenChecked, bool quartzChecked, bool helixChecked);

} // namespace vz::program
