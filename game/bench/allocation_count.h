// Counts the heap allocations of a benchmark program: the replacement
// allocation functions live here, so include this in the one source file of
// the program only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench {
inline std::atomic<size_t> allocations{0};
} // namespace bench

void* operator new(size_t n)
{
    ++bench::allocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
