/*
 * Checks that the Code, Const and Config areas fit the chosen SPI flash capacity and do not
 * overlap, returning the first failed rule's user-facing message. rulesOf turns the caller into
 * three switches. checkFlashLayout then runs the Code capacity rule, then checkArea for Const and
 * then for Config, and finally the rule that Config must follow Const, stopping at the first
 * failure.
 */
#include "layout.h"

#include <array>

namespace vz::image {

namespace {

/// How one caller runs the rule set.
struct CallerRules {
    bool checksCodeCapacity;    // rule 1
    bool checksExpectedOffsets; // rules 2.5 and 3.5
    bool fullLengthMeansAbsent; // a length of 0xFFFFFF counts as absent for the overlap rules
};

// FlashDownload skips the Code capacity rule. UpgradeFileExport skips the expected-offset rules
// and counts a length of 0xFFFFFF as present. The two flash exports, and any value outside the
// switch, run every rule.
CallerRules rulesOf(LayoutCaller caller) {
    switch (caller) {
    case LayoutCaller::FlashDownload:
        return {false, true, true};
    case LayoutCaller::UpgradeFileExport:
        return {true, false, false};
    case LayoutCaller::FlashBinExport:
    case LayoutCaller::FlashHexExport:
        break;
    }
    return {true, true, true};
}

struct AreaMessages {
    const char* zeroOffset;
    const char* allOnesOffset;
    const char* beyondCapacity;
    const char* overlapsCode;
    const char* disagreesWithCode;
};

constexpr AreaMessages kConstMessages = {
    "Const在Flash中的偏移地址不能为0!",
    "Const在Flash中的偏移地址不能为0xFFFFFFFF!",
    "Const在Flash中的偏移地址+数据长度超过了SpiFlash容量的大小！",
    "Const和Code有部分数据被覆盖，需4KB对齐！",
    "CONST start Address与Code设置（见startup中CONSTDATA DCD\t0xXXXXXXXX）不一致。",
};

constexpr AreaMessages kConfigMessages = {
    "Config在Flash中的偏移地址不能为0!",
    "Config在Flash中的偏移地址不能为0xFFFFFFFF!",
    "Config在Flash中的偏移地址+数据长度超过了SpiFlash容量的大小！",
    "Config和Code有部分数据被覆盖，需4KB对齐！",
    "Config start Address与Code设置（见startup中CONFIGDATA DCD\t0xXXXXXXXX）不一致。",
};

constexpr const char* kCodeBeyondCapacity = "Code数据总大小超过了SpiFlash容量的大小!";
constexpr const char* kConfigOverlapsConst = "Config和Const有部分数据被覆盖，需4KB对齐！";
constexpr const char* kCodeBinBeyondCapacity =
    "The total size of the ‘CODE’ exceeds the capacity of SPI Flash\nCODE数据总大小超过了SPIFlash容量的大小。";

bool countsAsPresent(std::uint32_t length, const CallerRules& rules) {
    return length != 0 && !(rules.fullLengthMeansAbsent && length == 0xFFFFFF);
}

/// Rules x.1 to x.5 for the Const or the Config area. `end` is the Code boundary, valid
/// only when `codePresent`.
Status checkArea(const DataArea& area, std::uint32_t capacity, bool codePresent, std::uint64_t end,
                 std::uint32_t expectedOffset, const CallerRules& rules, const AreaMessages& text) {
    const std::uint64_t offset = area.AddrOffset;
    if (offset == 0)
        return fail(text.zeroOffset);
    if (offset == 0xFFFFFFFF)
        return fail(text.allOnesOffset);
    // Here a capacity of 0 fails every area, since the offset is already known to be non-zero. In
    // 32 bits, 0xFFFFF000 + 0x2000 would wrap to 0x1000 and pass.
    if (capacity < offset + area.Length) // 64-bit: the sum must not wrap
        return fail(text.beyondCapacity);
    if (codePresent && offset < end)
        return fail(text.overlapsCode);
    if (codePresent && rules.checksExpectedOffsets && offset != expectedOffset)
        return fail(text.disagreesWithCode);
    return {};
}

} // namespace

std::uint32_t flashCapacity(int capacityIndex) {
    static constexpr std::array<std::uint32_t, 8> kCapacities = {0x20000,  0x40000,  0x80000,  0x100000,
                                                                 0x200000, 0x400000, 0x800000, 0x1000000};
    if (capacityIndex < 0 || capacityIndex >= int(kCapacities.size()))
        return 0; // no entry chosen: nothing fits
    return kCapacities[std::size_t(capacityIndex)];
}

Status checkFlashLayout(const CodeArea& code, const DataArea& constArea, const DataArea& config, std::uint32_t capacity,
                        LayoutCaller caller) {
    const CallerRules rules = rulesOf(caller);
    const std::uint32_t codeLength = code.length24();
    // When the Code counts as absent (length 0, or 0xFFFFFF for every caller except
    // UpgradeFileExport), the overlap and expected-offset rules are skipped for both areas.
    const bool codePresent = countsAsPresent(codeLength, rules);
    // This is the first 4 KB boundary above the Code's last page: length 0x12345 gives 0x12000 +
    // 0x1000 = 0x13000, and an exact 0x2000 still gives 0x3000. Any area starting below it
    // overlaps the Code.
    const std::uint64_t end = std::uint64_t(codeLength & 0xFFF000) + 0x1000;

    if (rules.checksCodeCapacity && codeLength != 0 && capacity < codeLength)
        return fail(kCodeBeyondCapacity);

    if (constArea.present()) {
        Status status = checkArea(constArea, capacity, codePresent, end, code.ConstAreaOffset, rules, kConstMessages);
        if (!status)
            return status;
    }
    if (config.present()) {
        Status status = checkArea(config, capacity, codePresent, end, code.ConfigAreaOffset, rules, kConfigMessages);
        if (!status)
            return status;
        const bool constPresent = countsAsPresent(constArea.Length, rules);
        // Const's presence is judged here by its length, not by present(). Config must start at or
        // after Const's end, summed in 64 bits: Const at 0x10000 with length 0x1800 requires
        // Config at 0x11800 or later.
        if (constPresent && std::uint64_t(config.AddrOffset) < std::uint64_t(constArea.AddrOffset) + constArea.Length)
            return fail(kConfigOverlapsConst);
    }
    return {};
}

Status checkCodeBinCapacity(const CodeArea& code, std::uint32_t capacity) {
    if (code.length24() != 0 && capacity < code.length24())
        return fail(kCodeBinBeyondCapacity);
    return {};
}

} // namespace vz::image
