// The argument helpers through small natives: what each accepts, what it
// returns and the exact error texts, with objects of a test scenario.
#include "script/tests/lib_fixture.h"

#include "bindings/arg_helpers.h"
#include "scenario/tests/fake_objects.h"
#include "bindings/game_sources.h"
#include "game/template_registry.h"
#include "game/unit_creature.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "testsupport/sim/test_sim_host.h"

#include <memory>
#include <utility>
#include <string>

using libtest::Case;
using libtest::ExpectCase;
using libtest::ScriptState;

namespace {

// What the bindings see as the running scenario while a test world lives.
GScenario* world_scenario = nullptr;
// Both pointers sit at namespace scope because the source functions given to LuaSetGameSources are
// lambdas that capture nothing. They own nothing; the objects belong to the TestWorld that set
// them, so one TestWorld at a time can be the running one.
GTemplateRegistry* world_registry = nullptr;


// A running scenario with a static object 3, a bare-interactive unit 7, a
// creature 5, a plain object 6 registered under the BI type, battalion 4 and
// players in every slot.
class TestWorld {
public:
    // Fills the objects first and announces the scenario last, so the bindings meet a complete
    // world. The IDs are set before Insert, which is handed nothing but the object.
    TestWorld()
    {
        sm.ID = 3;
        bi.ID = 7;
        creature.ID = 5;
        // bi(6) builds a handle with the BI tag for this object. It passes the type check, but the
        // object found is not interactive, so checkbi ends in "Map Object Invalid".
        plain.ID = 6;
        battalion.ID = 4;
        // The casts give the list one element type; four pointers to different classes would not
        // deduce a common one.
        for (GMapObjectBase* o : {static_cast<GMapObjectBase*>(&sm), static_cast<GMapObjectBase*>(&bi),
                                  static_cast<GMapObjectBase*>(&creature), static_cast<GMapObjectBase*>(&plain)})
            scenario.MapObjects().Insert(o);
        scenario.Battalions().Insert(&battalion);
        for (int slot = 0; slot < GScenario::player_slots; ++slot) {
            scenario.Players()[slot] = std::make_shared<GPlayer>();
            // PushPlayer prints Index, so setting it to the slot lets a case read back which slot
            // was chosen.
            scenario.Players()[slot]->Index = slot;
        }
        // The file name is quoted in the error for a taken template name, so the TemplateNames
        // test depends on this exact text.
        knight->SourceFile = "units.fus";
        registry.Add(knight);
        world_scenario = &scenario;
        world_registry = &registry;
        LuaSetGameSources([] { return world_scenario; }, [] { return world_registry; });
    }
    ~TestWorld()
    {
        // The body runs before the members are destroyed, so the bindings lose their sources while
        // the scenario still exists. Tests without a TestWorld depend on this to find no scenario.
        LuaSetGameSources(nullptr, nullptr);
    }

    GTestSimHost host;

    // Built from host, so host must stay declared above it: members are constructed in order of
    // declaration and destroyed in reverse.
    GScenario scenario{host};
    fake::Unit sm;
    fake::BI bi;
    fake::Creature creature;
    fake::Corpse plain;
    GBattalion battalion;
    GTemplateRegistry registry;
    std::shared_ptr<GUnitObjectTemplate> knight = std::make_shared<GUnitObjectTemplate>("Knight");
};

// Tags of the handle types, indexed by the enum below. Each HelperState overwrites them, so they
// fit the state made last; a new enumerator needs a larger array and a registration in
// HelperState.
int g_tags[5];
enum { kSM, kBI, kCreature, kPlayer, kBattalion };

// Makes a handle from a bare number without looking the object up. That lets scripts name objects
// that are gone, as creature(9), or carry the wrong tag, as bi(6).
int PushTagged(LuaState* L, int which)
{
    LuaValue v = LuaValue::Handle(static_cast<uint32_t>(L->ToNumber(1)), g_tags[which]);
    // Here the script's number is a slot, not an ID, and it indexes Players() directly, so it must
    // be a valid slot. player(12) carries the serial of the player in slot 12 and reads back as
    // 12.
    if (which == kPlayer) // players are named by serial
        v.u = LuaRunningScenario() ? LuaRunningScenario()->Players()[L->ToInteger(1)]->Serial() : 0;
    L->Push(v);
    return 1;
}

// A Player handle kept from a scenario that has ended.
int stray_player(LuaState* L)
{
    // Static because the handle stores the address, which has to outlive this call.
    static GPlayer kept;
    // A helper that followed the pointer would print 4, which the expected "null" tells apart.
    kept.Index = 4;
    LuaValue v = LuaValue::Handle(0, g_tags[kPlayer]);
    v.p = &kept;
    L->Push(v);
    return 1;
}

int sm(LuaState* L) { return PushTagged(L, kSM); }
int bi(LuaState* L) { return PushTagged(L, kBI); }
int creature(LuaState* L) { return PushTagged(L, kCreature); }
int player(LuaState* L) { return PushTagged(L, kPlayer); }
int battalion(LuaState* L) { return PushTagged(L, kBattalion); }

// Writes the word "null" for a missing object, so a null result shows up in the output as a value
// of its own.
void PushId(LuaState* L, const GMapObjectBase* o)
{
    if (o)
        L->PushNumber(static_cast<float>(o->ID));
    else
        L->PushCString("null");
}

void PushPlayer(LuaState* L, const GPlayer* p)
{
    if (p)
        L->PushNumber(static_cast<float>(p->Index));
    else
        L->PushCString("null");
}

// Each native reads its one argument through the cursor; the ones that show a
// second parameter are methods whose receiver (argument 0) is ignored.
template <class F>
int Function(LuaState* L, F read)
{
    LuaArgs a(L);
    return read(a);
}
template <class F>
int Method(LuaState* L, F read)
{
    // In method mode the receiver is skipped and not counted: point2(0, {4, 5}) reads the table,
    // and a wrong type there is reported as parameter 1.
    LuaArgs a(L, LuaArgs::method);
    return read(a);
}

int optint(LuaState* L)
{
    // The comma expression pushes the value and then yields 1, the number of results the native
    // returns. The other one-line natives follow the same pattern.
    return Function(L, [L](LuaArgs& a) { return L->PushNumber(static_cast<float>(a.OptInt())), 1; });
}
// Opt turns both nil and a creature that is gone into null, where Read in selfcreature raises "Map
// Object Invalid" for the latter. A handle of another kind raises in both.
int optcreature(LuaState* L)
{
    return Function(L, [L](LuaArgs& a) { return PushId(L, a.Opt<GUnitCreature*>()), 1; });
}
int optplayer(LuaState* L)
{
    return Function(L, [L](LuaArgs& a) { return PushPlayer(L, a.Opt<GPlayer*>()), 1; });
}
// Read takes the numbers 0 to 8, and -1 for null, while Opt in optplayer goes up to 29. The limit
// applies to numbers alone: a handle of player 12 passes.
int checkplayer(LuaState* L)
{
    return Function(L, [L](LuaArgs& a) { return PushPlayer(L, a.Read<GPlayer*>()), 1; });
}
int mapobject(LuaState* L)
{
    return Function(L, [L](LuaArgs& a) { return PushId(L, a.Read<GMapObjectBase*>()), 1; });
}
int checkbi(LuaState* L)
{
    // At(2) moves the cursor without method mode, so an error here names parameter 2.
    return Function(L, [L](LuaArgs& a) { return PushId(L, a.At(2).Read<GUnitBI*>()), 1; });
}
int selfcreature(LuaState* L)
{
    return Function(L, [L](LuaArgs& a) { return PushId(L, a.Read<GUnitCreature*>()), 1; });
}
// Takes the raw value instead of reading through the cursor, and answers null for a wrong type, a
// missing argument or a gone object.
int tomapobject(LuaState* L)
{
    return Function(L, [L](LuaArgs& a) { return PushId(L, LuaMapObjectOf(L, a.Value())), 1; });
}

int bi_or_battalion(LuaState* L)
{
    LuaArgs a(L, LuaArgs::method);
    // Both pointers can be null: battalion(99) has the right type but names nothing, which gives
    // "none". A wrong type raises before the branches.
    const LuaUnitOrBattalion entry = a.Read<LuaUnitOrBattalion>();
    if (entry.unit)
        L->PushString("bi " + std::to_string(entry.unit->ID));
    else if (entry.battalion)
        L->PushString("battalion " + std::to_string(entry.battalion->ID));
    else
        L->PushCString("none");
    return 1;
}

// Returns n so that a caller can pass it on as its result count; pushing in index order makes x
// the first result.
int PushFloats(LuaState* L, const float* f, int n)
{
    for (int i = 0; i < n; ++i)
        L->PushNumber(f[i]);
    return n;
}

int point2(LuaState* L)
{
    // The array belongs to the temporary that Read returns, which lives until the end of the full
    // expression. Keeping the pointer for a later statement would leave it dangling.
    return Method(L, [L](LuaArgs& a) { return PushFloats(L, a.Read<LuaPoint2D>().xy, 2); });
}
int point3(LuaState* L)
{
    return Function(L, [L](LuaArgs& a) { return PushFloats(L, a.Read<LuaPoint3D>().xyz, 3); });
}
int optpoint3(LuaState* L)
{
    return Function(L, [L](LuaArgs& a) { return PushFloats(L, a.Opt<LuaPoint3D>().xyz, 3); });
}

int location(LuaState* L)
{
    LuaArgs a(L);
    const LuaLocationRecord r = a.Read<LuaLocationRecord>();
    L->PushNumber(r.x);
    L->PushNumber(r.y);
    // The record's level has already lost its fraction, so 3.9 comes out as 3 while x and y keep
    // theirs.
    L->PushNumber(static_cast<float>(r.level));
    return 3;
}

int namefree(LuaState* L)
{
    LuaArgs a(L);
    // Raises when the name is taken, so reaching the next line is itself the proof that the name
    // is free.
    LuaCheckTemplateNameFree(L, a.CString());
    L->PushCString("free");
    return 1;
}

// A script state with the handle types and the natives registered. Constructing it also refreshes
// g_tags, which the handle-making natives read at call time.
class HelperState : public ScriptState {
public:
    HelperState()
    {
        // RegisterHandleType yields an index counted from zero; adding LUA_TFIRSTHANDLETYPE moves
        // it past the built-in types to the tag a value carries.
        g_tags[kSM] = L.RegisterHandleType(lua_type::SMObject).index + LUA_TFIRSTHANDLETYPE;
        g_tags[kBI] = L.RegisterHandleType(lua_type::BIObject).index + LUA_TFIRSTHANDLETYPE;
        g_tags[kCreature] = L.RegisterHandleType(lua_type::CreatureObject).index + LUA_TFIRSTHANDLETYPE;
        g_tags[kPlayer] = L.RegisterHandleType(lua_type::Player).index + LUA_TFIRSTHANDLETYPE;
        g_tags[kBattalion] = L.RegisterHandleType(lua_type::Battalion).index + LUA_TFIRSTHANDLETYPE;
        const std::pair<const char*, LuaCFunction> functions[] = {
            {"sm", sm}, {"bi", bi}, {"creature", creature}, {"player", player}, {"battalion", battalion},
            {"optint", optint}, {"optcreature", optcreature}, {"optplayer", optplayer},
            {"checkplayer", checkplayer}, {"mapobject", mapobject}, {"checkbi", checkbi},
            {"selfcreature", selfcreature}, {"tomapobject", tomapobject}, {"bi_or_battalion", bi_or_battalion},
            {"point2", point2}, {"point3", point3}, {"optpoint3", optpoint3}, {"location", location},
            {"namefree", namefree}, {"stray_player", stray_player},
        };
        for (const auto& f : functions)
            L.RegisterFunction(f.first, f.second);
    }
};

void ExpectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // A new state for each case keeps a raised error or a left-over global from reaching the
        // next one. The TestWorld, if the test has one, is shared by its cases.
        HelperState state;
        ExpectCase(state, c);
    }
}

// Fractions are cut toward zero: -2.7 gives -2, and slot 0.9 gives 0. The range is part of the
// expected error text, so changing a limit changes the text too.
TEST(ArgHelpers, NumbersAndPlayers)
{
    TestWorld world;
    ExpectCases({
        {"optional int", "out(optint(2.7), optint(-2.7), optint(nil), optint())", {"2 -2 0 0"}},
        {"optional int type", "optint('a')", {}, "Paramter 1 incorrect type wanted Number or Nil got String"},
        {"optional player by slot and handle", "out(optplayer(29), optplayer(0.9), optplayer(player(2)), optplayer())",
         {"29 0 2 null"}},
        {"optional player out of range", "optplayer(30)", {},
         "Paramter 1 incorrect type wanted Player or Number 0 to 29 got Number"},
        {"optional player negative", "optplayer(-1)", {},
         "Paramter 1 incorrect type wanted Player or Number 0 to 29 got Number"},
        {"player check accepts 0 to 8 and -1", "out(checkplayer(8), checkplayer(0), checkplayer(-1), checkplayer(player(12)))",
         {"8 0 null 12"}},
        {"player check above 8", "checkplayer(9)", {}, "Paramter 1 incorrect type wanted Player or Number 0 to 8 got Number"},
        {"player check type", "checkplayer('x')", {}, "Paramter 1 incorrect type wanted Player or Number 0 to 8 got String"},
        {"player check missing", "checkplayer()", {}, "Paramter 1 incorrect type wanted Player or Number 0 to 8 got Nil"},
    });
}

TEST(ArgHelpers, PlayersWithoutScenario)
{
    // No TestWorld is made here. Slot 3 lies inside both ranges, so the null comes from the
    // missing scenario and not from a range check.
    ExpectCases({
        {"a slot without a scenario is null", "out(optplayer(3), checkplayer(3))", {"null null"}},
        {"a handle without a scenario is null", "out(optplayer(stray_player()), checkplayer(stray_player()))",
         {"null null"}},
    });
}

// Two failures are kept apart: a wrong tag gives the "incorrect type" text, while a right tag
// whose object cannot be used gives "Map Object Invalid".
TEST(ArgHelpers, MapObjects)
{
    TestWorld world;
    ExpectCases({
        {"any map-object kind", "out(mapobject(sm(3)), mapobject(creature(5)), mapobject(bi(7)))", {"3 5 7"}},
        {"gone object", "mapobject(creature(9))", {}, "Map Object Invalid"},
        {"not a map object", "mapobject(1)", {}, "Paramter 1 incorrect type wanted MapObjectBase got Number"},
        {"plain handle", "mapobject(pointer_make(0, 0, 0, 3))", {},
         "Paramter 1 incorrect type wanted MapObjectBase got Handle"},
        {"BI check takes the BI group", "out(checkbi(0, bi(7)), checkbi(0, creature(5)))", {"7 5"}},
        {"BI check of another kind", "checkbi(0, sm(3))", {}, "Paramter 2 incorrect type wanted BIObject got SMObject"},
        {"BI check of an object that is not interactive", "checkbi(0, bi(6))", {}, "Map Object Invalid"},
        {"self creature", "out(selfcreature(creature(5)))", {"5"}},
        {"self creature of a BI", "selfcreature(bi(7))", {},
         "Paramter 1 incorrect type wanted CreatureObject got BIObject"},
        {"self creature gone", "selfcreature(creature(8))", {}, "Map Object Invalid"},
        {"optional creature", "out(optcreature(creature(5)), optcreature(creature(9)), optcreature(nil))",
         {"5 null null"}},
        {"optional creature of a BI", "optcreature(bi(7))", {},
         "Paramter 1 incorrect type wanted CreatureObject or Nil got BIObject"},
        {"BI or battalion",
         "out(bi_or_battalion(0, battalion(4)), bi_or_battalion(0, creature(5)), bi_or_battalion(0, battalion(99)))",
         {"battalion 4 bi 5 none"}},
        {"BI or battalion type", "bi_or_battalion(0, 'x')", {},
         "Paramter 1 incorrect type wanted BIObject or Battalion got String"},
        {"reader never raises", "out(tomapobject(sm(3)), tomapobject(sm(99)), tomapobject('x'), tomapobject())",
         {"3 null null null"}},
    });
}

TEST(ArgHelpers, MapObjectsWithoutScenario)
{
    ExpectCases({
        {"no scenario", "mapobject(creature(5))", {}, "Map Object Invalid"},
        {"reader", "out(tomapobject(creature(5)))", {"null"}},
    });
}

TEST(ArgHelpers, PointsAndLocations)
{
    // Points are plain values, so these cases run without a scenario. Missing and non-number
    // elements read as 0: {1, 'a'} gives 1 0 0.
    ExpectCases({
        {"Point3D from a table", "out(point3({1, 2, 3}))", {"1 2 3"}},
        {"non-number elements read 0", "out(point3({1, 'a'}))", {"1 0 0"}},
        {"Point3D type", "point3(5)", {}, "Paramter 1 incorrect type wanted Point3D got Number"},
        {"optional Point3D", "out(optpoint3(nil), optpoint3())", {"0 0 0 0"}},
        {"optional Point3D type", "optpoint3('x')", {}, "Paramter 1 incorrect type wanted Point3D or Nil got String"},
        {"Point2D is the second argument", "out(point2(0, {4, 5}))", {"4 5"}},
        {"Point2D type shown as parameter 1", "point2(0, 1)", {}, "Paramter 1 incorrect type wanted Point2D got Number"},
        {"location level truncated", "out(location({1.5, 2, 3.9}))", {"1.5 2 3"}},
        {"location type", "location(true)", {}, "Paramter 1 incorrect type wanted Location got Boolean"},
    });
}

// The world registers "Knight", and the script asks for 'knight'. The error repeats the spelling
// asked for, not the registered one.
TEST(ArgHelpers, TemplateNames)
{
    TestWorld world;
    ExpectCases({
        {"free name", "out(namefree('Archer'))", {"free"}},
        {"taken name ignoring case", "namefree('knight')", {},
         "Attempt to create object template \"knight\" that already exists created first in \"units.fus\""},
    });
}

} // namespace
