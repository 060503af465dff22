// A small world for the interactive units: a 1024-unit map whose host has
// 30 players, an object table, a script state for the event handlers, and
// the unit services pointed at the world.
#pragma once

#include "script/tests/lib_fixture.h"

#include "game/dead_object.h"
#include "game/object_services.h"
#include "game/player.h"
#include "game/unit_bi.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "scenario/ai_map.h"
#include "testsupport/program_log.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace unitworld {

struct Host : GAIMapHost {
    Host()
    {
        const float colour[3] = {0, 0, 0};
        for (int i = 0; i < 30; ++i)
            players.push_back(std::make_unique<GPlayer>(nullptr, "P" + std::to_string(i), colour, colour, i));
    }
    GPlayer* Player(int slot) const override
    {
        return slot >= 0 && slot < 30 ? players[static_cast<size_t>(slot)].get() : nullptr;
    }
    GMapSettings MapSettings() const override { return map_settings; }
    std::vector<std::unique_ptr<GPlayer>> players;
    GMapSettings map_settings;
};

struct World {
    static World*& current()
    {
        static World* world = nullptr;
        return world;
    }
    std::map<uint32_t, GMapObjectBase*> objects;
    uint32_t next_id = 1000;
    LuaState* L = nullptr;
    GUnitSettings settings;
    int32_t local = 1;
    bool fogged = false;
    bool free_spots = true;
    int spot_searches = 0;
};

class Units : public ::testing::Test {
protected:
    Units() : map(host, 0, "Test", 32, 32)
    {
        testsupport::use_temporary_appdata();
        World::current() = &world;
        world.L = &state.L;
        GObjectServices& s = object_services();
        s.enter_object = [](GMapObjectBase* o) { World::current()->objects[o->ID] = o; };
        s.find_object = [](uint32_t id) -> GMapObjectBase* {
            auto found = World::current()->objects.find(id);
            return found == World::current()->objects.end() ? nullptr : found->second;
        };
        s.erase_object = [](uint32_t id) { World::current()->objects.erase(id); };
        s.main_state = [] { return World::current()->L; };
        GUnitServices& u = unit_services();
        u.new_map_object_id = [](const std::string&) { return World::current()->next_id++; };
        u.local_player = [] { return World::current()->local; };
        u.settings = [] { return World::current()->settings; };
        u.fogged = [](const GAIMap&, float, float) { return World::current()->fogged; };
        u.find_free_spot_near = [](GAIMap&, float x, float y, uint32_t, float, float out[2]) {
            ++World::current()->spot_searches;
            out[0] = x + 10;
            out[1] = y;
            return World::current()->free_spots;
        };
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
        object_services() = GObjectServices();
        unit_services() = GUnitServices();
        World::current() = nullptr;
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

    Host host;
    // Templates outlive the map, which deletes the corpses that use them.
    GUnitBITemplate knight{"Knight"};
    GUnitBuildingTemplate hall{"Hall"};
    GUnitCreatureTemplate peasant{"Peasant"};
    GAIMap map;
    World world;
    libtest::ScriptState state;
    std::vector<std::unique_ptr<GMapObjectBase>> made;
};

} // namespace unitworld
