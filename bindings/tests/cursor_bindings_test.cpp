// The cursor-object functions of the map scripts on the running scenario's
// drawn scene: the type by template name, the clamped location, the turns,
// the scale and the mark, the cursor table and the obstruction.
#include "script/tests/lib_fixture.h"

#include "app/records/app_state.h"
#include "bindings/game_sources.h"
#include "bindings/lua_setup_map.h"
#include "bindings/lua_setup_scenario.h"
#include "bindings/tests/binding_host.h"
#include "game/marker_object.h"
#include "game/template_registry.h"
#include "scenario/placement.h"
#include "scenario/scenario.h"
#include "scene/map_scene.h"
#include "testsupport/program_log.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using libtest::Case;
using libtest::ExpectCase;

namespace {

// Both pointers are at file level because the source lambdas capture nothing. Setting running to
// null lets a test act as if no scenario were running.
GScenario* running = nullptr;
GTemplateRegistry* templates = nullptr;

// A running scenario with one 1024 x 1024 map in focus, the rectangular
// template "Hut" (half extents 10 and 20), the round "Tree" and the marker
// "Spot", which is no unit template.
class World : public libtest::ScriptState {
public:
    World()
    {
        testsupport::use_temporary_appdata();
        templates = &registry;
        host.main_state = &L;
        host.registry = &registry;
        // The bindings ask these functions for the scenario and the registry, so running may still
        // be null here and is filled in further down.
        LuaSetGameSources([] { return running; }, [] { return templates; });
        LuaSetUp_Scenario(&L);
        LuaSetUp_Map(&L);
        auto hut = std::make_shared<GUnitObjectTemplate>("Hut");
        // Width and length are given as half extents: 10 and 20 appear in the cursor table as 20
        // and 40, with minimums of -10 and -20.
        hut->SetCollisionWidth(10);
        hut->SetCollisionLength(20);
        registry.Add(hut);
        registry.Add(std::make_shared<GUnitObjectTemplate>("Tree"));
        registry.Add(std::make_shared<GMarkerObjectTemplate>("Spot"));
        scenario = std::make_unique<GScenario>(host);
        running = scenario.get();
        scenario->NewMap("First", 32, 32);
        scenario->SetMapGlobals();
        // The cursor object belongs to the current scene, so Cursor() can be used only after a map
        // has been put in focus.
        scenario->SetCurrentMap(scenario->Maps()[0].get());
    }
    ~World()
    {
        // The scenario goes first, while the host and registry it was built with still exist. The
        // pointer, the loading flag and the sources are shared beyond this object and are cleared
        // so that the next World starts afresh.
        scenario.reset();
        running = nullptr;
        load_flags().loading = 0;
        LuaSetGameSources(nullptr, nullptr);
    }
    GFXCursorObject& Cursor() { return scenario->CurrentScene()->cursor_object; }

    bindtest::BindingHost host;
    GTemplateRegistry registry;
    std::unique_ptr<GScenario> scenario;
};

// Prints the cursor table, field by field in its order (a literal, so that cases can end with it).
#define PRINT_CURSOR_TABLE                                                                                           \
    " local i = GetCursorObjectInfo() "                                                                             \
    "out(i.Template, i.Invalid, i.PosX, i.PosY, i.MapLevel, i.Spin, i.Lean, i.LeanDirection) "                     \
    "out(i.Width, i.Length, i.MinWidth, i.MinLength)"

TEST(CursorBindings, ScriptsPlaceTheGhostAndReadItsTable)
{
    // The map spans 1024 units, so y = 1e9 is clamped to 1023, x = -5 to 0 and level 7 to 1.
    // Turning returns the distance to the point: from (100, 100) to (100, 130) that is 30, and the
    // spin is a quarter turn, 1.5708, printed as 1571 after scaling and rounding. Template names
    // match regardless of case, as 'tree' shows.
    const std::vector<Case> cases = {
        {"no type: nil", "out(GetCursorObjectInfo())", {"nil"}},
        {"a rectangle's footprint", "SetCursorObjectType('Hut')" PRINT_CURSOR_TABLE,
         {"Hut false 0 0 0 0 0 0", "20 40 -10 -20"}},
        {"a circle's footprint", "SetCursorObjectType('tree')" PRINT_CURSOR_TABLE,
         {"Tree false 0 0 0 0 0 0", "2 2 -1 -1"}},
        {"placed, marked and turned",
         "SetCursorObjectType('Hut') SetCursorObjectLocation(100.5, 200, 1) SetCursorObjectInvalid(true) "
          "SetCursorObjectOrientation(1.5, 0, 0)" PRINT_CURSOR_TABLE,
         {"Hut true 100.5 200 1 1.5 0 0", "20 40 -10 -20"}},
        {"clamped to the map and the levels",
         "SetCursorObjectType('Hut') SetCursorObjectLocation(-5, 1e9, 7)" PRINT_CURSOR_TABLE,
         {"Hut false 0 1023 1 0 0 0", "20 40 -10 -20"}},
        {"removed", "SetCursorObjectType('Hut') RemoveCursorObject() out(GetCursorObjectInfo())", {"nil"}},
        {"turned towards a point",
         "SetCursorObjectType('Hut') SetCursorObjectLocation(100, 100, 0) "
         "out(SetCursorObjectOrientationTowards(100, 130, 0), SetCursorObjectOrientationTowards(100, 130, 0)) "
         "local i = GetCursorObjectInfo() out(math.floor(i.Spin * 1000 + 0.5))",
         {"30 30", "1571"}},
        {"towards its own place", "SetCursorObjectType('Hut') out(SetCursorObjectOrientationTowards(0, 0, 0))",
         {"0"}},
        {"open ground, and the map's edge",
         "SetCursorObjectType('Tree') SetCursorObjectLocation(500, 500, 0) out(GetCursorObstructed()) "
         "SetCursorObjectLocation(0, 500, 0) out(GetCursorObstructed())",
         {"false", "true"}},
    };
    for (const Case& c : cases) {
        // A new World for each case, so no ghost or location carries over from the one before.
        World world;
        ExpectCase(world, c);
    }
}

TEST(CursorBindings, AnUnknownOrNonUnitTypeIsLoggedAndChangesNothing)
{
    World world;
    ExpectCase(world, {"set", "SetCursorObjectType('Hut') SetCursorObjectScale(2, 3, 4)", {}});
    // "Nothing" is not registered at all, while "Spot" is registered but is a marker. Both have to
    // end in the same log line and leave the Hut in place.
    for (const char* name : {"Nothing", "Spot"}) {
        SCOPED_TRACE(name);
        const size_t before = testsupport::log_lines(program_log().file_path()).size();
        // The joined string is a temporary that lives until the end of this statement, so the
        // pointer stays valid for the whole call.
        ExpectCase(world, {"unknown", (std::string("SetCursorObjectType('") + name + "')").c_str(), {}});
        const std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), "Type not found for Cursor Unit");
        EXPECT_EQ(world.Cursor().TemplateName(), "Hut");
        EXPECT_EQ(world.Cursor().scale[0], 1.0f) << "the call still resets the scale";
    }
}

TEST(CursorBindings, SettingTheScaleAndTheTypeAgain)
{
    World world;
    ExpectCase(world, {"scaled", "SetCursorObjectType('Hut') SetCursorObjectScale(2, 3, 4)", {}});
    EXPECT_EQ(world.Cursor().scale[1], 3.0f);
    // 'hut' names the template already in use, so the location set just before survives while the
    // scale goes back to 1.
    ExpectCase(world, {"the same type", "SetCursorObjectLocation(50, 60, 0) SetCursorObjectType('hut')", {}});
    EXPECT_EQ(world.Cursor().x, 50.0f) << "the same template keeps its place";
    EXPECT_EQ(world.Cursor().scale[1], 1.0f) << "the call resets the scale";
}

TEST(CursorBindings, WithoutAScenarioNothingHappens)
{
    World world;
    // Only the pointer the bindings see is cleared. The World keeps its scenario, so its cursor
    // can still be inspected below.
    running = nullptr;
    // Three calls print only two values: the table is nil, the distance is 0, and
    // GetCursorObstructed, being last, returns nothing and adds nothing to the line.
    ExpectCase(world, {"no scenario",
                       "SetCursorObjectType('Hut') SetCursorObjectLocation(1, 2, 0) "
                       "out(GetCursorObjectInfo(), SetCursorObjectOrientationTowards(5, 5, 0), GetCursorObstructed())",
                       {"nil 0"}});
    EXPECT_FALSE(world.Cursor().HasTemplate());
}

} // namespace
