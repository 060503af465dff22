/*
 * Finds a scenario on disk and brings it up in a fixed order: binary maps, ScenarioProperties.txt,
 * the object scripts of each map, Battalions.txt, the level script, then a finishing pass over all
 * maps. Members come from a plain folder or an archive through one small wrapper, and most missing
 * ones are only logged; without a first map the load fails. The scripts and the loader communicate
 * through the global load flags. Meanwhile a second thread keeps the music running; it shares the
 * music mutex and a finished flag with the loader and is joined before Load returns.
 */
#include "scenario/load_scenario.h"

#include "audio/audio_system.h"
#include "audio/sound_effect.h"
#include "platform/file.h"
#include "render/resources.h"
#include "scenario/placement.h"
#include "scenario/scenario.h"
#include "script/state.h"
#include "util/log.h"
#include "util/pack_manager.h"
#include "util/zip_archive.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <memory>
#include <ostream>
#include <thread>

std::atomic<bool>& scenario_load_finished()
{
    // Starts as true because no load is running; it is false only during the life of a KeepAlive
    // guard.
    static std::atomic<bool> finished{true};
    return finished;
}

namespace {

// Wakes the keep-alive thread when the load finishes, so joining it never waits out a sleep.
std::mutex keep_alive_mutex;
std::condition_variable keep_alive_wake;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A saved-game name stays inside the user folder: no drive, no leading
// separator, no ".." component.
bool StaysInUserFolder(const std::string& name)
{
    // A colon is refused anywhere in the name, not just after a drive letter.
    if (name.empty() || name.find(':') != std::string::npos || name[0] == '/' || name[0] == '\\')
        return false;
    size_t start = 0;
    // Looks at whole components between separators of either kind: "a/../b" is refused at its
    // second part, while "a..b" passes. A trailing separator leaves start equal to the size, which
    // substr still accepts as an empty part.
    while (start <= name.size()) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

// The members of a scenario folder (files under path) or archive.
class ScenarioMembers {
public:
    explicit ScenarioMembers(const std::string& path) : path_(path)
    {
        // The first map decides the mode: a path without MapBin0.map inside is opened as an
        // archive, even if it is a folder.
        if (!CPackManager::FileExists(path + "/MapBin0.map"))
            archive_ = std::make_shared<stx::zip::archive_reader>(path);
    }
    // Folder mode counts as open, since the constructor has already found a file there.
    bool IsOpen() const { return !archive_ || archive_->is_open(); }
    // An empty pointer means the member does not exist, which is how LoadMaps finds the end of the
    // maps.
    std::shared_ptr<stx::abstract_reader> Open(const std::string& member) const
    {
        if (!archive_)
            return CPackManager::Open(path_ + "/" + member);
        return archive_->open_member(member);
    }
    bool Read(const std::string& member, std::string& text) const
    {
        if (!archive_)
            return CPackManager::ReadFile(path_ + "/" + member, text);
        return archive_->read_member(member, text);
    }

private:
    std::string path_;
    std::shared_ptr<stx::zip::archive_reader> archive_; // none in folder mode
};

// A damaged member reads as missing, with a line naming it.
bool ReadMember(const ScenarioMembers& members, const std::string& member, std::string& text)
{
    try {
        return members.Read(member, text);
    } catch (const std::exception& e) {
        program_log() << "Scenario Load Error Couldn't read \"" << member << "\": " << e.what() << std::endl;
        // Drops whatever was read before the failure, so callers never see half a script.
        text.clear();
        return false;
    }
}

// Runs a member as a script when it exists; chunk names are the bare member names.
bool RunMember(LuaState* L, const ScenarioMembers& members, const std::string& member)
{
    std::string text;
    if (!ReadMember(members, member, text))
        return false;
    // The result tells whether the member was read, not whether its script ran without errors;
    // without a Lua state it is still true.
    if (L)
        L->RunString(text.c_str(), member.c_str()); // errors are reported by the runtime
    return true;
}

void RunLoggedMember(LuaState* L, const ScenarioMembers& members, const std::string& member)
{
    if (RunMember(L, members, member))
        program_log() << "Scenario Subfile Loaded \"" << member << "\"" << std::endl;
    else
        program_log() << "Scenario Subfile Not Found \"" << member << "\"" << std::endl;
}

void SetGlobal(LuaState* L, const char* name, const LuaValue& value)
{
    if (!L)
        return;
    // Name first, then value: SetGlobal takes both from the stack.
    L->PushCString(name);
    L->Push(value);
    L->SetGlobal();
}

int DisableCreation(LuaState*)
{
    // The flag stays set for the rest of the load; Load reads it at the end and passes it to
    // FinishLoading.
    load_flags().creation_disabled = 1;
    return 0;
}

// Starts the keep-alive thread; it ends, joined, with the guard.
class KeepAlive {
public:
    explicit KeepAlive(GScenario* scenario)
    {
        // Must precede the thread, which would otherwise see the flag still true and end at once.
        scenario_load_finished() = false;
        thread_ = std::thread(GScenario::AudioKeepAlive, scenario);
    }
    ~KeepAlive()
    {
        {
            // The flag changes under the mutex the thread waits with. Otherwise the change and the
            // notify could fall between its test and its sleep, and the join would wait out the
            // rest of the 100 ms.
            std::lock_guard<std::mutex> lock(keep_alive_mutex);
            scenario_load_finished() = true;
        }
        keep_alive_wake.notify_all();
        // The thread uses the scenario's music, so it has to be over before LoadScenario may
        // delete the scenario after a failed load.
        thread_.join();
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    std::thread thread_;
};

// Resource managers count uses only while the object scripts run.
void HoldResourceLoading()
{
    render_resources().TextureManager.SetLoadingDeferred();
    render_resources().MeshManager.SetLoadingDeferred();
    render_resources().AnimationManager.SetLoadingDeferred();
    audio_system().registry.defer_loading = true;
}

// Ends the deferral begun by HoldResourceLoading; the two belong together around the object
// scripts.
void LoadHeldResources()
{
    render_resources().TextureManager.UpdateLoaded();
    render_resources().MeshManager.UpdateLoaded();
    render_resources().AnimationManager.UpdateLoaded();
    audio_system().registry.defer_loading = false;
    audio_system().registry.Update();
}

// Loading ends at the first map member that is missing or cannot be read.
void LoadMaps(GScenario& scenario, const ScenarioMembers& members, const std::string& path)
{
    // Map numbers must have no gap: with MapBin0, MapBin1 and MapBin3 present, only the first two
    // are loaded.
    for (int32_t n = 0;; ++n) {
        scenario.Host().LoadingText("Loading Scenario " + path + " Map " + std::to_string(n));
        const std::string member = "MapBin" + std::to_string(n) + ".map";
        try {
            std::shared_ptr<stx::abstract_reader> stream = members.Open(member);
            if (!stream)
                break;
            scenario.ReadMap(n, *stream);
        } catch (const std::exception& e) {
            program_log() << "Scenario Load Error Couldn't read \"" << member << "\": " << e.what() << std::endl;
            break;
        }
        program_log() << "MapBin " << n << " Loaded" << std::endl;
    }
    program_log() << "Scenario Maps Loaded" << std::endl;
}

void RunMapObjects(GScenario& scenario, LuaState* L, const ScenarioMembers& members)
{
    for (const auto& map : scenario.Maps()) {
        // The scripts of a map run with that map as the current one.
        scenario.SetCurrentMap(map.get());
        const std::string j = std::to_string(map->Index);
        const std::string single = "MapObject" + j + ".txt";
        // One script for the whole map replaces both the properties member and the sector members,
        // so none of those are looked for once it is found.
        if (RunMember(L, members, single)) {
            program_log() << "Scenario Subfile Loaded \"" << single << "\"" << std::endl;
            continue;
        }
        RunLoggedMember(L, members, "MapProperties" + j + ".txt");
        for (int32_t y = 0; y < map->SectorsDown; ++y)
            for (int32_t x = 0; x < map->SectorsAcross; ++x) {
                // The column comes before the row: the sector at x = 2, y = 1 of map 0 is
                // MapObject0_2_1.txt. Only missing sector members are logged.
                const std::string member = "MapObject" + j + "_" + std::to_string(x) + "_" + std::to_string(y) + ".txt";
                if (!RunMember(L, members, member))
                    program_log() << "Scenario Subfile Not Found \"" << member << "\"" << std::endl;
            }
    }
}

} // namespace

// Returns an empty string when nothing suitable exists. A scenario name is used as given and may
// be a file or a folder; a saved game is looked up below the user folder only. Both marks may
// stand anywhere in the name, not just at its end.
std::string FindScenarioPath(const std::string& name, const std::string& user_folder)
{
    if (Contains(name, ".vyrscn") && (platform::exists(name) || CPackManager::DirectoryExists(name)))
        return name;
    if (!Contains(name, ".vyrsav") || !StaysInUserFolder(name))
        return {};
    const std::string path = user_folder + "\\" + name;
    return platform::exists(path) ? path : std::string();
}

void LoadScenario(GSimHost& host, const std::string& name, const std::string& loading_music, int32_t local_index,
                  uint32_t random_seed)
{
    const std::string path = FindScenarioPath(name, host.UserFolder());
    if (path.empty()) {
        program_log() << "Could not find scenario to load \"" << name << "\"" << std::endl;
        return;
    }
    auto* scenario = new GScenario(host, local_index, random_seed);
    // The host knows the scenario before loading starts and keeps it after success. On failure the
    // host's pointer is cleared before the delete, so it does not point to a dead object.
    host.SetRunningScenario(scenario);
    if (scenario->Load(path, loading_music))
        return;
    host.SetRunningScenario(nullptr);
    delete scenario;
}

bool GScenario::Load(const std::string& path, const std::string& loading_music)
{
    file_name_ = path;
    const ScenarioMembers members(path);
    if (!members.IsOpen()) {
        host_.LoadingText("Couldn't Open Scenario " + path);
        host_.Pause(3000);
        program_log() << "Couldn't OpenFile Scenario\"" << path << "\"" << std::endl;
        return false;
    }
    if (!loading_music.empty()) {
        std::shared_ptr<GMusicTrackPreload> track = GScenarioMusic::Read(loading_music); // before the mutex
        std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
        // Queued only if loading the track gave a value above zero. This happens before the
        // keep-alive thread starts, so its first update already finds the track.
        if (music_.Load(0, track) > 0.0f)
            music_.Queue(0, false, 0.0f, 0.0f);
        music_.RunCommands();
    }
    // From here on every way out of Load, including an exception, stops and joins the thread.
    KeepAlive keep_alive(this);
    host_.LoadingText("Copying Scenario to RunningScenario");
    LoadMaps(*this, members, path);
    // Also protects the call to front below, which needs at least one map.
    if (maps_.empty()) {
        program_log() << "Scenario Load Error no map 0 in \"" << path << "\"" << std::endl;
        return false;
    }
    SetCurrentMap(maps_.front().get());
    SetMapGlobals();

    LuaState* L = host_.MainState();
    GLoadFlags& flags = load_flags();
    host_.LoadingText("Loading Scenario " + path + " Running ScenarioProperties.txt");
    // Stays pushed while the properties and object scripts run and is popped right after them; the
    // follow-up for created objects comes in FinishLoading.
    PushCreationFlag(false);
    flags.loading = 1;
    // The flags are global, so a value left by an earlier load has to be cleared before this
    // scenario's scripts run.
    flags.creation_disabled = 0;
    std::string properties;
    if (ReadMember(members, "ScenarioProperties.txt", properties)) {
        // The function exists under this name only while the properties script runs; afterwards an
        // empty value takes its place.
        SetGlobal(L, "DisableCreation", LuaValue::CFunction(DisableCreation));
        if (L)
            L->RunString(properties.c_str(), "ScenarioProperties.txt");
        program_log() << "Scenario Subfile Loaded \"ScenarioProperties.txt\"" << std::endl;
        SetGlobal(L, "DisableCreation", LuaValue());
    }

    host_.LoadingText("Loading Scenario " + path + " Running MapObject*.txt");
    HoldResourceLoading();
    RunMapObjects(*this, L, members);
    PopCreationFlag();
    flags.loading = 0;
    LoadHeldResources();

    host_.LoadingText("Loading Scenario " + path + " Running Battalions.txt");
    if (RunMember(L, members, "Battalions.txt"))
        program_log() << "Scenario Subfile Loaded \"Battalions.txt\"" << std::endl;

    host_.LoadingText("Loading Scenario " + path + " Running LevelScript.txt");
    // The text is kept in the scenario even when triggers are switched off. If the member is
    // missing, it stays empty and the load goes on.
    level_script_.clear();
    if (!ReadMember(members, "LevelScript.txt", level_script_))
        program_log() << "Scenario Load Error Couldn't open MapScript.txt" << std::endl;
    if (L && host_.Settings().EnableTriggerScript)
        triggers_.Load(L, level_script_);
    program_log() << "Scenario Trigger Script Loaded" << std::endl;

    FinishLoading(flags.creation_disabled == 0);
    return true;
}

void GScenario::FinishLoading(bool creation_enabled)
{
    host_.LoadingText("Loading Scenario " + file_name_ + " Calculating Bounds");
    for (const auto& map : maps_)
        for (int32_t y = 0; y < map->SectorsDown; ++y)
            for (int32_t x = 0; x < map->SectorsAcross; ++x)
                map->Sector(x, y).UpdateBounds();

    host_.LoadingText("Loading Scenario " + file_name_ + " Doing Creation Follow Up");
    SetGlobal(host_.MainState(), "ScenarioInitializing", LuaValue::Boolean(true));
    for (const auto& map : maps_) {
        map->BattalionRequests.clear();
        // Set before the creations fire, so that battalions asked for by them wait in
        // BattalionRequests, emptied just above, until the path maps and heights are ready.
        map->DeferBattalions = true;
        // The two arguments are opposites: exactly one of them is true.
        map->FireDeferredCreations(creation_enabled, !creation_enabled);
    }
    program_log() << "Scenario AI Bounding Infomation generated" << std::endl;

    const GSimSettings settings = host_.Settings();
    // Drawing the collision map needs the built path map even when unit AI is off; a negative
    // level means it is not drawn.
    const bool build_now = settings.EnableUnitAI || settings.DrawCollisionMapLevel >= 0;
    for (const auto& map : maps_) {
        host_.LoadingText("Loading Scenario " + file_name_ + " Map " + std::to_string(map->Index) +
                    " Doing Path Map Generation");
        if (map->PathMap) {
            // Marks the whole world as changed, from the origin to its full width and height. If
            // nothing needs the path map now, only the bounds of its quadtree are brought up to
            // date.
            map->PathMap->add_update_region(cpathmap_update_region(0.0f, 0.0f, map->WorldWidth, map->WorldHeight));
            if (build_now)
                map->ProcessPathMapUpdates(false);
            else if (gpath_mesh_quadtree_leaf* root = map->PathMap->quadtree.root())
                map->PathMap->quadtree.update_bounds(root);
        }
        // Every object but projectiles finds its height again.
        for (int32_t i = 0; i < map->SectorCount; ++i)
            map->sectors[i].UpdateElevations();
    }
    program_log() << "Scenario PathMaps Generated" << std::endl;
    program_log() << "Scenario Loaded" << std::endl;

    // Comes last, after every map has its path map and elevations, not just the map being handled.
    for (const auto& map : maps_)
        map->CreateQueuedBattalions();
    SwapBuffers();
}

void GScenario::AudioKeepAlive(GScenario* scenario)
{
    using clock = std::chrono::steady_clock;
    while (!scenario_load_finished().load()) {
        const clock::time_point before = clock::now();
        {
            // Held for the update only and released before the wait, so other users of the music
            // are not blocked while this thread sleeps.
            std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
            scenario->music_.Update(0.1f);
        }
        std::unique_lock<std::mutex> lock(keep_alive_mutex);
        // The deadline counts from before the update, which keeps the period near the 0.1 s passed
        // to Update: if the update took 30 ms, the wait lasts 70 ms, and after more than 100 ms
        // there is none. The predicate sends a spurious wake-up back to waiting.
        keep_alive_wake.wait_until(lock, before + std::chrono::milliseconds(100),
                                   [] { return scenario_load_finished().load(); });
    }
}
