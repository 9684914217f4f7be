/*
 * Checks importUpgradeFile, which reads a KBX upgrade file into the Code, Const and Config areas
 * and reports what happens to a listener. Files come from writeFile, through the library's own
 * fillUpgradeTable and buildUpgradeFile, or are built byte by byte with rawFile. The listener
 * records traces, load events and refusals in order, so tests can check the order in which blocks
 * are processed. The tests cover round trips, the copying of area data, the encryption mark, CRC
 * failures of single blocks, the code CRC window, the unlock block check and malformed files. A
 * block that fails stops the import, and the blocks before it stay loaded.
 */
#include "family_blocks.h"
#include "fixtures.h"
#include "formats/kbx_reader.h"
#include "formats/kbx_writer.h"
#include "formats/unlock_scramble.h"

#include <array>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vz::formats {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::makeCode;
using testing::makeDataArea;

// Each callback turns its event into a string, so tests can compare whole sequences with
// ElementsAre.
struct RecordingListener : KbxImportListener {
    std::vector<std::string> traces;
    std::vector<std::string> events;
    std::vector<std::string> refusals;
    void trace(const std::string& line) override { traces.push_back(line); }
    void codeLoaded(const image::CodeArea&, bool encrypted) override {
        events.push_back(encrypted ? "code encrypted" : "code");
    }
    void constLoaded(const image::DataArea&) override { events.push_back("const"); }
    void configLoaded(const image::DataArea&) override { events.push_back("config"); }
    void unlockRefused(const std::string& message) override { refusals.push_back(message); }
    void crcRefused(std::uint8_t id, const std::string& message) override {
        refusals.push_back(std::to_string(id) + ": " + message);
    }
};

// Holds everything one import writes to: the three areas, the table that receives the file, and
// the listener.
struct Areas {
    image::CodeArea code;
    image::DataArea constArea;
    image::DataArea config;
    UpgradeFileTable table;
    RecordingListener listener;

    // The file is moved into the import. Afterwards table.file holds the bytes, as the copy test
    // below relies on.
    KbxImportEnd import(std::vector<std::uint8_t> file) {
        return importUpgradeFile(std::move(file), table, code, constArea, config, listener);
    }
};

std::vector<std::uint8_t> genuineBlob() {
    const auto a = res::familyBlockA();
    return {a.begin(), a.end()};
}

// Both building steps are checked with EXPECT, so a broken writer shows up as a failure here
// instead of as a confusing import result.
std::vector<std::uint8_t> writeFile(const image::CodeArea& code, const image::DataArea& constArea,
                                    const image::DataArea& config, std::span<const std::uint8_t> blob) {
    UpgradeFileTable table;
    EXPECT_TRUE(fillUpgradeTable(table, code, constArea, config, blob, 0x1000000));
    EXPECT_TRUE(buildUpgradeFile(table));
    return table.file;
}

/// A file made by hand from raw blocks (id, Len as written, bytes after Len).
std::vector<std::uint8_t> rawFile(std::uint8_t blkCount,
                                  const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>& blocks,
                                  std::vector<std::uint32_t> lens = {}) {
    // The header is the four magic bytes, then the block count. Each block follows as an id byte,
    // a little-endian Len and its bytes.
    std::vector<std::uint8_t> file = {'K', 'B', 'O', 0x12, blkCount};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& [id, rest] = blocks[i];
        file.push_back(id);
        // Len defaults to the number of bytes actually given. An entry in lens writes a different
        // value, so a file can claim a length it does not contain.
        const std::uint32_t len = i < lens.size() ? lens[i] : std::uint32_t(rest.size());
        for (int k = 0; k < 4; ++k)
            file.push_back(std::uint8_t(len >> (8 * k)));
        file.insert(file.end(), rest.begin(), rest.end());
    }
    // The four zero bytes stand in for the file trailer, which the last test shows is not
    // verified.
    file.insert(file.end(), 4, 0);
    return file;
}

TEST(KbxReader, RoundTripGivesTheSameAreasOffsetsAndCrcs) {
    const auto code = makeCode(0x3000, 0x10000, 0x20000);
    const auto constArea = makeDataArea(0x1000, 0x10000, 3);
    const auto config = makeDataArea(0x1800, 0x20000, 4, image::kConfigId);
    Areas in;
    EXPECT_EQ(in.import(writeFile(code, constArea, config, genuineBlob())), KbxImportEnd::Complete);

    EXPECT_EQ(in.code.Data, code.Data);
    // makeCode stores an encoded size word in Length, but after an import Length is the plain byte
    // count.
    EXPECT_EQ(in.code.Length, 0x3000u) << "a plain length after an import";
    EXPECT_EQ(in.code.Crc, code.Crc);
    // The size word covers the whole image here, so the fast window and its CRC equal the full
    // length and the full CRC.
    EXPECT_EQ(in.code.FastLength, 0x3000u);
    EXPECT_EQ(in.code.FastCrc, code.Crc);
    EXPECT_EQ(in.code.ConstAreaOffset, 0x10000u);
    EXPECT_EQ(in.code.ConfigAreaOffset, 0x20000u);
    EXPECT_EQ(in.constArea.Data, constArea.Data);
    EXPECT_EQ(in.constArea.AddrOffset, 0x10000u);
    EXPECT_EQ(in.constArea.Length, 0x1000u);
    EXPECT_EQ(in.constArea.Crc, constArea.Crc) << "the CRC of the whole image, as after a file load";
    EXPECT_EQ(in.config.Crc, config.Crc);
    EXPECT_EQ(in.config.Data, config.Data);
    EXPECT_EQ(in.config.AddrOffset, 0x20000u);
    EXPECT_THAT(in.listener.events, ElementsAre("code", "const", "config"));
    EXPECT_TRUE(in.listener.refusals.empty());

    EXPECT_EQ(in.table.BlkCount, 5);
    EXPECT_EQ(in.table.blocks[2].Id, 2);
    EXPECT_EQ(in.table.blocks[2].Len, 0x3000u) << "the reader's Len counts data bytes";
    EXPECT_EQ(in.table.blocks[3].Obj, 0x10000u);
}

TEST(KbxReader, AreasHoldCopiesNotPointersIntoTheFileBuffer) {
    const auto code = makeCode(0x400);
    Areas in;
    ASSERT_EQ(in.import(writeFile(code, {}, {}, genuineBlob())), KbxImportEnd::Complete);
    const auto* begin = in.table.file.data();
    const auto* end = begin + in.table.file.size();
    // The area buffer must lie outside the file buffer. Clearing the table afterwards would
    // otherwise leave the area pointing at freed memory.
    EXPECT_TRUE(in.code.Data.data() < begin || in.code.Data.data() >= end);
    in.table = {}; // releasing the file leaves the area intact
    EXPECT_EQ(in.code.Data, code.Data);
}

TEST(KbxReader, EncryptionMarkIsReported) {
    auto code = makeCode(0x400);
    // Byte 255 is made non-zero, and the CRC is recomputed and rewritten at byte 188, so the block
    // still passes its check and only the mark differs.
    code.Data[255] = 0x55;
    code.Crc = image::codeImageCrc(code.Data, 0x400);
    image::writeLe32(&code.Data[188], code.Crc);
    Areas in;
    ASSERT_EQ(in.import(writeFile(code, {}, {}, genuineBlob())), KbxImportEnd::Complete);
    EXPECT_THAT(in.listener.events, ElementsAre("code encrypted"));
}

TEST(KbxReader, BlockFailingItsCrcCheckIsNotKeptAndIsNamed) {
    struct Case {
        const char* name;
        std::uint8_t failing;
        const char* trace;
        const char* refusal;
        std::vector<std::string> loaded; ///< areas filled by the blocks before the failing one
    };
    const Case cases[] = {
        {"Code", BlockCode, "02 package Fail!!", "2: The Code block failed its CRC check and was not loaded.", {}},
        {"Const",
         BlockConst,
         "04 package Fail!!",
         "4: The Const block failed its CRC check and was not loaded.",
         {"code"}},
        {"Config",
         BlockConfig,
         "05 package Fail!!",
         "5: The Config block failed its CRC check and was not loaded.",
         {"code", "const"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto code = makeCode(0x3000, 0x10000, 0x20000);
        auto constArea = makeDataArea(0x1000, 0x10000, 3);
        auto config = makeDataArea(0x1000, 0x20000, 5, image::kConfigId);
        // Flipping a code byte inside the CRC window breaks the code CRC. For Const and Config,
        // byte 4 is part of the embedded CRC that makeDataArea wrote at bytes 4 to 7.
        if (c.failing == BlockCode)
            code.Data[0x800] ^= 0xFF;
        else
            (c.failing == BlockConst ? constArea : config).Data[4] ^= 1; // loadable and exportable all the same

        Areas in;
        // What a block of the same kind earlier in the file would have left goes as well; the
        // area keeps only its package identifier, as the reset before an import leaves it.
        if (c.failing == BlockCode)
            in.code = makeCode(0x400, 0, 0, 9);
        else
            (c.failing == BlockConst ? in.constArea : in.config) = makeDataArea(0x1000, 0x30000, 8, 0x77);
        const auto file = writeFile(code, constArea, config, genuineBlob());
        EXPECT_EQ(in.import(file), KbxImportEnd::CrcError);

        EXPECT_THAT(in.listener.traces, Contains(std::string(c.trace)));
        EXPECT_THAT(in.listener.refusals, ElementsAre(c.refusal));
        EXPECT_EQ(in.listener.events, c.loaded) << "earlier blocks stay loaded";
        // The comparisons depend on BlockCode < BlockConst < BlockConfig. Code counts as loaded
        // only when a later block fails, Const only when Config fails, and the failing area is
        // never present.
        EXPECT_EQ((std::array{in.code.loaded(), in.constArea.present(), in.config.present()}),
                  (std::array{c.failing > BlockCode, c.failing > BlockConst, false}));
        if (c.failing == BlockCode) {
            EXPECT_TRUE(in.code.Data.empty());
            EXPECT_EQ(in.code.Id, image::kCodeId);
        } else {
            // The failed area is cleared, but it keeps the 0x77 identifier it held before the
            // import.
            const image::DataArea& failed = c.failing == BlockConst ? in.constArea : in.config;
            EXPECT_TRUE(failed.Data.empty());
            EXPECT_EQ(failed.AddrOffset, 0u);
            EXPECT_EQ(failed.Id, 0x77);
        }
    }
}

// The size word chooses the window the CRC word covers. Windows of 4 KiB, 32 KiB, 64 KiB or the
// whole image are accepted, and FastLength becomes the window. A window past the block falls back
// to the whole 0x12000 bytes. A window of 0x80, shorter than the header, or of zero is refused.
TEST(KbxReader, CodeCrcWordIsCheckedOverTheWindowItsSizeWordNames) {
    constexpr std::uint32_t kSize = 0x12000;
    struct Case {
        const char* name;
        std::uint32_t sizeWordLength; ///< the length written into SizeWord, CrcWord over it
        KbxImportEnd end;
        std::uint32_t fastLength;
    };
    const Case cases[] = {
        {"All", kSize, KbxImportEnd::Complete, kSize},
        {"4KB", 0x1000, KbxImportEnd::Complete, 0x1000},
        {"32KB", 0x8000, KbxImportEnd::Complete, 0x8000},
        {"64KB", 0x10000, KbxImportEnd::Complete, 0x10000},
        {"beyond the block: the whole image", 0x20000, KbxImportEnd::Complete, kSize},
        {"shorter than the header", 0x80, KbxImportEnd::CrcError, 0},
        {"zero", 0, KbxImportEnd::CrcError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto code = makeCode(kSize, 0x20000, 0); // as loaded: whole-image header and Crc
        // The size word and CRC word are rewritten so that the header describes the window of this
        // case rather than the whole image.
        image::writeLe32(&code.Data[image::header::SizeWord], image::makeSizeWord(c.sizeWordLength));
        const std::uint16_t windowCrc = image::codeImageCrc(code.Data, c.sizeWordLength);
        image::writeLe32(&code.Data[image::header::CrcWord], windowCrc);

        Areas in;
        EXPECT_EQ(in.import(writeFile(code, {}, {}, genuineBlob())), c.end);
        EXPECT_EQ(in.code.loaded(), c.end == KbxImportEnd::Complete);
        if (c.end != KbxImportEnd::Complete)
            continue;
        EXPECT_EQ(in.code.Data, code.Data);
        EXPECT_EQ(in.code.FastLength, c.fastLength);
        EXPECT_EQ(in.code.FastCrc, windowCrc);
        EXPECT_EQ(in.code.Crc, code.Crc) << "the whole-image CRC of the load, whatever the window";
    }
}

TEST(KbxReader, ConstCrcTraceShowsBothValues) {
    const auto constArea = makeDataArea(0x1000, 0x10000);
    Areas in;
    ASSERT_EQ(in.import(writeFile({}, constArea, {}, genuineBlob())), KbxImportEnd::Complete);
    char expected[80];
    const unsigned crc = image::embeddedAreaCrc(constArea.Data);
    // Both values in the trace are the embedded CRC stored in bytes 4 to 7, because the stored and
    // the recomputed value agree for a valid area.
    std::snprintf(expected, sizeof expected, "04-m_constAreaPara.Crc:%X  -- Now:%X", crc, crc);
    EXPECT_THAT(in.listener.traces, Contains(std::string(expected)));
}

TEST(KbxReader, WrongUnlockBlockIsRefusedBeforeAnyAreaIsFilled) {
    auto bad = genuineBlob();
    // Flipping one bit of the unlock block is enough for a refusal. The check runs before any area
    // is filled, even though the file also carries code and const.
    bad[5] ^= 0x20;
    Areas in;
    EXPECT_EQ(in.import(writeFile(makeCode(0x1000), makeDataArea(0x1000, 0x10000), {}, bad)),
              KbxImportEnd::UnlockRefused);
    EXPECT_THAT(in.listener.refusals, ElementsAre("KBX文件非法, Unlock.FHD数据错误！"));
    EXPECT_FALSE(in.code.loaded());
    EXPECT_FALSE(in.constArea.present());
}

TEST(KbxReader, BothShippedFamilyBlocksPassTheUnlockCheck) {
    for (auto block : {res::familyBlockA(), res::familyBlockB()}) {
        Areas in;
        EXPECT_EQ(in.import(writeFile(makeCode(0x400), {}, {}, block)), KbxImportEnd::Complete) << block.size();
    }
    // Fixing both sizes makes an accidental change to either shipped block show up here.
    EXPECT_EQ(res::familyBlockA().size(), 1968u);
    EXPECT_EQ(res::familyBlockB().size(), 3112u);
}

TEST(KbxReader, MalformedFilesEndWithATraceAndLoadNothing) {
    // A code or data block starts with a 4-byte Obj field. shortCode therefore holds 255 bytes
    // after Obj, shortConst 3 and shortUnlock 7, which gives the "too short" cases below.
    const std::vector<std::uint8_t> obj0 = {0, 0, 0, 0};
    std::vector<std::uint8_t> shortCode = obj0;
    shortCode.resize(4 + 255);
    std::vector<std::uint8_t> shortConst = {0, 0, 1, 0, 1, 2, 3};
    std::vector<std::uint8_t> shortUnlock = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
    auto validFile = writeFile(makeCode(0x400), {}, {}, genuineBlob());
    std::vector<std::uint8_t> badMagic = validFile;
    // Byte 3 is the last magic byte, and 11 blocks is one more than the reader accepts.
    badMagic[3] = 0x13;
    std::vector<std::uint8_t> elevenBlocks = validFile;
    elevenBlocks[4] = 11;
    // Cutting 100 bytes makes the last block's Len run past the end of the file.
    std::vector<std::uint8_t> truncated(validFile.begin(), validFile.end() - 100);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        KbxImportEnd end;
        const char* trace;
    };
    const Case cases[] = {
        {"empty file", {}, KbxImportEnd::FormatError, "01 error-00"},
        {"four bytes", {'K', 'B', 'O', 0x12}, KbxImportEnd::FormatError, "01 error-00"},
        {"wrong magic", badMagic, KbxImportEnd::FormatError, "01 error-01"},
        {"BlkCount 11", elevenBlocks, KbxImportEnd::FormatError, "01 error-02"},
        {"BlkCount 0", {'K', 'B', 'O', 0x12, 0}, KbxImportEnd::NoBlocks, nullptr},
        {"last block runs past the end", truncated, KbxImportEnd::FormatError, "02 error"},
        {"more blocks announced than present", rawFile(3, {{1, {0x35, 0xBA, 0x69}}}), KbxImportEnd::FormatError,
         "02 error"},
        {"Len below 4 for a Const block", rawFile(1, {{4, {1, 2, 3}}}), KbxImportEnd::FormatError, "02 error"},
        {"Len 0xFFFFFFFF", rawFile(1, {{1, {1}}}, {0xFFFFFFFF}), KbxImportEnd::FormatError, "02 error"},
        {"Obj field cut off", rawFile(1, {{2, {}}}, {8}), KbxImportEnd::FormatError, "02 error"},
        {"Code block of 255 bytes", rawFile(1, {{2, shortCode}}), KbxImportEnd::FormatError, "02 package too short"},
        {"Const block of 3 bytes", rawFile(1, {{4, shortConst}}), KbxImportEnd::FormatError, "04 package too short"},
        {"Config block of 3 bytes", rawFile(1, {{5, shortConst}}), KbxImportEnd::FormatError, "05 package too short"},
        {"Unlock block of 7 bytes", rawFile(1, {{3, shortUnlock}}), KbxImportEnd::FormatError, "03 package too short"},
    };
    for (const Case& c : cases) {
        Areas in;
        EXPECT_EQ(in.import(c.file), c.end) << c.name;
        if (c.trace) {
            EXPECT_THAT(in.listener.traces, Contains(std::string(c.trace))) << c.name;
        }
        EXPECT_TRUE(in.listener.events.empty()) << c.name;
        EXPECT_TRUE(in.listener.refusals.empty()) << c.name;
        // No malformed file may leave an area filled, whichever check rejected it.
        EXPECT_FALSE(in.code.loaded() || in.constArea.present() || in.config.present()) << c.name;
    }
}

TEST(KbxReader, UnknownAndTagBlocksAreSkippedAndFileCrcIsNotChecked) {
    auto file = writeFile(makeCode(0x400), {}, {}, genuineBlob());
    // The trailer is not checked at all, so a wrong last byte still gives a complete import.
    file.back() = 0xEE; // the trailer is not verified
    // Byte 5 is the id of the first block, right after the 5-byte header. An unknown id is skipped
    // over using its Len, and the code block after it still loads.
    file[5] = 9;        // the tag block under an unknown id
    Areas in;
    EXPECT_EQ(in.import(file), KbxImportEnd::Complete);
    EXPECT_THAT(in.listener.events, ElementsAre("code"));
}

} // namespace
} // namespace vz::formats
