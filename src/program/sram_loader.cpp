/*
 * Chooses the SRAM loader and turns it into an SramRecord. A built-in image is picked by family,
 * use and speed; for Helix a named external file can replace it. That file is read up to a size an
 * upgrade package can still carry, then padded. Every record gets Id kSramId, AddrOffset 0 and a
 * CRC-16 over the bytes it stores.
 */
#include "sram_loader.h"

#include "upgrade_package.h"

#include "formats/safe_file.h"
#include "image/crc16.h"
#include "loaders.h"

namespace vz::program {

std::span<const std::uint8_t> builtInLoader(ChipFamily family, DownloadUse use, bool fourMbps) {
    switch (family) {
    case ChipFamily::Lumen:
        return res::loaderLumen();
    case ChipFamily::Quartz:
        return res::loaderQuartz();
    case ChipFamily::Helix:
        break;
    }
    if (use == DownloadUse::CheckBoard)
        return res::loaderHelixBoard(); // whatever the link speed
    // A Helix flash download below 4 Mbps reuses the Quartz loader.
    return fourMbps ? res::loaderHelixFast() : res::loaderQuartz();
}

std::optional<std::string> externalLoaderName(ChipFamily family, DownloadUse use) {
    if (family != ChipFamily::Helix)
        return std::nullopt;
    return use == DownloadUse::CheckBoard ? kExternalCheckBoardLoaderName : kExternalLoaderName;
}

SramRecord loaderRecord(std::span<const std::uint8_t> image) {
    SramRecord record;
    record.Id = kSramId;
    record.AddrOffset = 0;
    record.Data.assign(image.begin(), image.end());
    // Length comes from the copied bytes; built-in images are not padded.
    record.Length = std::uint32_t(record.Data.size());
    record.Crc = image::crc16(record.Data);
    return record;
}

LoaderFileNotice externalLoaderNotice(const std::string& fileName) {
    return {"Warning", fileName + " EXIST"};
}

// 4194304 - 12 - 13 - 4 = 4194275 bytes of room, rounded down to a page multiple: 4095 * 1024 =
// 4193280. Because the bound is a whole number of pages, padding an accepted file never takes it
// past the room.
std::uint64_t maxExternalLoaderBytes() {
    // The package around the loader child: header, child header and trailing CRC.
    const std::uint64_t room = kStagingAreaBytes - kUpgradeHeaderBytes - kChildHeaderBytes - kTrailerBytes;
    return room / kLoaderPageBytes * kLoaderPageBytes;
}

Result<SramRecord> readExternalLoader(const std::filesystem::path& path, const std::string& fileName) {
    formats::FileRead read = formats::readWholeFile(path, std::size_t(maxExternalLoaderBytes()));
    switch (read.failure) {
    case formats::ReadFailure::None:
        break;
    case formats::ReadFailure::Open:
        return fail("An error when opening  file!");
    case formats::ReadFailure::ShortRead:
        return fail("Reading file error!");
    case formats::ReadFailure::TooLarge:
        return fail(" " + fileName + " >" + std::to_string(maxExternalLoaderBytes()) +
                    " Bytes! An upgrade package cannot carry a larger loader.");
    }
    // A file below one page, such as 1023 bytes, is refused rather than padded.
    if (read.bytes.size() < kLoaderPageBytes)
        return fail(" " + fileName + " <1024 Bytes!");
    // Rounds up to whole pages: 1500 bytes gives (1500 + 1023) / 1024 = 2 pages, so 2048 bytes,
    // with 548 bytes of 0xFF appended.
    const std::size_t padded = (read.bytes.size() + kLoaderPageBytes - 1) / kLoaderPageBytes * kLoaderPageBytes;
    read.bytes.resize(padded, 0xFF);
    SramRecord record;
    record.Id = kSramId;
    record.AddrOffset = 0;
    record.Length = std::uint32_t(padded);
    // The CRC covers the padding and is taken before the bytes are moved into the record.
    record.Crc = image::crc16(read.bytes);
    record.Data = std::move(read.bytes);
    return record;
}

} // namespace vz::program
