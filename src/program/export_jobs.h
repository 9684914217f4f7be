#pragma once
// The file exports with their checks and boxes, for both front ends: the upgrade package file,
// the whole-flash binary, the flash HEX text and the code bin. Each runs its rules in the
// window's order and shows a refusal through the front end's box; the caller only chooses where
// the bytes go (and the HEX export checks before the target file is touched).

#include "download_job.h"

#include "formats/kbx_format.h"
#include "image/areas.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vz::program {

/// The areas an export reads.
struct ExportAreas {
    const image::CodeArea& code;
    const image::DataArea& constArea;
    const image::DataArea& config;
};

inline constexpr const char* kCodeBinMissingTitle = "Waring!!";
inline constexpr const char* kCodeBinMissing = "Please Input Code!";

/// Layout rules, block table and file bytes into `table.file`; false when refused (box shown).
bool prepareUpgradeFile(ExportAreas areas, std::uint32_t capacity, std::span<const std::uint8_t> familyBlock,
                        formats::UpgradeFileTable& table, JobFrontEnd& frontEnd);

/// Layout rules and the whole-flash binary; nothing when refused (box shown).
std::optional<std::vector<std::uint8_t>> prepareFlashBin(ExportAreas areas, std::uint32_t capacity,
                                                         JobFrontEnd& frontEnd);

/// The layout rules of the HEX export; false when refused (box shown).
bool checkFlashHexExport(ExportAreas areas, std::uint32_t capacity, JobFrontEnd& frontEnd);

/// The code bin's bytes (a view into the Code area); nothing when refused (box shown).
std::optional<std::span<const std::uint8_t>> prepareCodeBin(const image::CodeArea& code, std::uint32_t capacity,
                                                            JobFrontEnd& frontEnd);

} // namespace vz::program
