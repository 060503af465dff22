// Resizing the shared arrays of the resources: n new zero elements, nothing
// when the count is already n, freed at 0.
#pragma once

#include <cstring>

#include "util/stream.h"

template <class T>
void resize_zeroed(stx::shared_array<T>& array, uint32_t n)
{
    if (array.size() == n && (n == 0 || array))
        return;
    array.reset(n);
    if (n != 0)
        std::memset(static_cast<void*>(array.get()), 0, sizeof(T) * n);
}
