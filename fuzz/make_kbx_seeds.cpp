// Writes a few small upgrade package files made by the real writer, as the KBX reader fuzzer's
// seed corpus: make_kbx_seeds <directory>
#include "family_blocks.h"
#include "formats/kbx_writer.h"
#include "formats/safe_file.h"
#include "image/crc16.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace vz;

// Produces deterministic filler in which byte i is seed + 31*i + (i >> 8), truncated to 8 bits;
// for seed 1, byte 2 is 63 and byte 256 is (1 + 7936 + 1) mod 256 = 2.
std::vector<std::uint8_t> fill(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(seed + i * 31 + (i >> 8));
    return bytes;
}

// The header fields are written into the filled bytes first, then the CRC is computed over the
// first size bytes and stored, so it sees the final offsets, mark and size word; the smallest seed
// here is 0x100 bytes.
image::CodeArea code(std::uint32_t size, std::uint32_t constOffset, std::uint32_t configOffset, bool encrypted) {
    image::CodeArea c;
    c.Data = fill(size, 1);
    image::writeLe32(&c.Data[image::header::CONSTDATA], constOffset);
    image::writeLe32(&c.Data[image::header::CONFIGDATA], configOffset);
    c.Data[image::header::EncryptMark] = encrypted ? 0x55 : 0;
    c.Length = image::makeSizeWord(size);
    image::writeLe32(&c.Data[image::header::SizeWord], c.Length);
    c.Crc = image::codeImageCrc(c.Data, size);
    image::writeLe32(&c.Data[image::header::CrcWord], c.Crc);
    return c;
}

// The embedded CRC goes into bytes 4 to 7, computed over the whole area while those bytes still
// hold filler.
image::DataArea area(std::uint32_t size, std::uint32_t offset, std::uint8_t seed) {
    image::DataArea a;
    a.Data = fill(size, seed);
    image::writeLe32(&a.Data[4], image::embeddedAreaCrc(a.Data));
    a.Length = size;
    a.AddrOffset = offset;
    return a;
}

// The three steps short-circuit, so a table that cannot be filled or built is never written to
// disk.
bool write(const std::filesystem::path& dir, const char* name, const image::CodeArea& c, const image::DataArea& k,
           const image::DataArea& f, std::span<const std::uint8_t> blob) {
    formats::UpgradeFileTable table;
    return formats::fillUpgradeTable(table, c, k, f, blob, 0x1000000) && formats::buildUpgradeFile(table) &&
           formats::writeFileSafely(dir / name, table.file);
}

} // namespace

// Exits with 2 on wrong usage, 1 when any seed fails and 0 when all five are written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // The throwing overload is used, so a directory that cannot be created ends the program with
    // an exception.
    std::filesystem::create_directories(dir);
    const auto a = res::familyBlockA();
    const auto b = res::familyBlockB();
    // Covers code only, all three areas with block B, encrypted code, a const area without code,
    // and code with no family block; the chain stops at the first failed write.
    const bool ok = write(dir, "code_only.kbx", code(0x400, 0, 0, false), {}, {}, a) &&
                    write(dir, "three_areas.kbx", code(0x300, 0x1000, 0x2000, false), area(0x100, 0x1000, 2),
                          area(0x80, 0x2000, 3), b) &&
                    write(dir, "encrypted_code.kbx", code(0x200, 0, 0, true), {}, {}, a) &&
                    write(dir, "const_only.kbx", {}, area(0x40, 0x3000, 4), {}, a) &&
                    write(dir, "no_family.kbx", code(0x100, 0, 0, false), {}, {}, {});
    if (!ok)
        std::fprintf(stderr, "cannot write the seeds into %s\n", argv[1]);
    return ok ? 0 : 1;
}
