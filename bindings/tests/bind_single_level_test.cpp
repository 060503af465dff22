// Handle types of classes without a template level: a player family whose
// unbound names go to the player's custom properties, and a map family
// without custom properties that raises at once.
#include "script/tests/lib_fixture.h"

#include "game/player.h"
#include "bindings/bind_handlers.h"

#include <string>

using libtest::Case;
using libtest::ExpectCase;
using libtest::ScriptState;

namespace {

class TestPlayer : public GPlayer {
public:
    float Gold = 10;
};

struct TestMap {
    int32_t Width = 64;
};

LuaInterfacePropertyManager<GPlayer> player_properties;
LuaInterfacePropertyManager<TestMap> map_properties;

TestPlayer g_player;
TestMap g_map;

int AddGold(LuaState* L)
{
    g_player.Gold += L->ToNumber(2);
    return 0;
}

constexpr char kPlayerName[] = "Player";
constexpr char kMapName[] = "Map";

struct PlayerFamily {
    using Receiver = GPlayer;
    static constexpr const char* TypeName = kPlayerName;
    static LuaInterfacePropertyManager<GPlayer>& Properties() { return player_properties; }
    static GPlayer* FromHandle(LuaState*, const LuaValue& handle) { return static_cast<GPlayer*>(handle.p); }
    static const CLuaObjectRef* CustomPropertiesOf(GPlayer* p) { return &p->CustomProperties; }
};

struct MapFamily {
    using Receiver = TestMap;
    static constexpr const char* TypeName = kMapName;
    static LuaInterfacePropertyManager<TestMap>& Properties() { return map_properties; }
    static TestMap* FromHandle(LuaState*, const LuaValue& handle) { return static_cast<TestMap*>(handle.p); }
    static const CLuaObjectRef* CustomPropertiesOf(TestMap*) { return nullptr; }
};

void SetUpTables()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    LUA_BIND(player_properties, Gold, CLuaBind_Field<GPlayer, &TestPlayer::Gold>);
    LUA_BIND(player_properties, Index, CLuaBind_Field<GPlayer, &GPlayer::Index, LuaReadOnly>);
    LUA_BIND(player_properties, AddGold, CLuaBind_Method<GPlayer, AddGold>);
    LUA_BIND(map_properties, Width, CLuaBind_Field<TestMap, &TestMap::Width>);
}

int g_player_tag;
int g_map_tag;

int player(LuaState* L)
{
    LuaValue v = LuaValue::Handle(0, g_player_tag);
    v.p = &g_player;
    L->Push(v);
    return 1;
}

int map(LuaState* L)
{
    LuaValue v = LuaValue::Handle(0, g_map_tag);
    v.p = &g_map;
    L->Push(v);
    return 1;
}

// declare_player(t): the player's custom properties are built from t.
int declare_player(LuaState* L)
{
    const CLuaObjectRef declaration = L->GetObjectRef(1);
    g_player.CustomProperties.CopyCustomProperties(declaration);
    return 0;
}

class SingleLevelWorld : public ScriptState {
public:
    SingleLevelWorld()
    {
        SetUpTables();
        g_player = TestPlayer();
        g_map = TestMap();
        g_player_tag = LuaBind_RegisterSingleType<PlayerFamily>(&L);
        g_map_tag = LuaBind_RegisterSingleType<MapFamily>(&L);
        L.RegisterFunction("player", player);
        L.RegisterFunction("map", map);
        L.RegisterFunction("declare_player", declare_player);
    }
    ~SingleLevelWorld() { g_player.CustomProperties.Reset(); }
};

TEST(SingleLevelBinding, PlayerAndMapMembers)
{
    const std::vector<Case> cases = {
        {"bound members", "local p = player() p.Gold = 4 p:AddGold(3) out(p.Gold, p.Index)", {"7 0"}},
        {"read-only member", "player().Index = 2", {}, "Player member \"Index\" is read only"},
        {"unbound read without custom properties", "out(player().Score)", {},
         "Player has no member named \"Score\""},
        {"unbound write without custom properties", "player().Score = 1", {},
         "Player has no member named \"Score\""},
        {"custom properties after the bound members",
         "declare_player({'Score', Team = 'red', Gold = 99}) local p = player() "
         "out(p.Score, p.Team, p.Gold) p.Score = 5 p.Team = nil out(p.Score, p.Team)",
         {"nil red 10", "5 nil"}},
        {"undeclared name of a player with custom properties",
         "declare_player({'Score'}) out(player().Other)", {}, "Player has no member named \"Other\""},
        {"undeclared write of a player with custom properties",
         "declare_player({'Score'}) player().Other = 1", {}, "Player has no member named \"Other\""},
        {"a number key is the empty name", "declare_player({'Score'}) out(player()[1])", {},
         "Player has no member named \"\""},
        {"map members", "local m = map() m.Width = 32.9 out(m.Width)", {"32"}},
        {"map unbound read", "out(map().Height)", {}, "Map has no member named \"Height\""},
        {"map unbound write", "map().Height = 1", {}, "Map has no member named \"Height\""},
    };
    for (const Case& c : cases) {
        SingleLevelWorld world;
        ExpectCase(world, c);
    }
}

} // namespace
