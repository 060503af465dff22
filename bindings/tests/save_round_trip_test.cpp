// The whole save round trip on the engine's own script library: a scenario
// holding every kind of map object, with children, associates, custom
// properties, resources of several players and saved values, runs some
// steps until its trigger asks for a save. The save loads and, before any
// step, saves again with every member unchanged, and the state comes back.
#include "script/tests/lib_fixture.h"

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "bindings/game_sources.h"
#include "bindings/tests/save_archive.h"
#include "bindings/bind_bi.h"
#include "bindings/tests/binding_host.h"
#include "game/template_registry.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "scenario/tools/make_scenario.h"
#include "script/engine/engine_lib.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Set anew by each RoundTrip constructor, so every test saves below its own temporary folder.
std::string user_folder;

// The templates of the trip, one unit script each as the engine loads them.
const std::pair<const char*, const char*> unit_scripts[] = {
    {"Rock.fus", "local t = NewSMObjectTemplate(SuggestedName)\n"
                 "t.CustomProperties = {Weight = 3, Label = 'plain'}\n"},
    {"Flag.fus", "NewSMObjectTemplate(SuggestedName)\n"},
    {"Chest.fus", "local t = NewUnitBITemplate(SuggestedName)\n"
                  "t.HitPointCap = 100 t.View = 150\n"
                  "t.CustomProperties = {Gold = 5, Owner = false, Kept = false, Open = false}\n"},
    {"Barracks.fus", "local t = NewUnitBuildingTemplate(SuggestedName)\n"
                     "t.HitPointCap = 500 t.SpawnPoint = {0, -60}\n"},
    {"Footman.fus", "local t = NewUnitCreatureTemplate(SuggestedName)\n"
                    "t.HitPointCap = 60 t.WalkSpeed = 16 t.RunSpeed = 32 t.FatigueCap = 40\n"
                    "t.HasCollision = false t.Weapon[1].Type = AttackType.Blade t.Weapon[2].Range = 40\n"},
    {"Lamp.fus", "NewLightObjectTemplate(SuggestedName)\n"},
    {"Spot.fus", "local t = NewMarkerObjectTemplate(SuggestedName) t.View = 120\n"},
    {"Smoke.fus", "NewParticleEffectObjectTemplate(SuggestedName)\n"},
    {"Company.fus", "local t = NewBattalionTemplate(SuggestedName)\n"
                    "t.HitPointCap = 50 t.InitialMemberCap = 3 t.MaxMemberCap = 5 t.HasCollision = false\n"},
};

// The objects of the trip; the names are globals of the main state.
const char* const setup_script = R"(
local M = Map1
rock = M:NewObject({100, 100, 0}, 0, 0.5, 0, 0, 'Rock')
rock.ScriptName = 'rock "one"\\two'
rock.Transparency = 0.5
rock:SetScale(2, 2, 2)
rock.Label = 'moss\nstone'
flag = rock:NewChildObject('flag', nil, {0, 0, 10}, 0.5, 0, 0, false, 'Flag')
flag.Transparency = 0.25

chest = M:NewObject({600, 100, 0}, 0, 0, 0, 0, 'Chest', 1)
chest.HitPoints = 40
chest.DamageAbsorbtion.Fire = 7
chest.ResourceAmount = 12.5
chest.Gold = 9
chest.Owner = rock
chest.Kept = {1, 2}
chest:LinkAssociation(rock)
puff = chest:NewChildObject('puff', nil, {0, 0, 4}, 0, 0, 0, false, 'Smoke')

barracks = M:NewObject({200, 600, 0}, 0, 1, 0, 0, 'Barracks', 2)
barracks.Level = 2
barracks:SetRP(300, 700, 0)
barracks:SetSP(0, -40)
barracks:AddGestatingUnit('Footman', 'Train', 10)
barracks:AddGestatingUnit('Footman', 'Guard', 20)

walker = M:NewObject({150, 150, 0}, 0, 0, 0, 0, 'Footman', 1)
walker:WalkTo(400, 300)
walker.Stance = 2
walker.Agility = 7
walker.CurWeapon = 2
walker.Weapon[1].HitRating = 9
walker.Weapon[2].Range = 55.5
walker.Weapon[1]:SetDAM(3, 11)
runner = M:NewObject({700, 650, 0}, 0, 0, 0, 0, 'Footman', 2)
runner:RunTo(900, 900)
victim = M:NewObject({300, 120, 0}, 0, 0, 0, 0, 'Chest', 2)

lamp = M:NewObject({700, 700, 0}, 0, 0, 0, 0, 'Lamp')
lamp.Color = {1, 0.5, 0.25}
lamp.Intensity = 3
spot = M:NewObject({800, 200, 0}, 0, 0, 0, 0, 'Spot', 1)
spot.View = 200
smoke = M:NewObject({820, 220, 0}, 0, 0, 0, 0, 'Smoke')
smoke.Gravity = -2
smoke:SetAgeMin(0.5, 1)

company = Map2:NewBattalion({200, 200, 0}, 0, 'Company', 3)
company:SMC(4)
company:WalkTo(300, 260, 0)

Map1:AddMinimapFlare('gate "A"', Player[1], 100, 200, 1, 0.5, 0.25, 3, '')
Map2:AddMinimapFlare('camp', Player[2], 40, 50, 0, 0, 1, 2, nil)
Map2:AddMinimapFlare('far', Player[12], 60, 70, 0, 0, 0, 0, nil)
rock.Weight = nil
chest.Open = true

Player[1].Resource[2] = 150
Player[2].Resource[16] = 7.25
Player[29].Resource[1] = -3
Saved.note = 'say "hi"\r\n'
Saved.count = 3
Saved.done = true
)";

// Asks for the save on its fourth step.
const char* const level_script =
    "Trigger.Save = function() Wait(0.75) SaveGame('Saves/Trip1.vyrsav') DisableSelf() end";

// Builds an engine around one Lua state, with templates loaded from script files in a temporary
// folder. A test calls MakeScenario to write a scenario file, Load to make it the running one, and
// Run to act on it from the same state.
class RoundTrip : public ::testing::Test {
protected:
    RoundTrip()
    {
        testsupport::use_temporary_appdata();
        user_folder = work.file("user");
        std::filesystem::create_directories(user_folder); // its "Saves" folder comes with the first save
        LuaSetUp_Engine(&L);
        // Script errors are gathered in libtest::Errors(), where the tests look after loading a
        // save.
        L.g->message_hook = &libtest::CaptureError;
        L.RegisterFunction("out", libtest::Out);
        // The bindings find the templates through this global. It points at a member of the
        // fixture, so the destructor sets it back to null.
        the_template_registry = &registry;
        host.main_state = &L;
        host.registry = &registry;
        host.settings.EnableTriggerScript = true;
        host.settings.EnableUnitAI = true;
        host.settings.InlineStep = true;
        host.user_folder = user_folder;
        // The scripts are written under relative paths that match the working directory, which cwd
        // had already moved to the work folder before this body began.
        for (const auto& [file, text] : unit_scripts)
            work.write(std::string("Resource/Unit/") + file, text);
        work.write("Resource/Scripts/ScenarioStartup.fus", "");
        // Comes after the script files are written and the host has its Lua state, since loading
        // runs those scripts to make the templates.
        registry.Load(host);
        // The queue belongs to the engine and not to the fixture, so a request left by another
        // test would end the stepping loop too early.
        engine().save_queue.clear();
    }
    // The scenario is deleted here because the members it relies on, the host, the registry and
    // the Lua state, are destroyed after this body has run.
    ~RoundTrip() override
    {
        delete the_scenario;
        the_scenario = nullptr;
        the_template_registry = nullptr;
        engine().save_queue.clear();
    }

    // Runs in the main state itself, so globals assigned by one call can be read by the next and
    // by Object.
    libtest::Run Run(const std::string& source) { return libtest::RunScriptIn(L, source); }

    // A fresh scenario of a 32 x 32-cell map (2 x 2 sectors) and a 16 x 16-cell
    // one with the level script.
    void MakeScenario(const std::string& name)
    {
        work.write("level.txt", level_script);
        // These are the arguments of the scenario tool: the output file, two maps with their
        // sizes, and a text member stored as LevelScript.txt.
        const std::vector<std::string> args = {work.file(name), "--map", "First", "32", "32",
                                               "--map", "Second", "16", "16", "--text",
                                               "LevelScript.txt", work.file("level.txt")};
        std::ostringstream out, err;
        // The leading :: is needed because the method hides the free function of the same name. A
        // failed ASSERT leaves this method but not the test that called it.
        ASSERT_EQ(::MakeScenario(args, out, err), 0) << err.str();
    }

    void Load(const std::string& name)
    {
        // Cleared first, so that an empty list afterwards speaks for this load alone.
        libtest::Errors().clear();
        // The new scenario arrives in the_scenario through TripHost::SetRunningScenario, which is
        // what the next line checks.
        LoadScenario(host, name, "", 1, 13);
        ASSERT_NE(the_scenario, nullptr) << name;
    }

    // Turns a script global into the object it names. Both the plain handle tag and the registered
    // handle types carry the object ID in u; a global holding anything else gives null, as does an
    // ID that is no longer in use.
    GMapObjectBase* Object(const char* global)
    {
        const LuaValue& v = L.GlobalValue(global);
        return v.tag == LUA_THANDLE || v.tag >= LUA_TFIRSTHANDLETYPE ? the_scenario->FindObject(v.u) : nullptr;
    }

    // Declared before cwd and so destroyed after it: the process leaves the folder before the
    // folder is removed.
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd{work.path()};
    // The bindings read the running scenario from the engine's record.
    struct TripHost : bindtest::BindingHost {
        void SetRunningScenario(GScenario* scenario) override { the_scenario = scenario; }
    };

    // Declared before host, which keeps pointers to L and to registry, so both outlive it.
    LuaState L;
    GTemplateRegistry registry;
    TripHost host;
};

// The line of the object block of id that starts with field, set to text.
void SetDumpLine(std::vector<std::string>& lines, uint32_t id, const std::string& field, const std::string& text)
{
    // An object's block starts with a line that is exactly its ID, so 1 does not match a line for
    // 10.
    const auto block = std::find(lines.begin(), lines.end(), "ID=" + std::to_string(id));
    ASSERT_NE(block, lines.end()) << id;
    // The search stops at the next ID line. Otherwise a field missing from this object would be
    // changed in a later one.
    for (auto line = block + 1; line != lines.end() && line->rfind("ID=", 0) != 0; ++line)
        if (line->rfind(field, 0) == 0) {
            *line = text;
            return;
        }
    // Reached when the block lacks the field, so a changed dump format shows up as a failure and
    // not as a silent no-op.
    ADD_FAILURE() << field << " of " << id;
}

// The scenario is saved in mid-action, with a unit walking, another in training and a fresh
// corpse, so that passing state has to survive as well as settings. Three comparisons follow: the
// saved text against known statements, the dump before against the dump after loading, and a
// second save against the first.
TEST_F(RoundTrip, EveryKindSavesLoadsAndSavesAgainUnchanged)
{
    MakeScenario("Trip.vyrscn");
    Load("Trip.vyrscn");
    for (const char* name : {"rock", "flag", "chest", "puff", "barracks", "walker", "runner", "victim", "lamp", "spot",
                             "smoke", "company"})
        L.DeclareGlobal(name, LuaValue());
    const auto set_up = Run(setup_script);
    ASSERT_EQ(set_up.result, 0) << set_up.error;
    // Kept as a plain number because the object itself is gone by the time it is looked up again.
    const uint32_t victim_id = Object("victim")->ID;
    ASSERT_EQ(Run("victim.HitPoints = 0").result, 0);
    // The level script ends the loop by queueing a save. The bound of 8 steps keeps the test from
    // hanging if that request does not come.
    for (int step = 0; step < 8 && engine().save_queue.empty(); ++step)
        the_scenario->Step();
    // The script's request is only queued; the test carries out the save itself further down,
    // under the queued name.
    ASSERT_EQ(engine().save_queue, std::vector<std::string>{"Saves/Trip1.vyrsav"});
    ASSERT_EQ(the_scenario->FindObject(victim_id), nullptr);
    // The corpse is the latest object made, so it has the ID just below the next free one.
    const GMapObjectBase* corpse = the_scenario->FindObject(the_scenario->NextObjectID() - 1);
    ASSERT_TRUE(corpse && corpse->IsDead()) << "the victim left a corpse";
    const uint32_t corpse_id = corpse->ID;
    const auto* walker = Object("walker")->AsCreature();
    ASSERT_FALSE(walker->Path.empty()) << "still walking";
    // Training has run for 4 steps of the 40 that 10 seconds make, so the save has a part-done
    // entry to carry.
    ASSERT_EQ(Object("barracks")->AsBuilding()->GestationList.front().Elapsed, 4u) << "training";

    // Taken before saving and not const, as two values that a save does not bring back are
    // adjusted further down.
    std::vector<std::string> state_before = savetest::DumpedState(*the_scenario);
    const std::string order_before = savetest::SectorOrder(*the_scenario);
    const uint32_t next_id = the_scenario->NextObjectID();
    const uint32_t next_formation = the_scenario->NextFormationID();
    ASSERT_TRUE(the_scenario->Save(user_folder + "\\" + engine().save_queue.front()));
    // Also left changeable: one corpse statement is altered before the second save is compared
    // with it.
    savetest::Members saved = savetest::ArchiveMembers(user_folder + "/Saves/Trip1.vyrsav");
    std::vector<std::string> names;
    for (const auto& member : saved)
        names.push_back(member.first);
    // The first map has 2 x 2 sectors and so four object members, with the first sector index
    // running fastest. The second map has one sector and one member.
    EXPECT_EQ(names, (std::vector<std::string>{"ScenarioProperties.txt", "MapBin0.map", "MapBin1.map",
                                               "MapProperties0.txt", "MapObject0_0_0.txt", "MapObject0_1_0.txt",
                                               "MapObject0_0_1.txt", "MapObject0_1_1.txt", "MapProperties1.txt",
                                               "MapObject1_0_0.txt", "Battalions.txt", "LevelScript.txt"}));
    // Each kind's own statements, so that the comparisons below compare something.
    const std::pair<const char*, const char*> kinds[] = {
        {"MapObject0_0_0.txt", "O=NewObj(M,1,0,0,0,100,100,0,0,0.5,0,0,\"Rock\")\r\nO.ScriptName=\"rock \\\"one\\\"\\\\two\"\n"
            "LAbyID(O,3,0,0,0)\nO.Weight=nil\nO.Label=\"moss\\nstone\"\nO.Transparency=0.5\r\n"
                                 "O:SetScale(2,2,2)\r\n"
            "C=O:NewChildObjectSaved(\"flag\",2,0,0,0,"},
        {"MapObject0_0_0.txt", "O.Agility=7\n"},
        {"MapObject0_0_0.txt", "O.CurWeapon=2\nO.Weapon[1].HitRating=9\nO.Weapon[1]:SetDAM(3,11)\nO.Weapon[2].Range=55.5\n"},
        {"MapObject0_0_0.txt", "O:SetPath(1,{0,400,300,0,nil})\n"},
        {"MapObject0_0_0.txt", "O=NewDObj(M,"},
        {"MapObject0_1_0.txt", "O.Gold=9\nO.Owner=make_mo(\"ObjectClass.StaticModel\",1,0,0,0)\nO.Open=true\n"
            "C=O:NewChildObjectSaved(\"puff\",4,0,0,0,"},
        {"MapObject0_1_0.txt", "O.HitPoints=40\nO.DamageAbsorbtion.Fire=7\nO.ResourceAmount=12.5\n"},
        {"MapObject0_1_0.txt", "O.Gravity=-2\r\nO.Time={"},
        {"MapObject0_1_0.txt", "\"Spot\",1)\r\nO.View=200\r\n"},
        {"MapObject0_0_1.txt", "O.Level=2\nO:SetRP(300,700,0)\nO:SetSP(0,-40)\nO:AddGU(\"Footman\",\"Train\",40,4)\n"
            "O:AddGU(\"Footman\",\"Guard\",80,0)\n"},
        {"MapObject0_1_1.txt", "O.Color={1,0.5,0.25}\r\nO.Intensity=3\r\n"},
        {"MapObject0_1_1.txt", "O:SetAction2(2,900,900,0,"},
        {"ScenarioProperties.txt", "M=MapList[1]\r\nM:AddMinimapFlare(\"gate \\\"A\\\"\",1,100,200,1,0.5,0.25,3,\"\")\r\n"
                                   "M=MapList[2]\r\nM:AddMinimapFlare(\"camp\",2,40,50,0,0,1,2,\"\")\r\n"
                                   "M:AddMinimapFlare(\"far\",Player[12],60,70,0,0,0,0,\"\")\r\n"},
    };
    // A missing member gives an empty text, so the searches below fail with a message instead of
    // reading past the end.
    const auto text = [&saved](const std::string& name) {
        const auto member = std::find_if(saved.begin(), saved.end(), [&name](const auto& m) { return m.first == name; });
        return member == saved.end() ? std::string() : member->second;
    };
    // Positions decide the member. A sector is 512 units wide, so the chest at (600, 100) is in
    // 0_1_0 and the barracks at (200, 600) in 0_0_1. Training times are stored in steps: 10 and 20
    // seconds become 40 and 80, and the first entry alone has advanced.
    for (const auto& [member, line] : kinds)
        EXPECT_NE(text(member).find(line), std::string::npos) << line << " in\n" << text(member);
    const std::string battalions = text("Battalions.txt");
    EXPECT_EQ(std::count(battalions.begin(), battalions.end(), '\n'), 2 + 1 + 2 + 1) << battalions;
    EXPECT_NE(battalions.find("B=NEB(MapList[2],\"Company\","), std::string::npos) << battalions;
    EXPECT_NE(battalions.find("B:SMC(4)\n"), std::string::npos) << battalions;

    // The file lies below user_folder and not in the working directory, so this also checks that a
    // relative save name is looked up there.
    Load("Saves/Trip1.vyrsav");
    // The message is built just when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(libtest::Errors().empty()) << libtest::Errors().front();
    // Had the counters restarted lower, objects made after loading could take IDs that loaded ones
    // already have.
    EXPECT_EQ(the_scenario->NextObjectID(), next_id);
    EXPECT_EQ(the_scenario->NextFormationID(), next_formation);
    // A table property is not saved: the template's value comes back. A
    // corpse starts its fade again from its initial transparency.
    std::replace(state_before.begin(), state_before.end(), std::string("\t\"Kept\"=Table"),
                 std::string("\t\"Kept\"=false"));
    // The expected text is changed instead of leaving the line out, so the value after loading is
    // still checked.
    SetDumpLine(state_before, corpse_id, "\tTransparency=", "\tTransparency=1");
    const std::vector<std::string> state_after = savetest::DumpedState(*the_scenario);
    EXPECT_EQ(state_after.size(), state_before.size());
    // Runs to the shorter length so that both indexes stay in range; a difference in length has
    // already been reported above.
    for (size_t i = 0; i < std::min(state_after.size(), state_before.size()); ++i)
        EXPECT_EQ(state_after[i], state_before[i]) << i;
    EXPECT_EQ(savetest::SectorOrder(*the_scenario), order_before);
    // The script globals name objects by ID, so these reads work only if the loaded objects came
    // back under their old IDs.
    const auto values = Run("out(rock.ScriptName, rock.Label, rock.Weight, chest.Gold, chest.Owner == rock, chest.Kept, chest.Open)\n"
                            "local f = rock:GetChildObject('flag') out(f.Transparency, puff.Name)\n"
                            "out(barracks:GetGestatingCount('Guard'), barracks:GetCurrentGestationTime(), smoke.Time)\n"
                            "out(Saved.note == 'say \"hi\"\\r\\n', Saved.count, Saved.done)\n"
                            "out(Player[1].Resource[2], Player[2].Resource[16], Player[29].Resource[1])\n"
                            "out(company.MemberCount, company.MemberCap, company.Player, company.TemplateName)\n");
    EXPECT_EQ(values.error, "");
    // Several values differ from the template's, which shows that the save was read and not the
    // defaults: Weight is nil and not 3, Gold 9 and not 5, Open true and not false. The company
    // keeps its 3 members under the cap of 4 set by SMC, where the template allows 5.
    EXPECT_EQ(values.output, (std::vector<std::string>{"rock \"one\"\\two moss\nstone nil 9 true false true", "0.25 puff",
                                                       "1 1 0.1875", "true 3 true", "150 7.25 -3",
                                                       "3 4 3 Company"}));

    // A corpse's wait count below 2 is stored as 1 by its setter.
    for (auto& [name, text] : saved) {
        const size_t at = text.find("O.DeathPoseWaitCount=0\r\n");
        // Members without a corpse that has this count at zero are left as they are.
        if (at != std::string::npos)
            text.replace(at, 22, "O.DeathPoseWaitCount=1");
    }
    // No step has run since loading; a step would move the walkers and the training on, and the
    // texts would differ.
    savetest::ExpectSavedAgainUnchanged(*the_scenario, user_folder + "/Saves/Trip2.vyrsav", saved);
}

// Values that once came back otherwise: the three defence bonuses, a NaN
// (and what follows it in its sector), and a battalion whose IDs need more
// than a script number's 24 bits.
TEST_F(RoundTrip, BonusesNaNAndLargeIDsComeBack)
{
    MakeScenario("Edge.vyrscn");
    Load("Edge.vyrscn");
    for (const char* name : {"chest", "walker", "after", "company"})
        L.DeclareGlobal(name, LuaValue());
    // 1e999 overflows to infinity, and infinity minus infinity is NaN. The object called after
    // stands in the same sector and is made after the walker, so its hit points show whether
    // reading went on past the NaN. The index call raises the IDs before the battalion is made.
    const auto set_up = Run("chest = Map1:NewObject({600, 100, 0}, 0, 0, 0, 0, 'Chest', 1)\n"
                            "chest.DefenceBonus.Blade = 65 chest.DefenceBonus.Blunt = 66\n"
                            "chest.DefenceBonus.Projectile = 67\n"
                            "walker = Map1:NewObject({150, 150, 0}, 0, 0, 0, 0, 'Footman', 1)\n"
                            "walker.WalkSpeed = 1e999 - 1e999\n"
                            "after = Map1:NewObject({160, 150, 0}, 0, 0, 0, 0, 'Chest', 1) after.HitPoints = 33\n"
                            "SetObjectIDCurrentIndex(1, 0, 0, 2)\n"
                            "company = Map2:NewBattalion({200, 200, 0}, 0, 'Company', 3)\n");
    ASSERT_EQ(set_up.result, 0) << set_up.error;
    // Makes sure the case is a real one. A 24-bit number counts whole values up to 16777216; above
    // 33554432 it can hold just every fourth one, so an ID passed that way could come back as a
    // neighbour.
    ASSERT_GT(L.GlobalValue("company").u, 1u << 25);
    ASSERT_TRUE(the_scenario->Save(user_folder + "/Saves/Edge.vyrsav", level_script));

    Load("Saves/Edge.vyrsav");
    EXPECT_TRUE(libtest::Errors().empty()) << libtest::Errors().front();
    // NaN is the one value that differs from itself, so comparing WalkSpeed with itself gives true
    // if it survived.
    const auto values = Run("out(chest.DefenceBonus.Blade, chest.DefenceBonus.Blunt, chest.DefenceBonus.Projectile)\n"
                            "out(walker.WalkSpeed ~= walker.WalkSpeed, after.HitPoints)\n"
                            "out(company.MemberCount, company.Player)\n");
    EXPECT_EQ(values.error, "");
    // The battalion's count of 3 is the template's InitialMemberCap, so finding it again means
    // that the members with large IDs were matched to their company.
    EXPECT_EQ(values.output, (std::vector<std::string>{"65 66 67", "true 33", "3 3"}));
}

} // namespace
