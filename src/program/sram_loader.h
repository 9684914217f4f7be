#pragma once
// The SRAM loader a download sends first: the target-side program that receives the rest.
//
// The chip family decides, for a flash download also the link speed: Lumen and Quartz have one
// loader each; Helix takes the fast loader at 4 Mbps and the Quartz loader below, and the check
// board has a Helix loader of its own. For Helix an external image in the working directory
// ("Sram_Ember.bin", for the check board "Sram_Ember_CB.bin") replaces the built-in one
// whenever it exists; it is padded with 0xFF to a multiple of 1024 bytes.

#include "records.h"

#include "image/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vz::program {

enum class ChipFamily { Lumen, Quartz, Helix };
enum class DownloadUse { Flash, CheckBoard };

inline constexpr std::uint8_t kSramId = 0xA1;
inline constexpr std::uint8_t kKeyRecordId = 0xB1;

inline constexpr const char* kExternalLoaderName = "Sram_Ember.bin";
inline constexpr const char* kExternalCheckBoardLoaderName = "Sram_Ember_CB.bin";
inline constexpr std::uint32_t kLoaderPageBytes = 1024;

/// The built-in image for `family`; `fourMbps` matters only for Helix flash downloads.
std::span<const std::uint8_t> builtInLoader(ChipFamily family, DownloadUse use, bool fourMbps);

/// The external image's file name when `family` and `use` look for one, else nothing.
std::optional<std::string> externalLoaderName(ChipFamily family, DownloadUse use);

/// The loader record of a built-in image: Id 0xA1, AddrOffset 0, its CRC-16.
SramRecord loaderRecord(std::span<const std::uint8_t> image);

/// What reading an external loader file can say; each ends the download in a warning box.
struct LoaderFileProblem {
    std::string title; ///< "Open File"
    std::string text;
};

/// The notice shown before an external image is used (critical box).
struct LoaderFileNotice {
    std::string title; ///< "Warning"
    std::string text;  ///< "<name> EXIST"
};
LoaderFileNotice externalLoaderNotice(const std::string& fileName);

/// Largest external image a package can carry (after padding), so larger files are refused
/// before they are read.
std::uint64_t maxExternalLoaderBytes();

/// Reads, checks and pads the external image at `path` (named `fileName` in the texts).
/// The error's text is the warning box's; its title is always "Open File".
Result<SramRecord> readExternalLoader(const std::filesystem::path& path, const std::string& fileName);

} // namespace vz::program
