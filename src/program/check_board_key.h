#pragma once
// Where the check-board code key comes from.
//
// The check boards in use are programmed with one fixed code key. It is a setting, kept out of
// "Keelson.ini" (whose eight positional lines other versions of the tool read): an optional file
// "KeelsonCheckBoard.ini" in the current working directory, next to "Keelson.ini", may hold a
// line
//
//     CheckBoardCodeKey=5A-C3-96-E2
//
// (eight hexadecimal digits; dashes and spaces are ignored, as in the code-key entry). Without
// the file, or without that line, the key is kDefaultCheckBoardCodeKey. The tool only reads
// this file, never writes it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vz::program {

inline constexpr const char* kCheckBoardSettingsFileName = "KeelsonCheckBoard.ini";
inline constexpr const char* kCheckBoardCodeKeyName = "CheckBoardCodeKey";
inline constexpr const char* kDefaultCheckBoardCodeKey = "5A-C3-96-E2";
/// Only this much of the file is read; the one line it needs is far shorter.
inline constexpr std::size_t kCheckBoardSettingsReadLimit = 4096;

/// The key text of the file's content: the value of its first "CheckBoardCodeKey=" line
/// (blanks around name and value allowed), or the default when there is none.
std::string checkBoardCodeKeyText(std::string_view fileContent);

/// The key text of the settings file in `directory` (read up to the limit), or the default when
/// the file cannot be read.
std::string readCheckBoardCodeKeySetting(const std::filesystem::path& directory);

} // namespace vz::program
