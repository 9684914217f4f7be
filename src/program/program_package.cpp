/*
 * Builds the program package in one pass: the present children are collected in a fixed order
 * (user data, then key), the total size is summed, and each child's frame and its PkgData
 * descriptor are written together. PkgNum, the total length and the trailing CRC go in last,
 * because the CRC covers them.
 */
#include "program_package.h"

#include "image/areas.h"
#include "image/crc16.h"

#include <algorithm>
#include <cstdio>

namespace vz::program {

namespace {

// Formats one value into an 80-byte line and hands it to the trace; with no trace set, nothing is
// formatted.
void emit(const ProgramTrace& trace, const char* format, unsigned value) {
    if (!trace)
        return;
    char line[80];
    std::snprintf(line, sizeof line, format, value);
    trace(line);
}

} // namespace

PkgSet buildProgramPackage(const ProgramParts& parts, const ProgramTrace& trace) {
    struct Child {
        std::uint8_t type;
        std::span<const std::uint8_t> data;
    };
    // Two slots are enough: at most the user data and the key, and the order of filling here is
    // their order in the package.
    std::array<Child, 2> children{};
    std::size_t count = 0;
    if (parts.userData)
        children[count++] = {kUserDataChildType, *parts.userData};
    if (parts.key)
        children[count++] = {kKeyChildType, *parts.key};

    // Header 8 plus trailing CRC 4 gives 12; a 4-byte key adds 9 + 4 = 13, making 25.
    std::size_t total = kProgramHeaderBytes + 4;
    for (std::size_t i = 0; i < count; ++i)
        total += kProgramChildFrameBytes + children[i].data.size();

    PkgSet set;
    set.Head = {'K', 'B', 'B'};
    set.Length = std::uint32_t(total);
    std::vector<std::uint8_t>& out = set.Data;
    // Zero-filled, so bytes 3..7 hold zeros until the length and PkgNum are written after the
    // loop.
    out.assign(total, 0);
    std::copy(set.Head.begin(), set.Head.end(), out.begin());

    std::size_t at = kProgramHeaderBytes;
    for (std::size_t i = 0; i < count; ++i) {
        const Child& child = children[i];
        const auto length = std::uint32_t(child.data.size());
        const std::uint32_t crc = image::crc16(child.data);
        set.PkgData[i + 1] = {child.type, length, 0, 0, crc};
        out[at] = child.type;
        image::writeLe32(&out[at + 1], length);
        // The data starts after the type byte and the 4-byte length; its CRC follows at at + 5 +
        // length.
        std::copy(child.data.begin(), child.data.end(), out.begin() + std::ptrdiff_t(at + 5));
        image::writeLe32(&out[at + 5 + length], crc);
        at += kProgramChildFrameBytes + length;
        // Only the key's length is traced, never its CRC.
        if (child.type == kKeyChildType) {
            emit(trace, "OtpVal.key.Length = %04X", length);
        } else {
            emit(trace, "Length = %04x", length);
            emit(trace, "MyProgramData.PkgData[ChildPkgCount].Crc = %04X", crc);
        }
    }

    // The mode's bits above 3 fall out of the byte, as the burner reads only bits 4-7.
    set.PkgNum = std::uint8_t(count + 16u * parts.mode);
    // For mode 3 with both children: 2 + 16 * 3 = 0x32.
    out[7] = set.PkgNum;
    image::writeLe32(&out[3], set.Length);
    // Must follow the PkgNum and length writes, since bytes 3..7 are inside the CRC's range.
    set.Crc = image::crc16(std::span(out).first(total - 4));
    image::writeLe32(&out[total - 4], set.Crc);

    emit(trace, "MyProgramData.Length = %04x", set.Length);
    // The package CRC is traced only when no key went into it.
    if (!parts.key)
        emit(trace, "MyProgramData.Crc    = %04x", set.Crc);
    emit(trace, "MyProgramData.PkgNum = %02X", set.PkgNum);
    return set;
}

} // namespace vz::program
