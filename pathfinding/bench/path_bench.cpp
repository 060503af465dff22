// Path-search and rebuild timings on a generated 1024 x 1024-cell map with
// clutter and closed pockets. Not a test: configure with -DBRX_BENCHMARKS=ON.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "pathfinding/formation_path.h"
#include "pathfinding/pathmap.h"
#include "pathfinding/tests/generated_map.h"

namespace {

constexpr int32_t map_size = 1024;
// A fixed seed draws the same map on each run, so timings from different builds can be compared.
constexpr uint32_t map_seed = 1234;

struct query {
    cpath_level_cell from, to;
    uint8_t size_class;
};

// 256 queries of classes 1 to 4; about one in ten ends inside a pocket.
std::vector<query> make_queries(const cpathmap& map, const std::vector<generated_map::pocket>& pockets)
{
    // One generator with a fixed seed serves the cells, the classes and the pocket choice, so
    // adding or moving a single draw changes all queries after it.
    std::mt19937 random(1234);
    auto passable = [&](uint8_t c) { return generated_map::passable_cell(map, random, c); };
    std::vector<query> out;
    for (int i = 0; i < 256; ++i) {
        const auto c = static_cast<uint8_t>(1 + random() % 4);
        const cpath_level_cell from = passable(c);
        cpath_level_cell to = passable(c);
        if (random() % 10 == 0) {
            // Needs at least one pocket, since the remainder by an empty list's size is a division
            // by zero.
            const generated_map::pocket& p = pockets[random() % pockets.size()];
            // The middle cell of the pocket on level 0 replaces the goal drawn above, to make the
            // search deal with a goal that is closed off.
            to = {(p.x0 + p.x1) / 2, (p.y0 + p.y1) / 2, 0};
        }
        out.push_back({from, to, c});
    }
    return out;
}

// Sorts its own copy and picks one measured value without interpolation. Of 256 values, 0.50 takes
// index 128 and 0.99 index 253; 1.0 would give 256 and is held at the last index, 255. The list
// must not be empty, because size() - 1 would wrap.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[i];
}

void PathQuery(benchmark::State& state)
{
    const int32_t size = static_cast<int32_t>(state.range(0));
    cpathmap map(size, size);
    const auto pockets = generated_map::fill(map, map_seed);
    const std::vector<query> queries = make_queries(map, pockets);
    // Collects single query times over all passes, so the percentiles cover every pass, while the
    // benchmark's own time is for one pass of 256 queries.
    std::vector<double> times;
    int64_t unreachable = 0, found = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counters describe a single pass and do not grow with the
        // number of iterations.
        unreachable = found = 0;
        for (const query& q : queries) {
            cpath_path path;
            const auto start = std::chrono::steady_clock::now();
            const int32_t result = map.find_path(q.from, q.to, q.size_class, 0, 0, 0, path);
            const auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            benchmark::DoNotOptimize(path.data());
            // A result other than 0 is not enough: a path with fewer than two points has no leg to
            // walk and counts as unreachable.
            if (result != 0 && path.size() >= 2)
                ++found;
            else
                ++unreachable;
        }
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = percentile(times, 1.0);
    state.counters["unreachable"] = static_cast<double>(unreachable);
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(PathQuery)->Arg(map_size)->Unit(benchmark::kMillisecond);

// One whole-map rebuild: clearance, portals and the eight area floods.
void FullRebuild(benchmark::State& state)
{
    const int32_t size = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        // Building and drawing the map is kept out of the measured time; each pass needs a new
        // map, so that the rebuild does not start from finished data.
        state.PauseTiming();
        cpathmap map(size, size);
        generated_map::draw(map, map_seed);
        state.ResumeTiming();
        map.rebuild_region(0, 0, size, size, {}, {});
        state.PauseTiming();
        // Reads one result of the rebuild, at the centre of the map, to keep the compiler from
        // dropping the work.
        benchmark::DoNotOptimize(map.areas.area_of(1, size / 2, size / 2, 0));
        state.ResumeTiming();
    }
}
BENCHMARK(FullRebuild)->Arg(map_size)->Unit(benchmark::kMillisecond);

// Lays the members in rows of eight behind the destination, facing east.
class grid_placer : public gpathmap::cset_formation {
public:
    void PlaceSlots(float x, float y, int32_t level, const cpath_path&,
                    std::vector<gpath_formation_slot>& slots) override
    {
        for (size_t i = 0; i < slots.size(); ++i) {
            // Member 10 gets column 2 and row 1, so it stands 12 behind the destination and (2 -
            // 3.5) x 12 = 18 to its negative y side. Subtracting 3.5 centres the eight columns on
            // the destination, and dividing by 7 spreads normal_y from 0 to 1.
            const auto column = static_cast<float>(i % 8), row = static_cast<float>(i / 8);
            slots[i].normal_y = column / 7.0f;
            slots[i].slot_x = x - row * 12.0f;
            slots[i].slot_y = y + (column - 3.5f) * 12.0f;
            slots[i].slot_level = level;
        }
    }
};

// One formation solve of N members from one corner of the map to the other,
// around the clutter: the route bends wherever it meets blocks and walls.
void FormationSolve(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    // This map is sized in world units, eight to a cell, so it covers the same 1024 x 1024 cells
    // as the other benchmarks.
    gpathmap map(static_cast<float>(map_size * 8), static_cast<float>(map_size * 8));
    generated_map::fill(map.core, map_seed);
    std::vector<gpath_formation_slot> group(count);
    // The members start in the same pattern of eight to a row, 12 units apart, that grid_placer
    // uses at the destination.
    for (size_t i = 0; i < count; ++i) {
        group[i].x = 400.0f + static_cast<float>(i / 8) * 12.0f;
        group[i].y = 400.0f + static_cast<float>(i % 8) * 12.0f;
    }
    size_t points = 0;
    for (auto _ : state) {
        // The solve writes slots and paths into the members, so each pass works on a fresh copy of
        // the starting group.
        auto members = group;
        grid_placer placer;
        // The last length grows with the number of rows: 24 for 16 members and 96 for 64. The
        // division is a whole-number one, so group sizes should be multiples of eight.
        const bool ok = map.solve_formation_path(7600, 7400, 0, 0, 0, 96, 12.0f * static_cast<float>(count / 8),
                                                 placer, members, 4);
        // Counts the path points of one pass only, as a quick sign that a faster run still found
        // full routes.
        points = 0;
        for (const gpath_formation_slot& m : members)
            points += m.path.size();
        benchmark::DoNotOptimize(ok);
    }
    state.counters["path_points"] = static_cast<double>(points);
}
BENCHMARK(FormationSolve)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
