// Script values of the main state: copies keep only live objects and battalions, pushes resolve IDs.
#include "script/tests/lib_fixture.h"

#include "bindings/game_sources.h"
#include "command/script_value.h"
#include "scenario/scenario.h"
#include "scenario/tests/fake_objects.h"
#include "script/handle_names.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

GScriptValue Number(float n)
{
    GScriptValue v;
    v.kind = GScriptValue::number;
    v.n = n;
    return v;
}

// The source passed to LuaSetGameSources captures nothing, so it finds the current test's scenario
// through this pointer.
GScenario* running = nullptr;

// The main state with a live static object 7 and battalion 4; the interface
// state knows map objects by its "MapObject" type.
class ScriptValues : public ::testing::Test {
protected:
    ScriptValues()
    {
        // A value's tag is its type's registration index shifted by LUA_TFIRSTHANDLETYPE, so these
        // fields can be compared with a Slot's tag directly.
        sm_tag = main.L.RegisterHandleType(lua_type::SMObject).index + LUA_TFIRSTHANDLETYPE;
        battalion_tag = main.L.RegisterHandleType(lua_type::Battalion).index + LUA_TFIRSTHANDLETYPE;
        // Registered in the interface state, so this tag has meaning for ui and not for main.
        map_object_tag = ui.L.RegisterHandleType("MapObject").index + LUA_TFIRSTHANDLETYPE;
        settings_tag = main.L.RegisterHandleType("QuendralSetting").index + LUA_TFIRSTHANDLETYPE;
        // Insert receives just the pointer, so the IDs have to be set first for the lookups of 7
        // and 4 to succeed.
        unit.ID = 7;
        battalion.ID = 4;
        scenario.MapObjects().Insert(&unit);
        scenario.Battalions().Insert(&battalion);
        running = &scenario;
        LuaSetGameSources([] { return running; }, nullptr);
    }
    // Removes the sources before the scenario member is destroyed; the lambda would otherwise go
    // on handing out its address.
    ~ScriptValues() override { LuaSetGameSources(nullptr, nullptr); }

    // Copies v by way of the main stack: pushed, read from the top slot, then dropped again, so
    // the stack keeps its height between calls.
    GScriptValue Resolved(LuaValue v)
    {
        main.L.Push(v);
        GScriptValue copy = GScriptValue::FromStackResolved(&main.L, -1);
        main.L.SetTop(main.L.GetTop() - 1);
        return copy;
    }

    libtest::ScriptState main;
    libtest::ScriptState ui;
    int sm_tag = 0, battalion_tag = 0, map_object_tag = 0, settings_tag = 0;
    GTestSimHost host;
    // Built from host, so host has to stay declared before it.
    GScenario scenario{host};
    fake::Unit unit;
    GBattalion battalion;
};

TEST_F(ScriptValues, TheMainStateKeepsOnlyLiveObjectsAndBattalions)
{
    EXPECT_EQ(Resolved(LuaValue::Handle(7, sm_tag)).kind, GScriptValue::object_id);
    // No object 8 was inserted, so its handle becomes nil although the tag is right.
    EXPECT_EQ(Resolved(LuaValue::Handle(8, sm_tag)).kind, GScriptValue::nil);
    EXPECT_EQ(Resolved(LuaValue::Handle(4, battalion_tag)).id, 4u);
    EXPECT_EQ(Resolved(LuaValue::Handle(5, battalion_tag)).kind, GScriptValue::nil);
    // This type is neither SMObject nor Battalion, and its handle is copied as nil.
    EXPECT_EQ(Resolved(LuaValue::Handle(1, settings_tag)).kind, GScriptValue::nil);
    // A handle made without a type tag keeps its payload, with no object behind it.
    EXPECT_EQ(Resolved(LuaValue::Handle(9)).handle_payload, 9u);
    // The globals have to be declared before the script assigns them.
    main.L.DeclareGlobal("T", LuaValue());
    main.L.DeclareGlobal("F", LuaValue());
    ASSERT_EQ(main.RunScript("T = {} F = function() end").result, 0);
    EXPECT_EQ(Resolved(main.L.GlobalValue("T")).kind, GScriptValue::nil);
    EXPECT_EQ(Resolved(main.L.GlobalValue("F")).kind, GScriptValue::nil);
}

TEST_F(ScriptValues, ObjectsTravelAsIDsAndGoneOnesArriveAsNil)
{
    // Main state -> interface: the ID becomes a "MapObject" handle.
    const GScriptValue copy = Resolved(LuaValue::Handle(7, sm_tag));
    copy.Push(&ui.L, map_object_tag);
    EXPECT_EQ(ui.L.Slot(-1)->tag, map_object_tag);
    EXPECT_EQ(ui.L.Slot(-1)->u, 7u);
    // Interface -> main state, IDs unchecked on the way out.
    ui.L.PushHandle(7, map_object_tag);
    // Battalion 4 carries the same "MapObject" tag as object 7; PushResolved tells them apart by
    // the two registries passed to it.
    ui.L.PushHandle(4, map_object_tag);
    ui.L.PushHandle(99, map_object_tag);
    const GScriptValue object = GScriptValue::FromStack(&ui.L, -3);
    const GScriptValue battalion_id = GScriptValue::FromStack(&ui.L, -2);
    const GScriptValue gone = GScriptValue::FromStack(&ui.L, -1);
    EXPECT_EQ(gone.kind, GScriptValue::object_id);
    object.PushResolved(scenario.MapObjects(), scenario.Battalions(), &main.L);
    battalion_id.PushResolved(scenario.MapObjects(), scenario.Battalions(), &main.L);
    gone.PushResolved(scenario.MapObjects(), scenario.Battalions(), &main.L);
    EXPECT_EQ(main.L.Slot(-3)->u, 7u); // the object's own handle
    EXPECT_FALSE(main.L.IsNil(-3));
    EXPECT_EQ(main.L.Slot(-2)->tag, battalion_tag);
    EXPECT_TRUE(main.L.IsNil(-1));
    // An object that dies between the copy and the push.
    scenario.MapObjects().Erase(7);
    // The copy holds the ID 7 and is looked up at push time, so the same value that gave a handle
    // above now gives nil.
    object.PushResolved(scenario.MapObjects(), scenario.Battalions(), &main.L);
    EXPECT_TRUE(main.L.IsNil(-1));
}

TEST_F(ScriptValues, PlainValuesRoundTrip)
{
    main.L.DeclareGlobal("S", LuaValue());
    // The script sees the escape \0, so S is three bytes with a zero in the middle; code that
    // stopped at the zero would keep one.
    ASSERT_EQ(main.RunScript("S = \"a\\0b\"").result, 0);
    const GScriptValue s = Resolved(main.L.GlobalValue("S"));
    EXPECT_EQ(s.s, std::string("a\0b", 3));
    s.Push(&ui.L, map_object_tag);
    EXPECT_EQ(ui.L.Slot(-1)->s->length, 3u);
    GScriptValue(false).Push(&ui.L, map_object_tag);
    EXPECT_TRUE(ui.L.IsBoolean(-1));
    Number(2.5f).PushResolved(scenario.MapObjects(), scenario.Battalions(), &main.L);
    EXPECT_EQ(main.L.ToNumber(-1), 2.5f);
}

} // namespace
