// Creatures and battalions that note the orders they receive, for the tests
// of the order queue, the selection and the commands.
#pragma once

#include "game/battalion.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "scenario/scenario.h"

#include <memory>
#include <string>
#include <vector>

namespace fake {

// What a unit or battalion was told, in order: "to x,y" or "on id".
using orders = std::vector<std::string>;

// Casting to int cuts the fraction toward zero, so (100.7, 40) gives "to 100,40". Expected texts
// must be written with whole numbers.
inline std::string To(float x, float y) { return "to " + std::to_string(int(x)) + "," + std::to_string(int(y)); }
inline std::string On(uint32_t id) { return "on " + std::to_string(id); }

// Overrides the entry points for orders so that nothing starts: each order is noted and reported
// as accepted, and the soldier stays where it is.
class Soldier : public GUnitCreature {
public:
    bool TaskOnObject(GUnitBI* target, bool) override
    {
        told.push_back(On(target->ID));
        return true;
    }
    // The level and the flag are dropped. The formation is kept apart from the text, so tests that
    // don't care about it can compare the note alone.
    bool ClickOnLocation(float x, float y, int32_t, bool, uint32_t formation_id) override
    {
        told.push_back(To(x, y));
        last_formation = formation_id;
        return true;
    }
    // Pushes a plain number, so no handle type has to be registered. A float holds IDs exactly up
    // to 16777216.
    int PushScriptValue(LuaState* L) override { return L->PushNumber(static_cast<float>(ID)); }
    void OnSpeak(int kind) override { spoken.push_back(kind); }
    orders told;
    std::vector<int> spoken;
    int32_t last_formation = 0;
};

// Centre, radius and health are fields the test sets, not values worked out from the members, so
// moving a member does not move the squad.
class Squad : public GBattalion {
public:
    GBattalionLocation GetCenter() const override { return {center.x, center.y, center.level}; }
    float GetFormationRadius() const override { return formation_radius; }
    float GetHealthFraction() const override { return health; }
    // Reaches the members directly and leaves no note in told.
    void SetStance(int32_t stance) override
    {
        for (auto& m : Members)
            m.second->Stance = stance;
    }
    bool TaskToObject(GUnitBI* target, bool) override
    {
        told.push_back(On(target->ID));
        return true;
    }
    void TaskToLocation(const GBattalionLocation& l, bool, uint32_t, float direction_x, float direction_y) override
    {
        told.push_back(To(l.x, l.y));
        // Only the facing of the latest order is kept, while told keeps them all.
        facing[0] = direction_x;
        facing[1] = direction_y;
    }
    gpath_location center;
    float formation_radius = 0.0f;
    float health = 1.0f;
    orders told;
    float facing[2] = {0.0f, 0.0f};
};

// Units point to these templates, so an instance has to outlive the World that uses it.
class Templates {
public:
    GUnitCreatureTemplate soldier{"Soldier"};
    GUnitCreatureTemplate archer{"Archer"};
    GUnitCreatureTemplate knight{"Knight"};
    GUnitCreatureTemplate squad{"Squad"};
    GUnitCreatureTemplate hero{"Hero"};
    GUnitBuildingTemplate barracks{"Barracks"};
};

// Units and battalions of one scenario, entered into its ID tables.
class World {
public:
    explicit World(GScenario& s) : scenario(s) {}
    // The ID tables hold plain pointers, so the entries are taken out before the vectors free the
    // objects.
    ~World()
    {
        for (auto& u : units)
            scenario.MapObjects().Erase(u->ID);
        for (auto& b : squads)
            scenario.Battalions().Erase(b->ID);
    }

    template <class T = Soldier>
    T& Unit(uint32_t id, GMapObjectBaseTemplate* t, float x, float y, int player = 1)
    {
        auto u = std::make_unique<T>();
        u->ID = id;
        u->Template = t;
        u->X = x;
        u->Y = y;
        u->Player = player;
        u->Flags = GMapObjectBase::Taskable;
        u->HitPoints = 1; // alive, at full health
        u->HitPointCap = 1;
        // Taken before the move. The object stays at its heap address, so the reference holds even
        // when the vector grows.
        T& out = *u;
        // Entered once its ID is set, since the table finds it by that.
        scenario.MapObjects().Insert(u.get());
        units.push_back(std::move(u));
        return out;
    }
    // A battalion with members IDs id+1 .. id+count at its centre.
    Squad& Battalion(uint32_t id, GMapObjectBaseTemplate* t, int count, float x, float y, int player = 1)
    {
        auto b = std::make_unique<Squad>();
        b->ID = id;
        b->Template = t;
        b->Player = player;
        b->center = {x, y, 0};
        Squad& out = *b;
        // Members want a shared pointer, but the squad belongs to the unique pointer in squads.
        // The empty deleter keeps the last member from freeing it a second time.
        std::shared_ptr<GBattalion> shared(b.get(), [](GBattalion*) {});
        for (int i = 1; i <= count; ++i) {
            // Battalion(10, t, 3, ...) takes IDs 11, 12 and 13 as well, so a test must leave that
            // gap after the battalion's ID.
            Soldier& m = Unit(id + static_cast<uint32_t>(i), t, x, y, player);
            m.Battalion = shared;
            b->Members[m.ID] = &m;
        }
        scenario.Battalions().Insert(b.get());
        squads.push_back(std::move(b));
        return out;
    }

    GScenario& scenario;
    std::vector<std::unique_ptr<GUnitBI>> units;
    // Declared after units and so destroyed before them; the members' shared pointers are released
    // later and run only the empty deleter.
    std::vector<std::unique_ptr<Squad>> squads;
};

} // namespace fake
