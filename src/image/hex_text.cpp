/*
 * Small text helpers: a strict 32-bit hexadecimal parser, a character filter and a printf wrapper
 * for one number.
 */
#include "hex_text.h"

#include <cstdio>

namespace vz::image {

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<std::uint32_t> parseHex32(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // The prefix is dropped only when something follows it, so a bare "0x" reaches the digit loop
    // and fails on 'x'. Blanks after the prefix, as in "0x 1F", also fail.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        // Accumulating in 64 bits catches overflow at the digit that causes it: "100000000"
        // reaches 0x100000000 and is refused, while leading zeros, as in "000000001", pass.
        value = value * 16 + std::uint64_t(digit);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string withoutChars(std::string_view text, std::string_view drop) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (drop.find(c) == std::string_view::npos)
            kept.push_back(c);
    return kept;
}

std::string formatNumber(const char* format, std::uint32_t value) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(value));
    // snprintf returns the length it wanted, so longer output is cut to the 63 characters that
    // fit. A negative or zero result gives an empty string.
    return n > 0 ? std::string(buffer, std::size_t(n) < sizeof buffer ? std::size_t(n) : sizeof buffer - 1)
                 : std::string();
}

} // namespace vz::image
