/*
 * Exposes the two linked-in family data blocks as read-only spans over static data, each sized by
 * its own separately defined constant.
 */
#include "family_blocks.h"

#include <cstddef>

namespace vz::res {

extern const std::uint8_t familyBlockAData[];
extern const std::size_t familyBlockADataSize;
extern const std::uint8_t familyBlockBData[];
extern const std::size_t familyBlockBDataSize;

std::span<const std::uint8_t> familyBlockA() {
    return {familyBlockAData, familyBlockADataSize};
}
std::span<const std::uint8_t> familyBlockB() {
    return {familyBlockBData, familyBlockBDataSize};
}

} // namespace vz::res
