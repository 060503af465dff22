// Flight cost (not a test): 1,000 projectiles in flight among 2,000 units of
// ten players on a 2048-unit map, one simulation step per iteration. A
// projectile that lands or leaves is replaced at once, so the count stays.
// The counter reports the heap allocations of the flight steps and their hit
// searches: there must be none.
#include "game/player.h"
#include "game/projectile_object.h"
#include "game/unit_bi.h"
#include "scenario/ai_map.h"

#include "game/bench/allocation_count.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

using bench::allocations;

namespace {

class Unit : public GUnitBI {
public:
    void LinkToSector(GAIMapSector* sector) override
    {
        Sector = sector;
        sector->Link(sector->players[Player].bis, this);
    }
};

struct Host : GAIMapHost {
    Host()
    {
        const float colour[3] = {1, 1, 1};
        for (int slot = 0; slot < 30; ++slot)
            players[slot] = std::make_unique<GPlayer>(nullptr, "P", colour, colour, slot);
    }
    GPlayer* Player(int slot) const override { return players[slot].get(); }
    std::unique_ptr<GPlayer> players[30];
};

struct World {
    World() : map(host, 0, "bench", 64, 64)
    {
        post.CollisionRadius = 8;
        post.CollisionHeight = 24;
        wall.CollisionShape = GUnitObjectTemplate::box_shape;
        wall.CollisionWidth = 12;
        wall.CollisionLength = 4;
        wall.CollisionHeight = 30;
        arrow.MaxErrorFactor = 0.05f;
        for (int i = 0; i < 2000; ++i) {
            auto* u = new Unit();
            u->ID = static_cast<uint32_t>(i + 1);
            u->X = place(random);
            u->Y = place(random);
            u->Player = 1 + i % 10;
            u->Template = i % 4 == 0 ? &wall : &post;
            u->Map = &map;
            u->LinkToSector(map.SectorAt(u->X, u->Y));
        }
        for (int i = 0; i < map.SectorCount; ++i)
            map.sectors[i].UpdateBounds();
        for (int i = 0; i < 1000; ++i)
            flying.push_back(Launch(i));
    }
    ~World()
    {
        for (auto* p : flying)
            Drop(p);
    }
    GProjectileObject* Launch(int i)
    {
        const float start[3] = {place(random), place(random), 30.0f};
        const float aim[3] = {start[0] + offset(random), start[1] + offset(random), 10.0f};
        const float still[3] = {0, 0, 0};
        auto* p = new GProjectileObject(&map, &arrow, 100000 + static_cast<uint32_t>(i), start, aim, still,
                                        1 + i % 10);
        p->LinkToSector(p->Sector);
        return p;
    }
    void Drop(GProjectileObject* p)
    {
        p->UnlinkFromSector(p->Sector);
        delete p;
    }
    // One step: every projectile flies. Allocations are counted for the flight
    // steps that neither change sector (the map's relink set takes an entry)
    // nor end in a hit; relaunches are not counted.
    void Step(size_t& flight_allocations)
    {
        const bool flags[3] = {};
        for (size_t i = 0; i < flying.size(); ++i) {
            GProjectileObject* p = flying[i];
            const size_t before = allocations;
            const size_t relinks = map.RelinkSet.size();
            const bool removed = p->HeartBeat(0, flags, nullptr);
            if (removed || p->HitBoneIndex >= 0) {
                Drop(p);
                flying[i] = Launch(static_cast<int>(i));
            } else if (map.RelinkSet.size() == relinks) {
                flight_allocations += allocations - before;
            }
        }
        map.RelinkSet.clear();
    }

    Host host;
    GAIMap map;
    GUnitBITemplate post{"Post"}, wall{"Wall"};
    GProjectileObjectTemplate arrow{"Arrow"};
    std::mt19937 random{5};
    std::uniform_real_distribution<float> place{100.0f, 1948.0f};
    std::uniform_real_distribution<float> offset{-300.0f, 300.0f};
    std::vector<GProjectileObject*> flying;
};

void BM_ProjectileStep(benchmark::State& state)
{
    World world;
    size_t flight_allocations = 0;
    for (auto _ : state)
        world.Step(flight_allocations);
    state.counters["flight_allocations"] = static_cast<double>(flight_allocations);
}
BENCHMARK(BM_ProjectileStep)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
