// Loading a scenario folder of one 512 x 512-cell map whose 1024 sector files
// hold 10,000 "Rallyflag" objects between them: the whole LoadScenario, from
// the map file to the creation follow-up; "ms" is one load.
#include "bindings/bind_map_object.h"
#include "bindings/game_sources.h"
#include "bindings/lua_setup_map.h"
#include "bindings/lua_setup_scenario.h"
#include "bindings/tests/binding_host.h"
#include "game/template_registry.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "script/state.h"
#include "testsupport/scenario_files.h"
#include "testsupport/temp_dir.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

void Silent(const char*) {}

// Set by LoadHost during a load and read by the source callback; the benchmark loop deletes the
// scenario it points to.
GScenario* running = nullptr;
GTemplateRegistry* templates = nullptr;

constexpr int cells = 512;
// A sector is 16 cells wide, so there are 32 x 32 = 1024 of them. The 10,000 objects spread
// evenly: the first 784 sectors get ten, the others nine.
constexpr int sectors = cells / 16;
constexpr int objects = 10000;

void WriteScenario(const testsupport::temp_dir& dir)
{
    dir.write("Big.vyrscn/MapBin0.map", testsupport::flat_map_bin("Big", cells, cells));
    const std::string header = "var O,C;\nvar NewObj;\nvar NewDObj;\nvar M=CurMap;\nNewObj=M.NewObjectFromSave\n"
                               "NewDObj=M.NewDeadObjectFromSave\n";
    std::string files[sectors][sectors];
    for (int i = 0; i < objects; ++i) {
        // Objects are dealt out row by row: object 1000 goes to sx = 8, sy = 31, and after 1024
        // the round starts again at the first sector.
        const int sx = i % sectors, sy = (i / sectors) % sectors;
        // A sector spans 512 units. The offsets reach at most 16 + 6 * 60 = 376 in x and 16 + 10 *
        // 40 = 416 in y, so an object stays inside the sector whose file lists it.
        const float x = sx * 512.0f + 16.0f + static_cast<float>(i % 7) * 60.0f;
        const float y = sy * 512.0f + 16.0f + static_cast<float>(i % 11) * 40.0f;
        // IDs start at 1, since 0 means no ID. They are written as bytes, lowest first: 1000
        // becomes 232,3,0,0. Two bytes are enough for 10,000 objects, so the upper two are fixed
        // at 0.
        const uint32_t id = static_cast<uint32_t>(i + 1);
        files[sy][sx] += "O=NewObj(M," + std::to_string(id & 0xFF) + "," + std::to_string(id >> 8 & 0xFF) + ",0,0," +
                         std::to_string(x) + "," + std::to_string(y) + ",0,0,0,0,0,\"Rallyflag\")\r\n";
    }
    for (int y = 0; y < sectors; ++y)
        for (int x = 0; x < sectors; ++x)
            dir.write("Big.vyrscn/MapObject0_" + std::to_string(x) + "_" + std::to_string(y) + ".txt",
                      header + files[y][x]);
    dir.write("Big.vyrscn/LevelScript.txt", "");
}

void LoadLargeScenario(benchmark::State& state)
{
    testsupport::temp_dir dir;
    // The files are written once, before the timed loop; each iteration loads the same folder.
    WriteScenario(dir);
    LuaState L;
    L.Open();
    L.g->message_hook = &Silent;
    GTemplateRegistry registry;
    templates = &registry;
    registry.Add(std::make_shared<GUnitObjectTemplate>("Rallyflag"));
    LuaSetGameSources([] { return running; }, [] { return templates; });
    // The bindings find the loading scenario as the running one.
    struct LoadHost : bindtest::BindingHost {
        // Called from within LoadScenario, this makes the new scenario visible to the bindings
        // while its object scripts are still running.
        void SetRunningScenario(GScenario* scenario) override { running = scenario; }
    } host;
    host.main_state = &L;
    host.registry = &registry;
    LuaSetUp_Scenario(&L);
    LuaSetUp_Map(&L);
    LuaSetUp_MapObjectBase(&L);
    LuaSetUp_StaticModeled(&L);
    const std::string path = dir.file("Big.vyrscn");
    for (auto _ : state) {
        LoadScenario(host, path, "", 1, 13);
        // A load that lost objects would look faster than it is, so anything but the full 10,000
        // is reported as an error.
        if (!running || running->MapObjects().Size() != objects)
            state.SkipWithError("the scenario did not load whole");
        // Destroying 10,000 objects is kept out of the measured time. Resetting the pointer makes
        // sure that a next load which sets no scenario is noticed, not mistaken for this one.
        state.PauseTiming();
        delete running;
        running = nullptr;
        state.ResumeTiming();
    }
    // The registry is a local that templates still points to, so the callbacks are withdrawn
    // before it is destroyed.
    LuaSetGameSources(nullptr, nullptr);
}
// The fixed count keeps the library from choosing its own number of these long loads.
BENCHMARK(LoadLargeScenario)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
