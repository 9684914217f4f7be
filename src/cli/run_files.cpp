// `export` and `import`: the window's file menu without the dialogs. The exports run through the
// same core jobs as the window's menu entries and write through the same safe writer.

#include "area_inputs.h"
#include "choices.h"
#include "exit_codes.h"
#include "run_areas.h"
#include "run_context.h"

#include "formats/file_messages.h"
#include "formats/intel_hex.h"
#include "formats/safe_file.h"
#include "program/export_jobs.h"
#include "program/selection.h"

#include <cstdio>

namespace vz::cli {

namespace {

using Box = program::JobFrontEnd::Box;
namespace msg = formats::messages;

// Gives the word that follows "export " in the run record, for example "export flash-bin". CodeBin
// breaks out to the return after the switch, so any kind not listed there also reads "code-bin".
const char* exportWord(ExportKind kind) {
    switch (kind) {
    case ExportKind::Kbx:
        return "kbx";
    case ExportKind::FlashBin:
        return "flash-bin";
    case ExportKind::Hex:
        return "hex";
    case ExportKind::CodeBin:
        break;
    }
    return "code-bin";
}

} // namespace

// Any writer failure becomes a warning box under the output title and the Refused exit code. Only
// a successful write prints the saved line.
int save(const std::string& path, std::span<const std::uint8_t> bytes, Reporter& reporter) {
    if (const Status written = formats::writeFileSafely(path, bytes); !written) {
        reporter.box(Box::Warning, msg::kOutputTitle, written.error());
        return int(ExitCode::Refused);
    }
    reporter.line(msg::kSaved);
    return int(ExitCode::Success);
}

namespace {

// Each kind first runs its core job, and that job reports its own problems through the reporter,
// so a false or empty result here returns Refused without adding a message. The hex path writes
// through writeFlashHexFile rather than save, so it prints no saved line on success.
int exportAreas(ExportKind kind, const Areas& areas, std::uint32_t capacity, std::optional<program::ChipFamily> family,
                const std::string& output, Reporter& reporter) {
    const program::ExportAreas view{areas.code, areas.constArea, areas.config};
    switch (kind) {
    case ExportKind::Kbx: {
        formats::UpgradeFileTable table;
        // Only the Kbx export needs the chip family: its data block goes into the upgrade table,
        // and `family` may be empty.
        if (!program::prepareUpgradeFile(view, capacity, program::familyDataBlock(family), table, reporter))
            return int(ExitCode::Refused);
        return save(output, table.file, reporter);
    }
    case ExportKind::FlashBin: {
        const auto image = program::prepareFlashBin(view, capacity, reporter);
        return image ? save(output, *image, reporter) : int(ExitCode::Refused);
    }
    case ExportKind::Hex: {
        if (!program::checkFlashHexExport(view, capacity, reporter))
            return int(ExitCode::Refused);
        if (const Status written = formats::writeFlashHexFile(output, areas.code, areas.constArea, areas.config);
            !written) {
            reporter.box(Box::Warning, msg::kOutputTitle, written.error());
            return int(ExitCode::Refused);
        }
        return int(ExitCode::Success);
    }
    // CodeBin breaks out so that the code-bin export after the switch doubles as the fallback for
    // any kind not listed.
    case ExportKind::CodeBin:
        break;
    }
    const auto bytes = program::prepareCodeBin(areas.code, capacity, reporter);
    return bytes ? save(output, *bytes, reporter) : int(ExitCode::Refused);
}

// Prints one tab-separated line per area, with sizes and offsets in hex and CRCs as four hex
// digits. The code line appears only when that area is loaded, and the const and config lines only
// when present.
void printAreas(const Areas& areas) {
    if (areas.code.loaded())
        std::printf("code\tsize 0x%X\toffset 0x%X\tcrc 0x%04X\tfast-crc window 0x%X crc 0x%04X\t%s\n",
                    unsigned(areas.code.length24()), unsigned(areas.code.AddrOffset), unsigned(areas.code.Crc),
                    unsigned(areas.code.FastLength), unsigned(areas.code.FastCrc),
                    areas.codeEncrypted ? "encrypted" : "not encrypted");
    const std::pair<const char*, const image::DataArea*> data[] = {{"const", &areas.constArea},
                                                                   {"config", &areas.config}};
    for (const auto& [name, area] : data)
        if (area->present())
            std::printf("%s\tsize 0x%X\toffset 0x%X\tcrc 0x%04X\n", name, unsigned(area->Length),
                        unsigned(area->AddrOffset), unsigned(area->Crc));
    std::fflush(stdout);
}

} // namespace

// The operation and output go into the record before loading, so the record names them even when
// loadRunAreas fails. `options.output` must hold a value here. A nonzero result from loadRunAreas
// is already the exit code and is passed straight on.
int runExport(RunContext& context) {
    const Options& options = context.options;
    Reporter& reporter = context.reporter;
    context.record.operation = std::string("export ") + exportWord(options.exportKind);
    context.record.output = *options.output;
    RunAreas laidOut;
    if (int end = loadRunAreas(context, laidOut))
        return end;
    return exportAreas(options.exportKind, laidOut.areas, laidOut.capacity, laidOut.family, *options.output, reporter);
}

// importKbx gives no value when it refused outright, and otherwise tells how the import ended. The
// areas are recorded and printed even when that end is not Complete, so whatever was read still
// shows. Only NoBlocks and FormatError add a problem line; the other failures have already shown a
// box.
int runImport(RunContext& context) {
    Reporter& reporter = context.reporter;
    Areas areas;
    const auto end = importKbx(context.options.importFile, areas, reporter);
    if (!end)
        return int(ExitCode::Refused);
    context.record.areas = areasJson(areas);
    context.result["areas"] = context.record.areas;
    // In JSON mode the areas appear only in the result, not as text lines.
    if (!reporter.json())
        printAreas(areas);
    switch (*end) {
    case formats::KbxImportEnd::Complete:
        return int(ExitCode::Success);
    case formats::KbxImportEnd::NoBlocks:
    case formats::KbxImportEnd::FormatError:
        reporter.problem(context.options.importFile + " holds no area that could be read.");
        break;
    case formats::KbxImportEnd::CrcError:
    case formats::KbxImportEnd::UnlockRefused:
        break; // its box is shown
    }
    return int(ExitCode::Refused);
}

} // namespace vz::cli
