#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own count; GCC ships the runtime but not its header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

// The bytes the program holds on the heap now: allocated and not yet freed.
// Unlike the resident size, this does not count what the allocator keeps
// for later (AddressSanitizer's quarantine, glibc's free lists), so a test
// can tell memory held from memory merely not given back to the system.
inline std::size_t liveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
