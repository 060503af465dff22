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
// Invariants: every player slot is set from the end of construction until
// destruction; the local player is the player of the local slot; the current
// map, when set, is one of the maps; every map's host is this scenario.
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
#include "scene/map_state.h"
#include "scene/selection_draw.h"
#include "util/pack_manager.h"
#include "util/trace.h"
#include "util/worker_pool.h"

#include <array>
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
class GFXSceneFactory;
class GTexture;
class GUnitBI;
class LuaState;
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
    // What one scenario may ask for in maps: each largest map takes about half
    // a gigabyte, so all maps together hold at most two of them in cells.
    static constexpr int32_t max_maps = 16;
    static constexpr int64_t max_map_cells = 2 * 1008 * 1008;
    static constexpr const char* start_script = "Resource/Scripts/ScenarioStartup.fus";

    // Callers pass a local index of 1 to 29; one outside 0 to 29 becomes 1.
    // The maps' scenes come from the host's scene factory (GSimHost::Scenes).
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
    bool Save(const std::string& path) { return Save(path, level_script_); }
    // The archive's members, name and bytes, in their order.
    std::vector<std::pair<std::string, std::string>> SaveMembers(const std::string& script);
    // The out-of-sync dump (scenario/game_dump.cpp): "game_dump.txt" and
    // "object_order_dump.txt" in the working folder; a file that cannot be
    // made is skipped. Takes one draw of the engine's random generator.
    void WriteGameDump();
    void WriteGameDump(std::ostream& dump, std::ostream& order);

    // The current map's scene that the main thread draws, or null.
    GFXMapScene* CurrentScene() { return current_scene_object_; }
    // Deletes what every map's scene of the fill buffer queued for deletion.
    void FlushPendingDeletes();
    // Runs the next step on a new step thread; in inline mode the next
    // FinishStep runs it instead.
    void StartStep();
    // The colour of every player slot, null where the slot has no player.
    std::vector<const float*> PlayerColors() const;

    // The globals of a loaded scenario: MapList, Map1 and Map2 (nil with one map).
    void SetMapGlobals();
    // A new empty map, appended; the current map becomes map 0.
    GAIMap* NewMap(const std::string& name, int32_t width, int32_t height);
    // A map read from a binary map file, appended; raises as the map's reading
    // constructor does, adding nothing.
    GAIMap* ReadMap(int32_t index, stx::abstract_reader& reader);
    // Focus on the map: its scene of the fill buffer, and the global CurMap.
    void SetCurrentMap(GAIMap* map);
    // The next ID of a map object or battalion (one counter serves both).
    uint32_t NewMapObjectID(const std::string& name);
    void RemoveUnitFromSelections(GUnitBI* unit);
    void RemoveBattalionFromSelections(GBattalion* battalion);
    // The bare-interactive unit of that ID, or null.
    GUnitBI* FindUnitBIByID(uint32_t id) const;
    // Living creatures per player slot, battalion members included (they count
    // through their battalions, not in their player's own creature list).
    std::map<int, uint32_t> AliveCreatures() const;
    void QueueSoundEffect(GSoundEffect* effect, float x, float y, float z);

    // The map's host: settings, players, textures and the render-side scenes.
    GMapSettings MapSettings() const override;
    GPlayer* Player(int slot) const override;
    GTexture* AcquireTexture(const std::string& name) override;
    void ReleaseTexture(GTexture* texture) override;
    GFXMapScene* NewScene(const GAIMap& map) override;
    // The plain data a map's scene copies at the swap.
    void FillSwapState(GAIMap& map, GFXMapState& state) const;
    void DeleteScene(GFXMapScene* scene) override;
    int32_t LocalPlayerIndex() const override { return local_index_; }
    GMapObjectBase* FindObject(uint32_t id) const override { return map_objects_.Find(id); }
    LuaState* MainState() const override { return host_.MainState(); }
    uint32_t StepCounter() const override { return step_counter_; }
    int FillBuffer() const override { return current_scene_ & 1; }
    // Refuses a map beyond max_maps or max_map_cells (CheckMapBudget with the
    // scenario's maps).
    void CheckNewMap(int32_t width, int32_t height) const override;
    // Raises GMapSizeException when a map of width x height cells would make
    // more than max_maps maps or more than max_map_cells cells in all.
    static void CheckMapBudget(size_t maps, int64_t cells, int32_t width, int32_t height);

    // --- what the scenario holds ---
    // The path of the scenario being or last loaded.
    const std::string& FileName() const { return file_name_; }
    void SetFileName(const std::string& path) { file_name_ = path; }
    GAIMap* CurrentMap() const { return current_map_; }
    const std::vector<std::shared_ptr<GAIMap>>& Maps() const { return maps_; }
    // Every map goes, with the objects that stand on them.
    void RemoveMaps();
    std::array<std::shared_ptr<GPlayer>, player_slots>& Players() { return players_; }
    const std::array<std::shared_ptr<GPlayer>, player_slots>& Players() const { return players_; }
    GPlayer* LocalPlayer() const { return local_player_; }
    // The local player becomes that slot; one outside 0 to 29 changes nothing.
    void SetLocalPlayer(int32_t slot);
    GTriggerManager& Triggers() { return triggers_; } // also the pressed keys
    GObjectIDTable<GMapObjectBase>& MapObjects() { return map_objects_; }
    const GObjectIDTable<GMapObjectBase>& MapObjects() const { return map_objects_; }
    GObjectIDTable<GBattalion>& Battalions() { return battalions_; }
    const GObjectIDTable<GBattalion>& Battalions() const { return battalions_; }
    GPlayerOrderQueue& Orders() { return orders_; }
    // The minimap texture (one counted use while set) becomes this one, whose
    // use passes to the scenario; returns the old one, whose use the caller gives back.
    GTexture* ReplaceMinimapTexture(GTexture* texture);
    GTexture* MinimapTexture() const { return minimap_texture_; }
    bool FogOfWar() const { return fog_of_war_; }
    void SetFogOfWar(bool on) { fog_of_war_ = on; }
    bool Cinematic() const { return cinematic_; }
    void SetCinematic(bool on) { cinematic_ = on; }
    bool Paused() const { return paused_; }
    void SetPaused(bool on) { paused_ = on; }
    // An online match's turn is incomplete: no step starts and the same turn is tried again.
    bool WaitingForTurn() const { return waiting_for_turn_; }
    void SetWaitingForTurn(bool on) { waiting_for_turn_ = on; }
    void SetStepCounter(uint32_t steps) { step_counter_ = steps; }
    // The state hash of the last step.
    uint32_t StateHash() const { return state_hash_; }
    // Handed to the interface's per-step update.
    int State() const { return state_; }
    // The frame fraction between the last two steps (0 to 1): the main thread
    // takes it from the host's accumulator before it draws.
    float Interpolation() const { return interpolation_; }
    float UpdateInterpolation() { return interpolation_ = StepFraction(); }
    const std::string& LevelScript() const { return level_script_; }
    // The next ID of a map object or battalion, and of a formation.
    uint32_t NextObjectID() const { return next_object_id_; }
    void SetNextObjectID(uint32_t id) { next_object_id_ = id; }
    uint32_t NextFormationID() const { return next_formation_id_; }
    void SetNextFormationID(uint32_t id) { next_formation_id_ = id; }
    uint32_t NewFormationID() { return next_formation_id_++; }
    // The debug logs: open while their settings asked for them at construction, else null.
    std::ostream* RandomLog() const { return random_log_.get(); }
    std::ostream* ProjectileLog() const { return projectile_log_.get(); }
    std::ostream* CreationLog() const { return creation_log_.get(); }
    void SetRandomLog(std::unique_ptr<std::ostream> log) { random_log_ = std::move(log); }
    void SetProjectileLog(std::unique_ptr<std::ostream> log) { projectile_log_ = std::move(log); }
    void SetCreationLog(std::unique_ptr<std::ostream> log) { creation_log_ = std::move(log); }
    // The sounds queued by the step, and the voices: one plays at a time.
    const std::vector<GQueuedSound>& QueuedSounds() const { return queued_sounds_; }
    // The record holds the effect's use that the caller took.
    void QueueVoice(GSoundEffect* effect, float x, float y, float z);
    const std::vector<GQueuedSound>& VoiceQueue() const { return voice_queue_; }
    GSoundEffect* CurrentVoice() const { return current_voice_; }
    // The input being replayed, or null.
    GRecordedGame* RecordedGame() const { return recorded_game_.get(); }
    void SetRecordedGame(std::unique_ptr<GRecordedGame> game) { recorded_game_ = std::move(game); }
    // Receives InterfaceSignalReturn and dialog signals; may be null.
    struct signal_addressee_record {
        std::string name;
    };
    const signal_addressee_record* SignalAddressee() const { return signal_addressee_.get(); }
    void SetSignalAddressee(const std::string& name);

    // --- the music (scenario_music.h), each call under the music mutex ---
    GScenarioMusic& Music() { return music_; }
    // The frame's music update; the sound channels quiet while the window is inactive.
    void UpdateMusic(float seconds);
    void SilenceMusic();
    // Every channel muted, or given back its volume.
    void MuteMusic(bool muted);
    // Whether the step thread runs (started and not yet joined).
    bool StepRunning() const { return step_thread_.busy(); }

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
    std::string file_name_;
    GAIMap* current_map_ = nullptr;
    std::array<std::shared_ptr<GPlayer>, player_slots> players_;
    GPlayer* local_player_ = nullptr;
    // Kept from swap to swap so that filling them allocates nothing once grown.
    GFXMapState swap_state_;
    GSelectionDrawInfo selection_draw_;
    int local_index_ = 1;
    GObjectIDTable<GMapObjectBase> map_objects_;
    GObjectIDTable<GBattalion> battalions_;
    GTriggerManager triggers_{map_objects_, battalions_};
    GTexture* minimap_texture_ = nullptr; // one counted use while set
    bool fog_of_war_ = true;
    float interpolation_ = 0.0f;
    GScenarioMusic music_;
    bool paused_ = false;
    bool waiting_for_turn_ = false;
    // The scene buffer that the next step fills.
    int current_scene_ = 0;
    // 250 ms steps since the scenario started.
    uint32_t step_counter_ = 0;
    GFXMapScene* current_scene_object_ = nullptr; // the current map's scene that the main thread draws
    bool cinematic_ = false;
    stx::worker_thread step_thread_; // runs the step, until joined
    GPlayerOrderQueue orders_{this};
    std::string level_script_; // the trigger script
    uint32_t state_hash_ = 0;
    std::unique_ptr<std::ostream> random_log_;
    std::unique_ptr<std::ostream> projectile_log_;
    std::unique_ptr<std::ostream> creation_log_;
    std::vector<GQueuedSound> queued_sounds_;
    std::vector<GQueuedSound> voice_queue_;
    GSoundEffect* current_voice_ = nullptr; // holds one use
    std::vector<std::shared_ptr<GAIMap>> maps_;
    uint32_t next_object_id_ = 1;
    uint32_t next_formation_id_ = 1;
    std::unique_ptr<GRecordedGame> recorded_game_;
    int state_ = 0;
    std::unique_ptr<signal_addressee_record> signal_addressee_;
    GFXSceneFactory* scene_factory_ = nullptr;
    // The step's order is its behaviour: each join point is a trace point.
    static void Record(const std::string& call) { stx::trace("scenario", call); }
};
