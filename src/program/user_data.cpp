/*
 * Turns OTP user data into bytes from one of two sources: a typed entry of sixteen hexadecimal
 * digits, or a whole text file. The file path runs through loadUserDataFile. It checks the size,
 * reads the file through readUserDataFile, which checks the size again, and then runs
 * userDataFileFormatOk. It reports the step that ended the load as a UserFileEnd. Both paths write
 * into the caller's OtpValues::User.
 */
#include "user_data.h"

#include "image/area_loading.h"
#include "image/hex_text.h"

#include <string>

namespace vz::program {

namespace {
bool isHexDigit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
} // namespace

Status readTypedUserData(std::string_view entryText, OtpValues::User& user) {
    // Dashes and spaces are dropped, so "11-22-33-44-55-66-77-88" and "1122334455667788" both
    // leave sixteen digits.
    const std::string digits = image::withoutChars(entryText, "- ");
    if (digits.size() != 16)
        return fail("");
    for (std::size_t i = 0; i < 8; ++i) {
        const char pair[2] = {digits[2 * i], digits[2 * i + 1]};
        if (!isHexDigit(std::uint8_t(pair[0])) || !isHexDigit(std::uint8_t(pair[1])))
            return fail(kUserDataError);
        // Both characters passed isHexDigit just above, so the parse result is dereferenced
        // without a test. Two hex digits give at most 0xFF, which fits the byte.
        user.Data[i] = static_cast<std::uint8_t>(*image::parseHex32(std::string_view(pair, 2)));
    }
    // Length is set only after all eight pairs parse. A failure midway leaves the earlier bytes
    // written and Length as it was.
    user.Length = 8;
    return {};
}

Status checkUserFileSize(std::uint64_t size) {
    if (size > kMaxUserFileSize)
        return fail(kUserFileSize);
    return {};
}

Result<std::vector<std::uint8_t>> readUserDataFile(image::FileSource& file) {
    if (Status size = checkUserFileSize(file.size()); !size)
        return fail(size.error());
    std::vector<std::uint8_t> bytes;
    if (!image::readWhole(file, bytes))
        return fail(image::messages::kReadFailed);
    return bytes;
}

UserFileLoad loadUserDataFile(image::FileSource& file, OtpValues::User& user) {
    // The size is checked here as well as in readUserDataFile, so an oversized file ends as
    // TooLarge and not as ReadFailed.
    if (Status size = checkUserFileSize(file.size()); !size)
        return {UserFileEnd::TooLarge, size.error()};
    auto content = readUserDataFile(file);
    if (!content)
        return {UserFileEnd::ReadFailed, content.error()};
    if (!userDataFileFormatOk(*content)) {
        // Length 0 marks that no file is loaded. FileData keeps its old bytes.
        user.Length = 0;
        return {UserFileEnd::BadFormat, {}};
    }
    user.Length = std::uint32_t(content->size());
    user.FileData = std::move(*content);
    return {};
}

bool userDataFileFormatOk(std::span<const std::uint8_t> content) {
    // The minimum is the length of one record: "<11-22-33-44-55-66-77-88>" is 25 bytes.
    if (content.size() < kMinUserFileSize)
        return false;
    std::size_t hexCount = 0;
    std::size_t dashCount = 0;
    bool opened = false;
    bool closed = false;
    std::size_t errors = 0;
    for (const std::uint8_t c : content) {
        switch (c) {
        case '\n':
            // A line passes with 7 dashes or 16 digits. An empty line has neither, so it counts as
            // an error.
            if (dashCount != 7 && hexCount != 16)
                ++errors;
            hexCount = dashCount = 0;
            opened = closed = false;
            break;
        case '\r':
            break;
        case '-':
            ++dashCount;
            break;
        case '<':
            opened = true;
            // Dashes seen before the '<' on a line are not counted.
            dashCount = 0;
            break;
        case '>':
            closed = true;
            break;
        default:
            if (isHexDigit(c))
                ++hexCount;
            else
                ++errors;
        }
    }
    // opened and closed are reset at each line feed, so this check covers only the text after the
    // last one. That last line is never held to the dash and digit counts.
    if (opened && !closed)
        ++errors;
    return errors == 0;
}

} // namespace vz::program
