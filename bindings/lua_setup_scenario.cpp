/*
 * Lets scripts pick a map out of a scenario and set the counters for its next object and formation
 * IDs. LuaSetUp_Scenario enters the functions and the MapList member read in the state. A MapList
 * handle carries a scenario serial that is looked up again on each read, while the counter
 * functions act on the running scenario and change nothing when there is none.
 */
#include "bindings/lua_setup_scenario.h"

#include "bindings/game_sources.h"
#include "scenario/scenario.h"
#include "script/args.h"
#include "script/bind_family.h"
#include "script/handle_names.h"
#include "script/state.h"

#include <cstdint>

namespace {

// b0 | b1 << 8 | b2 << 16 | b3 << 24 from four numbers, unmasked.
uint32_t ReadIDBytes(LuaState* L)
{
    // The first argument is the lowest byte: 1, 2, 0, 0 gives 1 + 2 * 256 = 513. A value above 255
    // spills into the higher bytes.
    LuaArgs a(L);
    a.Count(4);
    uint32_t id = 0;
    for (int shift = 0; shift < 32; shift += 8)
        id |= static_cast<uint32_t>(a.Int()) << shift;
    return id;
}

int SetObjectIDCurrentIndex(LuaState* L)
{
    // Read ahead of the scenario test, so the arguments are checked even with no scenario running.
    const uint32_t id = ReadIDBytes(L);
    if (GScenario* scenario = LuaRunningScenario())
        scenario->SetNextObjectID(id);
    return 0;
}

int SetFormationIDCurrentIndex(LuaState* L)
{
    const uint32_t id = ReadIDBytes(L);
    if (GScenario* scenario = LuaRunningScenario())
        scenario->SetNextFormationID(id);
    return 0;
}

// Battalions share the object ID counter: only the arguments are checked.
int SetBattalionIDCurrentIndex(LuaState* L)
{
    ReadIDBytes(L);
    return 0;
}

GAIMap* FindMap(const GScenario& scenario, LuaArgs& key)
{
    if (key.Peek().IsNumber()) {
        const int32_t position = key.Int();
        // Position 0 must stop here, as the subtraction below would wrap around. With three maps,
        // 3 reads index 2, while 0 and 4 give null.
        if (position < 1 || static_cast<size_t>(position) > scenario.Maps().size())
            return nullptr;
        return scenario.Maps()[static_cast<size_t>(position) - 1].get();
    }
    if (key.Peek().IsString()) {
        const std::string_view name = key.String();
        for (const auto& map : scenario.Maps())
            if (map->Name == name)
                return map.get();
    }
    return nullptr;
}

} // namespace

int LuaMapList_Get(LuaState* L)
{
    const GScenario* scenario = GScenario::FindBySerial(LuaMemberHandleKey(L));
    LuaArgs key(L, LuaArgs::method);
    GAIMap* map = scenario ? FindMap(*scenario, key) : nullptr;
    const int tag = LuaFindHandleTag(L, "Map");
    // Nil answers a serial without a scenario, a key that matches no map, and a state where the
    // Map type has no tag.
    if (!map || tag < 0)
        L->PushNil();
    else
        L->PushHandle(map->Serial(), tag);
    return 1;
}

void LuaSetUp_Scenario(LuaState* L)
{
    L->RegisterHandleType("MapList").get = LuaMapList_Get;
    L->RegisterFunction("SetObjectIDCurrentIndex", SetObjectIDCurrentIndex);
    L->RegisterFunction("SetFormationIDCurrentIndex", SetFormationIDCurrentIndex);
    L->RegisterFunction("SetBattalionIDCurrentIndex", SetBattalionIDCurrentIndex);
}
