// Search cost against map size (not a test): SearchCircle_Sorted and
// FindNearest on maps of 128 and 512 height cells a side holding the same
// density of objects (one per 64 x 64 units); the work per query (objects
// tested) must not grow with the map. The second argument is the side of the
// square the query centres are drawn from: a query area of 4096 units on the
// large map touches as much memory as the whole small map, which separates
// the cost of the search from that of cache misses over a larger world.
#include "game/unit_bi.h"
#include "scenario/ai_map.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Objects tested by IsWithinRadius2d so far.
size_t tested = 0;

class Drop : public GUnitBI {
public:
    bool IsWithinRadius2d(float x, float y, float radius) const override
    {
        ++tested;
        return GUnitBI::IsWithinRadius2d(x, y, radius);
    }
    void LinkToSector(GAIMapSector* sector) override
    {
        Sector = sector;
        sector->Link(sector->players[Player].bis, this);
    }
};

struct World {
    explicit World(int cells) : map(host, 0, "bench", cells, cells)
    {
        drop_off.ResourceDropOff[0] = true;
        std::mt19937 random(17);
        std::uniform_real_distribution<float> position(0.0f, map.WorldWidth - 1.0f);
        const int count = static_cast<int>(map.WorldWidth * map.WorldHeight / (64.0f * 64.0f));
        for (int i = 0; i < count; ++i) {
            auto* o = new Drop();
            o->ID = static_cast<uint32_t>(i + 1);
            o->X = position(random);
            o->Y = position(random);
            o->Player = i % 8;
            o->Template = (i % 50 == 0) ? &drop_off : &plain;
            o->LinkToSector(map.SectorAt(o->X, o->Y));
        }
        for (int i = 0; i < map.SectorCount; ++i)
            map.sectors[i].UpdateBounds();
    }
    GAIMapHost host;
    GAIMap map;
    GUnitBITemplate drop_off, plain;
};

World& WorldOf(int cells)
{
    static std::unique_ptr<World> worlds[2];
    std::unique_ptr<World>& w = worlds[cells == 128 ? 0 : 1];
    if (!w)
        w = std::make_unique<World>(cells);
    return *w;
}

void SearchCircleSorted(benchmark::State& state)
{
    World& w = WorldOf(static_cast<int>(state.range(0)));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> position(0.0f, static_cast<float>(state.range(1)) - 1.0f);
    const GMapSearchFilter filter{-1, MAPCLASS_BI, 0, nullptr};
    std::vector<GMapObjectBase*> found;
    size_t total = 0;
    tested = 0;
    for (auto _ : state) {
        found.clear();
        w.map.SearchCircle_Sorted(position(random), position(random), 300.0f, filter, found);
        total += found.size();
    }
    state.counters["found/query"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
    state.counters["tested/query"] = benchmark::Counter(static_cast<double>(tested), benchmark::Counter::kAvgIterations);
}

void FindNearest(benchmark::State& state)
{
    World& w = WorldOf(static_cast<int>(state.range(0)));
    std::mt19937 random(9);
    std::uniform_real_distribution<float> position(0.0f, static_cast<float>(state.range(1)) - 1.0f);
    size_t found = 0;
    for (auto _ : state)
        found += w.map.FindNearest(position(random), position(random), -1.0f, -1, 0) != nullptr;
    state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(SearchCircleSorted)->Args({128, 4096})->Args({512, 4096})->Args({512, 16384});
BENCHMARK(FindNearest)->Args({128, 4096})->Args({512, 4096})->Args({512, 16384});
BENCHMARK_MAIN();
