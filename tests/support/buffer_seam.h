#pragma once
// Counts the burn workers' buffers that are allocated and not yet given back, through link
// seams on calloc, malloc and free (-Wl,--wrap=calloc,--wrap=malloc,--wrap=free). A worker
// allocates and frees its two buffers on its own thread, so each thread keeps track of its
// own and nothing is shared but the count. Unlike the process's mappings, this sees the
// buffers under a sanitizer's allocator too.
#include <cstddef>

namespace buffer_seam {

// The size of one worker buffer.
inline constexpr std::size_t buffer_bytes = std::size_t{128} << 20;

// Buffers of that size allocated and not yet freed, in the whole process.
long live_buffers();

}  // namespace buffer_seam
