// The interface tables of one object's actioners (names, icons by texture
// name, sub-menus by name, the building's queue) and the gestation table of
// a selection of buildings.
#include "game/actioner.h"

#include "game/player_selection.h"
#include "render/texture.h"
#include "unit_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using unitworld::Units;
using lines = std::vector<std::string>;

// Names the texture and gives back its address, so a texture can be named in place where an icon
// is assigned. The tables show this name as Icon.
GTexture* Named(GTexture& t, const char* name)
{
    t.name = name;
    return &t;
}

class ActionerInfo : public Units {
protected:
    ActionerInfo()
    {
        state.L.DeclareGlobal("info", LuaValue());
        peasant.Icon = Named(peasant_icon, "peasant");
    }
    // peasant belongs to the base fixture and outlives this class's textures, so its pointer to
    // peasant_icon is cleared before they go.
    ~ActionerInfo() override { peasant.Icon = nullptr; }

    // The keys of the table on top of the stack, sorted.
    std::vector<std::string> Keys()
    {
        std::vector<std::string> keys;
        // Without a table on top the list stays empty, so a failed push shows as a mismatch of
        // keys.
        const LuaValue* top = state.L.Slot(-1);
        if (!top || !top->IsTable())
            return keys;
        // A nil key starts the walk. Keys that are not strings are noted as "#", and the sort
        // makes the result independent of the table's own order.
        LuaValue key, value;
        while (top->t->Next(key, value))
            keys.push_back(key.IsString() ? std::string(key.s->bytes, key.s->length) : "#");
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // Stores the table on top as the global "info".
    void Keep()
    {
        // The value is copied out first, since pushing the name moves it off the top; SetGlobal
        // takes the name below the value. The original stays on the stack.
        const LuaValue top = *state.L.Slot(-1);
        state.L.PushCString("info");
        state.L.Push(top);
        state.L.SetGlobal();
    }

    GTexture peasant_icon, train_icon;
};

TEST_F(ActionerInfo, ObjectInfoKeysIconsSubMenuAndQueue)
{
    auto train = hall.AddActioner("Train");
    train->Details = "Make units";
    train->Type = 4;
    train->IconTexture = Named(train_icon, "train");
    train->CursorTypes = {"Place"};
    GScriptValue cost;
    cost.kind = GScriptValue::number;
    cost.n = 5.0f;
    train->Stats["Cost"] = cost;
    train->DefaultGreyed = 1;
    train->AddSubActioner("Levy");
    train->AddSubActioner("Archer");
    auto* b = Make<GUnitBuilding>(hall, 1);
    // Two units queued under Levy with a time of 8, the front one 2 along: Count 2 and
    // PercentComplete 2 / 8 = 0.25 in the output below.
    for (const char* name : {"Levy", "Levy"})
        b->AddGestatingUnit(&peasant, name, 8, 0);
    b->GestationList[0].Elapsed = 2;

    GActionerEntries entries;
    b->CollectActioners(&state.L, entries, nullptr);
    PushObjectInfoTable(&state.L, entries);
    EXPECT_EQ(Keys(), (lines{"Count", "Train"}));
    Keep();

    state.L.SetTop(0);
    // The queue is filed under Levy, so it appears in that sub-entry's table and not in Train's.
    entries.at("Train").PushObjectInfo(&state.L, "Train");
    EXPECT_EQ(Keys(), (lines{"CursorType", "Details", "ExtendedDetails", "GreyedOut", "Icon", "Name", "On", "RededOut",
                             "Stats", "SubMenu", "Type"}))
        << "the selection info's keys; no queue of its own name";
    state.L.SetTop(0);
    entries.at("Train").SubEntries.at("Archer").PushObjectInfo(&state.L, "Archer");
    EXPECT_EQ(Keys(), (lines{"Details", "ExtendedDetails", "GreyedOut", "Name", "On", "RededOut", "Type"}))
        << "no sub-menu without sub-entries, no icon without one, no queue without queued entries";
    state.L.SetTop(0);
    entries.at("Train").SubEntries.at("Levy").PushObjectInfo(&state.L, "Levy");
    EXPECT_EQ(Keys(), (lines{"Details", "ExtendedDetails", "Gestation", "GreyedOut", "Name", "On", "RededOut", "Type"}));
    state.L.SetTop(0);

    // DefaultGreyed = 1 comes out as GreyedOut true, and SubMenu[1] is nil because sub-entries are
    // keyed by name.
    EXPECT_EQ(Output("local t = info.Train "
                     "out(info.Count, t.Name, t.Details, t.Type, t.Icon, t.GreyedOut, t.On, t.CursorType, t.Stats.Cost) "
                     "out(t.SubMenu.Count, t.SubMenu.Levy.Name, t.SubMenu.Archer.Name, t.SubMenu[1]) "
                     "local g = t.SubMenu.Levy.Gestation "
                     "out(g.Count, g.PercentComplete, g.Active, g.Icon, t.SubMenu.Archer.Gestation)"),
              (lines{"1 Train Make units 4 train true false Place 5", "2 Levy Archer nil", "2 0.25 true peasant nil"}));
}

TEST_F(ActionerInfo, GestationWithoutIconAndIconsByName)
{
    struct Case {
        const char* name;
        GTexture* default_icon;
        GTexture* queued_icon;
        lines output;
    };
    // The rows are built in order, so the second can use train_icon with the name the first gave
    // it.
    const Case cases[] = {
        {"counted icon and queued icon", Named(train_icon, "train"), &peasant_icon,
         {"train 1 0 true peasant"}},
        {"a queued template without icon", &train_icon, nullptr, {"train 1 0 true nil"}},
        {"nothing counted and no default", nullptr, nullptr, {"nil 1 0 true nil"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // hall is shared by the cases, so its actioners and their counter are reset and each case
        // starts with Levy alone.
        hall.Actioners.clear();
        hall.ActionerCounter = 0;
        hall.AddActioner("Levy");
        peasant.Icon = c.queued_icon;
        auto* b = Make<GUnitBuilding>(hall, static_cast<uint32_t>(made.size() + 1));
        b->AddGestatingUnit(&peasant, "Levy", 4, 0);
        GActionerEntries entries;
        b->CollectActioners(&state.L, entries, c.default_icon);
        state.L.SetTop(0);
        entries.at("Levy").PushObjectInfo(&state.L, "Levy");
        Keep();
        EXPECT_EQ(Output("local g = info.Gestation out(info.Icon, g.Count, g.PercentComplete, g.Active, g.Icon)"),
                  c.output);
    }
}

TEST_F(ActionerInfo, GestationTableOfTheSelectedBuildings)
{
    auto* first = Make<GUnitBuilding>(hall, 1);
    auto* idle = Make<GUnitBuilding>(hall, 2);
    auto* second = Make<GUnitBuilding>(hall, 3);
    // B, A, B in one queue gives one row a name, sorted: A with count 1, B with count 2. B is
    // active because the front unit is queued under that name.
    for (const char* name : {"B", "A", "B"})
        first->AddGestatingUnit(&peasant, name, 10, 0);
    second->AddGestatingUnit(&peasant, "C", 10, 0);
    auto* gate = Make<GUnitBI>(knight, 4);

    struct Case {
        const char* name;
        std::vector<GUnitBI*> selected;
        lines output;
    };
    // LIndex is the building's place in the selection: first gives 1 and second gives 3, because
    // idle holds place 2 though it adds no row.
    const Case cases[] = {
        {"nothing selected", {}, {"nil"}},
        {"another interactive unit", {gate}, {"nil"}},
        {"a building with an empty queue", {idle}, {"nil"}},
        {"rows of every building, numbered on across them",
         {first, idle, second},
         {"3", "A 1 false 1 peasant", "B 2 true 1 peasant", "C 1 true 3 peasant"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GPlayerSelection selection;
        for (GUnitBI* u : c.selected)
            selection.Entries.push_back({u, nullptr});
        state.L.SetTop(0);
        selection.PushGestationTable(&state.L, LUA_THANDLE);
        Keep();
        state.L.SetTop(0);
        // The script prints 'peasant' for any icon present, so this checks that a row has one, not
        // which.
        EXPECT_EQ(Output("if not info then out(nil) return end out(info.Count) "
                         "for i = 1, info.Count do local r = info[i] "
                         "out(r.ActionerName, r.Count, r.Active, r.LIndex, r.Icon and 'peasant') end"),
                  c.output);
    }
}

} // namespace
