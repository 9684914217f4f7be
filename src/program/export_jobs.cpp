/*
 * Shared checks and builders for the upgrade-file, flash-binary, flash-hex and Code-binary
 * exports. The first three run `layoutFits` first: it checks all three areas against the flash
 * capacity and shows a Critical box with the layout's message. A later step that fails shows its
 * own box. Every function returns false or nothing once a box has been shown.
 */
#include "export_jobs.h"

#include "formats/flash_image.h"
#include "formats/kbx_writer.h"
#include "image/layout.h"

namespace vz::program {

namespace {

constexpr const char* kErrorTitle = "Error";
constexpr const char* kTableErrorTitle = "Error Info";
constexpr const char* kMemoryTitle = "Memory";

// The caller tag is passed through to checkFlashLayout. The box is shown here, so callers only
// return.
bool layoutFits(ExportAreas areas, std::uint32_t capacity, image::LayoutCaller caller, JobFrontEnd& frontEnd) {
    const Status layout = image::checkFlashLayout(areas.code, areas.constArea, areas.config, capacity, caller);
    if (!layout)
        frontEnd.box(JobFrontEnd::Box::Critical, kErrorTitle, layout.error());
    return layout.ok();
}

} // namespace

bool prepareUpgradeFile(ExportAreas areas, std::uint32_t capacity, std::span<const std::uint8_t> familyBlock,
                        formats::UpgradeFileTable& table, JobFrontEnd& frontEnd) {
    if (!layoutFits(areas, capacity, image::LayoutCaller::UpgradeFileExport, frontEnd))
        return false;
    // The table is filled only after the layout fits, and built only after filling succeeds. A
    // failed build is shown as a Memory warning rather than an error.
    if (const Status filled =
            formats::fillUpgradeTable(table, areas.code, areas.constArea, areas.config, familyBlock, capacity);
        !filled) {
        frontEnd.box(JobFrontEnd::Box::Critical, kTableErrorTitle, filled.error());
        return false;
    }
    if (const Status built = formats::buildUpgradeFile(table); !built) {
        frontEnd.box(JobFrontEnd::Box::Warning, kMemoryTitle, built.error());
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> prepareFlashBin(ExportAreas areas, std::uint32_t capacity,
                                                         JobFrontEnd& frontEnd) {
    if (!layoutFits(areas, capacity, image::LayoutCaller::FlashBinExport, frontEnd))
        return std::nullopt;
    auto image = formats::buildFlashImage(areas.code, areas.constArea, areas.config);
    if (!image) {
        frontEnd.box(JobFrontEnd::Box::Critical, kErrorTitle, image.error());
        return std::nullopt;
    }
    return std::move(*image);
}

bool checkFlashHexExport(ExportAreas areas, std::uint32_t capacity, JobFrontEnd& frontEnd) {
    return layoutFits(areas, capacity, image::LayoutCaller::FlashHexExport, frontEnd);
}

std::optional<std::span<const std::uint8_t>> prepareCodeBin(const image::CodeArea& code, std::uint32_t capacity,
                                                            JobFrontEnd& frontEnd) {
    // The Code binary skips the full layout check. A zero 24-bit length is a warning that no Code
    // is loaded; after that, only the Code's own fit to the capacity is tested.
    if (code.length24() == 0) {
        frontEnd.box(JobFrontEnd::Box::Warning, kCodeBinMissingTitle, kCodeBinMissing);
        return std::nullopt;
    }
    if (const Status fits = image::checkCodeBinCapacity(code, capacity); !fits) {
        frontEnd.box(JobFrontEnd::Box::Critical, kErrorTitle, fits.error());
        return std::nullopt;
    }
    return formats::codeBinBytes(code);
}

} // namespace vz::program
