// The upgrade package bytes, the loader choice, the mode gate and the layout checks of a flash
// download, and the check-board package.

#include "emulator/packages.h"
#include "formats/fixtures.h"
#include "image/crc16.h"
#include "image/layout.h"
#include "job_fakes.h"
#include "loaders.h"
#include "program/sram_loader.h"
#include "program/upgrade_package.h"

#include <gtest/gtest.h>

namespace vz::program {
namespace {

using formats::testing::makeCode;
using formats::testing::makeDataArea;
using testing::ScratchDir;
using testing::ScriptedFrontEnd;

constexpr const char* kGoodKey = "12 - 34 - 56 - 78";

// Reads the little-endian word at the given offset.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return image::readLe32(&b[at]);
}

// The low half of PkgNum is the child count, and the children sit in slots from 1.
std::vector<std::uint8_t> childIds(const PkgSet& set) {
    std::vector<std::uint8_t> ids;
    for (std::size_t slot = 1; slot <= std::size_t(set.PkgNum & 0x0F); ++slot)
        ids.push_back(set.PkgData[slot].Id);
    return ids;
}

TEST(UpgradePackage, LoaderAndKeyRecordMakeThe35898ByteEdgeCase) {
    // Asserted first, so the dereference below never meets a failed read.
    ASSERT_TRUE(readCodeKey(kGoodKey).ok());
    const SramRecord loader = loaderRecord(res::loaderQuartz());
    KeyRecord key;
    OtpValues otp;
    // Fills the key record from the parsed key; otp is not looked at afterwards.
    storeCodeKey(*readCodeKey(kGoodKey), otp, key);
    UpgradeParts parts;
    // Written into the header at byte 7.
    parts.linkSpeed = 2000000;
    parts.loader = &loader;
    parts.keyRecord = &key;

    auto set = buildUpgradePackage(parts);
    ASSERT_TRUE(set.ok());
    const auto& p = set->Data;
    // 12 header bytes, 13 + 35840 for the loader child, 13 + 16 for the key record child and a
    // 4-byte CRC: 35898.
    EXPECT_EQ(set->Length, 35898u);
    EXPECT_EQ(p.size(), 35898u);
    // The header is "FBL", then the total length at 3, the link speed at 7 and PkgNum at 11.
    EXPECT_EQ(std::string(p.begin(), p.begin() + 3), "FBL");
    EXPECT_EQ(le32(p, 3), 35898u);
    EXPECT_EQ(le32(p, 7), 2000000u);
    // Two children in the low four bits; the high four are 0xF here.
    EXPECT_EQ(p[11], 0xF2);
    EXPECT_EQ(set->PkgNum, 0xF2);
    // Loader child, then the 16-byte key record.
    EXPECT_EQ(p[12], 0xA1);
    // Each child is its id, a four-byte length, the word at 17 (0 for the loader), a four-byte CRC
    // and then the data, so 13 bytes precede the data.
    EXPECT_EQ(le32(p, 13), 35840u);
    EXPECT_EQ(le32(p, 17), 0u);
    EXPECT_EQ(le32(p, 21), image::crc16(res::loaderQuartz()));
    EXPECT_TRUE(std::equal(res::loaderQuartz().begin(), res::loaderQuartz().end(), p.begin() + 25));
    // 25 bytes of header and child frame plus the loader put the key record child at 35865.
    const std::size_t keyAt = 25 + 35840;
    EXPECT_EQ(p[keyAt], 0xB1);
    EXPECT_EQ(le32(p, keyAt + 1), 16u);
    EXPECT_EQ(le32(p, keyAt + 9), key.Crc);
    // The record's first data byte, after 13 bytes of frame, is the Key ID.
    EXPECT_EQ(p[keyAt + 13], key.KeyId);
    // The trailing CRC covers bytes 0..35893.
    const std::uint32_t crc = image::crc16(std::span(p).first(35894));
    EXPECT_EQ(le32(p, 35894), crc);
    EXPECT_EQ(set->Crc, crc);
}

TEST(UpgradePackage, EveryChildInItsOrderWithItsCrc) {
    // With no key record the order is loader, code, const and config.
    const SramRecord loader = loaderRecord(res::loaderLumen());
    const image::CodeArea code = makeCode(0x3A7C0, 0x3B000, 0x50000);
    const image::DataArea constArea = makeDataArea(0x2000, 0x3B000, 3, image::kConstId);
    const image::DataArea config = makeDataArea(0x1000, 0x50000, 5, image::kConfigId);
    UpgradeParts parts;
    parts.loader = &loader;
    parts.code = &code;
    parts.constArea = &constArea;
    parts.config = &config;

    auto set = buildUpgradePackage(parts);
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(childIds(*set), (std::vector<std::uint8_t>{0xA1, 0xC1, 0xD1, 0xE1}));
    EXPECT_EQ(set->PkgData[2].Crc, image::crc16(code.Data)); // computed here, header words included
    EXPECT_EQ(set->PkgData[3].Crc, constArea.Crc);
    // The config child carries the offset it was built with.
    EXPECT_EQ(set->PkgData[4].Addr, 0x50000u);
    // The burner's own reading finds the same children at the same addresses.
    auto parsed = emulator::parseFbl(set->Data);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const auto flash = parsed->flashImage();
    // The image ends where config does: 0x50000 + 0x1000.
    ASSERT_EQ(flash.size(), 0x51000u);
    EXPECT_TRUE(std::equal(code.Data.begin(), code.Data.end(), flash.begin()));
    EXPECT_TRUE(std::equal(constArea.Data.begin(), constArea.Data.end(), flash.begin() + 0x3B000));
    EXPECT_TRUE(std::equal(config.Data.begin(), config.Data.end(), flash.begin() + 0x50000));
}

TEST(UpgradePackage, LargerThanTheStagingAreaIsRefusedWithSizeAndLimit) {
    const SramRecord loader = loaderRecord(res::loaderQuartz());
    // 4 MiB of code alone exceeds the staging area once the loader is added.
    const image::CodeArea code = makeCode(0x400000);
    UpgradeParts parts;
    parts.loader = &loader;
    parts.code = &code;
    // Header, loader frame and data, code frame and data, and the trailing CRC: 4230186 bytes.
    const std::uint64_t size = 12 + 13 + 35840 + 13 + 0x400000 + 4;
    EXPECT_EQ(upgradePackageSize(parts), size);
    auto set = buildUpgradePackage(parts);
    ASSERT_FALSE(set.ok());
    // The refusal text names both the size and the 4194304-byte limit.
    EXPECT_EQ(set.error(), packageTooLargeMessage(size));
    EXPECT_NE(set.error().find(std::to_string(size)), std::string::npos);
    EXPECT_NE(set.error().find("4194304"), std::string::npos);
}

TEST(SramLoader, BuiltInImagesByFamilyUseAndSpeed) {
    // The only loader that is not 35840 bytes.
    EXPECT_EQ(res::loaderLumen().size(), 49504u);
    for (auto image : {res::loaderQuartz(), res::loaderHelixFast(), res::loaderHelixBoard()})
        EXPECT_EQ(image.size(), 35840u);
    struct Row {
        ChipFamily family;
        DownloadUse use;
        bool fourMbps;
        std::span<const std::uint8_t> expected;
    };
    // Lumen and Quartz take their own loader in every case. Helix takes the fast loader only for a
    // flash download at 4 Mbps and Quartz's loader otherwise, and its board loader for
    // check-board.
    const Row rows[] = {
        {ChipFamily::Lumen, DownloadUse::Flash, true, res::loaderLumen()},
        {ChipFamily::Quartz, DownloadUse::Flash, false, res::loaderQuartz()},
        {ChipFamily::Helix, DownloadUse::Flash, false, res::loaderQuartz()},
        {ChipFamily::Helix, DownloadUse::Flash, true, res::loaderHelixFast()},
        {ChipFamily::Helix, DownloadUse::CheckBoard, true, res::loaderHelixBoard()},
        {ChipFamily::Lumen, DownloadUse::CheckBoard, false, res::loaderLumen()},
        {ChipFamily::Quartz, DownloadUse::CheckBoard, false, res::loaderQuartz()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(builtInLoader(row.family, row.use, row.fourMbps).data(), row.expected.data());
}

TEST(SramLoader, ExternalImageIsPaddedToWholeKilobytesOrRefused) {
    ScratchDir dir;
    struct Row {
        std::size_t size;
        std::string error; ///< empty: accepted
        std::uint32_t padded;
    };
    // Files below 1024 bytes or above maxExternalLoaderBytes are refused; sizes in between are
    // padded up to whole kilobytes, so 1025 becomes 2048.
    const Row rows[] = {
        {1023, " Sram_Ember.bin <1024 Bytes!", 0},
        {1024, "", 1024},
        {1025, "", 2048},
        {std::size_t(maxExternalLoaderBytes()), "", std::uint32_t(maxExternalLoaderBytes())},
        {std::size_t(maxExternalLoaderBytes()) + 1, " Sram_Ember.bin >4193280 Bytes!", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        // The file is filled with 0x11, so the padding can be told apart from it.
        dir.write(kExternalLoaderName, row.size, 0x11);
        auto record = readExternalLoader(dir.path() / kExternalLoaderName, kExternalLoaderName);
        if (!row.error.empty()) {
            ASSERT_FALSE(record.ok());
            // The error must start with the row's text.
            EXPECT_EQ(record.error().rfind(row.error, 0), 0u) << record.error();
            continue;
        }
        ASSERT_TRUE(record.ok()) << record.error();
        EXPECT_EQ(record->Length, row.padded);
        ASSERT_EQ(record->Data.size(), row.padded);
        EXPECT_TRUE(std::all_of(record->Data.begin(), record->Data.begin() + std::ptrdiff_t(row.size),
                                [](std::uint8_t b) { return b == 0x11; }));
        // Padding bytes are 0xFF.
        EXPECT_TRUE(std::all_of(record->Data.begin() + std::ptrdiff_t(row.size), record->Data.end(),
                                [](std::uint8_t b) { return b == 0xFF; }));
        // The CRC covers the padded data.
        EXPECT_EQ(record->Crc, image::crc16(record->Data));
    }
    auto missing = readExternalLoader(dir.path() / "nothing.bin", kExternalLoaderName);
    ASSERT_FALSE(missing.ok());
    // A file that cannot be opened gives this text, with no file name in it.
    EXPECT_EQ(missing.error(), "An error when opening  file!");
}

// ---- the flash download's job ------------------------------------------------------------------

class FlashJobTest : public ::testing::Test {
protected:
    image::CodeArea code;
    image::DataArea constArea, config;
    SramRecord loader;
    KeyRecord keyRecord;
    ScriptedFrontEnd frontEnd{keyRecord};
    ScratchDir dir;

    // Offsets are given as hex entry text, read again on each preparation; the capacity comes from
    // flashCapacity(4).
    FlashJob job(std::uint8_t mode) {
        FlashJob j;
        j.family = ChipFamily::Helix;
        j.mode = mode;
        j.capacity = image::flashCapacity(4);
        j.constOffsetText = "3B000";
        j.configOffsetText = "50000";
        j.workingDirectory = dir.path();
        return j;
    }
    // The areas, loader and key record are handed over so the preparation can write into them. The
    // entry offsets, the chosen loader and the stored key show up in the fixture afterwards.
    std::optional<PkgSet> prepare(const FlashJob& j) {
        return prepareFlashDownload(j, {code, constArea, config, loader, keyRecord}, frontEnd);
    }
    // The areas are built at offset 0, and the job's entry texts give them their offsets.
    void loadAll() {
        code = makeCode(0x3A7C0, 0x3B000, 0x50000);
        constArea = makeDataArea(0x2000, 0, 3, image::kConstId);
        config = makeDataArea(0x1000, 0, 5, image::kConfigId);
    }
};

TEST_F(FlashJobTest, ModeGateTable) {
    struct Row {
        std::uint8_t mode;
        bool areas;
        bool key;
        const char* refusal; ///< null: the package is built
        std::vector<std::uint8_t> children;
    };
    // Modes 0 and 7 send only the loader and key record, and mode 2 sends the areas without a key.
    // Modes 5 and 6 need both and send all five children. Mode 4 refuses if either is absent, mode
    // 1 refuses even with both, and mode 8 is illegal.
    const std::vector<Row> rows = {
        {0, false, true, nullptr, {0xA1, 0xB1}},
        {0, true, false, gate::kNoKey, {}},
        {3, false, false, gate::kNoKey, {}},
        {7, false, true, nullptr, {0xA1, 0xB1}},
        {1, true, true, gate::kNothingToDo, {}},
        {2, false, true, gate::kNoUpgradeFile, {}},
        {2, true, false, nullptr, {0xA1, 0xC1, 0xD1, 0xE1}},
        {5, true, true, nullptr, {0xA1, 0xB1, 0xC1, 0xD1, 0xE1}},
        {4, true, false, gate::kNoFileOrKey, {}},
        {4, false, true, gate::kNoFileOrKey, {}},
        {6, true, true, nullptr, {0xA1, 0xB1, 0xC1, 0xD1, 0xE1}},
        {8, true, true, gate::kIllegalMode, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "M" << int(row.mode) << " areas " << row.areas << " key " << row.key);
        // Cleared for each row, so only row.areas decides what is loaded.
        code = {};
        constArea = {};
        config = {};
        if (row.areas)
            loadAll();
        frontEnd.keyText = row.key ? kGoodKey : "";
        // Cleared so that each row's refusal is its only log text.
        frontEnd.logTexts.clear();
        auto set = prepare(job(row.mode));
        if (row.refusal) {
            EXPECT_FALSE(set.has_value());
            // A refusal is a single log text and no package.
            EXPECT_EQ(frontEnd.logTexts, std::vector<std::string>{row.refusal});
        } else {
            ASSERT_TRUE(set.has_value());
            // A built package logs nothing.
            EXPECT_TRUE(frontEnd.logTexts.empty());
            EXPECT_EQ(childIds(*set), row.children);
        }
    }
}

TEST_F(FlashJobTest, ConfigOnlyInM2AndTheKeyReadTwice) {
    config = makeDataArea(0x1000, 0, 5, image::kConfigId);
    frontEnd.keyText = kGoodKey;
    auto set = prepare(job(2));
    ASSERT_TRUE(set.has_value());
    // Config alone in M2 with a key gives the loader, the key record and config; code and const
    // are left out.
    EXPECT_EQ(childIds(*set), (std::vector<std::uint8_t>{0xA1, 0xB1, 0xE1}));
    // The config offset comes from the entry text "50000".
    EXPECT_EQ(config.AddrOffset, 0x50000u);
    EXPECT_EQ(frontEnd.keyReads, 1); // M2's gate does not need the key, the package does

    // An incomplete key in M0: its box at the gate; the download stops there.
    frontEnd.keyText = "12 - 34 - 5";
    frontEnd.keyReads = 0;
    // Stopped at the gate after a single read.
    EXPECT_FALSE(prepare(job(0)).has_value());
    EXPECT_EQ(frontEnd.keyReads, 1);
    EXPECT_EQ(frontEnd.boxes.back(), std::string("W|Code Key|") + kIncompleteKey);
    // A good key in M0 is read at the gate and again for the package.
    frontEnd.keyText = kGoodKey;
    frontEnd.keyReads = 0;
    EXPECT_TRUE(prepare(job(0)).has_value());
    EXPECT_EQ(frontEnd.keyReads, 2);
}

TEST_F(FlashJobTest, OffsetsAreReadAnewFromTheEntriesBeforeTheRules) {
    code = makeCode(0x3A7C0, 0x8000, 0);
    constArea = makeDataArea(0x2000, 0x3B000, 3, image::kConstId);
    code.ConstAreaOffset = 0x8000;
    FlashJob j = job(2);
    j.constOffsetText = "8000"; // read as 0x8000: below the Code's end, rule 2.4
    EXPECT_FALSE(prepare(j).has_value());
    // The entry's value replaced the area's 0x3B000 before the rules ran.
    EXPECT_EQ(constArea.AddrOffset, 0x8000u);
    ASSERT_EQ(frontEnd.boxes.size(), 1u);
    // One box for the broken rule, and no package.
    EXPECT_EQ(frontEnd.boxes[0], "C|Error|Const和Code有部分数据被覆盖，需4KB对齐！");

    // An empty entry reads as 0 and fails rule 2.1 whatever the area held.
    j.constOffsetText = "";
    // Set back to a good value, to show that the entry, not the area, decides.
    constArea.AddrOffset = 0x3B000;
    frontEnd.boxes.clear();
    EXPECT_FALSE(prepare(j).has_value());
    EXPECT_EQ(frontEnd.boxes, std::vector<std::string>{"C|Error|Const在Flash中的偏移地址不能为0!"});
}

TEST_F(FlashJobTest, HelixTakesTheExternalLoaderWithItsNotice) {
    loadAll();
    // 1025 bytes, which are padded to 2048 when read.
    dir.write(kExternalLoaderName, 1025);
    auto set = prepare(job(2));
    ASSERT_TRUE(set.has_value());
    // The notice box comes first.
    EXPECT_EQ(frontEnd.boxes.front(), "C|Warning|Sram_Ember.bin EXIST");
    // The fixture's loader now holds the padded file, and the package's loader child carries it.
    EXPECT_EQ(loader.Length, 2048u);
    EXPECT_EQ(set->PkgData[1].Length, 2048u);

    // An external file that is too small gives the notice, then the open-file refusal, and no
    // package.
    dir.write(kExternalLoaderName, 1023);
    frontEnd.boxes.clear();
    EXPECT_FALSE(prepare(job(2)).has_value());
    EXPECT_EQ(frontEnd.boxes,
              (std::vector<std::string>{"C|Warning|Sram_Ember.bin EXIST", "W|Open File| Sram_Ember.bin <1024 Bytes!"}));
}

TEST_F(FlashJobTest, CheckBoardSendsOnlyItsLoaderAndKeyRecord) {
    loadAll();                            // loaded areas are not sent
    dir.write(kExternalLoaderName, 4096); // the flash download's file has no effect here
    // Set by the key callback; check-board gets its key only through it.
    bool keyRead = false;
    auto checkBoardKey = [&] {
        keyRead = true;
        OtpValues otp;
        // A check-board key in its own typed form fills the key record that the package carries.
        storeCodeKey(*readCheckBoardCodeKey("5A-C3-96-E2"), otp, keyRecord);
        return true;
    };
    // Helix at 4000000 with no check-board file picks the built-in board loader.
    auto set =
        prepareCheckBoardDownload(ChipFamily::Helix, 4000000, dir.path(), loader, keyRecord, frontEnd, checkBoardKey);
    ASSERT_TRUE(set.has_value());
    EXPECT_TRUE(keyRead);
    EXPECT_TRUE(frontEnd.boxes.empty());
    // The same size as the first test: a 35840-byte loader and a 16-byte key record.
    EXPECT_EQ(set->Length, 35898u);
    EXPECT_EQ(set->PkgNum, 0xF2);
    EXPECT_EQ(childIds(*set), (std::vector<std::uint8_t>{0xA1, 0xB1}));
    EXPECT_EQ(loader.Data, std::vector<std::uint8_t>(res::loaderHelixBoard().begin(), res::loaderHelixBoard().end()));
    // The link speed sits at byte 7.
    EXPECT_EQ(image::readLe32(&set->Data[7]), 4000000u);

    // A 2000-byte check-board file is read instead, padded to 2048, with its own notice.
    dir.write(kExternalCheckBoardLoaderName, 2000);
    set = prepareCheckBoardDownload(ChipFamily::Helix, 1200000, dir.path(), loader, keyRecord, frontEnd, checkBoardKey);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(frontEnd.boxes, std::vector<std::string>{"C|Warning|Sram_Ember_CB.bin EXIST"});
    EXPECT_EQ(set->PkgData[1].Length, 2048u);
}

} // namespace
} // namespace vz::program
