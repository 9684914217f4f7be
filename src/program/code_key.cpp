#include "code_key.h"

#include "image/crc16.h"
#include "image/hex_text.h"

#include <string>

namespace vz::program {

std::array<std::uint8_t, 4> keyBytes(std::uint32_t value) {
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}

std::uint8_t keyIdOf(std::uint32_t value) {
    const auto bytes = keyBytes(value);
    return static_cast<std::uint8_t>(image::crc16(bytes) & 0x7F);
}

std::string keyDigits(std::string_view text) {
    return image::withoutChars(text, "- ");
}

namespace {
/// Steps from the value on: forbidden values, then the usable Key IDs.
Result<CodeKey> keyFromDigits(std::string_view digits) {
    // A text that is not hexadecimal counts as the value 0, and is refused as such.
    const std::uint32_t value = image::parseHex32(digits).value_or(0);
    if (value == 0 || value == 0xFFFFFFFF)
        return fail(kForbiddenKey);
    const std::uint8_t keyId = keyIdOf(value);
    if (keyId == 0x00 || keyId == 0x7F)
        return fail("");
    return CodeKey{value, keyBytes(value), keyId};
}

/// Only plain hexadecimal digits may reach the value: parseHex32 would take blanks or a "0x".
std::string_view hexOnly(std::string_view digits) {
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return {};
    return digits;
}
} // namespace

Result<CodeKey> readCodeKey(std::string_view entryText) {
    const std::string digits = keyDigits(entryText);
    if (digits.empty())
        return fail("");
    if (digits.size() != 8)
        return fail(kIncompleteKey);
    return keyFromDigits(hexOnly(digits));
}

Result<CodeKey> readCheckBoardCodeKey(std::string_view settingText) {
    return keyFromDigits(hexOnly(keyDigits(settingText)));
}

void storeCodeKey(const CodeKey& key, OtpValues& otp, KeyRecord& record) {
    otp.key.Length = 4;
    otp.key.Data = key.bytes;
    record.Length = 16;
    record.Data.assign(16, 0);
    record.Data[0] = key.keyId;
    record.Crc = image::crc16(record.Data);
    record.KeyId = key.keyId;
}

} // namespace vz::program
