#pragma once
// The Code, Const and Config areas of a run, loaded from the options exactly as the window loads
// them from its file dialogs and entries: the same core loaders, in the window's order (Code,
// then Const and Config, then the offset entries, then the fast-CRC window), with the same boxes.

#include "options.h"
#include "reporter.h"

#include "formats/kbx_format.h"
#include "formats/kbx_reader.h"
#include "image/areas.h"
#include "image/result.h"

#include <cstdint>
#include <string>

namespace vz::cli {

struct Areas {
    image::CodeArea code;
    image::DataArea constArea;
    image::DataArea config;
    formats::UpgradeFileTable table; ///< of an imported upgrade package file
    bool codeEncrypted = false;      ///< the imported Code carries the encryption mark
};

/// The capacity box's entry names, "128KB" .. "16MB", from its capacities.
std::string capacityName(int index);
/// --capacity (the default entry when not given); the usage message for an unknown size.
Result<std::uint32_t> capacityOf(const std::optional<std::string>& text);

/// Loads what the options name into `areas`; 0 or the exit code that ends the run (the reason
/// is reported).
int loadAreas(const AreaOptions& options, Areas& areas, Reporter& reporter);

/// Reads the upgrade package file `path` into `areas` (refusals reported); how the import ended,
/// or nothing when the file could not be read whole.
std::optional<formats::KbxImportEnd> importKbx(const std::string& path, Areas& areas, Reporter& reporter);

/// The offset entry text a download reads for `area` (the window's entry after loading).
std::string offsetEntryText(const image::DataArea& area);

} // namespace vz::cli
