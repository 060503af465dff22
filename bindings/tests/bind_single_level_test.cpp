// Handle types of classes without a template level: a player family whose
// unbound names go to the player's custom properties, and a map family
// without custom properties that raises at once.
#include "script/tests/lib_fixture.h"

#include "script/bind_family.h"
#include "game/player.h"

#include <string>

using libtest::Case;
using libtest::ExpectCase;
using libtest::ScriptState;

namespace {

// Gold exists only in this derived class, so the family has to turn the GPlayer found by serial
// into a TestPlayer before a binding can use it.
class TestPlayer : public GPlayer {
public:
    float Gold = 10;
};

// The base class supplies the serial and the lookup that a handle needs. Width is a whole number,
// so the script's 32.9 is stored as 32.
struct TestMap : LuaSerialNamed<TestMap> {
    int32_t Width = 64;
};

TestPlayer g_player;
TestMap g_map;

// Called as p:AddGold(3), the function has the handle as argument 1 and the amount as argument 2.
// It changes the one global player and does not resolve the handle.
int AddGold(LuaState* L)
{
    g_player.Gold += L->ToNumber(2);
    return 0;
}

constexpr char kPlayerName[] = "Player";
constexpr char kMapName[] = "Map";

struct PlayerFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = TestPlayer;
    static constexpr const char* TypeName = kPlayerName;
    static constexpr const char* Kind = kPlayerName;
    // A serial without a player, or one whose player is of another class, gives null.
    static TestPlayer* Find(uint32_t serial) { return dynamic_cast<TestPlayer*>(GPlayer::FindBySerial(serial)); }
    // The address is returned even if no table was ever declared. The reference is then empty, and
    // the bindings treat that like having no custom properties: unbound names raise.
    static const CLuaObjectRef* CustomPropertiesOf(TestPlayer* p) { return &p->CustomProperties; }
};

struct MapFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = TestMap;
    static constexpr const char* TypeName = kMapName;
    static constexpr const char* Kind = kMapName;
    static TestMap* Find(uint32_t serial) { return TestMap::FindBySerial(serial); }
    // Null says that maps have no place for custom properties at all, so a name missing from the
    // table raises straight away.
    static const CLuaObjectRef* CustomPropertiesOf(TestMap*) { return nullptr; }
};

void SetUpPlayer(luabind_detail::family_tables<PlayerFamily>& t)
{
    LUA_BIND(t.properties, Gold, CLuaBind_Field<TestPlayer, &TestPlayer::Gold>);
    LUA_BIND(t.properties, Index, CLuaBind_Field<TestPlayer, &GPlayer::Index, LuaReadOnly>);
    // Methods share the table with the fields, because a family without a template level has only
    // one.
    LUA_BIND(t.properties, AddGold, CLuaBind_Method<TestPlayer, AddGold>);
}

void SetUpMap(luabind_detail::family_tables<MapFamily>& t)
{
    LUA_BIND(t.properties, Width, CLuaBind_Field<TestMap, &TestMap::Width>);
}

// The tags are stored outside the world because player and map are plain functions that need them
// to build a handle. Each new world overwrites them with the tags of its own state.
int g_player_tag;
int g_map_tag;

int player(LuaState* L)
{
    L->Push(LuaValue::Handle(g_player.Serial(), g_player_tag));
    return 1;
}

int map(LuaState* L)
{
    L->Push(LuaValue::Handle(g_map.Serial(), g_map_tag));
    return 1;
}

// declare_player(t): the player's custom properties are built from t.
int declare_player(LuaState* L)
{
    // The declaration may mix list entries, which name a property without a value, and named
    // entries, which also give one.
    const CLuaObjectRef declaration = L->GetObjectRef(1);
    g_player.CustomProperties.CopyCustomProperties(declaration);
    return 0;
}

class SingleLevelWorld : public ScriptState {
public:
    SingleLevelWorld()
    {
        // The player and the map are globals shared by the cases, so their fields go back to the
        // defaults here: Gold is 10 and Index is 0 at the start of each case.
        g_player = TestPlayer();
        g_map = TestMap();
        g_player_tag = LuaSetUpFamily<PlayerFamily>(&L, SetUpPlayer).object_tag;
        g_map_tag = LuaSetUpFamily<MapFamily>(&L, SetUpMap).object_tag;
        L.RegisterFunction("player", player);
        L.RegisterFunction("map", map);
        L.RegisterFunction("declare_player", declare_player);
    }
    // The global player outlives the script state. Its reference to a table of that state is
    // dropped here, before the base class destroys the state.
    ~SingleLevelWorld() { g_player.CustomProperties.Reset(); }
};

TEST(SingleLevelBinding, PlayerAndMapMembers)
{
    // Bound members win over custom ones, so the declared Gold = 99 is hidden and 10 is printed.
    // Setting Team to nil keeps the name declared: it then reads nil instead of raising. A number
    // key counts as the empty name, which no family binds.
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
