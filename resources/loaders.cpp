/*
 * Wraps each of the four linked-in loader images as a read-only span over its static byte array,
 * so the spans stay valid for the whole run.
 */
#include "loaders.h"

#include <cstddef>

namespace vz::res {

// Only declared here; each span's length comes from its size constant, never from the array
// itself.
extern const std::uint8_t loaderLumenData[];
extern const std::size_t loaderLumenDataSize;
extern const std::uint8_t loaderQuartzData[];
extern const std::size_t loaderQuartzDataSize;
extern const std::uint8_t loaderHelixFastData[];
extern const std::size_t loaderHelixFastDataSize;
extern const std::uint8_t loaderHelixBoardData[];
extern const std::size_t loaderHelixBoardDataSize;

std::span<const std::uint8_t> loaderLumen() {
    return {loaderLumenData, loaderLumenDataSize};
}
std::span<const std::uint8_t> loaderQuartz() {
    return {loaderQuartzData, loaderQuartzDataSize};
}
std::span<const std::uint8_t> loaderHelixFast() {
    return {loaderHelixFastData, loaderHelixFastDataSize};
}
std::span<const std::uint8_t> loaderHelixBoard() {
    return {loaderHelixBoardData, loaderHelixBoardDataSize};
}

} // namespace vz::res
