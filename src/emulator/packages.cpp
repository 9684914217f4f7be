/*
 * Checks FBL and KBB packages byte by byte and extracts their children, returning a failure
 * message at the first problem. checkFrame validates magic, size limits, length field and trailing
 * CRC before any header field is read. Each parser then walks its children in sequence, checking
 * every bound before reading and every child CRC before accepting it. FblPackage::flashImage lays
 * the parsed Code, Const and Config areas out as one flash image.
 */
#include "packages.h"

#include "image/crc16.h"

#include <algorithm>

namespace vz::emulator {

namespace {

// Does no bounds check; every caller checks sizes first. Example: bytes 01 02 00 00 give 0x0201.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

/// Common frame: magic, length field equal to the real length, trailing CRC of the rest.
Status checkFrame(std::span<const std::uint8_t> package, std::string_view magic, std::size_t minimum) {
    // `minimum` guarantees the fixed header and trailing CRC exist: FBL 16 is 12 header bytes plus
    // 4, KBB 12 is 8 plus 4.
    if (package.size() < minimum)
        return fail("package too short");
    if (package.size() > kMaxPackageBytes)
        return fail("package too long");
    if (!std::equal(magic.begin(), magic.end(), package.begin()))
        return fail("wrong magic");
    // The length field sits at offset 3, right after the three magic letters, and counts the whole
    // package including the CRC.
    if (le32(package, 3) != package.size())
        return fail("length field does not match the package");
    // The last four bytes hold the crc16 of everything before them, stored as 32-bit
    // little-endian.
    const std::size_t body = package.size() - 4;
    if (le32(package, body) != image::crc16(package.first(body)))
        return fail("package CRC mismatch");
    return {};
}

} // namespace

// Returns the first match or nullptr; after parseFbl each id occurs at most once.
const FblChild* FblPackage::child(std::uint8_t id) const {
    for (const FblChild& c : children)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Only the 0xC1, 0xD1 and 0xE1 areas go into the image. Example: Code at 0 with 0x100 bytes and
// Config at 0x200 with 0x10 bytes give 0x210 bytes, 0xFF from 0x100 to 0x1FF.
Bytes FblPackage::flashImage() const {
    std::size_t end = 0;
    for (const FblChild& c : children)
        if (c.id == 0xC1 || c.id == 0xD1 || c.id == 0xE1)
            end = std::max(end, std::size_t(c.address) + c.data.size());
    Bytes flash(end, 0xFF);
    for (const FblChild& c : children)
        if (c.id == 0xC1 || c.id == 0xD1 || c.id == 0xE1)
            std::copy(c.data.begin(), c.data.end(), flash.begin() + std::ptrdiff_t(c.address));
    return flash;
}

Result<FblPackage> parseFbl(std::span<const std::uint8_t> package) {
    if (Status frame = checkFrame(package, "FBL", 16); !frame)
        return fail(frame.error());
    FblPackage out;
    out.linkSpeed = le32(package, 7);
    if (out.linkSpeed != 1200000 && out.linkSpeed != 2000000 && out.linkSpeed != 4000000)
        return fail("unknown link speed");
    const std::uint8_t pkgNum = package[11];
    // High nibble must be 0xF and low nibble 0 to 5; 0xF3 means three children.
    if ((pkgNum & 0xF0) != 0xF0 || (pkgNum & 0x0F) > 5)
        return fail("bad child count");
    const std::size_t count = pkgNum & 0x0F;
    const std::size_t end = package.size() - 4;
    std::size_t at = 12;
    // The search starts just past the previous match, so ids must be unique and ascending. After
    // A1 then C1, a B1 fails.
    constexpr std::array<std::uint8_t, 5> order{0xA1, 0xB1, 0xC1, 0xD1, 0xE1};
    std::size_t nextOrder = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // `at` never passes `end`, so the subtraction cannot wrap. The 13-byte child header holds
        // id, length, address and CRC.
        if (end - at < 13)
            return fail("child header past the end");
        FblChild c;
        c.id = package[at];
        const std::uint32_t length = le32(package, at + 1);
        c.address = le32(package, at + 5);
        c.crc = le32(package, at + 9);
        at += 13;
        // Comparing against the remaining bytes avoids overflow in `at + length`.
        if (length > end - at)
            return fail("child data past the end");
        const auto pos = std::find(order.begin() + std::ptrdiff_t(nextOrder), order.end(), c.id);
        if (pos == order.end())
            return fail("unknown, repeated or misplaced child id");
        nextOrder = std::size_t(pos - order.begin()) + 1;
        c.data.assign(package.begin() + std::ptrdiff_t(at), package.begin() + std::ptrdiff_t(at + length));
        at += length;
        if (c.crc != image::crc16(c.data))
            return fail("child CRC mismatch");
        if (c.id == 0xB1 && c.data.size() != 16)
            return fail("key record is not 16 bytes");
        // The sum is taken in 64 bits so a large address cannot wrap past the limit.
        if (std::uint64_t(c.address) + c.data.size() > kMaxPackageBytes)
            return fail("area beyond any flash");
        out.children.push_back(std::move(c));
    }
    if (at != end)
        return fail("bytes left after the children");
    // Areas must not overlap: the burner would program one over the other.
    std::vector<const FblChild*> areas;
    for (const FblChild& c : out.children)
        if (c.id >= 0xC1)
            areas.push_back(&c);
    std::sort(areas.begin(), areas.end(), [](auto* a, auto* b) { return a->address < b->address; });
    // After sorting by address, adjacent pairs suffice; an area may end exactly where the next
    // begins.
    for (std::size_t i = 1; i < areas.size(); ++i)
        if (std::size_t(areas[i - 1]->address) + areas[i - 1]->data.size() > areas[i]->address)
            return fail("areas overlap");
    return out;
}

Result<KbbPackage> parseKbb(std::span<const std::uint8_t> package) {
    if (Status frame = checkFrame(package, "KBB", 12); !frame)
        return fail(frame.error());
    KbbPackage out;
    // High nibble is the mode (0 to 7), low nibble the child count (at most 2).
    const std::uint8_t pkgNum = package[7];
    out.mode = pkgNum >> 4;
    const std::size_t count = pkgNum & 0x0F;
    if (out.mode > 7 || count > 2)
        return fail("bad mode or child count");
    const std::size_t end = package.size() - 4;
    std::size_t at = 8;
    for (std::size_t i = 0; i < count; ++i) {
        // Nine bytes are the least a child can take: type, 32-bit length, and its 4-byte CRC.
        if (end - at < 9)
            return fail("child header past the end");
        const std::uint8_t type = package[at];
        const std::uint32_t length = le32(package, at + 1);
        at += 5;
        if (length > end - at || end - at - length < 4)
            return fail("child data past the end");
        const auto data = package.subspan(at, length);
        at += length;
        if (le32(package, at) != image::crc16(data))
            return fail("child CRC mismatch");
        at += 4;
        // User data (type 5, non-empty) may appear only before the key and only once. The key
        // (type 2, exactly 4 bytes) may appear only once. Either may be absent, but a key followed
        // by user data fails.
        if (type == 5 && !out.userData && !out.key && length > 0) {
            out.userData = Bytes(data.begin(), data.end());
        } else if (type == 2 && !out.key && length == 4) {
            out.key = std::array<std::uint8_t, 4>{data[0], data[1], data[2], data[3]};
        } else {
            return fail("unknown, repeated or misplaced child");
        }
    }
    if (at != end)
        return fail("bytes left after the children");
    return out;
}

} // namespace vz::emulator
