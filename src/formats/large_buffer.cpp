#include "large_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vz::formats {

void reserveLargeBuffer(std::vector<std::uint8_t>& buffer, std::size_t size) {
    buffer.clear();
    buffer.reserve(size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (size < 2 * kHugePage)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
    if (last > first)
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a hint; failure is harmless
#if defined(MADV_POPULATE_WRITE)
    // The pages outside the huge-page part are faulted in with one call instead of one trap each.
    const std::uintptr_t pageBegin = begin & ~std::uintptr_t(4095);
    (void)madvise(reinterpret_cast<void*>(pageBegin), begin + size - pageBegin, MADV_POPULATE_WRITE);
#endif
#endif
}

} // namespace vz::formats
