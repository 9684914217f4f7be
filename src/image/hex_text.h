#pragma once
// Hexadecimal numbers typed by the user or read from settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz::image {

/// Hexadecimal digits (either case) as an unsigned 32-bit number. Surrounding blanks and a
/// "0x" prefix are allowed; anything else, no digit at all, or a value above 0xFFFFFFFF is
/// not a number.
std::optional<std::uint32_t> parseHex32(std::string_view text);

/// `text` without any of the characters in `drop`.
std::string withoutChars(std::string_view text, std::string_view drop);

/// printf-style formatting of one unsigned number, e.g. formatHex("0x%08X", 0x1000).
std::string formatNumber(const char* format, std::uint32_t value);

} // namespace vz::image
