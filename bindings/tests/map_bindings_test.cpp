// The "Map" handle of the running scenario's maps: its properties, the
// palette handles, terrain access, creation and the map globals, read and
// written from scripts.
#include "script/tests/lib_fixture.h"

#include "app/records/app_state.h"
#include "ui/chat_queue.h"
#include "bindings/bind_dead.h"
#include "bindings/bind_map_object.h"
#include "bindings/game_sources.h"
#include "bindings/lua_setup_map.h"
#include "bindings/lua_setup_scenario.h"
#include "game/battalion.h"
#include "game/template_registry.h"
#include "scenario/placement.h"
#include "scenario/scenario.h"
#include "bindings/tests/binding_host.h"
#include "testsupport/program_log.h"
#include "scene/camera_track.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using libtest::Case;
using libtest::ExpectCase;

namespace {

// The source lambdas installed by World capture nothing, so the scenario they hand out has to live
// at namespace scope. A test can set this to null to see what a binding does while no scenario
// runs, as MapGlobals does with NewMap.
GScenario* running = nullptr;
GTemplateRegistry* templates = nullptr;

// A running scenario with two maps (32 x 32 and 16 x 16 cells), map 0 in
// focus, and the template "Tree".
class World : public libtest::ScriptState {
public:
    // The host gets its script state, registry and settings before the scenario is built from it.
    // Both maps are made before SetMapGlobals, which gives scripts Map1 and Map2, and
    // SetCurrentMap then picks the map that CurMap reads.
    World()
    {
        testsupport::use_temporary_appdata();
        templates = &registry;
        host.main_state = &L;
        host.registry = &registry;
        host.settings.EnableUnitAI = true;
        LuaSetGameSources([] { return running; }, [] { return templates; });
        LuaSetUp_Scenario(&L);
        LuaSetUp_Map(&L);
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        // "Tree" is an object template and the sole entry at first. Lookups ignore case, so a
        // script may also ask for "tree". A request for a battalion of that name still fails,
        // because it is no battalion template.
        registry.Add(std::make_shared<GUnitObjectTemplate>("Tree"));
        scenario = std::make_unique<GScenario>(host);
        running = scenario.get();
        scenario->NewMap("First", 32, 32);
        scenario->NewMap("Second", 16, 16);
        scenario->SetMapGlobals();
        scenario->SetCurrentMap(scenario->Maps()[0].get());
        // The scripts assign o and p without "local", so both are declared here with a nil value.
        // A test that keeps a value under another global name, such as kept or m, declares that
        // name itself before its script runs.
        for (const char* name : {"o", "p"})
            L.DeclareGlobal(name, LuaValue());
    }
    // The scenario goes first, while the script state, host and registry it was built on still
    // exist and the sources still answer. The loading flag is state outside this object, so it is
    // cleared here; otherwise a test that turned it on would leave the next World creating its
    // objects in loading mode.
    ~World()
    {
        scenario.reset();
        running = nullptr;
        load_flags().loading = 0;
        LuaSetGameSources(nullptr, nullptr);
    }
    // Counts from 0 while the script names count from 1, so Map(0) is Map1 and Map(1) is Map2. The
    // index is not checked and must be below the number of maps.
    GAIMap& Map(int i) { return *scenario->Maps()[static_cast<size_t>(i)]; }

    // The declaration order matters: the scenario is built from the host, which points at the
    // registry, so both stand before it and outlive it.
    bindtest::BindingHost host;
    GTemplateRegistry registry;
    std::unique_ptr<GScenario> scenario;
};

// Builds a new World for each case, so a value written by one script cannot show up in the next.
// Tests whose steps build on each other make one World and call ExpectCase on it directly.
void ExpectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        World world;
        ExpectCase(world, c);
    }
}

TEST(MapBindings, Properties)
{
    // Sizes are read in world units of 32 per cell: 32 cells give 1024 and 16 cells give 512.
    // Numeric members take text leniently, so a SunPitch of "high" reads back as 0. The ignored
    // HDR names accept a write and still read nil, unlike an unknown name, which raises an error
    // in both directions.
    ExpectCases({
        {"index and size", "out(Map1.Index, Map2.Index, Map1.WorldWidth, Map2.WorldHeight)", {"0 1 1024 512"}},
        {"read only", "Map1.Index = 3", {}, "Map member \"Index\" is read only"},
        {"lighting", "Map1.SunAngle = 30 Map1.SunPitch = \"high\" out(Map1.SunAngle, Map1.SunPitch)", {"30 0"}},
        {"ignored HDR names", "out(Map1.HDRMaxExposure) Map1.HDRMaxExposure = 3 out(Map1.HDRBrightPassOffset)",
         {"nil", "nil"}},
        {"tone mapping", "Map1.HDREnableToneMaping = false out(Map1.HDREnableToneMaping)", {"false"}},
        {"sky", "Map1.SkySatellite2Pitch = 45 out(Map1.SkySatellite2Pitch, Map1.SkySatellite1Pitch, Map1.SkyTimeofDay)",
         {"45 90 6"}},
        {"unknown read", "out(Map1.Colour)", {}, "Map has no member named \"Colour\""},
        {"unknown write", "Map1.Colour = 1", {}, "Map has no member named \"Colour\""},
        {"current map", "out(CurMap.Index)", {"0"}},
    });
}

// The steps share one World and depend on their order: the table written to Map1.Ambient is the
// source for the handle copy, and a later step overwrites it with zeros.
TEST(MapBindings, ColoursAreCopiedFromTablesAndHandles)
{
    World world;
    ExpectCase(world, {"table", "Map1.Ambient = {0.5, 0.25, 1}", {}});
    EXPECT_EQ(world.Map(0).Ambient[0], 0.5f);
    EXPECT_EQ(world.Map(0).Ambient[2], 1.0f);
    // The right side is a handle on Map1's floats, not a table. Its second component, 0.25, has to
    // arrive in the other map's colour.
    ExpectCase(world, {"handle", "Map2.SunColor = Map1.Ambient", {}});
    EXPECT_EQ(world.Map(1).SunColor[1], 0.25f);
    // A value that is neither a table nor a colour handle raises no error; the number 7 clears the
    // colour instead.
    ExpectCase(world, {"anything else gives zeros", "Map1.Ambient = 7", {}});
    EXPECT_EQ(world.Map(0).Ambient[0], 0.0f);
    ExpectCase(world, {"four floats", "Map1.SkySunDrawColor = {1, 2, 3, 4}", {}});
    EXPECT_EQ(world.Map(0).Sky.SkySunDrawColor[3], 4.0f);
    // Reading a colour gives no copy: setting x to 0.75 through the local variable changes the
    // first float of the map itself, which the check below reads from the C++ side.
    ExpectCase(world, {"the read is a view on the map's own floats", "local a = Map1.Ambient a.x = 0.75 out(a.x)",
                       {"0.75"}});
    EXPECT_EQ(world.Map(0).Ambient[0], 0.75f);
    // The view must outlive the script that takes it, so it is kept in a global. Once the maps are
    // removed it has to notice that its map is gone and raise an error instead of reading freed
    // floats.
    world.L.DeclareGlobal("kept", LuaValue());
    ExpectCase(world, {"kept", "kept = Map2.SunColor", {}});
    world.scenario->RemoveMaps(); // Map2 with them
    ExpectCase(world, {"a view past its map", "out(kept.x)", {}, "Attempt to access Map that no longer exists"});
}

TEST(MapBindings, SplatterPalette)
{
    // The palette counts from 1, so 0 and 17 read nil, and an untouched entry has a Stretch of 8.
    // Writes convert: a Name of 1.5 becomes text and a Stretch of "x" becomes 0. An unknown entry
    // member reads nil, where an unknown map member would raise an error.
    ExpectCases({
        {"entries 1 to 16", "local p = Map1.SplatterPalette out(p[0], p[17], p[1].Stretch, p[16].Stretch)",
         {"nil nil 8 8"}},
        {"entry names", "local e = Map1.SplatterPalette[2] e.Name = 1.5 e.Stretch = \"x\" out(e.Name, e.Stretch, e.Other)",
         {"1.5 0 nil"}},
        {"no texture", "local e = Map1.SplatterPalette[3] e.Texture = \"\" out(e.Texture)", {"nil"}},
    });
}

TEST(MapBindings, Terrain)
{
    // Elevations and coordinates lose their fractions: 50.7 is kept as 50, and (1.9, 1.2) reads
    // vertex (1, 1). A read at (-5, -5) gives the corner's value. A splatter strength of 1 is
    // stored as 255, layer 256 reads the same as layer 0, and a write to layer 16 leaves layer 0
    // alone. Water colours scale by 255 and truncate, so 0.5 gives 127. With a dot, the first
    // number lands in the self position, hence "got Number".
    ExpectCases({
        {"elevation", "Map1:SetElevation(1, 1, 50.7) out(Map1:GetElevation(1, 1), Map1:GetElevation(1.9, 1.2))",
         {"50 50"}},
        {"elevation outside", "Map1:SetElevation(-1, 0, 9) Map1:SetElevation(0, 0, 3) out(Map1:GetElevation(-5, -5))",
         {"3"}},
        {"splatter", "Map1:SetSplatter(2, 2, 0, 1) out(Map1:GetSplatter(2, 2, 0), Map1:GetSplatter(2, 2, 256))",
         {"255 255"}},
        {"layers 16 to 255", "Map1:SetSplatter(2, 2, 16, 1) out(Map1:GetSplatter(2, 2, 16), Map1:GetSplatter(2, 2, 0))",
         {"0 0"}},
        {"dry vertex", "local t = {Map1:GetWater(3, 3)} out(t[1])", {"nil"}},
        {"water", "Map1:SetWater(3, 3, 100, 2, 3, {1, 0.5, 0}) out(Map1:GetWater(3, 3))", {"100 2 3 255 127 0"}},
        {"ground level", "out(Map1:GetGroundLevel(100, 100))", {"0"}},
        {"dot instead of colon", "Map1.GetElevation(1, 1)", {},
         "Self Parameter incorrect type wanted Map got Number did you forget to use ':' instead of '.'"},
    });
}

TEST(MapBindings, Creation)
{
    // The location table counts as one argument, so a full call has six: location, four numbers
    // and the template name, with the player as an optional seventh. NewObjectRelative adds its
    // offset to the receiver's place and uses the receiver's map: 100 + 10 gives 110 on the map
    // with index 1. A saved object begins with the four bytes of its ID, and four zeros are
    // refused.
    ExpectCases({
        {"new object", "o = Map1:NewObject({100, 120, 0}, 5, 0, 0, 0, \"tree\") out(o.PosX, o.PosY, o.Map.Index)",
         {"100 120 0"}},
        {"relative object", "o = Map2:NewObject({100, 120, 0}, 0, 0, 0, 0, \"Tree\") "
                            "p = o:NewObjectRelative({10, 0}, 0, 0, 0, 0, \"Tree\") out(p.PosX, p.PosY, p.Map.Index)",
         {"110 120 1"}},
        {"unknown template", "Map1:NewObject({1, 1, 0}, 0, 0, 0, 0, \"Nope\")", {},
         "Map Object Template not found \"Nope\""},
        {"unknown relative", "o = Map1:NewObject({1, 1, 0}, 0, 0, 0, 0, \"Tree\") o:NewObjectRelative({1, 1}, 0, 0, 0, 0, \"Nope\")",
         {}, "Map Object Template not found \"Nope\""},
        {"argument count", "Map1:NewObject({1, 1, 0}, 0, 0, 0, \"Tree\")", {},
         "Incorrect number of paramters wanted 6 or 7 got 5"},
        {"saved ID 0", "Map1:NewObjectFromSave(0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, \"Tree\")", {},
         "NewObjectFromSave got bad object ID 0"},
        {"no battalion template", "Map1:NewBattalion({1, 1, 0}, 0, \"Tree\", nil)", {},
         "Battalion Template not found \"Tree\""},
    });
}

// While loading, a creation that cannot be made is reported and gives a
// Dummy: the one value pushed, not the receiver or an argument below it.
TEST(MapBindings, UnknownTemplatesWhileLoadingGiveADummy)
{
    // Each call is an expression that is pasted behind "o = ", so it can be any creation that
    // should fail. The error is the exact text to be reported for it.
    struct Form {
        const char* name;
        const char* call;
        const char* error;
    };
    const Form forms[] = {
        {"object", "Map1:NewObject({1, 1, 0}, 0, 0, 0, 0, \"Nope\")", "Map Object Template not found \"Nope\""},
        {"object with a player", "Map1:NewObject({1, 1, 0}, 0, 0, 0, 0, \"Nope\", nil)",
         "Map Object Template not found \"Nope\""},
        {"saved object", "Map1:NewObjectFromSave(9, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, \"Nope\")",
         "Map Object Template not found \"Nope\""},
        {"saved ID 0", "Map1:NewObjectFromSave(0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, \"Tree\")",
         "NewObjectFromSave got bad object ID 0"},
        {"below the cursor", "Map1:NewObjectBelowCursor({PosX = 1, PosY = 1}, \"Nope\")",
         "Map Object Template not found \"Nope\""},
        {"battalion", "Map1:NewBattalion({1, 1, 0}, 0, \"Tree\", nil)", "Battalion Template not found \"Tree\""},
        {"empty battalion", "Map1:NewEmptyBattalion(\"Tree\", 1, 0, 0, 0, 2, 0, 0, 0)",
         "Battalion Template not found \"Tree\""},
        {"relative object", "Map1:NewObject({1, 1, 0}, 0, 0, 0, 0, \"Tree\"):NewObjectRelative({1, 1}, 0, 0, 0, 0, \"Nope\")",
         "Map Object Template not found \"Nope\""},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        World world;
        // Set again in each round, because the destructor of the previous World clears the flag.
        load_flags().loading = 1;
        // The type name is printed after the failed creation in the same script, so the output
        // also proves that the script went on running. Had the call left the receiver or an
        // argument as its result, another type name would appear.
        const libtest::Run run = world.RunScript(std::string("o = ") + form.call + " out(get_type_name(o))");
        EXPECT_EQ(run.result, 0); // only reported
        EXPECT_EQ(run.error, form.error);
        EXPECT_EQ(run.output, std::vector<std::string>{"Dummy"});
    }
    // A second check from the C++ side: the Dummy is a script value and must not be entered among
    // the scenario's map objects, so their count stays 0.
    World world;
    load_flags().loading = 1;
    world.RunScript("Map1:NewObject({1, 1, 0}, 0, 0, 0, 0, \"Nope\")");
    EXPECT_EQ(world.scenario->MapObjects().Size(), 0u);
}

TEST(MapBindings, SearchesAroundALocation)
{
    World world;
    ExpectCase(world, {"make", "Map1:NewObject({100, 120, 0}, 0, 0, 0, 0, \"Tree\") "
                               "Map1:NewObject({900, 900, 0}, 0, 0, 0, 0, \"Tree\")", {}});
    // No tick runs in this test, so the sector bounds are brought up to date by hand after the
    // objects are made and before the first search.
    for (int i = 0; i < world.Map(0).SectorCount; ++i) // as the map's tick does
        world.Map(0).sectors[i].UpdateBounds();
    // The search gives a pop function and the list it works on. The tree at (100, 120) is 20 units
    // from the centre and inside the radius of 50; the one at (900, 900) is not. The count is read
    // before the pops shrink the list, and a pop from the empty list gives nil.
    ExpectCase(world, {"circle", "local pop, list = Map1:SearchCircle({100, 100, 0}, 50, -1, ObjectClass.StaticModel) "
                                 "out(list._last, pop(list).PosY, pop(list))",
                       {"1 120 nil"}});
    // From the origin the trees are about 156 and 1273 units away, both within 2000, and the pops
    // give the nearer one first.
    ExpectCase(world, {"sorted", "local pop, list = Map1:SearchCircle_Sorted({0, 0, 0}, 2000, -1, ObjectClass.StaticModel) "
                                 "out(list._last, pop(list).PosX, pop(list).PosX)",
                       {"2 100 900"}});
    ExpectCase(world, {"radius", "Map1:SearchCircle({0, 0, 0}, 0, -1)", {},
                       "SearchCircle got bad Radius (1st parameter) wants number greater then zero"});
}

TEST(MapBindings, SavedObjectsKeepTheirIDs)
{
    World world;
    // The first four numbers are the ID's bytes, lowest first: 2 + 1 * 256 = 258. The level given
    // as 5 reads back as a WalkLevel of 1. The second object is made without an ID of its own and
    // shows which number the counter hands out next.
    ExpectCase(world, {"saved", "o = Map1:NewObjectFromSave(2, 1, 0, 0, 10, 10, 5, 0, 0, 0, 0, \"Tree\") "
                                "out(o.WalkLevel, Map1:NewObject({1, 1, 0}, 0, 0, 0, 0, \"Tree\").PosX)",
                       {"1 1"}});
    EXPECT_NE(world.scenario->MapObjects().Find(258), nullptr);
    EXPECT_NE(world.scenario->MapObjects().Find(259), nullptr); // the counter passed the saved ID
    // An ID that is taken is refused with an error that names the combined number; the object
    // already there is not replaced.
    ExpectCase(world, {"ID in use", "Map1:NewObjectFromSave(2, 1, 0, 0, 10, 10, 0, 0, 0, 0, 0, \"Tree\")", {},
                       "NewObjectFromSave got bad object ID 258"});
}

// A saved corpse is made with its ID, place and player and linked into its
// sector; while a map copy runs, saved objects and corpses take fresh IDs
// and the copy's placement.
TEST(MapBindings, SavedCorpsesAndCopiedObjects)
{
    World world;
    // World does not set up the handles of dead objects, so the corpse test adds them before a
    // script receives one.
    LuaSetUp_Dead(&world.L);
    // After the ID bytes come the position (600, 20), the level 1 and the hover height 3; the
    // player follows the template name. The checks below read the same values from the object
    // itself.
    ExpectCase(world, {"corpse", "o = Map1:NewDeadObjectFromSave(2, 1, 0, 0, 600, 20, 1, 3, 0, 0, 0, \"Tree\", 4) "
                                 "out(o.PosX, o.Hover, o.Map.Index)",
                       {"600 3 0"}});
    const GMapObjectBase* corpse = world.scenario->MapObjects().Find(258);
    ASSERT_TRUE(corpse && corpse->IsDead());
    EXPECT_EQ(corpse->GetPlayer(), 4);
    EXPECT_EQ(corpse->MapLevel, 1u);
    // At x 600 and y 20 the corpse lies in the second sector along x and the first along y. It
    // must be in that sector's corpse list, where it is the head as the sole entry.
    EXPECT_EQ(world.Map(0).Sector(1, 0).corpses.head, corpse);
    EXPECT_EQ(world.scenario->NextObjectID(), 259u);
    ExpectCase(world, {"ID in use", "Map1:NewDeadObjectFromSave(2, 1, 0, 0, 10, 10, 0, 0, 0, 0, 0, \"Tree\")", {},
                       "NewObjectFromSave got bad object ID 258"});
    // With loading on, the unknown template is reported but the script goes on, so its comparison
    // still prints. The flag is turned off again before the copy steps, which expect real objects.
    load_flags().loading = 1;
    const libtest::Run unknown =
        world.RunScript("out(Map1:NewDeadObjectFromSave(9, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, \"Nope\") == nil)");
    EXPECT_EQ(unknown.error, "Map Object Template not found \"Nope\"");
    EXPECT_EQ(unknown.output, std::vector<std::string>{"false"}); // a Dummy, not nil
    load_flags().loading = 0;

    GAIMap& map = world.Map(0);
    // Both calls below reuse the saved ID 258, which the first corpse still holds. Without this
    // flag they would be refused as duplicates; with it they take the next free numbers, 259 for
    // the object and 260 for the corpse.
    map.NewObjectIDs = true;
    map.PlacementActive = true;
    // Two rows of three: x becomes 1 * x + 0 * y + 100 and y becomes 0 * x + 1 * y + 50. The
    // object at (10, 10) therefore lands at x 110, and the corpse at (20, 10) lands at (120, 60).
    const float shift[6] = {1.0f, 0.0f, 100.0f, 0.0f, 1.0f, 50.0f};
    std::copy(shift, shift + 6, map.Placement);
    ExpectCase(world, {"copied", "out(Map1:NewObjectFromSave(2, 1, 0, 0, 10, 10, 0, 0, 0, 0, 0, \"Tree\").PosX, "
                                 "Map1:NewDeadObjectFromSave(2, 1, 0, 0, 20, 10, 0, 0, 0, 0, 0, \"Tree\").PosY)",
                       {"110 60"}});
    const GMapObjectBase* copied = world.scenario->MapObjects().Find(260);
    EXPECT_NE(world.scenario->MapObjects().Find(259), nullptr);
    EXPECT_TRUE(copied && copied->IsDead() && copied->X == 120.0f);
}

TEST(MapBindings, BattalionRequestsWaitWhileTheMapDefersThem)
{
    World world;
    auto company = std::make_shared<GBattalionTemplate>("Company");
    world.registry.Add(company);
    // With this flag on, NewBattalion checks the template and stores a request instead of making a
    // battalion. There is nothing to hand out yet, so the script gets nil.
    world.Map(0).DeferBattalions = true;
    ExpectCase(world, {"queued", "out(Map1:NewBattalion({100, 200, 1}, 0, \"company\", nil), "
                                 "Map1:NewBattalion({300, 400, 0}, 3.1415927, \"Company\", 3))",
                       {"nil nil"}});
    // Requests keep the order of the calls. The third value of the location is the level, and the
    // template is found whatever the case of its name.
    const std::vector<GBattalionRequest>& queued = world.Map(0).BattalionRequests;
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].Player, 0); // nil: Gaia
    EXPECT_EQ(queued[0].MapLevel, 1);
    EXPECT_EQ(queued[0].Template, company.get());
    EXPECT_EQ(queued[1].Player, 3);
    // The angle is turned into a direction: the cosine of 3.1415927 is -1, compared with a
    // tolerance because the result is rounded.
    EXPECT_NEAR(queued[1].DirectionX, -1.0f, 1e-6);
    EXPECT_EQ(queued[1].X, 300.0f);
}

TEST(MapBindings, CameraFades)
{
    World world;
    // Fade lengths are kept in steps, four to a second, and the sign tells the direction: two
    // seconds out gives 8, one second in gives -4.
    ExpectCase(world, {"fade out", "Map1:FadeOut(2)", {}});
    EXPECT_EQ(world.Map(0).CameraTrack.FadeLength, 8);
    ExpectCase(world, {"fade in", "Map1:FadeIn(1, {1, 0, 0})", {}});
    EXPECT_EQ(world.Map(0).CameraTrack.FadeLength, -4);
    EXPECT_EQ(world.Map(0).CameraTrack.FadeColor[0], 1.0f);
    // The held cover depends on the colour: a white BlackOut leaves FadeHeld at 0, while the call
    // without a colour sets it to 1.
    ExpectCase(world, {"white black-out leaves the cover", "Map1:BlackOut({1, 1, 1})", {}});
    EXPECT_EQ(world.Map(0).CameraTrack.FadeHeld, 0);
    ExpectCase(world, {"black-out", "Map1:BlackOut()", {}});
    EXPECT_EQ(world.Map(0).CameraTrack.FadeHeld, 1);
    // The bounds run from 100 to 200 on both axes, so the point (50, 500) is pulled to the nearest
    // allowed one, (100, 200).
    ExpectCase(world, {"centre", "Map1:SetViewTargetBounds(100, 100, 200, 200) Map1:CenterViewOnPoint(50, 500)", {}});
    EXPECT_EQ(world.Map(0).View.GroundX, 100.0f);
    EXPECT_EQ(world.Map(0).View.GroundY, 200.0f);
}

TEST(MapBindings, CameraMovements)
{
    // A negative speed is a duration, so -10 returns 10 seconds. Passing false returns at once.
    // Leaving the fourth argument out makes the script wait for the camera, which needs a yield,
    // and a script run directly like this one cannot yield.
    ExpectCases({
        {"duration at once", "o = Map1:NewObject({100, 120, 0}, 0, 0, 0, 0, \"Tree\") out(Map1:MoveCamera(o, 75, -10, false))",
         {"10"}},
        {"argument 4", "o = Map1:NewObject({100, 120, 0}, 0, 0, 0, 0, \"Tree\") Map1:MoveCamera(o, 75, -10, 3)", {},
         "Paramter 4 incorrect type wanted Boolean or String or nil (nothing) got Number"},
        {"waiting outside a trigger", "o = Map1:NewObject({100, 120, 0}, 0, 0, 0, 0, \"Tree\") Map1:MoveCamera(o, 75, -10)",
         {}, "Attempt to yield across metamethod/C-call boundary"},
    });
}

// The track that the camera functions build: durations from distance and
// speed, fades in steps, script lists of objects and fields of view.
TEST(MapBindings, CameraTracksFromScripts)
{
    World world;
    GCameraTrack& track = world.Map(0).CameraTrack;
    // The two objects stand 200 units apart along x. The durations and step counts below follow
    // from that distance.
    const char* objects = "o = Map1:NewObject({100, 100, 0}, 0, 0, 0, 0, \"Tree\") "
                          "p = Map1:NewObject({300, 100, 0}, 0, 0, 0, 0, \"Tree\")";
    ExpectCase(world, {"objects", objects, {}});
    // A still camera is a track with one key and no steps. It also sets the place from which the
    // next MoveCamera starts.
    ExpectCase(world, {"a still camera", "Map1:SetCamera(o, 50)", {}});
    ASSERT_EQ(track.Keys.size(), 1u);
    EXPECT_EQ(track.Keys[0].Position[0], 100.0f);
    EXPECT_EQ(track.Keys[0].FieldOfView, 50.0f);
    EXPECT_EQ(track.StepCount, 0u);
    // These run in order on one track, and each move starts where the last one ended: 200 / 50
    // gives 4 seconds, 200 / 40 gives 5, and -2.5 is taken as seconds. The last one leaves 2.5 * 4
    // = 10 steps, and its false clears the name set by the first.
    const std::vector<Case> moves = {
        {"200 units at 50 a second", "out(Map1:MoveCamera(p, 60, 50, 'Arrived'))", {"4"}},
        {"back at 40", "out(Map1:MoveCamera(o, 60, 40, false))", {"5"}},
        {"a negative speed is seconds", "out(Map1:MoveCamera(p, 60, -2.5, false))", {"2.5"}},
    };
    for (const Case& c : moves)
        ExpectCase(world, c);
    EXPECT_EQ(track.StepCount, 10u);
    EXPECT_EQ(track.Keys[0].Position[0], 100.0f) << "from the last key";
    EXPECT_EQ(track.Keys[1].Position[0], 300.0f);
    EXPECT_TRUE(track.Name.empty()) << "only a string names a trigger";
    ExpectCase(world, {"named", "Map1:MoveCamera(o, 60, 50, 'Arrived')", {}});
    EXPECT_EQ(track.Name, "Arrived");
    EXPECT_EQ(track.StepCount, 16u);

    // The length is rounded to the nearest step, not cut off: 1.1 * 4 = 4.4 gives 4, and 1.2 * 4 =
    // 4.8 gives 5.
    ExpectCase(world, {"FadeOut(1.1)", "Map1:FadeOut(1.1)", {}});
    EXPECT_EQ(track.FadeLength, 4);
    ExpectCase(world, {"FadeOut(1.2)", "Map1:FadeOut(1.2)", {}});
    EXPECT_EQ(track.FadeLength, 5);
    EXPECT_EQ(track.FadeStep, 0);

    // A list that starts with a number yields no keys, and then nothing of the track may change:
    // the 16 steps and the name of the previous move both remain.
    ExpectCase(world, {"a number first", "Map1:SetCameraTrack(false, -2, {5, o, 60})", {}});
    EXPECT_EQ(track.StepCount, 16u) << "no keys: the track stays";
    EXPECT_EQ(track.Name, "Arrived");
    // The second o adds no distance, so it is dropped together with its view of 20. The first key
    // keeps its own view, raised from 5 to 10, and the two seconds make 8 steps.
    ExpectCase(world, {"a list", "Map1:SetCameraTrack(false, -2, {o, 5, o, 20, p, 30})", {}});
    ASSERT_EQ(track.Keys.size(), 2u) << "the second o stands where the first does";
    EXPECT_EQ(track.Keys[0].FieldOfView, 10.0f) << "5 becomes 10";
    EXPECT_EQ(track.Keys[1].FieldOfView, 30.0f);
    EXPECT_EQ(track.StepCount, 8u);
    EXPECT_TRUE(track.Name.empty());
    // Objects and views may also follow as plain arguments instead of a table. At 100 units a
    // second the 200 units take 2 seconds, again 8 steps, and the last object has no view after
    // it, so it gets 10.
    ExpectCase(world, {"objects and views", "Map1:SetCameraTrack(false, 100, p, 40, o)", {}});
    ASSERT_EQ(track.Keys.size(), 2u);
    EXPECT_EQ(track.Keys[1].FieldOfView, 10.0f) << "a missing view";
    EXPECT_EQ(track.StepCount, 8u);
    ExpectCase(world, {"stop", "Map1:ClearCameraMovement()", {}});
    EXPECT_EQ(track.StepCount, 0u);

    // A pitch of 90 at a distance of 500 puts the camera 500 units above (100, 200).
    // BeginCinematic works the position out from these values, so the checks allow a small
    // tolerance.
    world.Map(0).View.GroundX = 100;
    world.Map(0).View.GroundY = 200;
    world.Map(0).View.Hover = 500;
    world.Map(0).View.Angle = 0;
    world.Map(0).View.Pitch = 90;
    ExpectCase(world, {"begin", "Map1:BeginCinematic()", {}});
    EXPECT_TRUE(world.scenario->Cinematic());
    ASSERT_EQ(track.Keys.size(), 1u);
    EXPECT_NEAR(track.Keys[0].Position[0], 100.0f, 1e-3f) << "straight above the view's ground";
    EXPECT_NEAR(track.Keys[0].Position[2], 500.0f, 1e-3f);
    EXPECT_EQ(track.Keys[0].FieldOfView, 60.0f);
    // The second BeginCinematic comes while one is already running. It must not replace the key
    // that SetCamera has just put at x 300 with one taken from the view.
    ExpectCase(world, {"again: the track stays", "Map1:SetCamera(p, 50) Map1:BeginCinematic()", {}});
    EXPECT_EQ(track.Keys[0].Position[0], 300.0f);
    ExpectCase(world, {"end", "Map1:EndCinematic()", {}});
    EXPECT_FALSE(world.scenario->Cinematic());
}

// A dialog of the local player flies the camera along its list over its duration.
TEST(MapBindings, CineDialogCameraLists)
{
    World world;
    cchat_queue queue;
    // The dialog functions reach the queue through this global pointer. It refers to a local
    // variable here, so it is set back to null before the test ends.
    the_chat_queue = &queue;
    world.scenario->SetLocalPlayer(1);
    GCameraTrack& track = world.Map(0).CameraTrack;
    ExpectCase(world, {"objects", "o = Map1:NewObject({100, 100, 0}, 0, 0, 0, 0, \"Tree\") "
                                  "p = Map1:NewObject({300, 100, 0}, 0, 0, 0, 0, \"Tree\")", {}});
    ExpectCase(world, {"another player's dialog", "Map1:CineDialog2(2, 'hi', nil, nil, nil, {o, 40, p, 40}, 3, false)", {}});
    EXPECT_EQ(track.StepCount, 0u) << "only the local player's camera moves";
    ExpectCase(world, {"the local player's", "Map1:CineDialog2(1, 'hi', nil, nil, nil, {o, 40, p, 40}, 3, false)", {}});
    EXPECT_EQ(track.StepCount, 12u) << "3 seconds";
    ASSERT_EQ(track.Keys.size(), 2u);
    EXPECT_EQ(track.Keys[1].Position[0], 300.0f);
    EXPECT_EQ(queue.dialog.duration, 12);
    // Without a camera list the track is left alone: it keeps the 12 steps of the previous dialog,
    // although two seconds would make 8.
    ExpectCase(world, {"no list", "Map1:CineDialog2(1, 'hi', nil, nil, nil, nil, 2, false)", {}});
    EXPECT_EQ(track.StepCount, 12u);
    the_chat_queue = nullptr;
}

TEST(MapBindings, FlaresAndRevealers)
{
    World world;
    // Positions are limited to the map: -5 becomes 0 and 5000 becomes 1024, the width of the first
    // map. The reference taken below is good until the entry is removed, so the fields are checked
    // before that.
    ExpectCase(world, {"flare", "Map1:AddMinimapFlare(\"A\", 1, -5, 5000, 1, 2, 3, 4, nil)", {}});
    const GMinimapFlare& flare = world.Map(0).MinimapFlares.at("A");
    EXPECT_EQ(flare.X, 0.0f);
    EXPECT_EQ(flare.Y, 1024.0f);
    EXPECT_EQ(flare.Player, 1);
    EXPECT_EQ(flare.Values[3], 4.0f);
    // Removing "B", which was never added, raises no error.
    ExpectCase(world, {"remove", "Map1:RemoveMinimapFlare(\"A\") Map1:RemoveMinimapFlare(\"B\")", {}});
    EXPECT_TRUE(world.Map(0).MinimapFlares.empty());
    // A negative radius becomes 0, and two seconds become 8 steps.
    ExpectCase(world, {"revealer", "Map1:AddTimedMapRevealer(1, 10, 20, -3, 2)", {}});
    ASSERT_EQ(world.Map(0).TimedMapRevealers.size(), 1u);
    EXPECT_EQ(world.Map(0).TimedMapRevealers.front().Radius, 0.0f);
    EXPECT_EQ(world.Map(0).TimedMapRevealers.front().RemainingSteps, 8);
}

TEST(MapBindings, MapGlobals)
{
    World world;
    // SwitchMapFocus counts from 1, so with two maps both 0 and 3 are out of range. They are
    // ignored without an error, and the focus stays on index 0.
    ExpectCase(world, {"focus 0 does nothing", "SwitchMapFocus(0) SwitchMapFocus(3) out(CurMap.Index)", {"0"}});
    ExpectCase(world, {"focus 2", "SwitchMapFocus(2) out(CurMap.Index)", {"1"}});
    EXPECT_EQ(world.scenario->CurrentMap(), world.scenario->Maps()[1].get());
    ExpectCase(world, {"new map", "local m = NewMap(\"Third\", 16, 16) out(m.Index, m.WorldWidth)", {"2 512"}});
    EXPECT_EQ(world.scenario->Maps().size(), 3u);
    ExpectCase(world, {"count", "NewMap(\"Fourth\", 16)", {}, "Incorrect number of paramters wanted 3 got 2"});
    // The size is rounded down to a multiple of 16 before it is judged, which is why the message
    // speaks of 0 where the script passed 5.
    ExpectCase(world, {"refused size", "NewMap(\"Fourth\", 5, 16)", {},
                       "Map size 0 x 16 refused: wants multiples of 16 from 16 to 1008"});
    // With no scenario to add to, NewMap gives nil instead of an error. The pointer is put back so
    // that World's destructor starts from the usual state.
    running = nullptr;
    ExpectCase(world, {"no scenario", "out(NewMap(\"Fifth\", 16, 16))", {"nil"}});
    running = world.scenario.get();
}

TEST(MapBindings, AGoneMapIsAnError)
{
    World world;
    world.L.DeclareGlobal("m", LuaValue());
    // The handle is kept in a global so that it outlives its map. Afterwards both a plain read and
    // a method call through it must raise the error rather than touch the removed map.
    ExpectCase(world, {"keep", "m = Map2", {}});
    world.scenario->RemoveMaps(); // Map2 with them
    ExpectCase(world, {"read", "out(m.Index)", {}, "Attempt to access Map that no longer exists"});
    ExpectCase(world, {"method", "m:GetElevation(0, 0)", {}, "Attempt to access Map that no longer exists"});
}

} // namespace
