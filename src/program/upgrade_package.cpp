/*
 * Assembles the "FBL" upgrade package. childrenOf turns the present parts into an ordered list of
 * children, each with its bytes, flash address and CRC; both upgradePackageSize and
 * buildUpgradePackage size the package from that list, so the two agree. The builder refuses an
 * oversized package before allocating, writes the header and each child's header and data, and
 * adds PkgNum and the trailing CRC last.
 */
#include "upgrade_package.h"

#include "sram_loader.h"

#include "image/crc16.h"

#include <algorithm>
#include <span>
#include <string>

namespace vz::program {

namespace {

// A child's data is a view into the caller's records, so those must outlive the build.
struct Child {
    std::uint8_t id;
    std::span<const std::uint8_t> data;
    std::uint32_t address;
    std::uint32_t crc;
};

std::span<const std::uint8_t> codeBytes(const image::CodeArea& code) {
    // The 24-bit length names the bytes sent; an image can never hold fewer, but stay inside it.
    return std::span(code.Data).first(std::min<std::size_t>(code.length24(), code.Data.size()));
}

// The push order here is the order in the package. A key record is added whenever it is set, with
// no check of its length; the loader and the areas are each cut to the smaller of Length and their
// Data size.
std::vector<Child> childrenOf(const UpgradeParts& parts) {
    std::vector<Child> children;
    if (parts.loader && parts.loader->Length != 0)
        children.push_back({kSramId,
                            std::span(parts.loader->Data)
                                .first(std::min<std::size_t>(parts.loader->Length, parts.loader->Data.size())),
                            0, parts.loader->Crc});
    if (parts.keyRecord)
        children.push_back({kKeyRecordId, parts.keyRecord->Data, 0, parts.keyRecord->Crc});
    if (parts.code && parts.code->Length != 0) {
        const auto bytes = codeBytes(*parts.code);
        // The Code CRC is computed over exactly the bytes sent; Const and Config reuse their
        // stored Crc.
        children.push_back({image::kCodeId, bytes, parts.code->AddrOffset, image::crc16(bytes)});
    }
    for (auto [id, area] : {std::pair{image::kConstId, parts.constArea}, std::pair{image::kConfigId, parts.config}})
        if (area && area->Length != 0)
            children.push_back({id, std::span(area->Data).first(std::min<std::size_t>(area->Length, area->Data.size())),
                                area->AddrOffset, area->Crc});
    return children;
}

// The caller keeps at + 4 within the buffer; every offset used comes from the summed size.
void putLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    image::writeLe32(out.data() + at, value);
}

} // namespace

std::uint64_t upgradePackageSize(const UpgradeParts& parts) {
    // With no children, 12 + 4 = 16 bytes; a 1024-byte loader alone adds 13 + 1024, giving 1053.
    std::uint64_t size = kUpgradeHeaderBytes + kTrailerBytes;
    for (const Child& child : childrenOf(parts))
        size += kChildHeaderBytes + child.data.size();
    return size;
}

std::string packageTooLargeMessage(std::uint64_t size) {
    return "The upgrade package would be " + std::to_string(size) + " bytes, more than the " +
           std::to_string(kStagingAreaBytes) + " bytes (4 MiB) the burner can take. Nothing was sent.";
}

Result<PkgSet> buildUpgradePackage(const UpgradeParts& parts) {
    const std::vector<Child> children = childrenOf(parts);
    std::uint64_t size = kUpgradeHeaderBytes + kTrailerBytes;
    for (const Child& child : children)
        size += kChildHeaderBytes + child.data.size();
    // Compared in 64 bits, before the narrowing to 32 bits below.
    if (size > kStagingAreaBytes)
        return fail(packageTooLargeMessage(size));

    PkgSet set;
    set.Head = {'F', 'B', 'L'};
    set.Length = std::uint32_t(size);
    std::vector<std::uint8_t>& out = set.Data;
    // Zero-filled, so byte 11 stays 0 until PkgNum is known.
    out.resize(set.Length);
    std::copy(set.Head.begin(), set.Head.end(), out.begin());
    putLe32(out, 3, set.Length);
    putLe32(out, 7, parts.linkSpeed);
    std::size_t at = kUpgradeHeaderBytes;
    std::size_t slot = 0;
    for (const Child& child : children) {
        // Pre-incremented so that the first child lands in slot 1; with at most five children,
        // slot stays within PkgData.
        ++slot;
        set.PkgData[slot] = {child.id, std::uint32_t(child.data.size()), child.address, 0, child.crc};
        out[at] = child.id;
        putLe32(out, at + 1, std::uint32_t(child.data.size()));
        putLe32(out, at + 5, child.address);
        putLe32(out, at + 9, child.crc);
        std::copy(child.data.begin(), child.data.end(), out.begin() + std::ptrdiff_t(at + kChildHeaderBytes));
        at += kChildHeaderBytes + child.data.size();
    }
    // Three children give 0xF3.
    set.PkgNum = std::uint8_t(0xF0 + slot);
    out[11] = set.PkgNum;
    // Taken after PkgNum is written, over every byte but the last four.
    set.Crc = image::crc16(std::span(out).first(set.Length - kTrailerBytes));
    putLe32(out, set.Length - kTrailerBytes, set.Crc);
    return set;
}

} // namespace vz::program
