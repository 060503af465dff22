// Acquiring and releasing a loaded resource allocates nothing: it runs
// every frame for every drawn object. This program counts every allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "render/resource_manager.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n)
{
    ++allocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(AcquireRelease, ALoadedResourceIsCountedWithoutAllocating)
{
    TextureManager textures;
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    GTexture* texture = textures.CreateSolidColour("grey", grey);
    const long before = allocations.load();
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(textures.Acquire(texture));
        textures.Release(texture);
    }
    textures.Release(texture); // down to 0: loaded, without uses
    EXPECT_TRUE(textures.Acquire(texture));
    EXPECT_EQ(allocations.load(), before);
}
