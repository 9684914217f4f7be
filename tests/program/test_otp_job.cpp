// A press of the OTP download button in the core: the user data by its source, the key, the
// package kept in every case, the mode's requirement with its text, and the "FILE" kind byte.

#include "image/crc16.h"
#include "job_fakes.h"
#include "program/otp_job.h"

#include <gtest/gtest.h>

namespace vz::program {
namespace {

using testing::ScriptedOtpFrontEnd;

// Four complete byte pairs. kPartKey stops inside the third pair, and kTyped is eight pairs of
// user data.
constexpr const char* kGoodKey = "12 - 34 - 56 - 78";
constexpr const char* kPartKey = "12 - 34 - 5";
constexpr const char* kTyped = "11-22-33-44-55-66-77-88";
// Boxes are recorded as a letter, a title and a text joined by bars, the form compared below.
const std::string kIncompleteBox = std::string("W|Code Key|") + kIncompleteKey;
const std::string kUserDataBox = std::string("W|User Data|") + kUserDataError;

// The values prepareOtpDownload takes as the source beside the mode.
enum Source { None = 0, Typed = 1, File = 2 };

// The low half of PkgNum is the child count and the children sit in slots 1 onward, so this reads
// their types back in package order.
std::vector<std::uint8_t> childTypes(const PkgSet& set) {
    std::vector<std::uint8_t> types;
    for (std::size_t slot = 1; slot <= std::size_t(set.PkgNum & 0x0F); ++slot)
        types.push_back(set.PkgData[slot].Id);
    return types;
}

class OtpJobTest : public ::testing::Test {
protected:
    OtpValues otp;

    void loadFile(std::size_t size) {
        // Any content does here; these tests check where the file goes and how long it is, not
        // what it says.
        otp.user.FileData.assign(size, '-');
        otp.user.Length = std::uint32_t(size);
    }
};

TEST_F(OtpJobTest, RequirementsOfEveryModeAndTheirTexts) {
    struct Row {
        std::uint8_t mode;
        Source source;
        const char* key;
        const char* typed;
        bool fileLoaded;
        const char* refusal; ///< null: the package goes out
        std::vector<std::uint8_t> children;
        std::vector<std::string> boxes;
    };
    // A refusal still builds the package from what was read: mode 2 with a key is refused yet
    // carries the key child. A partial key gives two boxes, one per key read, and no key child. A
    // short typed text is refused without a box, and a bad hex digit with one.
    const std::vector<Row> rows = {
        {0, None, kGoodKey, kTyped, false, nullptr, {2}, {}},
        {0, None, "", kTyped, false, otp_texts::kNoKey, {}, {}},
        {0, None, kPartKey, kTyped, false, otp_texts::kNoKey, {}, {kIncompleteBox, kIncompleteBox}},
        {1, Typed, "", kTyped, false, nullptr, {5}, {}},
        {1, File, "", kTyped, true, nullptr, {5}, {}},
        {1, File, "", kTyped, false, otp_texts::kNoUserData, {}, {}},
        {1, None, "", kTyped, true, otp_texts::kNoUserData, {}, {}},
        {1, Typed, "", "11-22-33", false, otp_texts::kNoUserData, {}, {}},
        {1, Typed, "", "11-22-33-44-55-66-77-8G", false, otp_texts::kNoUserData, {}, {kUserDataBox}},
        {1, None, kGoodKey, kTyped, false, otp_texts::kNoUserData, {2}, {}},
        {2, None, "", kTyped, false, nullptr, {}, {}},
        {2, None, kGoodKey, kTyped, false, otp_texts::kNotAllowed, {2}, {}},
        {3, Typed, kGoodKey, kTyped, false, nullptr, {5, 2}, {}},
        {3, Typed, "", kTyped, false, otp_texts::kNoKeyOrUserData, {5}, {}},
        {3, None, kGoodKey, kTyped, false, otp_texts::kNoKeyOrUserData, {2}, {}},
        {4, None, kGoodKey, kTyped, false, nullptr, {2}, {}},
        {4, None, "", kTyped, false, otp_texts::kNoKey, {}, {}},
        {5, File, "", kTyped, true, nullptr, {5}, {}},
        {5, Typed, "", "", false, otp_texts::kNoUserData, {}, {}},
        {6, File, kGoodKey, kTyped, true, nullptr, {5, 2}, {}},
        {6, File, "", kTyped, true, otp_texts::kNoKeyOrUserData, {5}, {}},
        {7, None, kGoodKey, kTyped, false, nullptr, {2}, {}},
        {7, None, kPartKey, kTyped, false, otp_texts::kNoKey, {}, {kIncompleteBox, kIncompleteBox}},
        {8, None, kGoodKey, kTyped, false, otp_texts::kIllegalMode, {2}, {}},
        {15, Typed, kGoodKey, kTyped, false, otp_texts::kIllegalMode, {5, 2}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "M" << int(row.mode) << " source " << row.source << " key '" << row.key
                                          << "' typed '" << row.typed << "' file " << row.fileLoaded);
        // Reset for each row, so no loaded file or earlier value reaches the next row.
        otp = {};
        if (row.fileLoaded)
            loadFile(40);
        ScriptedOtpFrontEnd frontEnd(otp);
        frontEnd.keyText = row.key;
        frontEnd.typedText = row.typed;

        const OtpPreparation prepared = prepareOtpDownload({row.mode, row.source}, otp, frontEnd);

        // Every press logs the prepare text first; a refused row adds exactly its refusal and
        // nothing more.
        std::vector<std::string> log{otp_texts::kPrepare};
        if (row.refusal)
            log.push_back(row.refusal);
        EXPECT_EQ(frontEnd.logTexts, log);
        // The kind byte is present exactly when the package goes out.
        EXPECT_EQ(prepared.kindByte.has_value(), row.refusal == nullptr);
        EXPECT_EQ(frontEnd.boxes, row.boxes);
        // The requirement of modes 0, 4 and 7 reads the key a second time.
        const bool keyMode = row.mode == 0 || row.mode == 4 || row.mode == 7;
        EXPECT_EQ(frontEnd.keyReads, keyMode ? 2 : 1);
        // Only the typed source reads the user data entry; the file source uses otp.user as
        // loaded.
        EXPECT_EQ(frontEnd.userDataReads, row.source == Typed ? 1 : 0);
        // Built and kept either way, with the mode in the high half of PkgNum.
        EXPECT_EQ(childTypes(prepared.package), row.children);
        // The count sits in the low half and the mode in the high half: mode 15 with two children
        // gives 2 + 240 = 242, and mode 3 with two gives 50.
        EXPECT_EQ(prepared.package.PkgNum, std::uint8_t(row.children.size() + 16 * row.mode));
        // Length always matches the bytes built, whether the row is refused or not.
        EXPECT_EQ(prepared.package.Length, prepared.package.Data.size());
    }
}

TEST_F(OtpJobTest, KindByteMarksOnlyALoadedUserFile) {
    struct Row {
        std::uint8_t mode;
        Source source;
        bool fileLoaded;
        std::uint8_t kind;
    };
    // Every row here is one the preparation accepts, so each has a kind byte to compare.
    const std::vector<Row> rows = {
        {1, File, true, 0x0F},   {5, File, true, 0x0F},
        {1, Typed, false, 0x00}, {1, Typed, true, 0x00}, // a file loaded earlier counts only under the file source
        {2, None, false, 0x00},  {3, Typed, false, 0x00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "M" << int(row.mode) << " source " << row.source);
        otp = {};
        if (row.fileLoaded)
            loadFile(77);
        ScriptedOtpFrontEnd frontEnd(otp);
        // Mode 3 needs the key as well as user data; the other modes in this table go out without
        // a key.
        frontEnd.keyText = row.mode == 3 ? kGoodKey : "";
        const OtpPreparation prepared = prepareOtpDownload({row.mode, row.source}, otp, frontEnd);
        // On a refusal, the logged texts show why.
        ASSERT_TRUE(prepared.kindByte.has_value()) << ::testing::PrintToString(frontEnd.logTexts);
        EXPECT_EQ(*prepared.kindByte, row.kind);
    }
}

TEST_F(OtpJobTest, TheChildrenCarryTheTypedBytesTheFileAsLoadedAndTheKey) {
    loadFile(30);
    // A carriage return as the last byte shows that the file goes in as loaded, with no line
    // ending touched.
    otp.user.FileData.back() = '\r';
    ScriptedOtpFrontEnd frontEnd(otp);
    frontEnd.keyText = kGoodKey;
    const OtpPreparation file = prepareOtpDownload({6, File}, otp, frontEnd);
    ASSERT_TRUE(file.kindByte.has_value());
    // 12 bytes of package frame, 9 around the user data and 13 for the key child: 30 + 34 = 64.
    EXPECT_EQ(file.package.Length, 30u + 34);
    // The user data starts at byte 13: 8 bytes of package head, then the child's type byte and
    // four-byte length.
    EXPECT_TRUE(std::equal(otp.user.FileData.begin(), otp.user.FileData.end(), file.package.Data.begin() + 13));

    frontEnd.typedText = "A1-B2-C3-D4-E5-F6-07-18";
    // The same front end is reused, so the key text is still set.
    const OtpPreparation typed = prepareOtpDownload({3, Typed}, otp, frontEnd);
    ASSERT_TRUE(typed.kindByte.has_value());
    // 12 + (9 + 8) + (9 + 4) = 42.
    EXPECT_EQ(typed.package.Length, 42u);
    EXPECT_EQ(std::vector<std::uint8_t>(typed.package.Data.begin() + 13, typed.package.Data.begin() + 21),
              (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18}));
    // The key child's data begins at 30: the user data ends at 21, its CRC takes four bytes, then
    // five more for the key child's type and length. The key "12 - 34 - 56 - 78" is stored 0x78
    // first.
    EXPECT_EQ(std::vector<std::uint8_t>(typed.package.Data.begin() + 30, typed.package.Data.begin() + 34),
              (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

TEST_F(OtpJobTest, TracesSayTheSourceAndTheKindByteButNeverTheKey) {
    // The key, in both byte orders, and its child's CRC (which with the Key ID on screen would
    // narrow the key down).
    const std::uint16_t keyCrc = image::crc16(std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12});
    // Both hex cases are checked, since a trace could print the CRC either way.
    char upper[8], lower[8];
    std::snprintf(upper, sizeof upper, "%04X", unsigned(keyCrc));
    std::snprintf(lower, sizeof lower, "%04x", unsigned(keyCrc));
    // The key's digits as typed and as stored, plus its CRC; no trace line may contain any of
    // them.
    const std::vector<std::string> secrets{"12345678", "78563412", upper, lower};
    struct Row {
        std::uint8_t mode;
        Source source;
        bool fileLoaded;
        const char* sourceTrace;
        const char* kindTrace;
    };
    // The kind trace is the kind byte in decimal and the package length in hex: 0x2A is 42 for
    // typed data and key, 0x54 is 84 for a 50-byte file and key, and 0x19 is 25 for the key alone.
    // The last row chooses the file source with nothing loaded.
    const std::vector<Row> rows = {
        {3, Typed, false, "user input val", "0  0000002A"},
        {6, File, true, "user confg file", "15  00000054"}, // a 50-byte file and the key
        {0, None, false, "user no data", "0  00000019"},
        {3, File, false, "user no data", "0  00000019"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sourceTrace);
        otp = {};
        if (row.fileLoaded)
            loadFile(50);
        ScriptedOtpFrontEnd frontEnd(otp);
        frontEnd.keyText = kGoodKey;
        std::vector<std::string> traces;
        (void)prepareOtpDownload({row.mode, row.source}, otp, frontEnd,
                                 [&traces](const std::string& line) { traces.push_back(line); });
        ASSERT_FALSE(traces.empty());
        // The source trace comes before any other.
        EXPECT_EQ(traces.front(), row.sourceTrace);
        EXPECT_NE(std::find(traces.begin(), traces.end(), row.kindTrace), traces.end());
        for (const std::string& line : traces)
            for (const std::string& secret : secrets)
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

} // namespace
} // namespace vz::program
