// Loading the three areas: size limits, short reads, what a Code image installs into its
// header and records, and the offset entry rules.

#include "memory_source.h"

#include "image/area_loading.h"
#include "image/crc16.h"

#include <gtest/gtest.h>

namespace {

using namespace vz::image;
using vz::Status;
using vz::testing::MemorySource;
using vz::testing::SizeOnlySource;

// Deterministic bytes, i * 31 + 7 truncated to eight bits, so any misplaced byte changes the
// comparison.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = std::uint8_t(i * 31 + 7);
    return bytes;
}

// One size case: the message expected for that size, or nullptr when the size is accepted.
struct SizeRow {
    std::uint64_t size;
    const char* message; ///< nullptr: accepted
};

// Code files from 256 to 0xFFFFFF bytes are accepted. Exactly 0x1000000 gets its own message,
// kCodeExactly16MiB, while sizes below 256 or above 0x1000000, including 1 << 40, which does not
// fit in 32 bits, get kCodeSize.
TEST(AreaLoading, CodeSizeLimits) {
    for (const SizeRow& row :
         {SizeRow{0, messages::kCodeSize}, SizeRow{255, messages::kCodeSize}, SizeRow{256, nullptr},
          SizeRow{0xFFFFFF, nullptr}, SizeRow{0x1000000, messages::kCodeExactly16MiB},
          SizeRow{0x1000001, messages::kCodeSize}, SizeRow{1ull << 40, messages::kCodeSize}}) {
        const Status status = checkCodeFileSize(row.size);
        EXPECT_EQ(status.ok(), row.message == nullptr) << row.size;
        if (row.message) {
            EXPECT_EQ(status.error(), row.message) << row.size;
        }
    }
}

// Const and config files are accepted from 4096 up to and including 0x1000000 bytes.
TEST(AreaLoading, ConstAndConfigSizeLimits) {
    for (const SizeRow& row : {SizeRow{4095, messages::kAreaSize}, SizeRow{4096, nullptr}, SizeRow{0x1000000, nullptr},
                               SizeRow{0x1000001, messages::kAreaSize}}) {
        const Status status = checkAreaFileSize(row.size);
        EXPECT_EQ(status.ok(), row.message == nullptr) << row.size;
        if (row.message) {
            EXPECT_EQ(status.error(), row.message) << row.size;
        }
    }
}

// SizeOnlySource counts its reads, so a total of zero shows both size refusals happen before any
// byte is requested.
TEST(AreaLoading, RefusedSizesReadNothing) {
    SizeOnlySource code(0x1000000), area(4095);
    EXPECT_EQ(readCodeFile(code).error(), messages::kCodeExactly16MiB);
    EXPECT_EQ(readAreaFile(area).error(), messages::kAreaSize);
    EXPECT_EQ(code.reads + area.reads, 0);
}

TEST(AreaLoading, WholeFilesAreRead) {
    // MemorySource delivers at most 4096 bytes per read, so the 16 MiB area is read completely
    // only if the reader loops.
    MemorySource code(pattern(256)), area(pattern(0x1000000));
    auto codeBytes = readCodeFile(code);
    auto areaBytes = readAreaFile(area);
    ASSERT_TRUE(codeBytes.ok());
    ASSERT_TRUE(areaBytes.ok());
    EXPECT_EQ(*codeBytes, pattern(256));
    EXPECT_EQ(*areaBytes, pattern(0x1000000));
}

TEST(AreaLoading, ShortAndFailingReadsAreReported) {
    // The source announces 8192 bytes but holds only 5000, so the read comes up short and must be
    // reported as kReadFailed, just like a read that returns an error after 4096 bytes.
    MemorySource shrunk(pattern(5000), 8192); // the file lost bytes after it was opened
    EXPECT_EQ(readAreaFile(shrunk).error(), messages::kReadFailed);
    MemorySource shrunkCode(pattern(300), 400);
    EXPECT_EQ(readCodeFile(shrunkCode).error(), messages::kReadFailed);
    MemorySource failing(pattern(8192));
    failing.failAfter(4096);
    EXPECT_EQ(readAreaFile(failing).error(), messages::kReadFailed);
}

TEST(AreaLoading, InstallingACodeImageWritesItsHeader) {
    auto image = pattern(0x3A7C0);
    // The Code image carries the const and config offsets in its header, at header::CONSTDATA and
    // header::CONFIGDATA.
    writeLe32(image.data() + header::CONSTDATA, 0x3B000);
    writeLe32(image.data() + header::CONFIGDATA, 0x40000);
    const auto original = image;

    CodeArea code;
    DataArea constArea, config;
    constArea.Data = pattern(4096); // loading the Code touches only the other areas' offsets
    constArea.Length = 4096;
    ASSERT_TRUE(installCodeImage(code, constArea, config, image).ok());

    // Length holds the encoded size word, and length24 recovers the 0x3A7C0 byte count from it.
    EXPECT_EQ(code.Length, makeSizeWord(0x3A7C0));
    EXPECT_EQ(code.length24(), 0x3A7C0u);
    EXPECT_EQ(code.ConstAreaOffset, 0x3B000u);
    EXPECT_EQ(code.ConfigAreaOffset, 0x40000u);
    // The offsets from the header are copied into the other two areas, while their lengths and
    // data stay as they were.
    EXPECT_EQ(constArea.AddrOffset, 0x3B000u);
    EXPECT_EQ(config.AddrOffset, 0x40000u);
    EXPECT_EQ(constArea.Length, 4096u);
    EXPECT_EQ(code.Id, kCodeId);
    EXPECT_EQ(code.AddrOffset, 0u);
    // The install writes the size word and the CRC into the image header. The CRC is codeImageCrc
    // over the image length, and the Fast fields repeat length and CRC.
    EXPECT_EQ(readLe32(code.Data.data() + header::SizeWord), makeSizeWord(0x3A7C0));
    EXPECT_EQ(readLe32(code.Data.data() + header::CrcWord), code.Crc);
    EXPECT_EQ(code.Crc, codeImageCrc(code.Data, 0x3A7C0));
    EXPECT_EQ(code.FastLength, 0x3A7C0u);
    EXPECT_EQ(code.FastCrc, code.Crc);
    // Only the two header words differ from the file.
    for (std::size_t i = 0; i < original.size(); ++i)
        if ((i < 164 || i >= 168) && (i < 188 || i >= 192)) {
            ASSERT_EQ(code.Data[i], original[i]) << i;
        }
}

// A first install of 0x1000 bytes succeeds, so the later refusals can be shown to leave that
// image's Data and Length untouched.
TEST(AreaLoading, InstallingRefusesImagesTheSizeRuleRefuses) {
    CodeArea code;
    DataArea constArea, config;
    ASSERT_TRUE(installCodeImage(code, constArea, config, pattern(0x1000)).ok());
    const CodeArea before = code;
    EXPECT_EQ(installCodeImage(code, constArea, config, pattern(100)).error(), messages::kCodeSize);
    EXPECT_EQ(installCodeImage(code, constArea, config, pattern(0x1000000)).error(), messages::kCodeExactly16MiB);
    EXPECT_EQ(code.Data, before.Data);
    EXPECT_EQ(code.Length, before.Length);
}

// installAreaImage keeps an AddrOffset set beforehand, and its Crc is the plain table CRC of the
// whole image starting from 0.
TEST(AreaLoading, InstallingAConstImageKeepsItsOffset) {
    DataArea area;
    area.AddrOffset = 0x20000;
    installAreaImage(area, kConstId, pattern(4096));
    EXPECT_EQ(area.Length, 4096u);
    EXPECT_EQ(area.AddrOffset, 0x20000u);
    EXPECT_EQ(area.Id, kConstId);
    EXPECT_EQ(area.Crc, crc16Table(pattern(4096), 0));
}

TEST(OffsetEntry, Rules) {
    CodeArea loaded;
    // The non-zero size word is what marks this Code area as loaded; none stays
    // default-constructed.
    loaded.Length = makeSizeWord(0x3000);
    const CodeArea none;
    using Action = OffsetEntryOutcome::Action;
    struct Row {
        const char* text;
        bool codeLoaded;
        Action action;
        std::uint32_t value;
        const char* message;
    };
    // Entry text is read as hex, so "20000" becomes 0x20000. With a Code loaded, "30000" is
    // refused as disagreeing, while "20000", equal to the 0x20000 passed to takeOffsetEntry, is
    // accepted. "1234" is refused for alignment either way. Empty text, text that is not hex such
    // as "12G", and "100000000", which exceeds 32 bits, are ignored with no message.
    const Row rows[] = {
        {"30000", true, Action::Refuse, 0, messages::kOffsetDisagrees},
        {"1234", true, Action::Refuse, 0, messages::kOffsetAlignment},
        {"1234", false, Action::Refuse, 0, messages::kOffsetAlignment},
        {"20000", true, Action::Accept, 0x20000, ""},
        {"3000", false, Action::Accept, 0x3000, ""},
        {"0", false, Action::Accept, 0, ""},
        {"fff000", false, Action::Accept, 0xFFF000, ""},
        {"", true, Action::Ignore, 0, ""},
        {"", false, Action::Ignore, 0, ""},
        {"12G", false, Action::Ignore, 0, ""},
        {"100000000", false, Action::Ignore, 0, ""},
    };
    for (const Row& row : rows) {
        const auto outcome = takeOffsetEntry(row.text, row.codeLoaded ? loaded : none, 0x20000);
        EXPECT_EQ(outcome.action, row.action) << row.text;
        EXPECT_EQ(outcome.message, row.message) << row.text;
        if (row.action == Action::Accept) {
            EXPECT_EQ(outcome.value, row.value) << row.text;
        }
    }
}

} // namespace
