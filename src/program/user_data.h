#pragma once
// User data for the OTP: eight bytes typed as "HH-HH-HH-HH-HH-HH-HH-HH", or a text file of
// records such as "<11-22-33-44-55-66-77-88>", one per line, stored and sent byte for byte.
//
// Convention as in code_key.h: an error with an empty message means "no user data" without a
// word to the user.

#include "records.h"

#include "image/file_source.h"
#include "image/result.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vz::program {

inline constexpr const char* kUserDataTitle = "User Data";
inline constexpr const char* kUserDataError = "User Data error!!";

inline constexpr const char* kUserFileTitle = "Open User Data File";
inline constexpr const char* kUserFileSize = "File size is not right! (> 1M or < 256)";
inline constexpr std::uint64_t kMaxUserFileSize = 0x100000;
inline constexpr std::size_t kMinUserFileSize = 25;

/// What the log shows when a user file is refused: the first line replaces the log's text,
/// the others are appended.
inline constexpr std::array<const char*, 4> kUserFileFormatLines = {
    "【Warning】User file format is error!", "You can reference this format:", "<11-22-33-44-55-66-77-88>\n",
    "Please Reload UserFile!"};
inline constexpr const char* kUserFileLoaded = "Load user file success!";

/// The typed entry: sixteen hexadecimal digits once '-' and ' ' are removed. On success the
/// eight bytes go to user.Data and user.Length becomes 8. Fewer or more digits: silent error.
/// A pair that is not hexadecimal: kUserDataError, with the bytes before it already stored
/// and user.Length unchanged.
Status readTypedUserData(std::string_view entryText, OtpValues::User& user);

/// The size rule of a user file: only the upper bound (kUserFileSize) is checked here.
Status checkUserFileSize(std::uint64_t size);

/// Size rule, then the whole file. The error is kUserFileSize (over 1 MiB; smaller files are
/// left to the format check) or the short-read message.
Result<std::vector<std::uint8_t>> readUserDataFile(image::FileSource& file);

/// The format check of a user file's bytes (at least kMinUserFileSize of them): every line
/// ended by a line feed holds exactly 7 dashes or exactly 16 hexadecimal digits, only
/// digits, '-', '<', '>' and CR appear, and an opened '<' is closed on the last line.
bool userDataFileFormatOk(std::span<const std::uint8_t> content);

/// How opening a user file ended; the front end shows it.
enum class UserFileEnd {
    Loaded,     ///< the file is in `user`; the log gets kUserFileLoaded
    TooLarge,   ///< a box titled kUserFileTitle with the message; the path entry is cleared
    ReadFailed, ///< a box titled kUserFileTitle with the message
    BadFormat,  ///< the log gets kUserFileFormatLines; the path entry is cleared
};
struct UserFileLoad {
    UserFileEnd end = UserFileEnd::Loaded;
    std::string message; ///< the box text of TooLarge and ReadFailed
};

/// The whole of an "open user file" on an opened file: size rule, reading, format check. Loaded
/// stores the bytes in user.FileData and their count in user.Length; BadFormat sets user.Length
/// to 0 (no file loaded); the other ends leave `user` as it was.
UserFileLoad loadUserDataFile(image::FileSource& file, OtpValues::User& user);

} // namespace vz::program
