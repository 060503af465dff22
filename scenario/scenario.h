// The one running scenario: its players, maps, ID tables and counters, the
// queued sounds and the debug logs, the simulation step with the main-thread
// operations around it (scenario/scenario_step.cpp), its loading
// (scenario/load_scenario.cpp), its saving (scenario/scenario_save.cpp) and
// its out-of-sync dump (scenario/game_dump.cpp). The step's
// join points (FinishStep, RunPlayerInputs, SwapBuffers, Step, Save,
// WriteGameDump) are trace points of the channel "scenario".
//
// Threads: constructed and destroyed on the main thread while no step runs.
// While a step thread runs only it touches the simulation state and the main
// script state; the main thread writes only the frame fraction and the player
// colours then. There is no lock of its own.
//
// Invariants: players[0..29] are set from the end of construction until
// destruction; local_player == players[local_index].get(); current_map, when
// set, is one of the maps; every map's host is this scenario.
#pragma once

#include "game/battalion.h"
#include "game/map_object_base.h"
#include "game/player.h"
#include "game/player_order_queue.h"
#include "scenario/ai_map.h"
#include "scenario/object_id_table.h"
#include "scenario/scenario_music.h"
#include "scenario/sim_host.h"
#include "scenario/trigger_manager.h"
#include "util/pack_manager.h"
#include "util/trace.h"

#include <cstdint>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class GFXMapScene;
class GTexture;
class GUnitBI;
class LuaState;
struct GFXMapView;
class GSoundEffect;

// A sound effect to play after the buffer swap; the record holds one use.
struct GQueuedSound {
    GSoundEffect* effect = nullptr;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// An engine step accumulator / 2^18, clamped to 0..1: the fraction of the
// frame between the last two steps.
float StepFractionOf(int64_t accumulator);
// A resource as it enters the hash: truncated toward zero to 64 bits, low 32
// bits kept; NaN, infinities and magnitudes of 2^63 or more give 0.
uint32_t StepHashResource(float value);

// The backup name of a save path: its last six characters become "vyrbak".
std::string SaveBackupName(const std::string& path);
// Writes the save archive of these members at path (scenario/scenario_save.cpp):
// complete or not at all; the old file moves to the backup name only once the
// new one is complete. False (and "Save file access Failed" in the log) otherwise.
bool WriteSaveArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members);

class GScenario : public GAIMapHost, public LuaSerialNamed<GScenario> {
public:
    static constexpr int player_slots = 30;
    static constexpr uint32_t script_time_limit = 180000;
    static constexpr const char* start_script = "Resource/Scripts/ScenarioStartup.fus";

    // Callers pass a local index of 1 to 29; one outside 0 to 29 becomes 1.
    explicit GScenario(GSimHost& host, int32_t local_index = 1, uint32_t random_seed = 0);
    ~GScenario() override;
    GScenario(const GScenario&) = delete;
    GScenario& operator=(const GScenario&) = delete;

    // --- the engine above (sim_host.h) ---
    GSimHost& Host() const { return host_; }
    GSimSettings Settings() const { return host_.Settings(); }
    // The host's step accumulator as the fraction of the frame between the last two steps.
    float StepFraction() const;
    // True when the fog of war hides the point from the local player: the
    // scenario's fog flag is set, no cinematic runs and the map is fogged there.
    bool FogHides(const GAIMap& map, float x, float y) const;
    // The settings' fade-top switch holds while no cinematic runs.
    GObjectDrawSettings DrawSettings() const;
    // The engine's creation-event stack: whether a new object's OnCreation
    // runs now (true for an empty stack), and its entries of loads and map copies.
    bool CreationFiresNow() const;
    void PushCreationFlag(bool fire);
    void PopCreationFlag();

    // --- the step (scenario/scenario_step.cpp) ---
    static constexpr uint32_t hash_seed = 97303;

    // Joins and forgets the step thread when one runs; nothing else.
    void JoinStepThread();
    // Completes the previous step: joins it, or runs it now in inline mode;
    // flushes the fill buffer's pending deletions and rebuilds dirty terrain.
    void FinishStep();
    // Every player runs its queued input events, slots 0 to 29.
    void RunPlayerInputs();
    // Hands the filled buffer to the main thread (not while paused or
    // waiting), then runs the music commands and plays the queued sounds.
    void SwapBuffers();
    // One 250 ms step; runs on the step thread, or on the main thread in inline mode.
    void Step();
    // Every object's per-step update with its turn flags; removes the objects
    // that ask for it. hash is the state hash being built.
    void UpdateObjects(int buffer, uint32_t& hash);
    // The battalions' script heart beat (every 4th step): each battalion whose
    // template has "OnBattalionHeartBeat" gets it called; a failing handler is
    // dropped from its template.
    void BattalionHeartBeat(LuaState* L);
    // Plays the sounds queued by the step; voices one at a time.
    void PlayQueuedSounds();
    // Writes the save archive of SaveMembers at path (WriteSaveArchive).
    bool Save(const std::string& path, const std::string& script);
    bool Save(const std::string& path) { return Save(path, level_script); }
    // The archive's members, name and bytes, in their order.
    std::vector<std::pair<std::string, std::string>> SaveMembers(const std::string& script);
    // The out-of-sync dump (scenario/game_dump.cpp): "game_dump.txt" and
    // "object_order_dump.txt" in the working folder; a file that cannot be
    // made is skipped. Takes one draw of the engine's random generator.
    void WriteGameDump();
    void WriteGameDump(std::ostream& dump, std::ostream& order);

    // The current map's scene that the main thread draws, or null.
    GFXMapScene* CurrentScene() { return current_scene_object; }
    // Deletes what every map's scene of the fill buffer queued for deletion.
    void FlushPendingDeletes();
    // Runs the next step on a new step thread; in inline mode the next
    // FinishStep runs it instead.
    void StartStep();
    // The colour of every player slot, null where the slot has no player.
    std::vector<const float*> PlayerColors() const;
    // The current map view (the camera).
    GFXMapView& View() { return *view_; }

    // The globals of a loaded scenario: MapList, Map1 and Map2 (nil with one map).
    void SetMapGlobals();
    // A new empty map, appended; the current map becomes map 0.
    GAIMap* NewMap(const std::string& name, int32_t width, int32_t height);
    // Focus on the map: its scene of the fill buffer, and the global CurMap.
    void SetCurrentMap(GAIMap* map);
    // The next ID of a map object or battalion (one counter serves both).
    uint32_t NewMapObjectID(const std::string& name);
    void RemoveUnitFromSelections(GUnitBI* unit);
    void RemoveBattalionFromSelections(GBattalion* battalion);
    // The bare-interactive unit of that ID, or null.
    GUnitBI* FindUnitBIByID(uint32_t id) const;
    void QueueSoundEffect(GSoundEffect* effect, float x, float y, float z);

    // The map's host: settings, players, textures and the render-side scenes.
    GMapSettings MapSettings() const override;
    GPlayer* Player(int slot) const override;
    GTexture* AcquireTexture(const std::string& name) override;
    void ReleaseTexture(GTexture* texture) override;
    GFXMapScene* NewScene(const GAIMap& map) override;
    void DeleteScene(GFXMapScene* scene) override;
    int32_t LocalPlayerIndex() const override { return local_index; }
    GMapObjectBase* FindObject(uint32_t id) const override { return map_objects.Find(id); }
    LuaState* MainState() const override { return host_.MainState(); }
    uint32_t StepCounter() const override { return step_counter; }
    int FillBuffer() const override { return current_scene & 1; }

    // The path of the scenario being or last loaded.
    std::string file_name;
    GAIMap* current_map = nullptr;
    std::shared_ptr<GPlayer> players[player_slots];
    GPlayer* local_player = nullptr;
    int local_index = 1;
    GTriggerManager triggers{map_objects, battalions}; // also the pressed keys
    GTexture* minimap_texture = nullptr; // one counted use while set
    bool fog_of_war = true;
    float interpolation = 0.0f; // the frame fraction: between the last two steps, 0 to 1
    GScenarioMusic music;
    bool paused = false;
    bool waiting_for_turn = false;
    // The scene buffer that the next step fills.
    int current_scene = 0;
    // 250 ms steps since the scenario started.
    uint32_t step_counter = 0;
    GObjectIDTable<GMapObjectBase> map_objects;
    GObjectIDTable<GBattalion> battalions;
    GFXMapScene* current_scene_object = nullptr; // the current map's scene that the main thread draws
    bool cinematic = false;
    std::thread step_thread; // the running step, until joined
    GPlayerOrderQueue orders{this};
    std::string level_script; // the trigger script
    uint32_t state_hash = 0;
    // Open while their settings asked for them at construction.
    std::unique_ptr<std::ostream> random_log;
    std::unique_ptr<std::ostream> projectile_log;
    std::unique_ptr<std::ostream> creation_log;
    std::vector<GQueuedSound> queued_sounds;
    std::vector<GQueuedSound> voice_queue;
    GSoundEffect* current_voice = nullptr; // holds one use
    std::vector<std::shared_ptr<GAIMap>> maps;
    uint32_t next_object_id = 1;
    uint32_t next_formation_id = 1;
    // The input being replayed, or null.
    std::unique_ptr<GRecordedGame> recorded_game;

    int state = 0; // handed to the interface's per-step update
    // Receives InterfaceSignalReturn and dialog signals; may be null.
    struct signal_addressee_record {
        std::string name;
    };
    std::unique_ptr<signal_addressee_record> signal_addressee;

    // --- loading (load_scenario.cpp) ---
    // Reads the folder or archive at path into this new scenario; false when
    // it gave no map 0 (the caller then drops the scenario).
    bool Load(const std::string& path, const std::string& loading_music);
    // The creation follow-up: bounds, deferred creations (OnCreation with
    // creation_enabled), path maps, queued battalions, the first swap.
    void FinishLoading(bool creation_enabled);
    // The keep-alive thread: updates the music every 100 ms until the load finishes.
    static void AudioKeepAlive(GScenario* scenario);

private:
    void RemoveFromSelections(const GPlayerSelectionEntry& entry, int owner);
    void RunStartScript(LuaState* L);
    void OpenDebugLogs(const GSimSettings& settings);
    void CreatePlayers(const GSimSettings& settings);
    void SetScriptGlobals(LuaState* L);
    void StepCameraTracks();
    void CompleteHash(uint32_t& hash) const;

    GSimHost& host_;
    std::unique_ptr<GFXMapView> view_;
    // The step's order is its behaviour: each join point is a trace point.
    static void Record(const std::string& call) { stx::trace("scenario", call); }
};
