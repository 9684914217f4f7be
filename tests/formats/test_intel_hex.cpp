/*
 * Checks the Intel HEX output of writeFlashHex and hexEncodeArea against an independent decoder,
 * which verifies every record checksum and the 64 KiB limit per record and refuses addresses
 * written twice. Tests fix the exact records at segment boundaries, prove that hexEncodedSize
 * predicts the encoder's output size, and show that a large image reaches the sink in bounded
 * pieces which together equal a one-call encoding. A parameterised test converts the HEX text back
 * to binary with objcopy or srec_cat when either is installed, and compares the result with
 * buildFlashImage.
 */
#include "fixtures.h"
#include "formats/flash_image.h"
#include "formats/intel_hex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace vz::formats {
namespace {

using testing::makeCode;
using testing::makeDataArea;

// The sink collects every piece and accepts it by returning true. The writer's own result is
// checked here, so each caller gets it for free.
std::string flashHex(const image::CodeArea& code, const image::DataArea& constArea, const image::DataArea& config) {
    std::string text;
    EXPECT_TRUE(writeFlashHex(code, constArea, config, [&](std::string_view piece) {
        text.append(piece);
        return true;
    }));
    return text;
}

// Splits the text at CR LF. If text is left over without a final CR LF, the test fails and that
// remainder is dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

/// The test's own reading of Intel HEX: checks every checksum, returns address -> byte.
std::map<std::uint32_t, std::uint8_t> decode(const std::string& text, int* endRecords = nullptr) {
    // The map is keyed by absolute address, so iterating it walks the bytes in address order.
    std::map<std::uint32_t, std::uint8_t> bytes;
    // The upper 16 address bits come from the last extended linear address record (type 4). For
    // example, ":020000040001F9" sets upper to 0x10000.
    std::uint32_t upper = 0;
    int ends = 0;
    for (const std::string& line : lines(text)) {
        EXPECT_EQ(line[0], ':');
        std::vector<std::uint8_t> rec;
        // Each pair of hex digits after the colon becomes one byte: count, address high, address
        // low, type, data, and finally the checksum.
        for (std::size_t i = 1; i + 1 < line.size(); i += 2)
            rec.push_back(std::uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
        // An odd number of digits leaves one unread, and this equality then fails.
        EXPECT_EQ(line.size(), 1 + 2 * rec.size());
        std::uint8_t sum = 0;
        for (auto b : rec)
            sum = std::uint8_t(sum + b);
        // Adding every byte of a record, checksum included, gives 0 modulo 256. For
        // ":020000040000FA", 02 + 04 = 06 and 06 + FA = 0x100.
        EXPECT_EQ(sum, 0) << line;
        // A record has five bytes besides its data: count, two address bytes, type and checksum.
        EXPECT_EQ(rec.size(), rec[0] + 5u) << line;
        const std::uint32_t address = rec[1] << 8 | rec[2];
        if (rec[3] == 4)
            upper = std::uint32_t(rec[4] << 8 | rec[5]) << 16;
        else if (rec[3] == 1)
            ++ends;
        else if (rec[3] == 0) {
            // Because the low address only has 16 bits, a record that ran past 0xFFFF would wrap
            // back within its segment.
            EXPECT_LE(address + rec[0], 0x10000u) << "a data record never crosses 64 KiB";
            for (std::size_t i = 0; i < rec[0]; ++i)
                EXPECT_TRUE(bytes.emplace(upper + address + std::uint32_t(i), rec[4 + i]).second) << "written once";
        }
    }
    if (endRecords)
        *endRecords = ends;
    return bytes;
}

TEST(BytesToHex, UpperCaseHighNibbleFirst) {
    const std::uint8_t data[] = {0x00, 0x0F, 0xA5, 0xFF, 0x3c};
    char out[10];
    bytesToHex(data, 5, out);
    // The input byte 0x3c comes out as "3C", showing the output is upper case whatever the input
    // notation.
    EXPECT_EQ(std::string(out, 10), "000FA5FF3C");
}

TEST(IntelHex, CodeAndConstWithGapMatchesTheRecordsOfTheFormat) {
    const auto code = makeCode(0x3000, 0x10000, 0);
    const auto constArea = makeDataArea(0x1000, 0x10000);
    const auto all = lines(flashHex(code, constArea, {}));
    // The code needs 0x3000 / 16 = 0x300 records and the const 0x1000 / 16 = 0x100. Add one
    // extended-address record before each area and the end record, and no record covers the gap.
    ASSERT_EQ(all.size(), 1 + 0x300 + 1 + 0x100 + 1u);
    EXPECT_EQ(all.front(), ":020000040000FA");
    EXPECT_EQ(all[1].substr(0, 9), ":10000000");
    // Record 0x300 is the last code record, at 0x2FF0. The next one switches the upper address to
    // 0x0001 for the const at 0x10000.
    EXPECT_EQ(all[0x300].substr(0, 9), ":102FF000");
    EXPECT_EQ(all[0x301], ":020000040001F9");
    EXPECT_EQ(all[0x302].substr(0, 9), ":10000000");
    EXPECT_EQ(all.back(), ":00000001FF");
    for (std::size_t i = 1; i < all.size() - 1; ++i)
        if (i != 0x301) {
            // A full data record has 1 colon plus 2 digits for each of its 5 + 16 bytes, which is
            // 43 characters.
            EXPECT_EQ(all[i].size(), 2 * 16 + 11u) << i;
        }
}

// Because 0x1F005 bytes cross 0x10000 once, exactly one record switches the segment. The last
// 0x1F005 - 0x1F000 = 5 bytes sit at 0xF000 in segment 1.
TEST(IntelHex, CodeOf0x1F005BytesGetsABoundaryRecordAndEndsWithFiveBytes) {
    const auto code = makeCode(0x1F005);
    const auto all = lines(flashHex(code, {}, {}));
    const auto ela1 = std::find(all.begin(), all.end(), ":020000040001F9");
    ASSERT_NE(ela1, all.end());
    EXPECT_EQ(ela1[1].substr(0, 9), ":10000000") << "the record for 0x10000 follows it";
    EXPECT_EQ(ela1[-1].substr(0, 9), ":10FFF000");
    const std::string& last = all[all.size() - 2];
    EXPECT_EQ(last.substr(0, 9), ":05F00000");
    // Five data bytes give 1 + 2 * (5 + 5) = 21 characters.
    EXPECT_EQ(last.size(), 2 * 5 + 11u);
    EXPECT_EQ(all.back(), ":00000001FF");
    EXPECT_EQ(std::count(all.begin(), all.end(), ":00000001FF"), 1);
}

// Even without code, the output opens by setting the upper address to 0, and the first data record
// carries the config's own address 0x8000.
TEST(IntelHex, ConfigAloneStartsWithExtendedAddressZero) {
    const auto config = makeDataArea(0x1000, 0x8000, 9, image::kConfigId);
    const auto all = lines(flashHex({}, {}, config));
    ASSERT_EQ(all.size(), 1 + 0x100 + 1u);
    EXPECT_EQ(all[0], ":020000040000FA");
    EXPECT_EQ(all[1].substr(0, 9), ":10800000");
    EXPECT_EQ(all.back(), ":00000001FF");
}

// 0x1000 + 0x2000 = 0x3000 bytes are decoded and none is written twice. The lowest address is
// 0x10000, so no erased filler is emitted before the const.
TEST(IntelHex, ConstAndConfigWithoutCodeAppearOnceWithOneEndRecord) {
    const auto constArea = makeDataArea(0x1000, 0x10000, 1);
    const auto config = makeDataArea(0x2000, 0x20000, 2, image::kConfigId);
    int ends = 0;
    const auto bytes = decode(flashHex({}, constArea, config), &ends);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(bytes.size(), 0x3000u);
    EXPECT_EQ(bytes.begin()->first, 0x10000u);
    EXPECT_EQ(bytes.at(0x20000), config.Data[0]);
}

// The cases are: aligned at zero, a start at a segment boundary, one crossing 0x10000, an
// unaligned start crossing 0x40000, a start at 7, the last byte of a segment, and the last 16
// bytes below 4 GiB.
TEST(IntelHex, EncodedSizeAndPiecewiseOutputAgreeWithOneCall) {
    struct Case {
        std::uint32_t start, length;
    };
    for (const Case c : {Case{0, 0x3000}, Case{0x10000, 16}, Case{0xFFF0, 0x20}, Case{0x3F008, 0x1003}, Case{0x7, 5},
                         Case{0x1FFFF, 1}, Case{0xFFFFFFF0, 16}}) {
        const auto data = testing::patternBytes(c.length, c.start + 1);
        // The buffer is pre-filled with '?' and sized to the predicted length, so a size mismatch
        // shows up in the comparison below.
        std::string text(hexEncodedSize(c.start, c.length, true), '?');
        const std::size_t written = hexEncodeArea(c.start, data.data(), c.length, text.data(), true);
        EXPECT_EQ(written, text.size()) << std::hex << c.start;
        const auto bytes = decode(text);
        // A byte count equal to the length, with no duplicates and starting at c.start, together
        // with the in-order value check below, shows the data came through unchanged.
        ASSERT_EQ(bytes.size(), c.length) << std::hex << c.start;
        EXPECT_EQ(bytes.begin()->first, c.start);
        std::size_t i = 0;
        for (const auto& [address, value] : bytes)
            EXPECT_EQ(value, data[i++]);
        EXPECT_EQ(text.substr(0, 3), ":02") << "an area starts with an extended linear address";
    }
}

TEST(IntelHex, LargeImageIsWrittenInPiecesOfBoundedSize) {
    // 0x180000 bytes (1.5 MiB) are enough to need several pieces, with each piece held to at most
    // 512 KiB.
    const auto code = makeCode(0x180000);
    std::size_t pieces = 0, largest = 0;
    std::string text;
    ASSERT_TRUE(writeFlashHex(code, {}, {}, [&](std::string_view piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
        text.append(piece);
        return true;
    }));
    EXPECT_GT(pieces, 10u);
    EXPECT_LE(largest, 512u * 1024);
    // The one-call encoding is sized by the prediction and then cut to what was actually written,
    // so it can be compared with the pieces joined together.
    std::string oneGo(hexEncodedSize(0, 0x180000, true), '\0');
    oneGo.resize(hexEncodeArea(0, code.Data.data(), 0x180000, oneGo.data(), true));
    EXPECT_EQ(text, oneGo);
    EXPECT_FALSE(writeFlashHex(code, {}, {}, [](std::string_view) { return false; })) << "a refusing sink stops";
    bool called = false;
    // 0xFFFFF000 + 0x2000 ends past 2^32. The range is refused before any output, so the sink is
    // never called.
    EXPECT_FALSE(writeFlashHex({}, testing::makeDataArea(0x2000, 0xFFFFF000), {}, [&](std::string_view) {
        called = true;
        return true;
    })) << "an area beyond 4 GiB is refused";
    EXPECT_FALSE(called);
}

// ---- read back by other tools ---------------------------------------------------------------

struct ToolCase {
    const char* name;
    image::CodeArea code;
    image::DataArea constArea;
    image::DataArea config;
};

// The first case has the code crossing 0x10000 and the const crossing 0x40000. The second places
// areas at unaligned imported offsets, and the third has both data areas but no code.
std::vector<ToolCase> toolCases() {
    return {
        {"code with gap, const and config crossing 64K", makeCode(0x1F005, 0x30000, 0x50000),
         makeDataArea(0x11000, 0x30000, 1), makeDataArea(0x1000, 0x50000, 2, image::kConfigId)},
        {"unaligned imported offsets", makeCode(0x2345), makeDataArea(0x1003, 0x3FFF8, 3),
         makeDataArea(0x9, 0x41001, 4, image::kConfigId)},
        {"const and config without code",
         {},
         makeDataArea(0x1000, 0x10000, 5),
         makeDataArea(0x20000, 0x20000, 6, image::kConfigId)},
    };
}

std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs "command -v" through the shell, whose exit status is 0 only when the tool is found.
bool toolPresent(const char* tool) {
    const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

class HexReadBack : public ::testing::TestWithParam<const char*> {};

TEST_P(HexReadBack, GivesExactlyTheBytesOfTheBinaryImage) {
    const std::string tool = GetParam();
    if (!toolPresent(tool.c_str()))
        GTEST_SKIP() << tool << " is not installed (Debian package " << (tool == "objcopy" ? "binutils" : "srecord")
                     << "); the HEX read-back check did not run";
    // The process id in the directory name keeps runs of both parameters, and parallel test
    // processes, out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("vz_hex_" + tool + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const ToolCase& c : toolCases()) {
        auto image = buildFlashImage(c.code, c.constArea, c.config);
        ASSERT_TRUE(image.ok());
        // Without code, the HEX data starts at the lower of the two data areas. Both tools begin
        // their output there, so the expected bytes are cut from that point.
        std::size_t lowest = c.code.loaded() ? 0 : std::min(c.constArea.AddrOffset, c.config.AddrOffset);
        const std::vector<std::uint8_t> expected(image->begin() + lowest, image->end());

        const auto hex = dir / "flash.hex";
        const auto bin = dir / "flash.bin";
        // Removing any previous binary makes sure that a tool which writes nothing cannot pass by
        // leaving an old file in place.
        std::filesystem::remove(bin);
        {
            std::ofstream out(hex, std::ios::binary);
            out << flashHex(c.code, c.constArea, c.config);
        }
        std::ostringstream command;
        if (tool == "objcopy") {
            // objcopy writes binary starting at the lowest address it reads, and --gap-fill 0xFF
            // fills the gaps the way buildFlashImage erases them.
            command << "objcopy -I ihex -O binary --gap-fill 0xFF " << hex << ' ' << bin;
        } else {
            // srec_cat fills from the lowest address up to the image end, so the gaps match the
            // erased bytes of the expected image.
            command << "srec_cat " << hex << " -Intel -fill 0xFF 0x" << std::hex << lowest << " 0x" << image->size()
                    << " -o " << bin << " -Binary";
        }
        ASSERT_EQ(std::system(command.str().c_str()), 0) << command.str();
        auto got = readAll(bin);
        if (tool == "srec_cat") // srec_cat writes binary at absolute addresses
            got.erase(got.begin(), got.begin() + std::ptrdiff_t(std::min(lowest, got.size())));
        EXPECT_EQ(got.size(), expected.size()) << c.name;
        EXPECT_TRUE(got == expected) << c.name;
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Tools, HexReadBack, ::testing::Values("objcopy", "srec_cat"));

} // namespace
} // namespace vz::formats
