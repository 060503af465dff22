/*
 * Checks how parallel_for_each_block splits a target image among four concurrent tasks and which
 * source pixel it pairs with each target pixel. Two tests go through bands_of, which groups
 * visited rows or slices by thread; the next three record or copy pixels and compare them with
 * integer scaling, and the last throws from a callback. Shared containers are locked, while pixel
 * copies rely on each target pixel belonging to one task.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "util/image_formats.h"

namespace {

using namespace stx::image;
using stx::math::vector3;
using stx::math::vector4;

// Runs the band work and returns, per task, the sorted coordinates (rows or
// slices) it visited. Every task waits at its first pixel until all four have
// started, so the four run at once and can be told apart by thread.
std::vector<std::vector<int>> bands_of(const abstract_image_readable& source,
                                       const abstract_image_readable& target, bool slices)
{
    std::mutex lock;
    std::map<std::thread::id, std::set<int>> seen;
    // The count must equal the number of tasks running at once: with fewer threads, or with a band
    // that has no pixels, the latch would never open and the call would hang.
    std::latch all_started(4);
    source.parallel_for_each_block(target, [&](vector3<int>, vector3<int> t) {
        bool first = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            auto& mine = seen[std::this_thread::get_id()];
            first = mine.empty();
            mine.insert(slices ? t.z : t.y);
        }
        // Waiting happens after the lock is released; a task blocked here while holding it would
        // keep the others from recording their first pixel.
        if (first)
            all_started.arrive_and_wait();
    });
    std::vector<std::vector<int>> result;
    for (const auto& [id, values] : seen)
        result.emplace_back(values.begin(), values.end());
    // The map is ordered by thread id, which says nothing about band order.
    std::sort(result.begin(), result.end());
    return result;
}

TEST(image_parallel, rows_are_cut_into_four_bands)
{
    image_R8 source(3, 10, 0);
    image_R8 target(3, 10, 0);
    // Borders at i * 10 / 4 are 0, 2, 5, 7 and 10, hence bands of two, three, two and three rows.
    EXPECT_EQ(bands_of(source, target, false),
              (std::vector<std::vector<int>>{{0, 1}, {2, 3, 4}, {5, 6}, {7, 8, 9}}));

    image_R8 offset_target(2, 20, 0);
    // The box covers rows 6 to 15, as y1 is exclusive. Callbacks get rows of the whole image, so
    // the borders become 6, 8, 11, 13 and 16.
    offset_target.box.y0 = 6;
    offset_target.box.y1 = 16;
    EXPECT_EQ(bands_of(source, offset_target, false),
              (std::vector<std::vector<int>>{{6, 7}, {8, 9, 10}, {11, 12}, {13, 14, 15}}));
}

TEST(image_parallel, volumes_are_cut_into_slices)
{
    image_R8 source(2, 2, 4);
    image_R8 target(2, 2, 4);
    EXPECT_EQ(bands_of(source, target, true), (std::vector<std::vector<int>>{{0}, {1}, {2}, {3}}));
}

TEST(image_parallel, every_target_pixel_gets_its_nearest_source_pixel_once)
{
    image_R8 source(4, 4, 0);
    image_R8 target(8, 8, 0);
    std::mutex lock;
    std::map<std::pair<int, int>, std::pair<int, int>> calls;
    int count = 0;
    source.parallel_for_each_block(target, [&](vector3<int> s, vector3<int> t) {
        std::lock_guard<std::mutex> hold(lock);
        ++count;
        calls[{t.x, t.y}] = {s.x, s.y};
        EXPECT_EQ(s.z, 0);
        EXPECT_EQ(t.z, 0);
    });
    // 64 calls on 64 distinct keys leave no pixel skipped or repeated. The size is asserted before
    // the lookups, since operator[] would add a missing key as (0, 0), the very value expected for
    // (1, 0).
    EXPECT_EQ(count, 64);
    ASSERT_EQ(calls.size(), 64u);
    EXPECT_EQ(calls[std::make_pair(7, 7)], std::make_pair(3, 3));
    EXPECT_EQ(calls[std::make_pair(1, 0)], std::make_pair(0, 0));
    EXPECT_EQ(calls[std::make_pair(3, 6)], std::make_pair(1, 3));
}

// A copy through the bands against the same copy done on one thread.
TEST(image_parallel, band_copy_equals_a_single_band_copy)
{
    image_R8G8B8A8 source(37, 23, 0);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            source.set_vector4(vector3<int>{x, y, 0},
                               {x / 36.0f, y / 22.0f, ((x * y) % 256) / 255.0f, ((x + y) % 7) / 6.0f});
    source.box = {3, 2, 0, 35, 21, 1};

    image_R8G8B8 parallel(61, 47, 0);
    image_R8G8B8 single(61, 47, 0);
    std::fill(parallel.data, parallel.data + parallel.storage.size(), 0);
    std::fill(single.data, single.data + single.storage.size(), 0);
    source.parallel_for_each_block(parallel, [&](vector3<int> s, vector3<int> t) {
        vector4<float> v;
        source.get_vector4(s, v);
        parallel.set_vector4(t, v);
    });
    for (int y = 0; y < 47; ++y)
        for (int x = 0; x < 61; ++x) {
            // Multiplying before dividing keeps the fraction: x = 60 gives 3 + 1920 / 61 = 34, the
            // last column inside the box.
            const vector3<int> s{3 + 32 * x / 61, 2 + 19 * y / 47, 0};
            vector4<float> v;
            source.get_vector4(s, v);
            single.set_vector4(vector3<int>{x, y, 0}, v);
        }
    EXPECT_TRUE(std::equal(parallel.data, parallel.data + parallel.storage.size(), single.data));
}

TEST(image_parallel, volume_copy_maps_slices)
{
    image_float1 source(3, 3, 5);
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                source.set_value(vector3<int>{x, y, z}, static_cast<float>(100 * z + 10 * y + x));
    image_float1 target(3, 3, 10);
    source.parallel_for_each_block(target, [&](vector3<int> s, vector3<int> t) {
        float v;
        source.get_value(s, v);
        target.set_value(t, v);
    });
    for (int z = 0; z < 10; ++z) {
        float v;
        target.get_value(vector3<int>{2, 1, z}, v);
        // Target slice 7 comes from source slice 3, so pixel (2, 1) holds 300 + 12.
        EXPECT_EQ(v, static_cast<float>(100 * (z / 2) + 12)) << z;
    }
}

TEST(image_parallel, a_failing_callback_propagates_after_all_bands_finish)
{
    image_R8 source(4, 8, 0);
    image_R8 target(4, 8, 0);
    std::atomic<int> calls{0};
    EXPECT_THROW(source.parallel_for_each_block(target,
                                                [&](vector3<int>, vector3<int> t) {
                                                    ++calls;
                                                    if (t.y == 0 && t.x == 0)
                                                        throw std::runtime_error("band 0");
                                                }),
                 std::runtime_error);
    // Each band has two rows of four pixels. The full count from three bands shows that the
    // exception gets out only after they are done.
    EXPECT_EQ(calls.load(), 1 + 3 * 8) << "band 0 stops, the other three run to their end";
}

} // namespace
