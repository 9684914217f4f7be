#pragma once
// The chip-family data blocks: block A (1968 bytes) serves Quartz and Helix, block B
// (3112 bytes) Lumen. Opaque to the tool; the upgrade package file carries the chosen one.

#include <cstdint>
#include <span>

namespace vz::res {

std::span<const std::uint8_t> familyBlockA();
std::span<const std::uint8_t> familyBlockB();

} // namespace vz::res
