#pragma once
// "Keelson.ini": eight positional lines, UTF-8, each ended by CR LF. Line 1 is the chip family
// code (written, never read back); lines 2-8 are the remembered directories in this order.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vz::app {

inline constexpr const char* kSettingsFileName = "Keelson.ini";

enum DirectorySlot {
    CodeDir,
    ConstDir,
    ConfigDir,
    KbxImportDir,
    KbxExportDir,
    CodeBinDir,
    UserFileDir,
    DirectoryCount
};

using DirectoryLines = std::array<std::string, DirectoryCount>;

/// Only this much of a settings file is read: eight directory paths never come near it, and a
/// huge or endless file must not hold up the start.
inline constexpr std::size_t kSettingsReadLimit = 256 * 1024;
/// A line longer than any path a file system accepts is not a directory: it reads as empty.
inline constexpr std::size_t kSettingsLineLimit = 16 * 1024;

/// Lines 2-8 of `content` (LF or CR LF ends, a leading UTF-8 byte-order mark accepted).
/// Missing lines are empty. Bytes are returned as they stand; decoding is the caller's.
DirectoryLines parseSettings(std::string_view content);

/// The file's bytes for a family code and seven UTF-8 directory texts.
std::string formatSettings(std::uint32_t chipFamily, const DirectoryLines& directories);

} // namespace vz::app
