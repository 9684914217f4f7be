#pragma once
// The bytes the program holds on its heap right now, from the allocator in use: the sanitizers'
// own when built with one (their quarantine keeps freed memory resident, so the process size
// would grow by itself), glibc's otherwise.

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
#else
#include <malloc.h>
#endif

namespace vz::testing {

inline std::size_t heapBytesInUse() {
#ifdef VZ_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

} // namespace vz::testing
