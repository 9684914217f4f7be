#pragma once
// Buffers of many MiB (file images, upgrade packages, area copies) are touched once, page by
// page, right after they are allocated. On machines where every page fault is expensive (virtual
// machines especially) those faults cost more than the work itself: a fresh 16 MiB buffer takes
// 4096 of them. Asking for transparent huge pages before the first touch, and faulting the rest in
// with one call, cuts the cost of a 16 MiB buffer from about 60 ms to a few ms on such a machine.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vz::formats {

/// Empties `buffer` and gives it room for `size` bytes without touching them, advising the
/// system to back a large buffer with huge pages and to map its pages in one go. Only hints:
/// without support it is a plain reserve. May throw std::bad_alloc like reserve().
void reserveLargeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size);

} // namespace vz::formats
