/*
 * Classifies an interface as one of the two burner kinds, preferring ids parsed from its path over
 * the ids the host reports.
 */
#include "dongle_ids.h"

#include <charconv>
#include <regex>
#include <string>

namespace vz::link {

BurnerKind burnerKindOf(DeviceIds ids) {
    if (ids == kKeyBurnerIds)
        return BurnerKind::KeyBurner;
    if (ids == kFlashBurnerLiteIds)
        return BurnerKind::FlashBurnerLite;
    return BurnerKind::None;
}

namespace {

// from_chars must consume the whole field and fit 16 bits: "0633" gives 0x0633, while "12345" (too
// large) or "06X3" give nothing.
std::optional<std::uint16_t> hex16(const std::string& text) {
    unsigned long value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value, 16);
    if (error != std::errc() || next != end || value > 0xFFFF)
        return std::nullopt;
    return std::uint16_t(value);
}

// After the rewrite, a path containing "vid_0633&pid_5322#" reads "VID_0633&PID_5322\"; \w+ stops
// at '&' and at the backslash, capturing "0633" and "5322".
std::optional<DeviceIds> idsInPath(std::string_view path) {
    std::string text(path);
    for (char& c : text) {
        if (c == '#')
            c = '\\';
        else if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    static const std::regex pattern(R"(VID_(\w+)&PID_(\w+))");
    std::smatch match;
    if (!std::regex_search(text, match, pattern))
        return std::nullopt;
    const auto vendor = hex16(match[1].str());
    const auto product = hex16(match[2].str());
    // Fields that are found but not numeric still return ids, so burnerKindOf(DeviceInfo) lets the
    // path decide and never consults the host-reported ids.
    if (!vendor || !product)
        return DeviceIds{}; // named ids that are no numbers: nothing we know
    return DeviceIds{*vendor, *product};
}

} // namespace

BurnerKind burnerKindOfPath(std::string_view path) {
    const auto ids = idsInPath(path);
    return ids ? burnerKindOf(*ids) : BurnerKind::None;
}

BurnerKind burnerKindOf(const DeviceInfo& device) {
    if (const auto ids = idsInPath(device.path))
        return burnerKindOf(*ids);
    return burnerKindOf(device.ids);
}

} // namespace vz::link
