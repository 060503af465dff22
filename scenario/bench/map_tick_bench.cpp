// The map's per-step work (not a test): the fog update of a 512 x 512-cell
// map with 2,000 units of the local player, one 64 x 64-unit path-map region
// on a 256 x 256 map, a full terrain rebuild of a 512 x 512 map, and a whole
// map tick with its path-map update on a 256 x 256 map with 2,000 units,
// which must stay far inside the 250 ms step.
#include "game/player.h"
#include "game/unit_bi.h"
#include "pathfinding/gpathmap.h"
#include "scenario/ai_map.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

class Scout : public GUnitBI {
public:
    void LinkToSector(GAIMapSector* sector) override
    {
        Sector = sector;
        sector->Link(sector->players[Player].bis, this);
    }
    void UnlinkFromSector(GAIMapSector* sector) override { sector->Unlink(sector->players[Player].bis, this); }
};

class BenchHost : public GAIMapHost {
public:
    BenchHost() { player.Index = 1; }
    GMapSettings MapSettings() const override
    {
        GMapSettings s;
        s.PathMapUpdatePerStepLimit = 1;
        return s;
    }
    GPlayer* Player(int slot) const override { return slot == 1 ? const_cast<GPlayer*>(&player) : nullptr; }
    int32_t LocalPlayerIndex() const override { return 1; }
    GPlayer player;
};

struct World {
    World(int cells, int units) : map(host, 0, "bench", cells, cells)
    {
        view.FogofWarView = 320.0f;
        std::mt19937 random(5);
        std::uniform_int_distribution<int> height(0, 60);
        for (int16_t& h : map.Heights)
            h = static_cast<int16_t>(height(random));
        std::uniform_real_distribution<float> position(0.0f, map.WorldWidth - 1.0f);
        for (int i = 0; i < units; ++i) {
            auto* o = new Scout();
            o->ID = static_cast<uint32_t>(i + 1);
            o->X = position(random);
            o->Y = position(random);
            o->Player = 1;
            o->Template = &view;
            o->Map = &map;
            o->LinkToSector(map.SectorAt(o->X, o->Y));
        }
        for (int k = 0; k < map.SectorCount; ++k)
            map.sectors[k].UpdateBounds();
    }

    BenchHost host;
    GUnitBITemplate view{"Scout"};
    GAIMap map;
};

void FogUpdate(benchmark::State& state)
{
    World world(512, 2000);
    for (auto _ : state)
        world.map.UpdateFogOfWar();
}
BENCHMARK(FogUpdate)->Unit(benchmark::kMillisecond);

void PathRegion(benchmark::State& state)
{
    World world(256, 0);
    world.map.PathMap->pending.clear();
    for (auto _ : state) {
        world.map.PathMap->add_update_region({4000.0f, 4000.0f, 4064.0f, 4064.0f});
        world.map.ProcessPathMapUpdates(true);
    }
}
BENCHMARK(PathRegion)->Unit(benchmark::kMillisecond);

void TerrainRebuild(benchmark::State& state)
{
    World world(512, 0);
    for (auto _ : state)
        world.map.RebuildTerrain(0, 0, world.map.Width, world.map.Height);
}
BENCHMARK(TerrainRebuild)->Unit(benchmark::kMillisecond);

void StepMapWork(benchmark::State& state)
{
    World world(256, 2000);
    world.map.PathMap->pending.clear();
    for (auto _ : state) {
        world.map.PathMap->add_update_region({4000.0f, 4000.0f, 4064.0f, 4064.0f});
        world.map.Tick();
        world.map.ProcessPathMapUpdates(true);
    }
}
BENCHMARK(StepMapWork)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
