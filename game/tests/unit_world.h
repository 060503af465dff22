// A small world for the interactive units: a 1024-unit map of a scenario on
// the test host, with a script state for the event handlers (unit AI on)
// and the scenario's object IDs counted from 1000.
#pragma once

#include "script/tests/lib_fixture.h"

#include "game/dead_object.h"
#include "game/player.h"
#include "game/unit_bi.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace unitworld {

// The scenario of the running test, for script functions.
inline GScenario*& Current()
{
    static GScenario* scenario = nullptr;
    return scenario;
}

// The object of that ID in the running test's scenario.
inline GMapObjectBase* Object(uint32_t id) { return Current()->MapObjects().Find(id); }

class Units : public ::testing::Test {
protected:
    Units() : map(*scenario.NewMap("Test", 32, 32))
    {
        testsupport::use_temporary_appdata();
        Current() = &scenario;
        host.main_state = &state.L;
        host.settings.EnableUnitAI = true;
        scenario.SetNextObjectID(1000);
        for (const char* type : {"SMObject", "BIObject", "BuildingObject", "CreatureObject", "DeadObject"})
            state.L.RegisterHandleType(type);
        state.L.RegisterFunction("id", [](LuaState* L) { return L->PushNumber(static_cast<float>(L->Slot(1)->u)); });
    }
    ~Units() override
    {
        // The map deletes what stays linked; everything else goes here.
        for (auto& o : made)
            if (o->Sector && o->SectorNext != GMapObjectBase::Unlinked() && !(o->Flags & GMapObjectBase::Garrisoned))
                o->UnlinkFromSector(o->Sector);
        made.clear();
        Current() = nullptr;
    }

    template <class O = GUnitBI>
    O* Make(GUnitBITemplate& t, uint32_t id, float x = 100, float y = 100, int32_t player = 1)
    {
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        auto* o = static_cast<O*>(t.NewObject(&map, id, x, y, 0, 0, forward, up, player));
        made.emplace_back(o);
        if (o->Sector)
            o->LinkToSector(o->Sector);
        return o;
    }

    // A script function (a global of that name after running the source).
    CLuaObjectRef Function(const std::string& source, const char* name, std::initializer_list<const char*> globals = {})
    {
        state.L.DeclareGlobal(name, LuaValue());
        for (const char* global : globals)
            state.L.DeclareGlobal(global, LuaValue());
        const auto run = state.RunScript(source);
        EXPECT_EQ(run.result, 0) << source << ": " << run.error;
        state.L.GetGlobal(name);
        CLuaObjectRef ref = state.L.g->MakeObjectRef(*state.L.Slot(-1));
        state.L.SetTop(state.L.GetTop() - 1);
        return ref;
    }
    std::vector<std::string> Output(const std::string& source) { return state.RunScript(source).output; }

    // The corpses linked in the sector of (x, y).
    std::vector<GDeadObject*> Corpses(float x = 100, float y = 100)
    {
        std::vector<GDeadObject*> found;
        for (GMapObjectBase* o = map.SectorAt(x, y)->corpses.head; o; o = o->SectorNext)
            found.push_back(o->AsDead());
        return found;
    }

    GTestSimHost host;
    libtest::ScriptState state;
    // Templates outlive the scenario's map, which deletes the corpses that use them.
    GUnitBITemplate knight{"Knight"};
    GUnitBuildingTemplate hall{"Hall"};
    GUnitCreatureTemplate peasant{"Peasant"};
    GScenario scenario{host};
    GAIMap& map;
    std::vector<std::unique_ptr<GMapObjectBase>> made;
};

} // namespace unitworld
