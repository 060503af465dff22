// The save archive: member names and order, the scenario properties, the
// per-map texts and the object statements, and that a failed save keeps the
// last good one.
#include "scenario/scenario.h"

#include "game/child_object.h"
#include "game/light_object.h"
#include "game/marker_object.h"
#include "game/particle_object.h"
#include "game/unit_bi.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "game/unit_object.h"
#include "platform/file.h"
#include "render/animation.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "scenario/ai_map.h"
#include "scenario/tests/fake_objects.h"
#include "script/bind_value_text.h"
#include "script/tests/lib_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"
#include "testsupport/temp_dir.h"
#include "util/zip_archive.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {


std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::vector<std::string> names;
    for (const auto& m : members)
        names.push_back(m.first);
    return names;
}

// Splits at the given terminator. A terminator at the very end adds no empty entry, and a last
// piece without one is kept: "a\r\nb" gives a and b, "a\r\n" gives just a. With the default, lines
// that end in a bare newline stay joined, which matters because the save texts mix both endings.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\r\n")
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t next = text.find(end, at);
        if (next == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, next - at));
        at = next + end.size();
    }
    return lines;
}

// Reads in binary so that saves can be compared byte for byte. A file that cannot be opened gives
// an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts the text of a sector, even an empty one. Its lines end in a bare newline, unlike the
// object lines after it, which end in \r\n.
const char* const header = "var O,C;\n"
                           "var NewObj;\n"
                           "var NewDObj;\n"
                           "var M=CurMap;\n"
                           "NewObj=M.NewObjectFromSave\n"
                           "NewDObj=M.NewDeadObjectFromSave\n";

class Saves : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        host.main_state = &script.L;
        // 32 by 16 makes two sectors side by side, which is why the tests address sectors (0, 0)
        // and (1, 0).
        map = scenario.NewMap("Map", 32, 16);
    }
    GMapObjectBase* Make(GMapObjectBaseTemplate& t, uint32_t id, float x, float y, int32_t player = 0)
    {
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        return map->NewObject(nullptr, &t, id, x, y, 0, 0.0f, forward, up, player);
    }
    template <class T>
    std::string TextOf(T* o, bool state = true)
    {
        std::ostringstream out;
        o->WriteSaveText(out, state);
        return out.str();
    }
    std::string SectorText(int x, int y)
    {
        std::ostringstream out;
        map->WriteMapObjects(x, y, out, true);
        return out.str();
    }

    // Declared first and so destroyed last: the working directory is restored before the folder is
    // removed.
    testsupport::temp_dir work;
    testsupport::scoped_cwd in_work{work.path()};
    libtest::ScriptState script{false};
    GTestSimHost host;
    // Templates first: the scenario's objects use them until it is gone.
    GUnitObjectTemplate statue{"Statue"};
    GUnitBITemplate hut{"Hut"};
    GUnitBuildingTemplate keep{"Keep"};
    GUnitCreatureTemplate soldier{"Soldier"};
    GLightObjectTemplate lamp{"Lamp"};
    GMarkerObjectTemplate post{"Post"};
    GParticleObjectTemplate smoke{"Smoke"};
    GScenario scenario{host};
    GAIMap* map = nullptr;
};

TEST_F(Saves, MembersComeInTheirOrderForEveryMapAndSector)
{
    scenario.NewMap("Second", 16, 16);
    // Names carry the map index and then the sector's x and y. The binary maps come together ahead
    // of the per-map texts, and each map's properties come right before its own sectors.
    EXPECT_EQ(Names(scenario.SaveMembers("")),
              (std::vector<std::string>{"ScenarioProperties.txt", "MapBin0.map", "MapBin1.map", "MapProperties0.txt",
                                        "MapObject0_0_0.txt", "MapObject0_1_0.txt", "MapProperties1.txt",
                                        "MapObject1_0_0.txt", "Battalions.txt", "LevelScript.txt"}));

    GScenario wide(host);
    wide.NewMap("Wide", 64, 48); // 4 x 3 sectors
    std::vector<std::string> sectors;
    // x runs fastest. With 4 columns, entry 1 is sector (1, 0), entry 4 starts the second row at
    // (0, 1), and entry 11 is the last one, (3, 2).
    for (const std::string& name : Names(wide.SaveMembers("")))
        if (name.rfind("MapObject", 0) == 0)
            sectors.push_back(name);
    ASSERT_EQ(sectors.size(), 12u);
    EXPECT_EQ(sectors[1], "MapObject0_1_0.txt");
    EXPECT_EQ(sectors[4], "MapObject0_0_1.txt");
    EXPECT_EQ(sectors[11], "MapObject0_3_2.txt");
}

TEST_F(Saves, ScenarioPropertiesHoldCountersResourcesAndSavedValues)
{
    // IDs are written as four bytes, lowest first: 70000 = 112 + 17 * 256 + 1 * 65536 gives
    // 112,17,1,0, and 258 gives 2,1,0,0.
    scenario.SetNextObjectID(70000);
    scenario.SetNextFormationID(258);
    scenario.Players()[3]->SetResource(2, 1234.5f);
    script.L.DeclareGlobal("Saved", LuaValue()); // as the scenario start declares it
    // The entry with a number key and the one holding a function are there to be left out. The
    // string q has quotes, a backslash and a line break, all of which must be escaped to stay on
    // one line.
    const auto set = script.RunScript(
        R"(Saved = {}; Saved.q = "a\"b\\c\r\nd"; Saved.n = 0.1; Saved.t = true; Saved[1] = 7; Saved.f = function() end)");
    ASSERT_EQ(set.result, 0) << set.error;
    const std::string text = scenario.SaveMembers("")[0].second;
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 485u);
    EXPECT_EQ(lines[0], "SetObjectIDCurrentIndex(112,17,1,0)");
    EXPECT_EQ(lines[1], "DisableCreation()");
    EXPECT_EQ(lines[2], "SetFormationIDCurrentIndex(2,1,0,0)");
    EXPECT_EQ(lines[3], "Player[0].Resource[1]=0");
    EXPECT_EQ(lines[3 + 3 * 16 + 1], "Player[3].Resource[2]=1234.5");
    EXPECT_EQ(lines[482], "Player[29].Resource[16]=0");
    EXPECT_EQ(lines[483], "var M");
    EXPECT_EQ(lines[484], "M=MapList[1]");
    std::vector<std::string> saved_lines(lines.begin() + 485, lines.end());
    // A Lua table has no fixed order of traversal, so the lines are sorted before they are
    // compared.
    std::sort(saved_lines.begin(), saved_lines.end());
    EXPECT_EQ(saved_lines, (std::vector<std::string>{"Saved[\"n\"]=0.1", "Saved[\"q\"]=\"a\\\"b\\\\c\\r\\nd\"",
                                                     "Saved[\"t\"]=true"}));

    // The saved text reads back as the same values.
    ASSERT_EQ(script.RunScript("Saved = {}").result, 0);
    for (const std::string& line : saved_lines)
        ASSERT_EQ(script.RunScript(line).result, 0) << line;
    // Script numbers are single precision: 0.1 reads back as the nearest float, which prints as
    // 0.100000001.
    EXPECT_EQ(script.RunScript(R"(out(Saved.q == "a\"b\\c\r\nd", Saved.n, Saved.t))").output,
              (std::vector<std::string>{"true 0.100000001 true"}));
}

// The flare method reads -1 and slots 0 to 8 as numbers, the other slots only
// as player handles.
TEST_F(Saves, MinimapFlaresNameTheirPlayerAsTheMethodReadsIt)
{
    for (const auto& [name, player] : {std::pair{"a", -1}, {"b", 8}, {"c", 12}}) {
        GMinimapFlare& flare = map->MinimapFlares[name];
        flare.Player = player;
        flare.X = 10;
    }
    std::vector<std::string> flares;
    for (const std::string& line : Lines(scenario.SaveMembers("")[0].second))
        if (line.rfind("M:AddMinimapFlare(", 0) == 0)
            flares.push_back(line);
    EXPECT_EQ(flares, (std::vector<std::string>{"M:AddMinimapFlare(\"a\",-1,10,0,0,0,0,0,\"\")",
                                                "M:AddMinimapFlare(\"b\",8,10,0,0,0,0,0,\"\")",
                                                "M:AddMinimapFlare(\"c\",Player[12],10,0,0,0,0,0,\"\")"}));
}

TEST_F(Saves, NumbersKeepTheClassicFormWhateverTheLocale)
{
    // Finite values keep six significant digits, so 1234567 loses its last one. Infinity is
    // written as 1e999, a literal that overflows back to infinity when read, and NaN as the
    // difference of two such literals, whatever its sign.
    struct Case {
        float value;
        const char* text;
    } cases[] = {{1024.5f, "1024.5"}, {77.0f, "77"}, {0.1f, "0.1"}, {1234567.0f, "1.23457e+06"},
                 {0.0001f, "0.0001"}, {0.00001f, "1e-05"}, {-2.5f, "-2.5"}, {1.0f / 0.0f, "1e999"},
                 {-1.0f / 0.0f, "-1e999"}, {std::nanf(""), "(1e999-1e999)"}, {-std::nanf(""), "(1e999-1e999)"}};
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The next setlocale call may overwrite the returned string, so it is copied before the locale
    // changes.
    const std::string restore = previous ? previous : "C";
    // If this locale is not installed the call changes nothing, and the cases still run with a
    // decimal point.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a decimal comma where it exists
    for (const Case& c : cases)
        EXPECT_EQ(LuaSaveFloatText(c.value), c.text);
    std::setlocale(LC_ALL, restore.c_str());
}

TEST_F(Saves, AnEmptySectorHoldsOnlyTheHeader)
{
    EXPECT_EQ(SectorText(0, 0), header);
    EXPECT_EQ(SectorText(1, 0), header);
}

TEST_F(Saves, AStaticUnitAsPlacedIsOneLine)
{
    // Make and SectorText work on the fixture's map pointer, so moving it to the wider map
    // redirects both. Sectors are 512 units wide here, and 1024.5 falls just past the second
    // boundary, at index 2.
    map = scenario.NewMap("Wide", 64, 16);
    GMapObjectBase* o = Make(statue, 258, 1024.5f, 77.0f);
    o->SetOrientation(0, 0, 0);
    // 1024.5 lies in the third sector of the row.
    EXPECT_EQ(SectorText(2, 0), std::string(header) + "O=NewObj(M,2,1,0,0,1024.5,77,0,0,0,0,0,\"Statue\")\r\n");
}

TEST_F(Saves, SectorListsGoOldestFirstAndNoSaveObjectsAreLeftOut)
{
    Make(statue, 10, 100, 100);
    // The flag is set after the object is made, so it is still linked in its sector; the writer
    // has to skip it there.
    Make(statue, 11, 200, 100)->Flags |= GMapObjectBase::NoSave;
    Make(statue, 12, 300, 100);
    Make(hut, 13, 100, 200, 4);
    const std::string text = SectorText(0, 0);
    const size_t first = text.find("O=NewObj(M,10,");
    const size_t third = text.find("O=NewObj(M,12,");
    // An object that belongs to a player has the player's number after the template name; the
    // statues have no such argument.
    const size_t hut_at = text.find("O=NewObj(M,13,0,0,0,100,200,0,0,0,0,0,\"Hut\",4)\r\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    ASSERT_NE(hut_at, std::string::npos) << text;
    EXPECT_LT(first, third);
    EXPECT_LT(third, hut_at); // units before every player's lists
    EXPECT_EQ(text.find("O=NewObj(M,11,"), std::string::npos);
}

TEST_F(Saves, UnitLinesFollowWhatDiffersFromTheTemplate)
{
    auto* unit = static_cast<GUnitObject*>(Make(statue, 5, 100, 100));
    unit->Transparency = 0.5f;
    unit->Scale[0] = unit->Scale[1] = unit->Scale[2] = 2.0f;
    unit->SetScriptName(&script.L, "say \"hi\"");
    std::ostringstream out;
    unit->WriteSaveText(out, true);
    // The script name ends in a bare newline and the other two lines in \r\n. The comparison pins
    // these endings exactly, so changing one in the writer breaks this test.
    EXPECT_EQ(out.str(), "O.ScriptName=\"say \\\"hi\\\"\"\nO.Transparency=0.5\r\nO:SetScale(2,2,2)\r\n");
}

TEST_F(Saves, StateLinesNameTheTemplateKeyOfTheCurrentResources)
{
    GTexture plain, painted;
    GAnimation walk;
    walk.duration = 2.0f;
    walk.frame_duration = 0.25f;
    // The painted texture sits under key 4 while the default is 1, so the line has to name 4.
    statue.Textures = {{1, &plain}, {4, &painted}};
    statue.DefaultTexture = 1;
    statue.Animations = {{3, &walk}};
    auto* unit = static_cast<GUnitObject*>(Make(statue, 5, 100, 100));
    unit->CurTexture = &painted;
    unit->CurAnimation = &walk;
    // The end is written in whole frames: 1.6 / 0.25 = 6.4, cut to 6.
    unit->AnimationEnd = 1.6f;
    std::ostringstream out;
    unit->WriteSaveText(out, true);
    std::ostringstream placed;
    unit->WriteSaveText(placed, false);
    // The animation and the resource maps refer to locals of this test, while the unit and the
    // template live on in the fixture. They are cleared before those locals go.
    unit->CurAnimation = nullptr;
    statue.Textures.clear();
    statue.Animations.clear();
    // One animation only: no key line, but its end in frames.
    EXPECT_EQ(out.str(), "O.ctxt=4\nO.AnimationEnd=6\n");
    EXPECT_EQ(placed.str(), "");
}

TEST_F(Saves, BareInteractiveAndBuildingLinesInTheirOrder)
{
    hut.HitPointCap = 10;
    // The fields are set in a different order from the lines expected below: Fire is assigned
    // first but Cold is written first. The order belongs to the writer, not to the changes.
    auto* bi = static_cast<GUnitBI*>(Make(hut, 6, 100, 100, 1));
    bi->HitPoints = 7;
    bi->DamageAbsorbtion[Fire] = 3;
    bi->DamageAbsorbtion[Cold] = 4;
    bi->DefenceBonus[ATTACK_GENERIC] = 8; // not saved
    bi->DefenceBonus[ATTACK_BLADE] = 65;
    bi->DefenceBonus[ATTACK_BLUNT] = 66;
    bi->DefenceBonus[ATTACK_PROJECTILE] = 67;
    std::ostringstream out;
    bi->WriteSaveText(out, true);
    EXPECT_EQ(out.str(), "O.HitPoints=7\nO.DamageAbsorbtion.Cold=4\nO.DamageAbsorbtion.Fire=3\n"
                         "O.DefenceBonus.Blade=65\nO.DefenceBonus.Blunt=66\nO.DefenceBonus.Projectile=67\n");

    auto* b = static_cast<GUnitBuilding*>(Make(keep, 7, 100, 100, 1));
    b->Level = 2;
    b->RallyLocation = {10.5f, 20.0f, 0};
    b->SpawnPoint[0] = 3.0f;
    // The queue entry names the unit's template and a text whose quote has to be escaped, followed
    // by its two numbers.
    b->GestationList.push_back({&hut, "Q\"", 40, 5});
    std::ostringstream building;
    b->WriteSaveText(building, true);
    EXPECT_EQ(building.str(), "O.Level=2\nO:SetRP(10.5,20,0)\nO:SetSP(3,0)\n"
                              "O:AddGU(\"Hut\",\"Q\\\"\",40,5)\n");
    std::ostringstream placed;
    // Rally and spawn points are not checked here; the point is that the production queue counts
    // as runtime state.
    b->WriteSaveText(placed, false); // without the runtime state: no queue
    EXPECT_EQ(placed.str().find("AddGU"), std::string::npos);
}

// The action lines of a creature made at (100, 200) and left idle.
const char* const idle_actions = "O:SetAction2(1,0,0,-1,0,0,0,0,-1,false,false,0,0)\r\n"
                                 "O:SetPrevAction2(1,0,0,-1,0,0,0,0,-1,false,false,0,0)\r\n";

TEST_F(Saves, CreatureLinesInTheirOrder)
{
    soldier.Weapon[0].Range = 30.0f;
    // A case lists just what its change adds. Lines may come before or after the two action lines,
    // and the action lines themselves are the idle ones unless the case replaces them.
    struct Case {
        const char* what;
        std::function<void(GUnitCreature&)> change;
        std::string before_actions; // the lines ahead of the two action lines
        std::string after_actions = "";
        std::string actions = idle_actions;
    };
    const Case cases[] = {
        {"rested and idle", [](GUnitCreature&) {}, ""},
        {"walking on", [](GUnitCreature& c) { c.PositionEnd[0] = 110.5f; }, "O:SetPE(110.5,200)\n"},
        {"a destination", [](GUnitCreature& c) { c.Dest->level = 1; }, "O:SetDest(100,200,1)\n"},
        {"a path through a portal",
         [](GUnitCreature& c) {
             // The statement starts with the number of nodes. A plain node ends in nil, while the
             // portal node ends in a table with its ID 70000 as four bytes and its last field, 3,
             // written as 0.75.
             c.Path = {{120.0f, 200.0f, 0, 0, 0, 0}, {130.0f, 210.5f, 1, GCreaturePathNode::portal, 70000, 3}};
         },
         "O:SetPath(2,{0,120,200,0,nil,2,130,210.5,1,{112,17,1,0,0.75}})\n"},
        {"speeds", [](GUnitCreature& c) { c.RunSpeed = 40.25f; c.RangeHeightBonus = -2.0f; },
         "O.RangeHeightBonus=-2\nO.RunSpeed=40.25\n"},
        {"a formation", [](GUnitCreature& c) { c.FormationID = 258; }, "O:SetForID(2,1,0,0)\n"},
        {"tired", [](GUnitCreature& c) { c.Fatigue = 42.5f; }, "O.Fatigue=42.5\n"},
        {"a smaller fatigue cap, full", [](GUnitCreature& c) { c.FatigueCap = c.Fatigue = 80.0f; },
         "O.FatigueCap=80\nO.Fatigue=80\n"},
        {"attributes",
         [](GUnitCreature& c) {
             // Assigned in a different order from the expected lines, to show that the writer's
             // own order decides.
             c.CounterParry = 2;
             c.Agility = 17;
             c.Initiative = -1;
         },
         "O.Agility=17\nO.Initiative=-1\nO.CounterParry=2\n"},
        {"progress",
         [](GUnitCreature& c) {
             c.Level = 3;
             c.Experience = 12;
             c.Stance = STANCE_PASSIVE;
             // The comparison value for Skill is 1, so going back to 0 counts as a change and is
             // written. The current weapon is counted from 1 in the text: index 1 becomes 2.
             c.Skill = 0; // as made
             c.CurWeapon = 1;
         },
         "O.Level=3\nO.Experience=12\nO.Stance=2\nO.Skill=0\nO.CurWeapon=2\n"},
        {"a weapon",
         [](GUnitCreature& c) {
             // Weapon 0 is written as Weapon[1]. Plain fields get their own lines, while damage
             // goes through SetDAM with a type number: 0 for Slashing and 3 for Fire. The range
             // appears because 32.5 differs from the template's 30.
             c.Weapon[0].HitRating = 4;
             c.Weapon[0].Range = 32.5f;
             c.Weapon[0].Fire = 9;
             c.Weapon[0].Slashing = 5;
             c.Weapon.push_back({}); // the template has no second weapon: not compared
             c.Weapon[1].HitRating = 8;
         },
         "O.Weapon[1].HitRating=4\nO.Weapon[1].Range=32.5\nO.Weapon[1]:SetDAM(0,5)\n"
         "O.Weapon[1]:SetDAM(3,9)\n"},
        {"a charge",
         [](GUnitCreature& c) {
             // The target ID is split into 16-bit halves, low one first: 0x00030002 gives 2,3. So
             // is the delay: 70000 = 4464 + 1 * 65536 gives 4464,1. Of the two booleans the first
             // is Run and the second Manual, as the previous action shows with its values the
             // other way round.
             c.Action.Type = ACTION_CHARGE;
             c.Action.Location[0] = 1.5f;
             c.Action.Level = 0;
             c.Action.TargetID = 0x00030002;
             c.Action.Flags = GCreatureAction::Manual;
             c.Action.AutoAttackDelay = 70000;
             c.PrevAction.Flags = GCreatureAction::Run;
         },
         "", "",
         "O:SetAction2(8,1.5,0,0,2,3,0,0,-1,false,true,4464,1)\r\n"
         "O:SetPrevAction2(1,0,0,-1,0,0,0,0,-1,true,false,0,0)\r\n"},
        {"path-locked", [](GUnitCreature& c) { c.Flags |= GMapObjectBase::Static; }, "", "O.PathLock=true\n"},
    };
    // Each case makes a fresh creature under its own ID, so no change carries over into the next.
    uint32_t id = 20;
    for (const Case& k : cases) {
        auto* c = static_cast<GUnitCreature*>(Make(soldier, id++, 100, 200));
        c->Skill = 1; // a new creature's 0 is written; each case starts from the quiet value
        k.change(*c);
        EXPECT_EQ(TextOf(c), k.before_actions + k.actions + k.after_actions) << k.what;
    }
}

TEST_F(Saves, LightsAlwaysWriteColourAndIntensity)
{
    auto* light = static_cast<GLightObject*>(Make(lamp, 30, 100, 100));
    light->Color[0] = 0.25f;
    light->Intensity = 1.5f;
    // Both lines come even without the runtime state. A colour is written whole: the two untouched
    // components keep the 0.57735 the light was made with.
    EXPECT_EQ(TextOf(light, false), "O.Color={0.25,0.57735,0.57735}\r\nO.Intensity=1.5\r\n");
    light->SetScriptName(&script.L, "torch");
    EXPECT_EQ(TextOf(light), "O.ScriptName=\"torch\"\nO.Color={0.25,0.57735,0.57735}\r\nO.Intensity=1.5\r\n");
}

TEST_F(Saves, MarkersWriteTheirViewOnlyWhenChanged)
{
    // Set before the marker is made, so that the marker starts with the same view as its template
    // and has no line to write.
    post.View = 64.0f;
    auto* marker = static_cast<GMarkerObject*>(Make(post, 31, 100, 100, 2));
    EXPECT_EQ(TextOf(marker), "");
    marker->View = 96.5f;
    EXPECT_EQ(TextOf(marker), "O.View=96.5\r\n");
    EXPECT_NE(SectorText(0, 0).find("O=NewObj(M,31,0,0,0,100,100,0,0,0,0,0,\"Post\",2)\r\n"), std::string::npos)
        << "the marker's own player";
}

TEST_F(Saves, ParticleLinesInTheirOrder)
{
    GTexture spark;
    // The folder part must not reach the save: the expected line holds just "spark".
    spark.name = "fx\\sparks\\spark";
    // The text without state is compared alone and then as the start of the full text, so the
    // state lines have to come last and must not disturb the rest.
    struct Case {
        const char* what;
        std::function<void(GParticleObject&)> change;
        std::string placed; // without the runtime state
        std::string state;  // what the state adds at the end
    };
    const Case cases[] = {
        {"as the template", [](GParticleObject&) {}, "", "O.Time={0,0}\r\n"},
        {"a texture in a folder", [&](GParticleObject& p) { p.Params.Texture = &spark; },
         "O.Texture=\"spark\"\r\n", "O.Time={0,0}\r\n"},
        {"counts and floats",
         [](GParticleObject& p) {
             p.Params.ColapseRate = 0.5f;
             p.Params.ParticleCount = 64;
             p.Params.Gravity = -9.75f;
         },
         "O.ParticleCount=64\r\nO.Gravity=-9.75\r\nO.ColapseRate=0.5\r\n", "O.Time={0,0}\r\n"},
        {"vectors",
         [](GParticleObject& p) {
             // A change to one component writes the whole vector: 8 in the third place gives
             // {16,16,8}, with the other two as the template has them.
             p.Params.EmiterScale[2] = 8.0f;
             p.Params.Color2[1] = 0.5f;
         },
         "O.EmiterScale={16,16,8}\r\nO.Color2={1,0.5,0}\r\n", "O.Time={0,0}\r\n"},
        {"opacity and size",
         [](GParticleObject& p) {
             p.Params.Size_BeginChange2 = 3.0f;
             p.Params.Opacity_Change1 = -0.25f;
             p.Params.LightingEffect = 1.0f;
         },
         "O.Opacity_Change1=-0.25\r\nO.LightingEffect=1\r\nO.Size_BeginChange2=3\r\n", "O.Time={0,0}\r\n"},
        {"flags in digits",
         [](GParticleObject& p) {
             p.Params.IsCubic = 1;
             p.Params.RotateRandomly = 1;
             p.Params.LifeSpan = 2.0f;
         },
         "O.RotateRandomly=1\r\nO.LifeSpan=2\r\nO.IsCubic=1\r\n", "O.Time={0,0}\r\n"},
        {"running timers",
         [](GParticleObject& p) {
             // The timers belong to the runtime state, so the placed text stays empty. Setting one
             // of the two maximum ages writes both, the untouched one as 0.
             p.Params.Time[0] = 1.5f;
             p.Params.AgeMax[1] = 2.0f;
             p.Mode = 3;
         },
         "", "O.Time={1.5,0}\r\nO:SetAgeMax(0,2)\r\nO.TurnOnOffMode=3\r\n"},
        {"a minimum age", [](GParticleObject& p) { p.Params.AgeMin[0] = 0.125f; }, "",
         "O.Time={0,0}\r\nO:SetAgeMin(0.125,0)\r\n"},
    };
    uint32_t id = 40;
    for (const Case& k : cases) {
        auto* p = static_cast<GParticleObject*>(Make(smoke, id++, 100, 100));
        k.change(*p);
        EXPECT_EQ(TextOf(p, false), k.placed) << k.what;
        EXPECT_EQ(TextOf(p), k.placed + k.state) << k.what;
        p->Params.Texture = nullptr; // the emitter releases what it holds
    }
}

TEST_F(Saves, ChildStatementsEscapeTheirStrings)
{
    auto* unit = static_cast<GUnitObject*>(Make(statue, 50, 100, 100));
    // The name is pushed on the Lua stack just to make a reference from it. The stack goes back to
    // its old height afterwards, and the reference keeps the string reachable.
    script.L.PushCString("flag \"one\"\n");
    const CLuaObjectRef name = script.L.g->MakeObjectRef(*script.L.Slot(-1));
    script.L.SetTop(script.L.GetTop() - 1);
    GUnitObjectTemplate banner{"Banner"};
    const float offset[3] = {1.5f, 0, -2}, forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    // The ID 70000 appears as 112,17,1,0, and the quotes, the newline and the backslash in the two
    // strings are escaped. Of the two flags, false comes out before the template name and true
    // after it.
    unit->Children.NewChildObject(unit, name, 70000, &banner, "hand\\left", offset, forward, up, true, false);
    EXPECT_EQ(TextOf(unit), "C=O:NewChildObjectSaved(\"flag \\\"one\\\"\\n\",112,17,1,0,\"hand\\\\left\","
                            "1.5,0,-2,0,0,0,false,\"Banner\",true)\nC:SetScale(1,1,1)\n");
    // Children count as runtime state, so the text of a merely placed object leaves them out.
    EXPECT_EQ(TextOf(unit, false), "");
    // The child uses the local banner template, so it has to go before this function returns.
    unit->Children.Clear();
}

// An object and its children name their current mesh alike: by the first key
// that holds it, and only when that is not the default key.
TEST_F(Saves, ObjectsAndChildrenNameTheirResourcesAlike)
{
    GMesh a, b;
    // Keys are searched from the lowest. In the third case the mesh is found under 0 first, so key
    // 3 is not named; in the fourth, 2 wins over 5. A template with a single mesh leaves nothing
    // to choose and gets no line.
    const struct {
        const char* what;
        GResourceMap<GMesh> meshes;
        GMesh* current;
        const char* line; // of the object; the child's starts with C instead of O
    } cases[] = {
        {"another key", {{0, &a}, {3, &b}}, &b, "O.cmsh=3\n"},
        {"the default key", {{0, &a}, {3, &b}}, &a, ""},
        {"also under the default key", {{0, &a}, {3, &a}}, &a, ""},
        {"first under another key", {{0, &b}, {2, &a}, {5, &a}}, &a, "O.cmsh=2\n"},
        {"one mesh only", {{3, &b}}, &b, ""},
    };
    uint32_t id = 60;
    for (const auto& c : cases) {
        GUnitObjectTemplate kit{"Kit"};
        kit.Meshes = c.meshes;
        auto* unit = static_cast<GUnitObject*>(Make(kit, id++, 100, 100));
        unit->CurMesh = c.current;
        std::ostringstream object;
        unit->WriteSaveText(object, true);
        const float offset[3] = {0, 0, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        auto* child = static_cast<GChildModeledObject*>(
            unit->Children.NewChildObject(unit, CLuaObjectRef(), 7, &kit, "", offset, forward, up, false, false));
        child->CurMesh = c.current;
        std::ostringstream text;
        child->WriteSaveScript(text, true);
        // The table holds the object's line. Swapping its first letter gives the child's, so
        // "O.cmsh=3" becomes "C.cmsh=3".
        std::string child_line = c.line;
        if (!child_line.empty())
            child_line[0] = 'C';
        // Checks the object against the table in both directions, since the branches below search
        // the object's text only when a line is expected.
        EXPECT_EQ(object.str().find("cmsh") == std::string::npos, child_line.empty()) << c.what;
        if (!child_line.empty()) {
            EXPECT_NE(object.str().find(c.line), std::string::npos) << c.what << ": " << object.str();
            EXPECT_NE(text.str().find(child_line), std::string::npos) << c.what << ": " << text.str();
        } else {
            EXPECT_EQ(text.str().find("cmsh"), std::string::npos) << c.what << ": " << text.str();
        }
        unit->Children.Clear();
        // The sector's list would keep a pointer to the deleted unit otherwise. The unit cannot
        // wait for the fixture's cleanup, because kit lives for just one turn of the loop.
        unit->UnlinkFromSector(unit->Sector);
        delete unit; // before its template
    }
}

TEST_F(Saves, PropertiesWriteEveryLineWithEmptyTexturesWhereNoneIsSet)
{
    std::ostringstream out;
    map->WriteMapProperties(0, out);
    const std::vector<std::string> lines = Lines(out.str());
    // The base count when no palette entry or satellite has a texture. The sky textures are still
    // written, as empty strings.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0], "var M=MapList[1]");
    EXPECT_EQ(lines[1], "M.Ambient={0.75,0.75,0.75}");
    EXPECT_EQ(lines[6], "M.HDREnableToneMaping=true");
    EXPECT_EQ(lines[19], "M.SkyColorTexture=\"\"");
    EXPECT_EQ(lines[20], "M.SkyCloudTexture=\"\"");
    EXPECT_EQ(lines[21].rfind("M:SetViewTargetBounds(", 0), 0u);
}

TEST_F(Saves, TexturedEntriesAloneAreWrittenWithForwardSlashesKeptInTheTexture)
{
    GTexture sky, rock, sand, moon;
    sky.name = "textures\\sky\\day";
    rock.name = "terrain\\rock";
    sand.name = "sand";
    moon.name = "moon";
    map->Sky.ColorTexture = &sky;
    map->SplatterPalette[0] = {"Rock \"grey\"", &rock, 4.0f};
    map->SplatterPalette[2] = {"Sand", &sand, 8.5f};
    map->Sky.Satellites[1].Texture = &moon;
    map->MinimapFlares["Camp"] = GMinimapFlare{10.0f, 20.5f, 3, {1, 2, 3, 4}, &sand};
    std::ostringstream out;
    map->WriteMapProperties(1, out);
    // The first flare line comes right after the 485 fixed lines of the scenario properties. It is
    // read before the flares are cleared below.
    const std::string flares = Lines(scenario.SaveMembers("")[0].second)[485];
    map->Sky.ColorTexture = nullptr; // the map would hand them back to a resource manager
    map->SplatterPalette[0].Texture = map->SplatterPalette[2].Texture = nullptr;
    map->Sky.Satellites[1].Texture = nullptr;
    map->MinimapFlares.clear();

    const std::vector<std::string> lines = Lines(out.str());
    // The 22 base lines plus 3 for the satellite and 3 for each of the two palette entries make
    // 31. The satellite's lines also push the sky colour texture from index 19 to 22.
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[0], "var M=MapList[2]");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 14, lines.begin() + 17),
              (std::vector<std::string>{"M.SkySatellite2Angle=0", "M.SkySatellite2Pitch=90",
                                        "M.SkySatellite2Texture=\"moon\""}));
    EXPECT_EQ(lines[22], "M.SkyColorTexture=\"textures/sky/day\"");
    // Palette entries are counted from 1 in the text, so indices 0 and 2 become 1 and 3. The entry
    // between them has no texture and is skipped without renumbering the others.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 25, lines.end()),
              (std::vector<std::string>{"M.SplatterPalette[1].Texture=\"terrain/rock\"",
                                        "M.SplatterPalette[1].Name=\"Rock \\\"grey\\\"\"",
                                        "M.SplatterPalette[1].Stretch=4", "M.SplatterPalette[3].Texture=\"sand\"",
                                        "M.SplatterPalette[3].Name=\"Sand\"", "M.SplatterPalette[3].Stretch=8.5"}));
    // Writing the properties changes the texture's own name, not just the text: the backslashes in
    // it are now forward slashes.
    EXPECT_EQ(sky.name, "textures/sky/day");
    EXPECT_EQ(flares, "M:AddMinimapFlare(\"Camp\",3,10,20.5,1,2,3,4,\"sand\")");
}

// Garrisoning unlinks a creature from its sector; the sector of its container
// still writes it, after the linked creatures of its player.
TEST_F(Saves, GarrisonedCreaturesAreWrittenWithTheirContainersSector)
{
    // x = 600 lies in the second sector, beyond 512, as do the three creatures.
    auto* tower = static_cast<GUnitBI*>(Make(hut, 40, 600, 100, 2));
    Make(soldier, 41, 610, 110, 1);
    auto* guard = static_cast<GUnitCreature*>(Make(soldier, 42, 620, 120, 1));
    Make(soldier, 43, 630, 130, 1);
    ASSERT_TRUE(tower->AddGarrisonUnit(guard, 0));
    // Confirms that the guard is no longer linked, so its line below cannot come from the sector's
    // own list.
    ASSERT_EQ(map->Sector(1, 0).players[1].creatures.count, 2);
    std::vector<std::string> created;
    // Splitting at the bare newline is needed here: the header lines have no \r, so with the
    // default the first object would be glued to the header.
    for (const std::string& line : Lines(SectorText(1, 0), "\n"))
        if (line.rfind("O=NewObj(", 0) == 0)
            created.push_back(line.substr(0, line.find(',', 11)));
    // 42 comes after 43 although it is older, because garrisoned creatures follow the linked ones.
    // The tower belongs to player 2 and comes after everything of player 1.
    EXPECT_EQ(created, (std::vector<std::string>{"O=NewObj(M,41", "O=NewObj(M,43", "O=NewObj(M,42", "O=NewObj(M,40"}));
}

TEST_F(Saves, BattalionsListTheirUngarrisonedMembersInIDOrder)
{
    GBattalionTemplate company{"Company"};
    company.MaxMemberCap = 12;
    company.InitialMemberCap = 12;
    // Above 2^24: a single script number would round it.
    auto band = std::make_shared<GBattalion>(nullptr, &company, 0x01020384u, 1);
    auto hidden = std::make_shared<GBattalion>(nullptr, &company, 901u, 1);
    // Inserted out of order, so the ascending order in the text has to come from the writer.
    for (uint32_t id : {5u, 1u, 3u}) {
        fake::Creature* c = fake::Place<fake::Creature>(*map, id, 100, 100, 1);
        c->Battalion = band;
        band->Members[id] = c;
        if (id == 1)
            c->Flags |= GMapObjectBase::Garrisoned; // inside a building: left out, though its sector still writes it
    }
    // This battalion's one member is garrisoned, so nothing is left to list and the battalion gets
    // no statement at all.
    fake::Creature* inside = fake::Place<fake::Creature>(*map, 7, 100, 100, 1);
    inside->Flags |= GMapObjectBase::Garrisoned;
    inside->Battalion = hidden;
    hidden->Members[7] = inside;

    const auto members = scenario.SaveMembers("");
    // The battalion's ID 0x01020384 is written as the bytes 132,3,2,1. The first listed member, 3,
    // goes into the creating call itself and the others follow through AM, while the garrisoned 1
    // is missing.
    EXPECT_EQ(members[members.size() - 2].second, "var B;\r\nvar NEB=MapList[1].NewEmptyBattalion;\r\n"
                                                  "B=NEB(MapList[1],\"Company\",132,3,2,1,3,0,0,0)\nB:AM(5,0,0,0)\n"
                                                  "B:SMC(12)\n");
    EXPECT_NE(members[3].second.find("O=NewObj(M,1,0,0,0,"), std::string::npos); // MapObject0_0_0
    EXPECT_NE(members[3].second.find("O=NewObj(M,7,0,0,0,"), std::string::npos);
}

TEST_F(Saves, SaveKeepsTheOldFileAsBackupAndFailuresLeaveNoPartialFile)
{
    // The last six characters are replaced, whatever they are. A name shorter than that is
    // replaced completely, so "abc" gives just "vyrbak".
    EXPECT_EQ(SaveBackupName("Saves\\a.vyrsav"), "Saves\\a.vyrbak");
    EXPECT_EQ(SaveBackupName("abc"), "vyrbak");

    const std::string path = work.path() + "/Saves/game.vyrsav";
    const std::string backup = work.path() + "/Saves/game.vyrbak";
    ASSERT_TRUE(scenario.Save(path, "first()"));
    std::string text;
    {
        stx::zip::archive_reader first(path);
        ASSERT_TRUE(first.read_member("LevelScript.txt", text));
        EXPECT_EQ(text, "first()");
    }
    const std::string first_bytes = ReadFile(path);
    ASSERT_TRUE(scenario.Save(path, "second()"));
    EXPECT_EQ(ReadFile(backup), first_bytes);
    const std::string second_bytes = ReadFile(path);

    // A member the archive refuses (its name is too long for a zip entry) fails
    // the save wherever it comes.
    const auto members = scenario.SaveMembers("third()");
    // The fault moves through all positions, so a failure in the first, a middle or the last
    // member has to leave the save and its backup byte for byte as they were. A zip entry stores
    // the length of its name in 16 bits, at most 65535, so 70000 cannot fit.
    for (size_t failing = 0; failing < members.size(); ++failing) {
        SCOPED_TRACE(members[failing].first);
        auto faulty = members;
        faulty[failing].first = std::string(70000, 'M');
        EXPECT_FALSE(WriteSaveArchive(path, faulty));
        EXPECT_EQ(ReadFile(path), second_bytes);
        EXPECT_EQ(ReadFile(backup), first_bytes);
        EXPECT_FALSE(std::ifstream(path + ".part").good());
    }
    // Writes the same members without the fault, which shows that the failures before it left
    // nothing that blocks the next save.
    EXPECT_TRUE(WriteSaveArchive(path, members));
    EXPECT_EQ(ReadFile(backup), second_bytes) << "a complete save moves the old one aside";
}

// The rename watcher below is a lambda without captures, so the path to watch and the list of
// findings have to be reachable from file scope.
std::vector<std::string> renames_without_save;
std::string watched_save;

// A kill at any point of a save must leave a whole save under its name, and
// what killed saves left behind goes with the next one.
TEST_F(Saves, TheSaveKeepsItsNameThroughoutAndStaleFilesGo)
{
    const std::string folder = work.path() + "/Saves";
    const std::string path = folder + "/Big.vyrsav";
    ASSERT_TRUE(scenario.Save(path, "first()"));
    const std::string first_bytes = ReadFile(path);
    // Partial files of the save and of its backup, with and without a suffix, and one that belongs
    // to a different save: all of them have to go.
    const char* const stale[] = {"Big.vyrsav.part", "Big.vyrsav.part.Ab12Cd", "Big.vyrbak.part", "Big.vyrbak.x9Y8z7",
                                 "Other.vyrsav.part.000000"};
    for (const char* name : stale)
        work.write(std::string("Saves/") + name, "cut short");
    // These two must survive. A .part file that does not come from a save is left alone, and so is
    // a complete save under another name.
    work.write("Saves/Notes.part", "mine");
    work.write("Saves/Old.vyrsav", "another save");

    watched_save = path;
    renames_without_save.clear();
    // Looks at the disk at each rename and records the two names if the save is missing at that
    // moment, so a failure shows which step left the gap.
    platform::test::watch_renames([](std::string_view from, std::string_view to) {
        if (!std::ifstream(watched_save).good())
            renames_without_save.push_back(std::string(from) + " -> " + std::string(to));
    });
    const bool saved = scenario.Save(path, "second()");
    // The watcher is removed before the result is asserted. A failed ASSERT leaves the test at
    // once and would keep it installed for the tests that follow.
    platform::test::watch_renames(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(renames_without_save, std::vector<std::string>{});
    // The backup has to hold the first save unchanged, even though a stale partial backup lay
    // beside it.
    EXPECT_EQ(ReadFile(folder + "/Big.vyrbak"), first_bytes);
    std::string text;
    stx::zip::archive_reader second(path);
    ASSERT_TRUE(second.read_member("LevelScript.txt", text));
    EXPECT_EQ(text, "second()");
    for (const char* name : stale)
        EXPECT_FALSE(std::ifstream(folder + "/" + name).good()) << name;
    EXPECT_EQ(ReadFile(folder + "/Notes.part"), "mine");
    EXPECT_EQ(ReadFile(folder + "/Old.vyrsav"), "another save");
}

} // namespace
