// Script values: what each state's copy keeps, the pushes back, and the wire form.
#include "script/tests/lib_fixture.h"

#include "bindings/game_sources.h"
#include "bindings/script_value.h"
#include "scenario/scenario.h"
#include "scenario/tests/fake_objects.h"
#include "script/handle_names.h"
#include "util/memfile.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Wire(const GScriptValue& v)
{
    stx::memfile::writer out;
    v.Write(out);
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

GScriptValue Number(float n)
{
    GScriptValue v;
    v.kind = GScriptValue::number;
    v.n = n;
    return v;
}

GScriptValue FromWire(const std::vector<uint8_t>& bytes, bool& ok)
{
    auto in = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    GScriptValue v;
    ok = v.Read(*in);
    return v;
}

TEST(ScriptValueWire, BytesOfEachKind)
{
    GScriptValue text("ab");
    GScriptValue handle;
    handle.kind = GScriptValue::handle;
    handle.handle_payload = 0x01020304;
    const std::vector<std::pair<GScriptValue, std::vector<uint8_t>>> cases = {
        {GScriptValue(), {0x00}},
        {GScriptValue(true), {0x03, 0x01}},
        {Number(1.0f), {0x02, 0x00, 0x00, 0x80, 0x3F}},
        {GScriptValue(uint32_t{258}), {0x05, 0x02, 0x01, 0x00, 0x00}},
        {text, {0x04, 0x02, 0x00, 'a', 'b'}},
        {GScriptValue(""), {0x04, 0x00, 0x00}},
        {handle, {0x01, 0x04, 0x03, 0x02, 0x01}},
    };
    for (const auto& [value, bytes] : cases) {
        SCOPED_TRACE(value.kind);
        EXPECT_EQ(Wire(value), bytes);
        bool ok = false;
        const GScriptValue back = FromWire(bytes, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(back.kind, value.kind);
        EXPECT_EQ(Wire(back), bytes);
    }
}

TEST(ScriptValueWire, ReadingRefusesUnknownKindsAndTakesAnyTrueByte)
{
    bool ok = true;
    FromWire({0x06, 0x01}, ok);
    EXPECT_FALSE(ok);
    const GScriptValue two = FromWire({0x03, 0x02}, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(two.b);
    EXPECT_THROW(FromWire({0x05, 0x01}, ok), stx::abstract_reader::past_end_exception);
}

TEST(ScriptValueWire, ATextTooLongForItsLengthFails)
{
    GScriptValue long_text(std::string(70000, 'x').c_str());
    stx::memfile::writer out;
    EXPECT_THROW(long_text.Write(out), std::overflow_error);
    EXPECT_EQ(out.size(), 1u); // the kind byte went out first
}

GScenario* running = nullptr;

// The main state with a live static object 7 and battalion 4; the interface
// state knows map objects by its "MapObject" type.
class ScriptValues : public ::testing::Test {
protected:
    ScriptValues()
    {
        sm_tag = main.L.RegisterHandleType(lua_type::SMObject).index + LUA_TFIRSTHANDLETYPE;
        battalion_tag = main.L.RegisterHandleType(lua_type::Battalion).index + LUA_TFIRSTHANDLETYPE;
        map_object_tag = ui.L.RegisterHandleType("MapObject").index + LUA_TFIRSTHANDLETYPE;
        settings_tag = main.L.RegisterHandleType("QuendralSetting").index + LUA_TFIRSTHANDLETYPE;
        unit.ID = 7;
        battalion.ID = 4;
        scenario.MapObjects().Insert(&unit);
        scenario.Battalions().Insert(&battalion);
        running = &scenario;
        LuaSetGameSources([] { return running; }, nullptr);
    }
    ~ScriptValues() override { LuaSetGameSources(nullptr, nullptr); }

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
    GScenario scenario{host};
    fake::Unit unit;
    GBattalion battalion;
};

TEST_F(ScriptValues, TheMainStateKeepsOnlyLiveObjectsAndBattalions)
{
    EXPECT_EQ(Resolved(LuaValue::Handle(7, sm_tag)).kind, GScriptValue::object_id);
    EXPECT_EQ(Resolved(LuaValue::Handle(8, sm_tag)).kind, GScriptValue::nil);
    EXPECT_EQ(Resolved(LuaValue::Handle(4, battalion_tag)).id, 4u);
    EXPECT_EQ(Resolved(LuaValue::Handle(5, battalion_tag)).kind, GScriptValue::nil);
    EXPECT_EQ(Resolved(LuaValue::Handle(1, settings_tag)).kind, GScriptValue::nil);
    EXPECT_EQ(Resolved(LuaValue::Handle(9)).handle_payload, 9u);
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
    object.PushResolved(scenario.MapObjects(), scenario.Battalions(), &main.L);
    EXPECT_TRUE(main.L.IsNil(-1));
}

TEST_F(ScriptValues, PlainValuesRoundTrip)
{
    main.L.DeclareGlobal("S", LuaValue());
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
