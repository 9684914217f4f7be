#pragma once
// The four SRAM loader images the build carries: programs for the target processor, opaque to
// the tool. Lumen 49 504 bytes, the others 35 840 bytes each.

#include <cstdint>
#include <span>

namespace vz::res {

std::span<const std::uint8_t> loaderLumen();
std::span<const std::uint8_t> loaderQuartz();
std::span<const std::uint8_t> loaderHelixFast();
std::span<const std::uint8_t> loaderHelixBoard();

} // namespace vz::res
