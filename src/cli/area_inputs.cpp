/*
 * Turns command-line area options into loaded Code, Const and Config areas through the same core
 * loaders and refusal boxes the window uses. loadAreas drives the order: an upgrade package first,
 * then separate files, then offset entries, then the fast-CRC window. Each step returns 0 to go on
 * or an exit code that ends the run, and the first non-zero code stops the rest. The import
 * listener passes refusals to the reporter and keeps the Code encryption flag in step.
 */
#include "area_inputs.h"

#include "exit_codes.h"

#include "formats/file_messages.h"
#include "formats/safe_file.h"
#include "image/area_loading.h"
#include "image/fast_crc_window.h"
#include "image/file_source.h"
#include "image/layout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vz::cli {

namespace {

using Box = program::JobFrontEnd::Box;
namespace msg = formats::messages;

// 0 lets loadAreas go on; the other two are exit codes that end the run.
constexpr int kOk = 0;
constexpr int kRefused = int(ExitCode::Refused);
constexpr int kUsage = int(ExitCode::Usage);

std::string lower(std::string text) {
    // Casting to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

/// The window's box for a refused file: "Open File" and the loader's message.
int refuseFile(Reporter& reporter, const std::string& message) {
    reporter.box(Box::Warning, msg::kOpenTitle, message);
    return kRefused;
}

// The size check runs before any read, so an oversized file is refused without loading it;
// installation fills Const and Config as well as Code.
int loadCode(const std::string& path, Areas& areas, Reporter& reporter) {
    image::StdioFileSource file(path);
    if (!file.isOpen())
        return refuseFile(reporter, image::messages::kOpenFailed);
    if (const Status size = image::checkCodeFileSize(file.size()); !size)
        return refuseFile(reporter, size.error());
    auto bytes = image::readCodeFile(file);
    if (!bytes)
        return refuseFile(reporter, bytes.error());
    if (const Status installed = image::installCodeImage(areas.code, areas.constArea, areas.config, std::move(*bytes));
        !installed)
        return refuseFile(reporter, installed.error());
    return kOk;
}

int loadArea(const std::string& path, image::DataArea& area, std::uint8_t id, Reporter& reporter) {
    image::StdioFileSource file(path);
    if (!file.isOpen())
        return refuseFile(reporter, image::messages::kOpenFailed);
    auto bytes = image::readAreaFile(file);
    if (!bytes)
        return refuseFile(reporter, bytes.error());
    image::installAreaImage(area, id, std::move(*bytes));
    return kOk;
}

/// The offset entry's rules, as when the user finishes editing it.
int takeOffset(const std::string& option, const std::string& text, image::DataArea& area, std::uint32_t codeDefault,
               const image::CodeArea& code, Reporter& reporter) {
    // Text that is not hexadecimal is a usage error; a refused value shows a critical box; only an
    // accepted value is stored in the area.
    const auto outcome = image::takeOffsetEntry(text, code, codeDefault);
    switch (outcome.action) {
    case image::OffsetEntryOutcome::Action::Ignore:
        reporter.problem(option + ": \"" + text + "\" is no hexadecimal number");
        return kUsage;
    case image::OffsetEntryOutcome::Action::Refuse:
        reporter.box(Box::Critical, image::messages::kOffsetRefusalTitle, outcome.message);
        return kRefused;
    case image::OffsetEntryOutcome::Action::Accept:
        area.AddrOffset = outcome.value;
        break;
    }
    return kOk;
}

int applyFastCrc(const std::string& entry, image::CodeArea& code, Reporter& reporter) {
    const auto& entries = image::kFastCrcEntries;
    // Position of the entry in the list; it is passed on only after the fit check succeeds.
    const int index = int(std::find(entries.begin(), entries.end(), entry) - entries.begin());
    // The fit check runs even with no Code loaded, so a bad window name refuses the run either
    // way.
    if (const Status fits = image::checkFastCrcWindowFits(entry, code.length24()); !fits) {
        // The window only logs this and keeps the previous window; asked for on the command line,
        // a window that cannot be had refuses the run.
        reporter.line(fits.error());
        return kRefused;
    }
    // With no Code there is nothing to apply, and the run goes on.
    if (!code.loaded())
        return kOk;
    if (const Status applied = image::applyFastCrcWindow(code, image::fastCrcWindowLength(index, code.length24()));
        !applied) {
        reporter.warning(applied.error());
        return kRefused;
    }
    for (const std::string& line : image::codeSummaryLines(code))
        reporter.line(line);
    return kOk;
}

/// Shows what the import refuses, as the window's boxes.
class ImportToReporter final : public formats::KbxImportListener {
public:
    ImportToReporter(Areas& areas, Reporter& reporter) : m_areas(areas), m_reporter(reporter) {}
    void codeLoaded(const image::CodeArea&, bool encrypted) override { m_areas.codeEncrypted = encrypted; }
    void unlockRefused(const std::string& message) override {
        m_reporter.box(Box::Warning, formats::kUnlockRefusalTitle, message);
    }
    void crcRefused(std::uint8_t id, const std::string& message) override {
        // A refused Code block clears the flag, so a rejected Code never counts as encrypted.
        if (id == formats::BlockCode)
            m_areas.codeEncrypted = false;
        m_reporter.box(Box::Warning, formats::kImportTitle, message);
    }

private:
    Areas& m_areas;
    Reporter& m_reporter;
};

} // namespace

std::string capacityName(int index) {
    const std::uint32_t bytes = image::flashCapacity(index);
    // Example: 16777216 bytes is at least 1<<20, so 16777216>>20 gives "16MB"; 131072 falls below
    // it, so 131072>>10 gives "128KB".
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + "MB" : std::to_string(bytes >> 10) + "KB";
}

Result<std::uint32_t> capacityOf(const std::optional<std::string>& text) {
    if (!text)
        return image::flashCapacity(image::kDefaultCapacityIndex);
    std::string names;
    for (int i = 0; i < image::kCapacityEntries; ++i) {
        // The comparison ignores case, so "16mb" matches "16MB"; the first match returns, and the
        // names collected so far serve only the error text.
        if (lower(capacityName(i)) == lower(*text))
            return image::flashCapacity(i);
        names += (i ? ", " : "") + capacityName(i);
    }
    return fail("--capacity: \"" + *text + "\" is none of " + names);
}

std::optional<formats::KbxImportEnd> importKbx(const std::string& path, Areas& areas, Reporter& reporter) {
    formats::FileRead read = formats::readWholeFile(path, formats::kKbxMaxFileSize);
    // A non-null message means the file was not read whole, for example because it is larger than
    // kKbxMaxFileSize.
    if (const char* refusal = formats::kbxReadFailureMessage(read.failure)) {
        reporter.box(Box::Warning, msg::kOpenTitle, refusal);
        return std::nullopt;
    }
    ImportToReporter listener(areas, reporter);
    return formats::importUpgradeFile(std::move(read.bytes), areas.table, areas.code, areas.constArea, areas.config,
                                      listener);
}

// Separate files come after the package, and the offsets come after the files, so each offset
// default is read from the Code that was finally loaded.
int loadAreas(const AreaOptions& options, Areas& areas, Reporter& reporter) {
    if (options.kbx) {
        const auto end = importKbx(*options.kbx, areas, reporter);
        if (!end)
            return kRefused;
        // These two ends get an extra problem line; other incomplete ends have already shown their
        // box.
        if (*end == formats::KbxImportEnd::FormatError || *end == formats::KbxImportEnd::NoBlocks) {
            reporter.problem(*options.kbx + " holds no area that could be read.");
            return kRefused;
        }
        if (*end != formats::KbxImportEnd::Complete)
            return kRefused; // its box is shown; a partly loaded package is never used
    }
    if (options.code)
        if (int end = loadCode(*options.code, areas, reporter))
            return end;
    if (options.constFile)
        if (int end = loadArea(*options.constFile, areas.constArea, image::kConstId, reporter))
            return end;
    if (options.config)
        if (int end = loadArea(*options.config, areas.config, image::kConfigId, reporter))
            return end;
    if (options.constOffset)
        if (int end = takeOffset("--const-offset", *options.constOffset, areas.constArea, areas.code.ConstAreaOffset,
                                 areas.code, reporter))
            return end;
    if (options.configOffset)
        if (int end = takeOffset("--config-offset", *options.configOffset, areas.config, areas.code.ConfigAreaOffset,
                                 areas.code, reporter))
            return end;
    if (options.fastCrc)
        if (int end = applyFastCrc(*options.fastCrc, areas.code, reporter))
            return end;
    return kOk;
}

std::string offsetEntryText(const image::DataArea& area) {
    // Sixteen bytes hold the eight hex digits of any 32-bit value; for example, offset 0x1A00
    // becomes "1A00", in upper case without a prefix.
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(area.AddrOffset));
    return text;
}

} // namespace vz::cli
