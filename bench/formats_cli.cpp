// A command-line front end to the formats core, for timing whole jobs next to other tools:
//   formats_cli hex <image.bin> <out.hex>             the image as one area at flash offset 0
//   formats_cli make-areas <out.code.bin> <out.const.bin>  the 16 MiB benchmark areas
//   formats_cli kbx-export <code.bin> <const.bin> <out.kbx>  Const at 8 MiB, chip family block A
//   formats_cli kbx-import <in.kbx>                   reads the file and loads its areas
// Exit status 0 on success; a message on stderr otherwise.

#include "bench_workload.h"
#include "family_blocks.h"
#include "formats/intel_hex.h"
#include "formats/kbx_reader.h"
#include "formats/kbx_writer.h"
#include "formats/safe_file.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace vz;

int failWith(const std::string& message) {
    std::fprintf(stderr, "formats_cli: %s\n", message.c_str());
    return 1;
}

bool readInput(const char* path, std::vector<std::uint8_t>& bytes) {
    formats::FileRead read = formats::readWholeFile(path, 0x1000000);
    if (read.failure != formats::ReadFailure::None)
        return false;
    bytes = std::move(read.bytes);
    return true;
}

int hex(const char* in, const char* out) {
    image::DataArea area;
    if (!readInput(in, area.Data))
        return failWith(std::string("cannot read ") + in);
    area.Length = std::uint32_t(area.Data.size());
    formats::SafeFileWriter writer(out);
    if (Status opened = writer.open(); !opened)
        return failWith(opened.error());
    if (!formats::writeFlashHex({}, area, {}, [&](std::string_view piece) { return writer.write(piece).ok(); }))
        return failWith("writing failed");
    if (Status committed = writer.commit(); !committed)
        return failWith(committed.error());
    return 0;
}

int makeAreas(const char* codePath, const char* constPath) {
    const bench::Workload w = bench::makeWorkload(bench::kKbxRoom);
    if (!formats::writeFileSafely(codePath, w.code.Data) || !formats::writeFileSafely(constPath, w.constArea.Data))
        return failWith("cannot write the areas");
    return 0;
}

int kbxExport(const char* codePath, const char* constPath, const char* out) {
    image::CodeArea code;
    image::DataArea constArea;
    if (!readInput(codePath, code.Data) || !readInput(constPath, constArea.Data) || code.Data.size() < 256)
        return failWith("cannot read the areas");
    // The areas as the program holds them after loading (header fields already in the file).
    code.Length = image::makeSizeWord(std::uint32_t(code.Data.size()));
    constArea.Length = std::uint32_t(constArea.Data.size());
    constArea.AddrOffset = bench::kCodeSize;
    formats::UpgradeFileTable table;
    if (Status filled = formats::fillUpgradeTable(table, code, constArea, {}, res::familyBlockA(), 0x1000000); !filled)
        return failWith(filled.error());
    if (Status built = formats::buildUpgradeFile(table); !built)
        return failWith(built.error());
    if (Status written = formats::writeFileSafely(out, table.file); !written)
        return failWith(written.error());
    return 0;
}

int kbxImport(const char* in) {
    formats::FileRead read = formats::readWholeFile(in, formats::kKbxMaxFileSize);
    if (read.failure != formats::ReadFailure::None)
        return failWith(std::string("cannot read ") + in);
    formats::UpgradeFileTable table;
    image::CodeArea code;
    image::DataArea constArea, config;
    formats::KbxImportListener quiet;
    const auto end = formats::importUpgradeFile(std::move(read.bytes), table, code, constArea, config, quiet);
    if (end != formats::KbxImportEnd::Complete)
        return failWith("import did not complete");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "hex" && argc == 4)
        return hex(argv[2], argv[3]);
    if (command == "make-areas" && argc == 4)
        return makeAreas(argv[2], argv[3]);
    if (command == "kbx-export" && argc == 5)
        return kbxExport(argv[2], argv[3], argv[4]);
    if (command == "kbx-import" && argc == 3)
        return kbxImport(argv[2]);
    std::fprintf(stderr,
                 "usage: %s hex <image.bin> <out.hex> | make-areas <code.bin> <const.bin> |\n"
                 "       kbx-export <code.bin> <const.bin> <out.kbx> | kbx-import <in.kbx>\n",
                 argv[0]);
    return 2;
}
