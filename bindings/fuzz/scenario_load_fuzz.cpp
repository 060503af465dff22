// Loads arbitrary scenarios and saves as a whole: the members, the map loop,
// the member scripts and the level script, then a few steps, all under a 5 ms
// run-time limit for every script run. The input is a flag byte and then
// records of [member index, 2-byte length, bytes] naming members of a fixed
// list. Flag bit 0 writes the members as a saved game (an archive under the
// user folder) instead of a scenario folder; bit 1 adds a sound 32 x 32 map 0
// when the input has none, so that mutations reach the scripts; bits 2-3 are
// the steps run after the load. Every run must end, loaded or refused; what
// escapes is only what the engine itself would not catch.
#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "game/template_registry.h"
#include "scenario/ai_map.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "script/engine/engine_lib.h"
#include "script/state.h"
#include "testsupport/fuzz_log.h"
#include "testsupport/sim/test_sim_host.h"
#include "util/memfile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const kMembers[] = {
    "ScenarioProperties.txt", "MapBin0.map",        "MapBin1.map",        "MapProperties0.txt",
    "MapObject0_0_0.txt",     "MapObject0_1_0.txt", "MapObject0_0_1.txt", "MapObject0_1_1.txt",
    "MapObject0.txt",         "Battalions.txt",     "LevelScript.txt",    "MapProperties1.txt",
    "MapObject1_0_0.txt",
};
constexpr size_t kMemberCount = sizeof kMembers / sizeof kMembers[0];

// One template of every kind, as unit scripts of the working folder.
const std::pair<const char*, const char*> kUnitScripts[] = {
    {"Rock.fus", "local t = NewSMObjectTemplate(SuggestedName) t.CustomProperties = {Weight = 3}\n"},
    {"Chest.fus", "local t = NewUnitBITemplate(SuggestedName) t.HitPointCap = 100\n"},
    {"Barracks.fus", "local t = NewUnitBuildingTemplate(SuggestedName) t.HitPointCap = 500\n"},
    {"Footman.fus", "local t = NewUnitCreatureTemplate(SuggestedName) t.HitPointCap = 60 t.WalkSpeed = 16\n"
                    "t.Weapon[1].Type = AttackType.Blade t.Weapon[2].Range = 40\n"},
    {"Lamp.fus", "NewLightObjectTemplate(SuggestedName)\n"},
    {"Spot.fus", "local t = NewMarkerObjectTemplate(SuggestedName) t.View = 120\n"},
    {"Smoke.fus", "NewParticleEffectObjectTemplate(SuggestedName)\n"},
    {"Arrow.fus", "local t = NewProjectileObjectTemplate(SuggestedName) t.Speed = 300\n"},
    {"Company.fus", "local t = NewBattalionTemplate(SuggestedName) t.HitPointCap = 50 t.InitialMemberCap = 3\n"
                    "t.MaxMemberCap = 5\n"},
};

std::string work_folder;
std::string map_zero;

void IgnoreMessage(const char*) {}

// The scenario's construction sets the load-time limit of three minutes:
// the host puts the short one back as soon as the scenario is running.
struct FuzzHost : GTestSimHost {
    void SetRunningScenario(GScenario* scenario) override
    {
        the_scenario = scenario; // where the engine library's natives look
        if (scenario && main_state)
            main_state->time_limit_ms = 5;
    }
    void CopyCustomProperties(CLuaObjectRef& object, const CLuaObjectRef& declaration) override
    {
        object.CopyCustomProperties(declaration);
    }
    void WriteCustomProperties(std::ostream& out, const CLuaObjectRef& object,
                               const CLuaObjectRef& declaration) override
    {
        object.WriteCustomProperties(out, declaration);
    }
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        std::abort();
}

std::vector<std::pair<std::string, std::string>> Members(const uint8_t* data, size_t size, bool add_map)
{
    std::vector<std::pair<std::string, std::string>> members;
    size_t at = 1;
    while (at + 3 <= size) {
        const char* name = kMembers[data[at] % kMemberCount];
        const size_t length = std::min<size_t>(data[at + 1] | (size_t{data[at + 2]} << 8), size - at - 3);
        members.emplace_back(name, std::string(reinterpret_cast<const char*>(data + at + 3), length));
        at += 3 + length;
    }
    bool has_map = false;
    for (const auto& member : members)
        has_map = has_map || member.first == "MapBin0.map";
    if (add_map && !has_map)
        members.insert(members.begin(), {"MapBin0.map", map_zero});
    return members;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::quiet_program_log();
    char folder[] = "/tmp/brx_scenario_load_fuzz_XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    work_folder = folder;
    fs::create_directories(work_folder + "/Resource/Unit");
    fs::create_directories(work_folder + "/Resource/Scripts");
    fs::create_directories(work_folder + "/user/Saves");
    for (const auto& [file, text] : kUnitScripts)
        WriteFile(work_folder + "/Resource/Unit/" + file, text);
    WriteFile(work_folder + "/Resource/Scripts/ScenarioStartup.fus", "");
    if (chdir(work_folder.c_str()) != 0)
        std::abort();
    GAIMapHost host;
    GAIMap map(host, 0, "Fuzz", 32, 32);
    stx::memfile::writer bytes;
    map.WriteMapBin(bytes);
    map_zero.assign(bytes.buffer().begin(), bytes.buffer().end());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const bool as_save = flags & 1;
    const auto members = Members(data, size, flags & 2);

    std::string name;
    fs::remove_all(work_folder + "/F.vyrscn");
    fs::remove_all(work_folder + "/user/Saves");
    fs::create_directories(work_folder + "/user/Saves");
    if (as_save) {
        name = "Saves/F.vyrsav";
        if (!WriteSaveArchive(work_folder + "/user/" + name, members))
            return 0;
    } else {
        name = "F.vyrscn";
        fs::create_directories(work_folder + "/F.vyrscn");
        for (const auto& [member, bytes] : members)
            WriteFile(work_folder + "/F.vyrscn/" + member, bytes);
    }

    {
        LuaState L;
        LuaSetUp_Engine(&L);
        L.g->message_hook = &IgnoreMessage;
        L.time_limit_ms = 5;
        GTemplateRegistry registry;
        the_template_registry = &registry;
        FuzzHost host;
        host.main_state = &L;
        host.registry = &registry;
        host.settings.EnableTriggerScript = true;
        host.settings.EnableUnitAI = true;
        host.settings.InlineStep = true;
        host.settings.LuaExecutionTimeLimit = 5;
        host.user_folder = work_folder + "/user";
        registry.Load(host);
        engine().save_queue.clear();
        LoadScenario(host, name, "", 1, 13);
        if (GScenario* scenario = the_scenario) {
            const int steps = (flags >> 2) & 3;
            for (int i = 0; i < steps; ++i)
                scenario->Step();
            the_scenario = nullptr;
            delete scenario;
        }
        engine().save_queue.clear();
        the_template_registry = nullptr;
    }
    return 0;
}
