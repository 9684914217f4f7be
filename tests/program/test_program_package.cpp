// The program package "KBB" byte for byte: every mode with every kind of content, compared with
// the bytes laid out here child by child and with the Ruz Iroziz's own reading of them.

#include "emulator/packages.h"
#include "image/crc16.h"
#include "program/code_key.h"
#include "program/program_package.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vz::program {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 4>;

// Least significant byte first, the way every length and CRC in the package is stored.
void appendLe32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(value >> shift));
}

// A child is its type byte, the data length, the data, and the data's CRC-16 widened to four
// bytes: 9 bytes of frame around the data.
void appendChild(Bytes& out, std::uint8_t type, const Bytes& data) {
    out.push_back(type);
    appendLe32(out, std::uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    appendLe32(out, image::crc16(data));
}

/// The package as its layout says, put together one field after the other.
Bytes expectedPackage(std::uint8_t mode, const std::optional<Bytes>& userData, const std::optional<Key>& key) {
    // The user data child always precedes the key child, matching the slot order checked below.
    Bytes body;
    std::uint8_t count = 0;
    if (userData) {
        appendChild(body, 5, *userData);
        ++count;
    }
    if (key) {
        appendChild(body, 2, Bytes(key->begin(), key->end()));
        ++count;
    }
    Bytes out{'K', 'B', 'B'};
    // The length field counts the whole package: 3 head bytes, the field itself, the count byte,
    // the body and the 4-byte CRC. An empty package is therefore 12 bytes.
    appendLe32(out, std::uint32_t(3 + 4 + 1 + body.size() + 4));
    // Child count in the low four bits and mode in the high four: mode 7 with two children gives
    // 0x72.
    out.push_back(std::uint8_t(count | mode << 4));
    out.insert(out.end(), body.begin(), body.end());
    // The trailing CRC covers every byte before it, the head and length included.
    appendLe32(out, image::crc16(out));
    return out;
}

/// A user file of `lines` records, each "<..-..>" and a line feed.
Bytes userFile(std::size_t lines) {
    // 26 bytes per record.
    const std::string line = "<01-23-45-67-89-AB-CD-EF>\n";
    Bytes out;
    for (std::size_t i = 0; i < lines; ++i)
        out.insert(out.end(), line.begin(), line.end());
    return out;
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

const Bytes kTyped{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const Key kKey{0x78, 0x56, 0x34, 0x12}; // the key 0x12345678

// All eight modes against all six contents, 48 packages in all.
TEST(ProgramPackage, EveryModeWithEveryContent) {
    const Bytes file = userFile(3);
    const std::size_t n = file.size();
    struct Content {
        const char* name;
        std::optional<Bytes> userData;
        std::optional<Key> key;
        std::size_t total; ///< the documented totals
    };
    // The key alone is 12 + 13 = 25, typed data 12 + 17 = 29, and both together 42. A file of n
    // bytes adds n + 9, so 3 records of 78 bytes give 99, or 112 with the key.
    const std::vector<Content> contents = {
        {"nothing", std::nullopt, std::nullopt, 12}, {"key", std::nullopt, kKey, 25},
        {"typed data", kTyped, std::nullopt, 29},    {"typed data and key", kTyped, kKey, 42},
        {"user file", file, std::nullopt, n + 21},   {"user file and key", file, kKey, n + 34},
    };
    for (std::uint8_t mode = 0; mode < 8; ++mode) {
        for (const Content& content : contents) {
            SCOPED_TRACE(::testing::Message() << "M" << int(mode) << " " << content.name);
            ProgramParts parts;
            parts.mode = mode;
            if (content.userData)
                parts.userData = std::span<const std::uint8_t>(*content.userData);
            parts.key = content.key;
            const PkgSet set = buildProgramPackage(parts);

            const Bytes expected = expectedPackage(mode, content.userData, content.key);
            EXPECT_EQ(set.Data, expected);
            EXPECT_EQ(set.Length, content.total);
            EXPECT_EQ(set.Data.size(), content.total);
            EXPECT_EQ(std::string(set.Head.begin(), set.Head.end()), "KBB");
            const std::size_t count = std::size_t(content.userData.has_value()) + content.key.has_value();
            EXPECT_EQ(set.PkgNum, count + 16 * mode);
            // Byte 7, after the head and the length, is the count and mode byte.
            EXPECT_EQ(set.Data[7], set.PkgNum);
            // The Crc field matches the last four bytes read back little-endian.
            EXPECT_EQ(set.Crc, le32(expected, expected.size() - 4));

            // The descriptors: slot 0 empty, then the children in the order added.
            EXPECT_EQ(set.PkgData[0].Id, 0);
            std::size_t slot = 1;
            if (content.userData) {
                EXPECT_EQ(set.PkgData[slot].Id, 5);
                EXPECT_EQ(set.PkgData[slot].Length, content.userData->size());
                EXPECT_EQ(set.PkgData[slot].Crc, image::crc16(*content.userData));
                ++slot;
            }
            if (content.key) {
                EXPECT_EQ(set.PkgData[slot].Id, 2);
                EXPECT_EQ(set.PkgData[slot].Length, 4u);
                ++slot;
            }
            // The slot after the last child stays empty.
            EXPECT_EQ(set.PkgData[slot].Id, 0);

            // What the burner reads from it.
            auto parsed = emulator::parseKbb(set.Data);
            ASSERT_TRUE(parsed.ok()) << parsed.error();
            EXPECT_EQ(parsed->mode, mode);
            EXPECT_EQ(parsed->userData, content.userData);
            EXPECT_EQ(parsed->key, content.key);
        }
    }
}

TEST(ProgramPackage, TheKeyGoesInItselfLeastSignificantByteFirst) {
    // Typed most significant byte first.
    const auto key = readCodeKey("12 - 34 - 56 - 78");
    ASSERT_TRUE(key.ok());
    ProgramParts parts;
    parts.key = key->bytes;
    const PkgSet set = buildProgramPackage(parts);
    ASSERT_EQ(set.Length, 25u);
    // One child, mode 0.
    EXPECT_EQ(set.Data[7], 0x01);
    // Type 2, length 4 little-endian, then the key stored 0x78 first.
    EXPECT_EQ(Bytes(set.Data.begin() + 8, set.Data.begin() + 17),
              (Bytes{0x02, 0x04, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(le32(set.Data, 17), image::crc16(Bytes{0x78, 0x56, 0x34, 0x12}));
    // The first key byte is 0x78: the package carries the key itself, not its Key ID.
    EXPECT_NE(set.Data[13], key->keyId); // not the Key ID
}

TEST(ProgramPackage, AFileOfTheLargestSizeIsCarriedWhole) {
    // 40329 records are 1048554 bytes; line feeds fill the remaining 22 to make exactly 1 MiB.
    Bytes file = userFile(0x100000 / 26);
    file.resize(0x100000, '\n');
    ProgramParts parts;
    parts.mode = 6;
    parts.userData = std::span<const std::uint8_t>(file);
    parts.key = kKey;
    const PkgSet set = buildProgramPackage(parts);
    // 1048576 bytes of data plus 34 of package and child frames.
    EXPECT_EQ(set.Length, 0x100000u + 34);
    EXPECT_EQ(set.Data, expectedPackage(6, file, kKey));
}

TEST(ProgramPackage, TracesNameTheValuesButNothingDerivedFromTheKey) {
    struct Row {
        bool withKey;
        std::vector<std::string> expected;
    };
    // Built only for its Crc, which the keyless row expects in its trace.
    const PkgSet withoutKey = buildProgramPackage({3, std::span<const std::uint8_t>(kTyped), std::nullopt});
    const std::string userCrc = [] {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", unsigned(image::crc16(kTyped)));
        return std::string(text);
    }();
    // Formats one value with the given printf format.
    auto hex = [](const char* format, unsigned value) {
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    // Lengths appear in hex, so 29 is 001d and 42 is 002a, and PkgNum shows as 31 and 32 for mode
    // 3 with one or two children. With the key there is no package CRC line, since that CRC
    // depends on the key.
    const std::vector<Row> rows = {
        {false,
         {"Length = 0008", "MyProgramData.PkgData[ChildPkgCount].Crc = " + userCrc,
          hex("MyProgramData.Length = %04x", 29), hex("MyProgramData.Crc    = %04x", withoutKey.Crc),
          "MyProgramData.PkgNum = 31"}},
        {true,
         {"Length = 0008", "MyProgramData.PkgData[ChildPkgCount].Crc = " + userCrc, "OtpVal.key.Length = 0004",
          hex("MyProgramData.Length = %04x", 42), "MyProgramData.PkgNum = 32"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.withKey);
        std::vector<std::string> traces;
        // Built fresh for each row, with fields in the order mode, user data, key.
        ProgramParts parts{3, std::span<const std::uint8_t>(kTyped), std::nullopt};
        if (row.withKey)
            parts.key = kKey;
        buildProgramPackage(parts, [&traces](const std::string& line) { traces.push_back(line); });
        EXPECT_EQ(traces, row.expected);
    }
}

} // namespace
} // namespace vz::program
