// The upgrade package file reader on arbitrary bytes: it must never read outside the file, and
// what it records must describe bytes inside the file it keeps.

#include "formats/kbx_reader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > vz::formats::kKbxMaxFileSize)
        return 0; // the import refuses these before reading them
    std::vector<std::uint8_t> file(data, data + size);
    vz::formats::UpgradeFileTable table;
    vz::image::CodeArea code;
    vz::image::DataArea constArea, config;
    vz::formats::KbxImportListener quiet;
    const auto end = vz::formats::importUpgradeFile(std::move(file), table, code, constArea, config, quiet);

    if (table.file.size() != size || table.BlkCount > vz::formats::kKbxMaxBlocks)
        std::abort();
    const std::uint8_t* begin = table.file.data();
    for (std::size_t i = 0; i < table.BlkCount; ++i) {
        const auto& block = table.blocks[i];
        if (block.Data && (block.Data < begin || block.Data + block.Len > begin + table.file.size()))
            std::abort();
    }
    if (code.Data.size() != (code.Length & 0xFFFFFF) || constArea.Data.size() != constArea.Length ||
        config.Data.size() != config.Length)
        std::abort(); // an area never promises bytes it does not hold
    if (end == vz::formats::KbxImportEnd::Complete && code.loaded() && code.Data.size() < 256)
        std::abort();
    return 0;
}
