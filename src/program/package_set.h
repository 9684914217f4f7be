#pragma once
// A package set: one serialised package for a burner and the description of its children.
// `MyUpgradeData` (the "FBL" upgrade package of a flash or check-board download) and
// `MyProgramData` (the "KBB" program package of an OTP download) are its two instances; the
// window owns one of each, and a download replaces its set's buffer.

#include <array>
#include <cstdint>
#include <vector>

namespace vz::program {

/// One child package as the set describes it.
struct ChildDescriptor {
    std::uint8_t Id = 0;      ///< child id (0xA1..0xE1) or, in a program package, the child type
    std::uint32_t Length = 0; ///< data bytes
    std::uint32_t Addr = 0;   ///< flash address (upgrade packages)
    std::uint32_t Unused = 0; ///< kept for the record's layout; never set
    std::uint32_t Crc = 0;
};

struct PkgSet {
    std::array<char, 3> Head{};
    std::uint8_t PkgNum = 0;
    std::vector<std::uint8_t> Data;           ///< the serialised package, exactly Length bytes
    std::uint32_t Crc = 0;                    ///< CRC-16 of the package without its last four bytes
    std::array<ChildDescriptor, 6> PkgData{}; ///< slot 0 stays empty; 1..5 in the order added
    std::uint32_t Length = 0;
};

} // namespace vz::program
