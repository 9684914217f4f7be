// Typed user data, the user file's size rule and its format check.

#include "image/memory_source.h"

#include "image/area_loading.h"
#include "program/user_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vz::program;

// Each char of the text becomes one byte, so a string such as "\xC3\xA9" gives the bytes 0xC3 and
// 0xA9.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(TypedUserData, InitialTextGivesItsEightBytes) {
    OtpValues::User user;
    ASSERT_TRUE(readTypedUserData("11-22-33-44-55-66-77-88", user).ok());
    EXPECT_EQ(user.Length, 8u);
    EXPECT_EQ(user.Data, (std::array<std::uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    // Hex digits are read in either case: "aB" gives 0xAB, just as "AB" would.
    ASSERT_TRUE(readTypedUserData("aB-cD-eF-01-23-45-67-89", user).ok());
    EXPECT_EQ(user.Data, (std::array<std::uint8_t, 8>{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}));
}

TEST(TypedUserData, IncompleteIsSilentAndChangesNothing) {
    OtpValues::User user;
    user.Length = 99;
    // These are the empty text, three pairs, nine pairs and dashes alone: none of them is eight
    // complete pairs.
    for (const char* text : {"", "11-22-33", "11-22-33-44-55-66-77-88-99", "-------"}) {
        const auto status = readTypedUserData(text, user);
        EXPECT_FALSE(status.ok()) << text;
        // An empty error text marks a silent refusal, unlike the kUserDataError of a bad pair.
        EXPECT_EQ(status.error(), "") << text;
    }
    EXPECT_EQ(user.Length, 99u);
    // Data is still all zero, as the User was constructed, so nothing was written.
    EXPECT_EQ(user.Data, (std::array<std::uint8_t, 8>{}));
}

TEST(TypedUserData, BadPairIsReportedAfterTheBytesBeforeIt) {
    OtpValues::User user;
    // The third pair, "3G", is the first that isn't hex.
    const auto status = readTypedUserData("11-22-3G-44-55-66-77-88", user);
    EXPECT_EQ(status.error(), kUserDataError);
    EXPECT_EQ(user.Data[0], 0x11);
    EXPECT_EQ(user.Data[1], 0x22);
    // Pairs are stored as they are read: 0x11 and 0x22 land before "3G" stops the parse, and the
    // slot for "3G" stays zero.
    EXPECT_EQ(user.Data[2], 0x00);
    // Length is set to 0 on a bad pair, although two bytes were already stored.
    EXPECT_EQ(user.Length, 0u);
}

TEST(UserFile, SizeRuleHasOnlyAnUpperBound) {
    EXPECT_TRUE(checkUserFileSize(0).ok());
    EXPECT_TRUE(checkUserFileSize(0x100000).ok());
    // The limit is 0x100000 bytes (1 MiB); one byte more is refused.
    EXPECT_EQ(checkUserFileSize(0x100001).error(), kUserFileSize);
    vz::testing::SizeOnlySource huge(0x100001);
    EXPECT_EQ(readUserDataFile(huge).error(), kUserFileSize);
    // readUserDataFile checks the size before reading anything, so an oversized source is never
    // read.
    EXPECT_EQ(huge.reads, 0);
}

TEST(UserFile, ShortReadIsReported) {
    // With 40 as its second argument the source's read comes up short, and the file's 26 bytes are
    // not returned.
    vz::testing::MemorySource shrunk(bytesOf("<11-22-33-44-55-66-77-88>\n"), 40);
    EXPECT_EQ(readUserDataFile(shrunk).error(), vz::image::messages::kReadFailed);
    vz::testing::MemorySource whole(bytesOf("<11-22-33-44-55-66-77-88>\n"));
    auto content = readUserDataFile(whole);
    ASSERT_TRUE(content.ok());
    EXPECT_EQ(*content, bytesOf("<11-22-33-44-55-66-77-88>\n"));
}

TEST(UserFile, FormatCheck) {
    const std::string line = "<11-22-33-44-55-66-77-88>";
    struct Row {
        std::string content;
        bool good;
    };
    // The format holds only for the whole content: under 25 bytes fails. Lines end in LF or CRLF,
    // and no line may be empty. Spaces, tabs, letters past F and bytes of 0x80 and above are
    // refused.
    const Row rows[] = {
        {line, true},
        {line + "\n", true},
        {line + "\r\n" + line + "\r\n", true},
        {line + "\n\n", false},                                         // an empty line
        {"<1122334455667788>\n<aabbccddeeff0011>\n", true},             // 16 digits, no dashes
        {"-------\n-------\n-------\n-------\n", true},                 // 7 dashes and nothing else
        {"<11-22-33-44-55-66-77-88 >\n", false},                        // a space
        {"<11-22-33-44-55-66-77-88>\t\n", false},                       // a tab
        {"<11-22-33-44-55-66-77-GG>\n", false},                         // other letters
        {line + "\n<11-22-33-44-55-66-77-88", false},                   // last line opened, never closed
        {line + "\n<11-22-33-44-55-66-77-88\n", true},                  // the same with its line feed
        {"<11-22-33-44-55-66-77>\n<11-22-33-44-55-66-77-88>\n", false}, // 6 dashes and 14 digits
        {line.substr(0, 24), false},                                    // under 25 bytes
        {"------------------------", false},                            // 24 bytes
        {"-------------------------", true},                            // 25 bytes, last line not held
        {std::string(0x100000, '1'), true},                             // one huge last line of digits
        {std::string(0x100000, 'x'), false},
        {"<11-22-33-44-55-66-77-88>\xC3\xA9\n", false}, // bytes of 0x80 and above
    };
    for (const Row& row : rows)
        EXPECT_EQ(userDataFileFormatOk(bytesOf(row.content)), row.good) << row.content.substr(0, 60);
}

} // namespace

namespace {

// loadUserDataFile checks the size, then the read, then the format. The first that fails sets end
// and message. A size or read failure leaves Length as it was; a bad format sets it to 0 with an
// empty message. FileData is replaced only on Loaded.
TEST(UserFile, LoadingEndsAsItsFirstFailingCheckSaysAndOnlyALoadChangesTheFile) {
    const std::string good = "<11-22-33-44-55-66-77-88>\n";
    const std::vector<std::uint8_t> before = bytesOf("<01-02-03-04-05-06-07-08>\n");
    vz::testing::SizeOnlySource huge(0x100001);
    vz::testing::MemorySource shrunk(bytesOf(good), 40);
    vz::testing::MemorySource badFormat(bytesOf("<11-22-33-44-55-66-77-8G>\n"));
    vz::testing::MemorySource whole(bytesOf(good));
    struct Row {
        const char* name;
        // A reference, so each row uses one of the sources declared above and sees its reads.
        vz::image::FileSource& file;
        UserFileEnd end;
        std::string message;
        std::uint32_t length; ///< user.Length afterwards
        std::vector<std::uint8_t> fileData;
    };
    const Row rows[] = {
        {"over 1 MiB", huge, UserFileEnd::TooLarge, kUserFileSize, 26, before},
        {"short read", shrunk, UserFileEnd::ReadFailed, vz::image::messages::kReadFailed, 26, before},
        {"bad format", badFormat, UserFileEnd::BadFormat, "", 0, before},
        {"good", whole, UserFileEnd::Loaded, "", 26, bytesOf(good)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OtpValues::User user;
        user.FileData = before; // an earlier file
        // 26 is also the good file's size, so for the good row FileData alone shows that the load
        // replaced the earlier file.
        user.Length = 26;
        const UserFileLoad load = loadUserDataFile(row.file, user);
        EXPECT_EQ(load.end, row.end);
        EXPECT_EQ(load.message, row.message);
        EXPECT_EQ(user.Length, row.length);
        EXPECT_EQ(user.FileData, row.fileData);
    }
}

} // namespace
