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
#include "game/dead_object.h"
#include "game/object_services.h"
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

LuaState* main_state = nullptr;
std::string user_folder;

// The templates of the trip, one unit script each as the engine loads them.
const std::pair<const char*, const char*> unit_scripts[] = {
    {"Rock.fus", "local t = NewSMObjectTemplate(SuggestedName)\n"
                 "t.CustomProperties = {Weight = 3, Label = 'plain'}\n"},
    {"Flag.fus", "NewSMObjectTemplate(SuggestedName)\n"},
    {"Chest.fus", "local t = NewUnitBITemplate(SuggestedName)\n"
                  "t.HitPointCap = 100 t.View = 150\n"
                  "t.CustomProperties = {Gold = 5, Owner = false, Kept = false}\n"},
    {"Barracks.fus", "local t = NewUnitBuildingTemplate(SuggestedName)\n"
                     "t.HitPointCap = 500 t.SpawnPoint = {0, -60}\n"},
    {"Footman.fus", "local t = NewUnitCreatureTemplate(SuggestedName)\n"
                    "t.HitPointCap = 60 t.WalkSpeed = 16 t.RunSpeed = 32 t.FatigueCap = 40\n"
                    "t.HasCollision = false\n"},
    {"Lamp.fus", "NewLightObjectTemplate(SuggestedName)\n"},
    {"Spot.fus", "local t = NewMarkerObjectTemplate(SuggestedName) t.View = 120\n"},
    {"Smoke.fus", "NewParticleEffectObjectTemplate(SuggestedName)\n"},
};

// The objects of the trip; the names are globals of the main state.
const char* const setup_script = R"(
local M = CurMap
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

class RoundTrip : public ::testing::Test {
protected:
    RoundTrip()
    {
        testsupport::use_temporary_appdata();
        user_folder = work.file("user");
        std::filesystem::create_directories(user_folder); // its "Saves" folder comes with the first save
        LuaSetUp_Engine(&L);
        L.g->message_hook = &libtest::CaptureError;
        L.RegisterFunction("out", libtest::Out);
        main_state = &L;
        the_template_registry = &registry;
        LuaSetObjectServices();
        object_services().unit_ai_enabled = [] { return true; };
        object_services().main_state = [] { return main_state; };
        saved_hooks = scenario_hooks();
        scenario_hooks().main_state = [] { return main_state; };
        scenario_hooks().settings = [] {
            GScenarioSettings s;
            s.EnableTriggerScript = true;
            s.EnableUnitAI = true;
            s.InlineStep = true;
            return s;
        };
        saved_loader = scenario_loader_hooks();
        scenario_loader_hooks().user_folder = [] { return user_folder; };
        scenario_loader_hooks().make_running = [](GScenario* s) { the_scenario = s; };
        scenario_loader_hooks().loading_text = nullptr;
        for (const auto& [file, text] : unit_scripts)
            work.write(std::string("Resource/Unit/") + file, text);
        work.write("Resource/Scripts/ScenarioStartup.fus", "");
        registry.Load(&L);
        engine().save_queue.clear();
    }
    ~RoundTrip() override
    {
        delete the_scenario;
        the_scenario = nullptr;
        the_template_registry = nullptr;
        scenario_hooks() = saved_hooks;
        scenario_loader_hooks() = saved_loader;
        object_services() = GObjectServices();
        engine().save_queue.clear();
        main_state = nullptr;
    }

    libtest::Run Run(const std::string& source)
    {
        libtest::Run run;
        libtest::Errors().clear();
        libtest::Lines() = &run.output;
        run.result = L.RunString(source.c_str(), "test");
        libtest::Lines() = nullptr;
        if (!libtest::Errors().empty())
            run.error = libtest::WithoutTraceback(libtest::Errors().front());
        return run;
    }

    // A fresh scenario of one 32 x 32-cell map (2 x 2 sectors) with the level script.
    void MakeScenario(const std::string& name)
    {
        work.write("level.txt", level_script);
        const std::vector<std::string> args = {work.file(name), "--map", "First", "32", "32", "--text",
                                               "LevelScript.txt", work.file("level.txt")};
        std::ostringstream out, err;
        ASSERT_EQ(::MakeScenario(args, out, err), 0) << err.str();
    }

    void Load(const std::string& name)
    {
        libtest::Errors().clear();
        LoadScenario(name, "", 1, 13);
        ASSERT_NE(the_scenario, nullptr) << name;
    }

    GMapObjectBase* Object(const char* global)
    {
        const LuaValue& v = L.GlobalValue(global);
        return v.tag == LUA_THANDLE || v.tag >= LUA_TFIRSTHANDLETYPE ? the_scenario->FindObject(v.u) : nullptr;
    }

    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd{work.path()};
    LuaState L;
    GTemplateRegistry registry;

private:
    GScenarioHooks saved_hooks;
    GScenarioLoaderHooks saved_loader;
};

// The line of the object block of id that starts with field, set to text.
void SetDumpLine(std::vector<std::string>& lines, uint32_t id, const std::string& field, const std::string& text)
{
    const auto block = std::find(lines.begin(), lines.end(), "ID=" + std::to_string(id));
    ASSERT_NE(block, lines.end()) << id;
    for (auto line = block + 1; line != lines.end() && line->rfind("ID=", 0) != 0; ++line)
        if (line->rfind(field, 0) == 0) {
            *line = text;
            return;
        }
    ADD_FAILURE() << field << " of " << id;
}

TEST_F(RoundTrip, EveryKindSavesLoadsAndSavesAgainUnchanged)
{
    MakeScenario("Trip.vyrscn");
    Load("Trip.vyrscn");
    for (const char* name : {"rock", "flag", "chest", "puff", "barracks", "walker", "runner", "victim", "lamp", "spot",
                             "smoke"})
        L.DeclareGlobal(name, LuaValue());
    const auto set_up = Run(setup_script);
    ASSERT_EQ(set_up.result, 0) << set_up.error;
    const uint32_t victim_id = Object("victim")->ID;
    ASSERT_EQ(Run("victim.HitPoints = 0").result, 0);
    for (int step = 0; step < 8 && engine().save_queue.empty(); ++step)
        the_scenario->Step();
    ASSERT_EQ(engine().save_queue, std::vector<std::string>{"Saves/Trip1.vyrsav"});
    ASSERT_EQ(the_scenario->FindObject(victim_id), nullptr);
    const GMapObjectBase* corpse = the_scenario->FindObject(the_scenario->next_object_id - 1);
    ASSERT_TRUE(corpse && corpse->IsDead()) << "the victim left a corpse";
    const uint32_t corpse_id = corpse->ID;
    const auto* walker = Object("walker")->AsCreature();
    ASSERT_FALSE(walker->Path.empty()) << "still walking";
    ASSERT_EQ(Object("barracks")->AsBuilding()->GestationList.front().Elapsed, 4u) << "training";

    std::vector<std::string> state_before = savetest::DumpedState(*the_scenario);
    const std::string order_before = savetest::SectorOrder(*the_scenario);
    const uint32_t next_id = the_scenario->next_object_id;
    const uint32_t next_formation = the_scenario->next_formation_id;
    ASSERT_TRUE(the_scenario->Save(user_folder + "\\" + engine().save_queue.front()));
    savetest::Members saved = savetest::ArchiveMembers(user_folder + "/Saves/Trip1.vyrsav");
    std::vector<std::string> names;
    for (const auto& member : saved)
        names.push_back(member.first);
    EXPECT_EQ(names, (std::vector<std::string>{"ScenarioProperties.txt", "MapBin0.map", "MapProperties0.txt",
                                               "MapObject0_0_0.txt", "MapObject0_1_0.txt", "MapObject0_0_1.txt",
                                               "MapObject0_1_1.txt", "Battalions.txt", "LevelScript.txt"}));

    Load("Saves/Trip1.vyrsav");
    EXPECT_TRUE(libtest::Errors().empty()) << libtest::Errors().front();
    EXPECT_EQ(the_scenario->next_object_id, next_id);
    EXPECT_EQ(the_scenario->next_formation_id, next_formation);
    // A table property is not saved: the template's value comes back. A
    // corpse starts its fade again from its initial transparency.
    std::replace(state_before.begin(), state_before.end(), std::string("\t\"Kept\"=Table"),
                 std::string("\t\"Kept\"=false"));
    SetDumpLine(state_before, corpse_id, "\tTransparency=", "\tTransparency=1");
    const std::vector<std::string> state_after = savetest::DumpedState(*the_scenario);
    EXPECT_EQ(state_after.size(), state_before.size());
    for (size_t i = 0; i < std::min(state_after.size(), state_before.size()); ++i)
        EXPECT_EQ(state_after[i], state_before[i]) << i;
    EXPECT_EQ(savetest::SectorOrder(*the_scenario), order_before);
    const auto values = Run("out(rock.ScriptName, rock.Label, rock.Weight, chest.Gold, chest.Owner == rock, chest.Kept)\n"
                            "local f = rock:GetChildObject('flag') out(f.Transparency, puff.Name)\n"
                            "out(barracks:GetGestatingCount('Guard'), barracks:GetCurrentGestationTime(), smoke.Time)\n"
                            "out(Saved.note == 'say \"hi\"\\r\\n', Saved.count, Saved.done)\n"
                            "out(Player[1].Resource[2], Player[2].Resource[16], Player[29].Resource[1])\n");
    EXPECT_EQ(values.error, "");
    EXPECT_EQ(values.output, (std::vector<std::string>{"rock \"one\"\\two moss\nstone 3 9 true false", "0.25 puff",
                                                       "1 1 0.1875", "true 3 true", "150 7.25 -3"}));

    // A corpse's wait count below 2 is stored as 1 by its setter.
    for (auto& [name, text] : saved) {
        const size_t at = text.find("O.DeathPoseWaitCount=0\r\n");
        if (at != std::string::npos)
            text.replace(at, 22, "O.DeathPoseWaitCount=1");
    }
    savetest::ExpectSavedAgainUnchanged(*the_scenario, user_folder + "/Saves/Trip2.vyrsav", saved);
}

} // namespace
