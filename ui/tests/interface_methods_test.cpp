// The Interface table of the interface state: its access rules, the view,
// camera, cursor-object and search functions with and without a running
// scenario, the interface's own random numbers, scenario signals and the
// hook calling pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/records/settings.h"
#include "game/battalion.h"
#include "game/unit_creature.h"
#include "scene/map_scene.h"
#include "ui/interface_methods.h"
#include "ui/tests/battle_fixture.h"

namespace {

// Reads the script's globals after a chunk ran.
struct Globals {
    // Refers to the interface's state and owns nothing, so a Globals must not be used after its
    // interface is gone, for instance after another Make.
    LuaState& L;
    // Chunks keep their results in D, the interface state's __InterfaceData.
    LuaValue operator[](const char* name) const
    {
        // Without the table this gives a default value, so the readers below report a missing
        // result and do not follow a bad pointer.
        const LuaValue& data = L.GlobalValue("__InterfaceData");
        return data.IsTable() ? data.t->Get(L.StringValue(name)) : LuaValue();
    }
    float Number(const char* name) const
    {
        // A missing or wrongly typed result is reported by name. The NAN then makes a comparison
        // by the caller fail as well, since it is equal to nothing.
        const LuaValue v = (*this)[name];
        EXPECT_TRUE(v.IsNumber()) << name;
        return v.IsNumber() ? v.n : NAN;
    }
    bool True(const char* name) const
    {
        // Only a real boolean counts: the number 1 or a string gives false here, although Lua
        // would treat both as true.
        const LuaValue v = (*this)[name];
        return v.tag == LUA_TBOOLEAN && v.u != 0;
    }
    std::string Text(const char* name) const
    {
        // Takes the length from the string object, so zero bytes inside the text are kept. The
        // substitute for other types makes a failed comparison readable.
        const LuaValue v = (*this)[name];
        return v.IsString() ? std::string(v.s->bytes, v.s->length) : "(not a string)";
    }
};

// Its Run hides the one of the base and gives each chunk a local D for its results, while
// ExpectError goes to the base directly for chunks that have to fail.
class InterfaceMethods : public uitest::InterfaceFixture {
protected:
    Globals G() { return Globals{*ui}; }
    bool Run(const std::string& chunk)
    {
        // The prefix ends in a space and not in a line break, so line numbers in script errors
        // still match the chunk.
        const bool ok = InterfaceFixture::Run("local D = __InterfaceData " + chunk);
        if (!ok)
            for (const std::string& e : errors())
                ADD_FAILURE() << e;
        return ok;
    }
    // The chunk fails with a script error containing text.
    void ExpectError(const std::string& chunk, const std::string& text)
    {
        // Clears older messages first, because only the first one is compared.
        errors().clear();
        EXPECT_FALSE(InterfaceFixture::Run(chunk)) << chunk;
        // Ends this helper only. The calling test goes on with its next line.
        ASSERT_FALSE(errors().empty()) << chunk;
        EXPECT_NE(errors()[0].find(text), std::string::npos) << errors()[0];
    }
};

TEST_F(InterfaceMethods, TheTableHasItsMethodsInOrderAndEveryNameIsReadOnly)
{
    Make(nullptr);
    const auto& table = LuaFamilyTables<InterfaceFamily>().properties;
    std::vector<std::string> names;
    // Collects the names in the order in which the table walks them; the positions checked below
    // depend on it.
    table.ForEach([&names](const char* name, uint32_t, const auto*) { names.push_back(name); });
    // DBExec closes the table once the database functions are there.
    ASSERT_GE(names.size(), 62u);
    // The lower bound also protects the access to names[61], the last of the 62 entries that are
    // there in either case.
    ASSERT_LE(names.size(), 63u);
    EXPECT_EQ(names.front(), "AddTimedEvent");
    EXPECT_EQ(names[1], "MoveViewInScreenSpace");
    EXPECT_EQ(names[61], "Random");
    if (names.size() == 63)
        EXPECT_EQ(names.back(), "DBExec");

    ExpectError("Interface.GetViewAngle = 1", "Interface member \"GetViewAngle\" is read only");
    ExpectError("local f = Interface.Foo", "Interface has no member named \"Foo\"");
    ExpectError("Interface.Foo = 1", "Interface has no member named \"Foo\"");
    // Called with a dot and no argument, the method gets nothing as self, and that is reported
    // before anything else about the call.
    ExpectError("Interface.GetViewAngle()", "Self Parameter incorrect type wanted Interface");
    ExpectError("Interface:RotateView()", "Incorrect number of paramters wanted 1 got 0");
    ExpectError("Interface:RotateView('x')", "Paramter 1 incorrect type wanted Number got String");
}

TEST_F(InterfaceMethods, WithoutAScenarioGettersAnswerZeroNilOrNothingAndSettersDoNothing)
{
    // The second argument names a scenario without running it, so GetScenarioToLoadArg can answer
    // while GetCurrentScenarioName is still nil.
    Make(nullptr, "Scenarios/Start");
    // The local n gets all the results of a call and returns the position of the last one that is
    // not nil, up to 3. It yields 0 for no results and for nils alike. No term can be negative, so
    // a sum of 0 in Counts proves that each of the five calls gave no value.
    ASSERT_TRUE(Run("local function n(a, b, c) if c ~= nil then return 3 elseif b ~= nil then return 2 elseif a ~= nil then return 1 end return 0 end\n"
                    "Interface:RotateView(10) Interface:SetViewAngle(3) Interface:ResetView()\n"
                    "Interface:CenterViewOnPosition(1, 2) Interface:SetCursorObjectLocation(1, 2, 0)\n"
                    "D.Angle = Interface:GetViewAngle() D.Pitch = Interface:GetViewPitch()\n"
                    "D.Hover = Interface:GetViewHover() D.Far = Interface:GetMaxFarPlane()\n"
                    "D.Text = Interface:GetMaxTextObjectRenderDistance()\n"
                    "D.Fog = Interface:GetDistanceFogRange() D.Info = Interface:GetCursorObjectInfo()\n"
                    "D.Towards = Interface:SetCursorObjectOrientationTowards(5, 5, 0)\n"
                    "D.Location = Interface:GetLocationUnderMouse(1, 1)\n"
                    "D.Name = Interface:GetCurrentScenarioName() D.Start = Interface:GetScenarioToLoadArg()\n"
                    "D.Counts = n(Interface:GetViewPosition()) + n(Interface:GetMapSize())"
                    " + n(Interface:WorldToScreen(1, 2, 3)) + n(Interface:GetCursorObstructed())"
                    " + n(Interface:GetObjectUnderMouse(1, 1))\n"
                    "D.Found = SearchCircle({1, 2}, 100, -1, 'Footman')\n"
                    "D.Player = GetLocalPlayer() D.FPS = Interface:GetFPS()\n"
                    "D.Memory = Interface:GetAvailableTextureMemory()"));
    const Globals g = G();
    for (const char* zero : {"Angle", "Pitch", "Hover", "Far", "Text", "Towards", "Counts"})
        EXPECT_EQ(g.Number(zero), 0.0f) << zero;
    // A name that was never assigned would read as nil too. The check means something because the
    // chunk above was asserted to run to its end.
    for (const char* nil : {"Fog", "Info", "Location", "Name", "Found", "Player"})
        EXPECT_TRUE(g[nil].IsNil()) << nil;
    EXPECT_EQ(g.Text("Start"), "Scenarios/Start");
    EXPECT_EQ(g.Number("FPS"), 1.0f);
    // The largest finite float stands in for the amount of memory, so a script comparing it with a
    // limit finds enough.
    EXPECT_EQ(g.Number("Memory"), 3.4028235e38f);
}

TEST_F(InterfaceMethods, RandomDrawsBelowItsLimitFromTheInterfacesOwnGenerator)
{
    Make(nullptr);
    // Random(1) can only give 0, so twenty draws add up to 0. For Random(3) the bounds start
    // outside the range, at 10 and -1, so the first draw replaces both. After 200 draws a missing
    // 0 or 2 is practically ruled out, the chance being about two thirds to the power of 200 for
    // each.
    ASSERT_TRUE(Run("D.Ones = 0 for i = 1, 20 do D.Ones = D.Ones + Interface:Random(1) end\n"
                    "D.Low, D.High = 10, -1 for i = 1, 200 do local r = Interface:Random(3)\n"
                    "if r < D.Low then D.Low = r end if r > D.High then D.High = r end end"));
    EXPECT_EQ(G().Number("Ones"), 0.0f);
    EXPECT_EQ(G().Number("Low"), 0.0f);
    EXPECT_EQ(G().Number("High"), 2.0f);
    // The limit is checked against 1, so a fraction such as 0.9 raises an error just as a negative
    // number does.
    ExpectError("Interface:Random(0.9)", "Random limit less than 1");
    ExpectError("Interface:Random(-5)", "Random limit less than 1");
}

TEST_F(InterfaceMethods, AFailingKeyHookRunsOnceAndSimulatedKeysReachOnlyOnKeyPressed)
{
    // This local reference hides the fixture's ui pointer, hence the dot in the calls below.
    GInterface& ui = Make(nullptr);
    // The hook counts before it raises its error, so Downs tells how often it was entered and not
    // how often it finished.
    ASSERT_TRUE(Run("D.Downs = 0 CallBack.OnKeyDown = function(k) D.Downs = D.Downs + 1 error('no') end\n"
                    "CallBack.OnKeyPressed = function(k) D.Pressed = k end"));
    ui.KeyDown('A');
    // The second key must not enter the hook any more: after its first error it is no longer
    // called, and Downs stays at 1.
    ui.KeyDown('B');
    EXPECT_EQ(G().Number("Downs"), 1.0f);
    

    ASSERT_TRUE(Run("Interface:SimulateKeyPress('A')"));
    EXPECT_EQ(G().Text("Pressed"), "A");
    // The simulated key is handed to the hook inside the interface and leaves nothing in the queue
    // for the game.
    EXPECT_TRUE(ui.PendingInputEvents().empty());
}

TEST_F(InterfaceMethods, ScenarioSignalQueuesInputEvent18WithItsValues)
{
    GInterface& ui = Make(nullptr);
    // A unit as interface scripts get it: a "MapObject" handle with its ID.
    ui.PushCString("Unit");
    // The tag marks the handle as a map object. It makes the value arrive in the event as an
    // object id with the payload 42 and not as a plain handle.
    ui.PushHandle(42, ui.MapObjectTag());
    ui.SetGlobal();
    ASSERT_TRUE(Run("Interface:ScenarioSignal('Attack', Unit, 3)"));
    // Asserted, because the reference below needs an element to refer to.
    ASSERT_EQ(ui.PendingInputEvents().size(), 1u);
    const GInputEvent& event = ui.PendingInputEvents()[0];
    EXPECT_EQ(event.Type, GInputEventType::ScenarioSignal);
    ASSERT_EQ(event.Arguments.size(), 3u);
    EXPECT_EQ(event.Arguments[0].s, "Attack");
    EXPECT_EQ(event.Arguments[1].kind, GScriptValue::object_id);
    EXPECT_EQ(event.Arguments[1].id, 42u);
    EXPECT_EQ(event.Arguments[2].n, 3.0f);
    ExpectError("Interface:ScenarioSignal(5)", "Paramter 1 incorrect type wanted String got Number");
}

TEST_F(InterfaceMethods, TheStateHasItsTablesAndTheFunctionsItSharesWithTheMainState)
{
    // The functions have to be handed over before Make, since the interface takes them up while it
    // is built. The lambda returns 1, the number of values it pushed, and so DoFile() gives 7.
    GInterface::ShareMainStateFunctions({{"DoFile", [](LuaState* L) {
                                              L->PushNumber(7.0f);
                                              return 1;
                                          }}});
    Make(nullptr);
    // The shared functions are static and would reach the interfaces of later tests. The state
    // made above keeps its DoFile, as the next chunk shows.
    GInterface::ShareMainStateFunctions({});
    // PlayMusic was not among the shared functions, so it has to be nil here.
    ASSERT_TRUE(Run("D.Seven = DoFile() D.NoMusic = PlayMusic == nil D.Choice = ActionerType.Choice\n"
                    "D.NeedPoint = ActionerType.NeedPoint D.Calls = table.is(CallBack)\n"
                    "D.Data = table.is(__InterfaceData) D.Hover = AppSetting.ViewDefaultHover\n"
                    "D.Search = SearchCircleSorted ~= nil and GetLastFrameTime ~= nil and InMultiplayerGame ~= nil"));
    EXPECT_EQ(G().Number("Seven"), 7.0f);
    EXPECT_TRUE(G().True("NoMusic"));
    EXPECT_EQ(G().Number("Choice"), 5.0f);
    EXPECT_EQ(G().Number("NeedPoint"), 2.0f);
    EXPECT_TRUE(G().True("Calls"));
    EXPECT_TRUE(G().True("Data"));
    // Compared with the live setting and not with a fixed number, so a changed default does not
    // break the test.
    EXPECT_EQ(G().Number("Hover"), quendral_setting().ViewDefaultHover);
    EXPECT_TRUE(G().True("Search"));
}

// The same helpers as in InterfaceMethods, repeated because this class derives from the battle
// fixture. Here a scenario is running, so Scene can follow the pointer to the current scene.
class InterfaceMethodsInBattle : public uitest::BattleFixture {
protected:
    Globals G() { return Globals{*ui}; }
    bool Run(const std::string& chunk)
    {
        const bool ok = InterfaceFixture::Run("local D = __InterfaceData " + chunk);
        if (!ok)
            for (const std::string& e : errors())
                ADD_FAILURE() << e;
        return ok;
    }
    GFXMapScene& Scene() { return *Scenario().CurrentScene(); }
    void ExpectError(const std::string& chunk, const std::string& text)
    {
        errors().clear();
        EXPECT_FALSE(InterfaceFixture::Run(chunk)) << chunk;
        ASSERT_FALSE(errors().empty()) << chunk;
        EXPECT_NE(errors()[0].find(text), std::string::npos) << errors()[0];
    }
};

TEST_F(InterfaceMethodsInBattle, TheViewAngleWrapsOnceWhenRotatedAndNotWhenSet)
{
    // Rotating by -10 from 5 gives -5, which wraps to 355; 400 from 0 becomes 40, and 350 plus 10
    // is exactly 360 and becomes 0. SetViewAngle stores 400 as it is.
    const struct {
        float start;
        const char* call;
        float angle;
    } cases[] = {
        {5.0f, "Interface:RotateView(-10)", 355.0f},
        {0.0f, "Interface:RotateView(400)", 40.0f},
        {350.0f, "Interface:RotateView(10)", 0.0f},
        {0.0f, "Interface:SetViewAngle(400)", 400.0f},
    };
    for (const auto& c : cases) {
        // The start angle is written into the view directly, so a case does not depend on the one
        // before or on the wrapping it tests.
        Scene().view.angle = c.start;
        ASSERT_TRUE(Run(std::string(c.call) + " D.Angle = Interface:GetViewAngle()"));
        EXPECT_EQ(G().Number("Angle"), c.angle) << c.call;
    }
}

TEST_F(InterfaceMethodsInBattle, ResetViewTakesTheDefaultsAndThePitchAndFarPlaneOfTheHover)
{
    // These are the live settings shared by the program. InterfaceFixture::SetUp puts the defaults
    // back, so the changes do not last into a test that starts from it.
    QuendralSetting& s = quendral_setting();
    s.ViewDefaultAngle = 30.0f;
    s.ViewDefaultHover = 400.0f;
    s.ViewHoverMin = 200.0f;
    s.ViewHoverMax = 1000.0f;
    s.ViewZoomedInPitch = 20.0f;
    s.ViewZoomedOutPitch = 60.0f;
    s.ViewZoomedInFarPlane = 1000.0f;
    s.ViewZoomedOutFarPlane = 3000.0f;
    // An odd value set beforehand shows that ResetView leaves the target where it is.
    Scene().view.target[0] = 77.0f;
    ASSERT_TRUE(Run("Interface:ResetView()"));
    const GFXView& v = Scene().view;
    EXPECT_EQ(v.angle, 30.0f);
    EXPECT_EQ(v.hover, 400.0f);
    // The hover of 400 lies (400 - 200) / (1000 - 200) = 0.25 of the way from its minimum to its
    // maximum. The pitch is then 20 + 0.25 * 40 = 30 and the far plane 1000 + 0.25 * 2000 = 1500.
    EXPECT_FLOAT_EQ(v.pitch, 30.0f);      // a quarter of the way out
    EXPECT_FLOAT_EQ(v.farPlane, 1500.0f);
    EXPECT_EQ(v.target[0], 77.0f);
}

TEST_F(InterfaceMethodsInBattle, WorldToScreenProjectsThroughTheDrawnCamera)
{
    const GFXMapScene& scene = Aim(1000.0f, 1200.0f);
    ASSERT_TRUE(Run("D.SX, D.SY, D.Depth = Interface:WorldToScreen(1000, 1200, 0)"));
    // The view's target lies on the screen's centre line and in front of the eye.
    const float p[3] = {1000.0f, 1200.0f, 0.0f};
    int32_t px = 0, py = 0;
    Pixel(scene.camera, p, px, py);
    // The fixture gives whole pixels while the script gets a fraction, so they may differ by up to
    // one.
    EXPECT_NEAR(G().Number("SX"), px, 1.0f);
    EXPECT_NEAR(G().Number("SY"), py, 1.0f);
    float depth = 0.0f;
    // The depth is measured along the camera's forward direction, as the dot product with the
    // vector from the eye to the point. It is not the straight distance to the eye.
    for (int i = 0; i < 3; ++i)
        depth += scene.camera.forward[i] * (p[i] - scene.camera.eye[i]);
    EXPECT_FLOAT_EQ(G().Number("Depth"), depth);
    EXPECT_GT(depth, 0.0f);
}

TEST_F(InterfaceMethodsInBattle, DraggingTheGroundMovesTheViewAgainstTheMouse)
{
    Aim(1000.0f, 1200.0f);
    // The view is held by reference and shows each move, while x and y below are copies of where
    // it started.
    const GFXView& v = Scene().view;
    const float x = v.target[0], y = v.target[1];
    // Equal start and end points must leave the target exactly as it was, so the comparison has no
    // tolerance.
    ASSERT_TRUE(Run("Interface:MoveViewByMouseCoords(100, 100, 100, 100)"));
    EXPECT_EQ(v.target[0], x);
    EXPECT_EQ(v.target[1], y);
    // The ground under the screen's centre moves right: the view goes the other way, along -side.
    ASSERT_TRUE(Run("Interface:MoveViewByMouseCoords(" + std::to_string(width / 2) + ", " +
                    std::to_string(height / 2) + ", " + std::to_string(width / 2 + 100) + ", " +
                    std::to_string(height / 2) + ")"));
    const float* side = Scene().camera.side;
    // Projects the move onto the camera's side direction, so the check holds for whatever angle
    // the view has. Dragging 100 pixels to the right has to give a clearly negative number.
    const float moved = (v.target[0] - x) * side[0] + (v.target[1] - y) * side[1];
    EXPECT_LT(moved, -1.0f);
}

TEST_F(InterfaceMethodsInBattle, TheCursorObjectIsPlacedInsideTheMap)
{
    // Each value is out of range in its own way: x below zero becomes 0, y far beyond the map
    // becomes the height minus 1, and the level 7 becomes 1.
    ASSERT_TRUE(Run("Interface:SetCursorObjectLocation(-5, 1e9, 7)"));
    const GFXCursorObject& cursor = Scene().cursor_object;
    EXPECT_EQ(cursor.x, 0.0f);
    EXPECT_EQ(cursor.y, Scene().WorldHeight() - 1.0f);
    EXPECT_EQ(cursor.mapLevel, 1);
    ASSERT_TRUE(Run("D.W, D.H = Interface:GetMapSize()"));
    // GetMapSize reports the full height, one more than the largest y the cursor object can take.
    EXPECT_EQ(G().Number("H"), Scene().WorldHeight());
}

TEST_F(InterfaceMethodsInBattle, TheCircleSearchChecksItsArgumentsAndStacksEntriesForPopping)
{
    // With a scenario running, an empty search gives a table whose _last is 0, where the same call
    // without a scenario gives nil.
    ASSERT_TRUE(Run("D.S = SearchCircle({1000, 1000}, 100, -1) D.Last = D.S._last"));
    EXPECT_EQ(G().Number("Last"), 0.0f);
    // SearchCircle and SearchCircleSorted share their messages, so the name in the text is the
    // same for both calls.
    ExpectError("SearchCircle({1000, 1000}, 100, 30, 'Footman')",
                "SearchCircle_Sorted got bad Player (2nd parameter) wants 0-30 or -1 for any player");
    ExpectError("SearchCircleSorted({1000, 1000}, 0, -1)", "SearchCircle_Sorted got bad Radius (1st parameter)");
    ExpectError("SearchCircle({1000, 1000}, 100)", "Incorrect number of paramters wanted atleast 3 got 2");

    // Every creature of the battle in a circle over the whole map: the sorted search pops nearest
    // first, each entry naming its template, and a player filter keeps that player's only.
    Steps(2);
    // Entries lie as on a stack: the one at _last is popped first and has to be the nearest. The
    // loop therefore walks down from _last and expects the distance never to shrink, starting from
    // -1. The circle is centred on the origin, so e[2] and e[3] give the distance without
    // subtracting a centre. The count is stored before pop takes an entry away.
    ASSERT_TRUE(Run("local kinds = {'Battle-Footmen', 'Battle-Archers'}\n"
                    "local s = SearchCircleSorted({0, 0}, 100000, -1, kinds)\n"
                    "D.Count = s._last D.Ordered = 1 D.Named = 1 local last = -1\n"
                    "for i = s._last, 1, -1 do local e = s[i] local d = math.sqrt(e[2] * e[2] + e[3] * e[3])\n"
                    "if d < last then D.Ordered = 0 end last = d\n"
                    "if e[1] ~= 'Battle-Footmen' and e[1] ~= 'Battle-Archers' then D.Named = 0 end end\n"
                    "D.First = s:pop()[1]\n"
                    "D.Ones = SearchCircle({0, 0}, 100000, 1, kinds)._last\n"
                    "D.Footmen = SearchCircle({0, 0}, 100000, -1, 'Battle-Footmen')._last"));
    const float count = G().Number("Count");
    // Ordered and Named start at 1 and would stay so for an empty result, so the search has to
    // have found something.
    EXPECT_GT(count, 0.0f);
    EXPECT_EQ(G().Number("Ordered"), 1.0f);
    EXPECT_EQ(G().Number("Named"), 1.0f);
    EXPECT_GT(G().Number("Ones"), 0.0f);
    // Strictly fewer than all, which shows that the player filter left somebody out. The check on
    // Footmen does the same for the template.
    EXPECT_LT(G().Number("Ones"), count);
    EXPECT_GT(G().Number("Footmen"), 0.0f);
    EXPECT_LT(G().Number("Footmen"), count);
}

TEST_F(InterfaceMethodsInBattle, PicksUnderTheMouseNameTheTwinByItsTextAndTemplate)
{
    Steps(12); // the armies are deployed
    const GUnitCreature* leader = Local().Battalions.begin()->second->Leader();
    // Uses the height of the terrain, so the projected pixel shows the ground the leader stands
    // on.
    const float centre[3] = {leader->X, leader->Y, Scene().GetTerrainHeight(leader->X, leader->Y)};
    const GFXMapScene& scene = Aim(centre[0], centre[1]);
    int32_t px = 0, py = 0;
    Pixel(scene.camera, centre, px, py);
    const std::string at = std::to_string(px) + ", " + std::to_string(py);
    // One pixel serves all three picks. The last call asks far outside the window and has to
    // answer nil, not an error.
    ASSERT_TRUE(Run("D.Ref, D.Kind = Interface:GetSelectionUnderMouse(" + at + ")\n"
                    "D.ObjectRef = Interface:GetObjectUnderMouse(" + at + ")\n"
                    "local g = Interface:GetLocationUnderMouse(" + at + ") D.GX, D.GY = g[1], g[2]\n"
                    "D.Nothing = Interface:GetSelectionUnderMouse(-5000, -5000) == nil"));
    // Turns the text back into a twin, which proves that scripts can hand the reference to other
    // functions.
    const GFXMapObjectBase* twin = scene.FindObjectByText(G().Text("Ref"));
    ASSERT_NE(twin, nullptr) << G().Text("Ref");
    EXPECT_EQ(G().Text("Kind"), twin->objectTemplate->Name);
    // This pick only has to name some object of the scene. It is not compared with the twin found
    // above.
    EXPECT_NE(scene.FindObjectByText(G().Text("ObjectRef")), nullptr);
    // The pick goes through a whole pixel and so meets the ground a little off the leader's
    // position; 8 units are allowed for that.
    EXPECT_NEAR(G().Number("GX"), centre[0], 8.0f);
    EXPECT_NEAR(G().Number("GY"), centre[1], 8.0f);
    EXPECT_TRUE(G().True("Nothing"));
}

TEST_F(InterfaceMethodsInBattle, GetLocalPlayerNamesTheLocalSlot)
{
    ASSERT_TRUE(Run("D.P = GetLocalPlayer() D.Name = Interface:GetCurrentScenarioName()"));
    // Slot 1 is also the owner that the Command scene tests expect on every unit they select.
    EXPECT_EQ(G().Number("P"), 1.0f);
    // Looks for a part of the name only, so a folder or an ending around it does not matter.
    EXPECT_NE(G().Text("Name").find("Battle"), std::string::npos);
}

} // namespace
