// What the interface scripts hear of the local player at each step: the
// change hooks in their order with their tables, and the selection report,
// which reaches "OnSelectionChanged3" only when an entry's information
// changed (the focus entry alone while there is one), with the count of
// creature entries deciding its flag; the information table of an entry with
// its stats, place and icon.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/player.h"
#include "game/tests/command_fakes.h"
#include "render/resources.h"
#include "render/texture.h"
#include "testsupport/sim/test_sim_host.h"
#include "ui/interface.h"
#include "ui/selection_info.h"
#include "ui/tests/interface_fixture.h"

namespace {

using lines = std::vector<std::string>;

// Every hook calls Record with its name and its arguments; Record writes one
// line of them, tables with their keys sorted as texts.
std::string Text(LuaState* L, const LuaValue& v)
{
    // Strings stand without quotes here, so the string "1" and the number 1 read alike. The
    // expected lines rely on the order of fields rather than on quoting.
    switch (v.tag) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return v.u ? "true" : "false";
    case LUA_TNUMBER: {
        char text[32];
        // At most six significant digits: 150 stays "150" and 2.5 stays "2.5". The tests keep to
        // values that fit.
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v.n));
        return text;
    }
    case LUA_TSTRING:
        return std::string(v.s->bytes, v.s->length);
    case LUA_TTABLE: {
        // The map sorts by the text of the key, so 10 to 16 come before 2. Two keys with the same
        // text would share one field.
        std::map<std::string, std::string> fields;
        LuaValue key, value;
        while (v.t->Next(key, value))
            fields[Text(L, key)] = Text(L, value);
        std::string out = "{";
        for (const auto& [k, text] : fields)
            out += (out.size() > 1 ? " " : "") + k + "=" + text;
        return out + "}";
    }
    default:
        return L->TypeName(v.tag);
    }
}

lines& Recorded()
{
    // Static because Record has no object to write to; Fire empties it before each step.
    static lines seen;
    return seen;
}

// The first argument must be the hook's name and begins the line; the remaining ones follow,
// separated by blanks. An explicit nil counts as an argument and is written as "nil".
int Record(LuaState* L)
{
    std::string line = Text(L, *L->Slot(1));
    for (int i = 2; i <= L->GetTop(); ++i)
        line += " " + Text(L, *L->Slot(i));
    Recorded().push_back(line);
    return 0;
}

// All these hooks share one native function, which cannot tell who called it, so each passes its
// own name first.
constexpr const char* recording_hooks = R"(
CallBack.OnResourcesChanged = function(resources, population, cap)
    Record("OnResourcesChanged", resources, population, cap)
end
CallBack.OnActionerRefresh = function(actioners) Record("OnActionerRefresh", actioners) end
CallBack.OnGroupsChanged = function(groups) Record("OnGroupsChanged", groups) end
CallBack.OnGestationChanged = function(gestation) Record("OnGestationChanged", gestation) end
CallBack.OnObjectivesChanged = function(objectives) Record("OnObjectivesChanged", objectives) end
CallBack.OnSetMiniMapBase = function() Record("OnSetMiniMapBase") end
CallBack.OnSelectionChanged3 = function(selection, several) Record("OnSelectionChanged3", selection, several) end
)";

// Brings up the interface together with a small simulation. There are two script states: main
// belongs to the simulation and runs the stat handlers, while the interface has its own, where the
// CallBack hooks live.
class SelectionInfo : public uitest::InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        // The order matters: main is opened before the host points to it, the scenario is built on
        // the host and the world on the scenario.
        main.Open();
        host.main_state = &main;
        scenario = std::make_unique<GScenario>(host);
        world = std::make_unique<fake::World>(*scenario);
        Make(nullptr);
        ui->RegisterFunction("Record", Record);
        // The message is evaluated only when Run fails, so errors()[0] is read only when there
        // should be an error to show.
        ASSERT_TRUE(Run(recording_hooks)) << errors()[0];
    }
    void TearDown() override
    {
        // The world was built on the scenario and has to go before it.
        world.reset();
        scenario.reset();
        InterfaceFixture::TearDown();
    }
    GPlayer& Me() { return *scenario->Players()[1]; }
    fake::Soldier& Unit(uint32_t id, float x = 0.0f, float y = 0.0f) { return world->Unit(id, &t.soldier, x, y); }

    // The hook lines of one FirePlayerEvents.
    lines Fire(bool actioners = false, bool groups = false, bool gestation = false, bool objectives = false,
               bool minimap = false)
    {
        // Emptied first, so the result holds the lines of this step alone.
        Recorded().clear();
        ui->FirePlayerEvents(Me(), actioners, groups, gestation, objectives, minimap);
        return Recorded();
    }
    // The selection hook's line alone, or "" when it was not called.
    std::string Selection()
    {
        // Every call runs a whole step and so also renews the remembered report. Calling it twice
        // for one selection gives the line first and "" afterwards.
        for (const std::string& line : Fire())
            if (line.rfind("OnSelectionChanged3", 0) == 0)
                return line;
        return "";
    }
    // The icon expected for an entry without a picture of its own.
    static std::string White() { return render_resources().white_texture->name; }

    LuaState main;
    GTestSimHost host;
    std::unique_ptr<GScenario> scenario;
    std::unique_ptr<fake::World> world;
    fake::Templates t;
};

// One step with all flags set shows the order of the hooks. No selection line follows, because
// nothing is selected and nothing was before.
TEST_F(SelectionInfo, TheHooksComeInTheirOrderWithTheirTables)
{
    Me().SetResource(1, 150);
    Me().SetResource(16, 2.5f);
    Me().Population = 7;
    Me().PopulationCap = 20;
    // Given as 3 and 1, the objectives reach the script ordered by number and renumbered from 1,
    // so number 3 becomes entry 2.
    Me().Objectives = {{3, "Hold the bridge"}, {1, "Cross the river"}};
    const std::string resources = "OnResourcesChanged {1=150 10=0 11=0 12=0 13=0 14=0 15=0 16=2.5 2=0 3=0 4=0 5=0 "
                                  "6=0 7=0 8=0 9=0} 7 20";
    EXPECT_EQ(Fire(true, true, true, true, true),
              (lines{resources, "OnActionerRefresh {}", "OnGroupsChanged {}", "OnGestationChanged nil",
                     "OnObjectivesChanged {1=Cross the river 2=Hold the bridge}", "OnSetMiniMapBase"}));
    EXPECT_EQ(Fire(), lines{resources}) << "the resources at every step, changed or not";

    // An empty list of objectives arrives as nil, whereas empty actioners and groups arrive as
    // empty tables.
    Me().Objectives.clear();
    EXPECT_EQ(Fire(false, false, false, true), (lines{resources, "OnObjectivesChanged nil"}));
    Me().Focused = {&Unit(5), nullptr};
    const lines focused = Fire(true);
    // The focus entry is new, so a selection line may follow in the same step; only the second
    // line matters here. The size is asserted first because the next check indexes into the list.
    ASSERT_GE(focused.size(), 2u);
    EXPECT_EQ(focused[1], "OnActionerRefresh nil") << "a focus entry has no buttons";
}

// Follows one unit through being selected, selected again and deselected. Only steps at which the
// information differs from the last report produce a line.
TEST_F(SelectionInfo, TheSelectionIsReportedWhenItChanges)
{
    fake::Soldier& unit = Unit(11, 40.0f, 60.0f);
    unit.Elevation = 3.0f;
    // Keys are in text order, with the entry under 1 ahead of Count. Count=1 is the number of
    // entries, and Count=0 inside Actioners says that the unit offers no buttons.
    const std::string one = "OnSelectionChanged3 {1={Actioners={Count=0} HasSingularInterface=false ID=11 Icon=" +
                            White() + " LIndex=1 Player=1 WorldX=40 WorldY=60 WorldZ=3} Count=1} false";
    EXPECT_EQ(Selection(), "") << "nothing selected, nothing reported before";
    Me().Selection.Entries = {{&unit, nullptr}};
    EXPECT_EQ(Selection(), one);
    // The list is assigned anew with equal contents; what counts is the information of the
    // entries, not whether the list was touched.
    Me().Selection.Entries = {{&unit, nullptr}};
    EXPECT_EQ(Selection(), "") << "the same unit again";
    Me().Selection.Entries.clear();
    // Losing the last entry is a change too and is reported once, as a table with no entries.
    EXPECT_EQ(Selection(), "OnSelectionChanged3 {Count=0} false");
    EXPECT_EQ(Selection(), "");
}

// The flag is true from two creature entries on. A building does not count, and a battalion counts
// as one entry however many members it has.
TEST_F(SelectionInfo, SeveralCreatureEntriesSetTheFlag)
{
    fake::Soldier& a = Unit(1);
    fake::Soldier& b = Unit(2);
    GUnitBuilding& hall = world->Unit<GUnitBuilding>(3, &t.barracks, 0.0f, 0.0f);
    fake::Squad& squad = world->Battalion(10, &t.squad, 2, 0.0f, 0.0f);
    struct Case {
        const char* name;
        std::vector<GPlayerSelectionEntry> entries;
        bool several;
    };
    const Case cases[] = {
        {"one creature", {{&a, nullptr}}, false},
        {"a creature and a building", {{&a, nullptr}, {&hall, nullptr}}, false},
        {"two creatures", {{&a, nullptr}, {&b, nullptr}}, true},
        {"a battalion and a creature", {{nullptr, &squad}, {&b, nullptr}}, true},
    };
    for (const Case& c : cases) {
        Me().Selection.Entries = c.entries;
        // Each case selects something other than the case before it, otherwise no line would come
        // and the assertion below would stop the test.
        const std::string line = Selection();
        ASSERT_FALSE(line.empty()) << c.name;
        // The flag is the last argument, so it is the word after the last blank of the line.
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), c.several ? "true" : "false") << c.name;
        EXPECT_EQ(ui->SelectionInfo().size(), c.entries.size()) << c.name;
    }

    // A focus entry stands alone, with index 1, whatever is selected.
    Me().Selection.Entries = {{&a, nullptr}, {&b, nullptr}};
    // Two creatures remain selected, yet the report holds the building alone: one entry and the
    // flag false.
    Me().Focused = {&hall, nullptr};
    const std::string line = Selection();
    EXPECT_NE(line.find("ID=3 "), std::string::npos) << line;
    EXPECT_NE(line.find("LIndex=1 "), std::string::npos) << line;
    EXPECT_NE(line.find("} Count=1} false"), std::string::npos) << line;
}

// The place of a battalion is the mean of its members: X (0 + 10) / 2 = 5, Y (4 + 8) / 2 = 6 and
// elevation (0 + 1) / 2 = 0.5. Its ID and player are its own.
TEST_F(SelectionInfo, ABattalionReportsTheMeanOfItsMembers)
{
    fake::Squad& squad = world->Battalion(20, &t.squad, 2, 0.0f, 0.0f, 2);
    auto member = squad.Members.begin();
    member->second->X = 0.0f;
    member->second->Y = 4.0f;
    (++member)->second->X = 10.0f;
    member->second->Y = 8.0f;
    member->second->Elevation = 1.0f;
    GValueTable table;
    GPlayerSelectionEntry entry{nullptr, &squad};
    // Without a script state the table is filled from the engine's values alone.
    FillInfoTable(entry, table, 4, nullptr);
    EXPECT_EQ(table["WorldX"].AsNumber(), 5.0f);
    EXPECT_EQ(table["WorldY"].AsNumber(), 6.0f);
    EXPECT_EQ(table["WorldZ"].AsNumber(), 0.5f);
    EXPECT_EQ(table["ID"].AsNumber(), 20.0f) << "the battalion's own ID";
    EXPECT_EQ(table["Player"].AsNumber(), 2.0f);
    EXPECT_EQ(table["LIndex"].AsNumber(), 4.0f);

    // An entry with neither unit nor battalion is accepted and gets the white icon and its index.
    GValueTable empty;
    GPlayerSelectionEntry nothing;
    FillInfoTable(nothing, empty, 2, &main);
    EXPECT_EQ(empty.values.size(), 2u) << "only the icon and the index";
    EXPECT_EQ(empty["Icon"].text, White());
}

// A template's handler fills a stat table that is kept for the unit between calls, and its plain
// values are copied into the information table.
TEST_F(SelectionInfo, StatsComeFromTheTemplatesHandlerWithTheCachedTable)
{
    main.DeclareGlobal("Stat", LuaValue());
    main.DeclareGlobal("Broken", LuaValue());
    ASSERT_EQ(main.RunString("Stat = function(unit, stats, index)\n"
                             "  stats.Calls = (stats.Calls or 0) + 1\n"
                             "  stats.Index = index\n"
                             "  stats.Name = 'Soldier'\n"
                             "  stats.Brave = true\n"
                             "  stats[7] = 'seven'\n"
                             "  stats.Nested = {}\n"
                             "end\n"
                             "Broken = function() throw_error('no stats') end",
                             "stats"),
              0);
    // The guard takes the pushed global off the stack again; the reference returned keeps the
    // function reachable for the template.
    const auto handler = [this](const char* name) {
        LuaStackGuard guard(&main);
        main.GetGlobal(name);
        return main.GetObjectRef(-1);
    };
    t.soldier.BuildStatTable = handler("Stat");
    GPlayerSelectionEntry entry{&Unit(30), nullptr};
    // The information table is new in each round but the script's stats table is not, so Calls
    // goes from 1 to 2. The number key 7 is copied under the text "7".
    for (float calls : {1.0f, 2.0f}) {
        GValueTable table;
        FillInfoTable(entry, table, 3, &main);
        EXPECT_EQ(table["Calls"].AsNumber(), calls) << "the same stat table each time";
        EXPECT_EQ(table["Index"].AsNumber(), 3.0f);
        EXPECT_EQ(table["Name"].text, "Soldier");
        EXPECT_TRUE(table["Brave"].AsBoolean());
        EXPECT_EQ(table["7"].text, "seven");
        EXPECT_EQ(table.values.count("Nested"), 0u) << "tables are not plain values";
        EXPECT_EQ(table["ID"].AsNumber(), 30.0f) << "the engine's keys win";
    }

    t.soldier.BuildStatTable = handler("Broken");
    GValueTable table;
    // Another unit, whose stats hold nothing from the handler above, so a missing Calls shows that
    // the failed call added nothing.
    GPlayerSelectionEntry other{&Unit(31), nullptr};
    FillInfoTable(other, table, 1, &main);
    EXPECT_EQ(table.values.count("Calls"), 0u);
    EXPECT_TRUE(t.soldier.BuildStatTable.IsEmpty()) << "a failing handler is removed";
}

// An error in the hook must not make the interface forget what it reported; otherwise the same
// selection would be raised again at every step.
TEST_F(SelectionInfo, AFailingSelectionHookIsClearedAndTheReportKept)
{
    ASSERT_TRUE(Run("CallBack.OnSelectionChanged3 = function() throw_error('broken panel') end"));
    Me().Selection.Entries = {{&Unit(40), nullptr}};
    Fire();
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(ui->SelectionInfo().size(), 1u);
    ASSERT_TRUE(Run("CallBack.OnSelectionChanged3 = function(selection, several) Record('again') end"));
    // The single line is the one for the resources, which comes at every step.
    EXPECT_EQ(Fire().size(), 1u) << "the same selection is not reported again";
    Me().Selection.Entries.clear();
    // Emptying the selection is a real change, so the newly installed hook is called, after the
    // resources line.
    EXPECT_EQ(Fire().back(), "again");
}

} // namespace
