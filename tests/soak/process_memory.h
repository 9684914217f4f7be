#pragma once
// The bytes the program holds on its heap right now. With a sanitizer, its allocator's own count
// (its quarantine keeps freed memory resident, so the process size would grow by itself).
// Otherwise the soak's own count of what operator new handed out and operator delete took back
// (process_memory.cpp): glibc's figures count the chunks its per-thread caches and arenas keep
// for reuse as in use, and those grow with every thread a run starts until the caches are full,
// which would look like a leak that is none.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VZ_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VZ_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef VZ_SANITIZER_ALLOCATOR
// From the sanitizers' allocator interface; declared here as GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vz::testing {

#ifdef VZ_SANITIZER_ALLOCATOR
inline std::size_t heapBytesInUse() {
    return __sanitizer_get_current_allocated_bytes();
}
#else
/// What operator new has handed out and not yet been given back, in usable bytes.
std::size_t heapBytesInUse();
#endif

} // namespace vz::testing
