// Stand-in for the running scenario until the scenario subsystem is built: the
// fields and join points the application core uses, a music player that
// records the commands queued on it, and what the script helpers read (ID
// tables, player slots, random log).
#pragma once

#include "game/battalion.h"
#include "game/map_object_base.h"
#include "game/player.h"
#include "scenario/ai_map.h"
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
#include <unordered_map>
#include <utility>
#include <vector>

class GFXMapScene;
class GTexture;
struct GFXMapView;

class GScenarioMusic {
public:
    static constexpr int channel_count = 9;
    // Command kinds used by the application core.
    static constexpr int mute = 6;
    static constexpr int restore = 7;

    // Runs after the next step.
    void QueueCommand(int channel, int command_kind)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands.emplace_back(channel, command_kind);
    }
    std::vector<std::pair<int, int>> commands; // {channel, kind}

    // Advances the channels by the seconds of one frame.
    void Update(float seconds) { updated_seconds += seconds; }
    struct channel {
        bool has_voice = false;
        int volume = 0; // -10000 is silence
    };
    channel channels[channel_count];
    bool muted = false;
    float updated_seconds = 0.0f;

    // What the script music functions keep per channel and queue; the caller
    // holds Mutex() around every use of these members.
    struct timed_command {
        int channel = 0;
        int kind = 0;
        float value = 0.0f;
        bool flag = false;
        int time = 0; // steps from now
    };
    static constexpr int load = 0;
    static constexpr int unload = 1;
    static constexpr int play = 2;
    static constexpr int pause = 3;
    static constexpr int seek = 4;
    static constexpr int set_volume = 5;
    std::mutex& Mutex() { return mutex_; }
    // 1 when the Ogg file exists (its command is queued), else 0.
    float Load(int channel, const std::string& file)
    {
        if (!CPackManager::FileExists(file))
            return 0.0f;
        QueueTimed({channel, load});
        stored_length[channel] = Length(file);
        return 1.0f;
    }
    // No preload records yet.
    float Length(const std::string& file) { return 0.0f; }
    void Queue(float value, int channel, bool loop, float time)
    {
        QueueTimed({channel, play, value, loop, static_cast<int>(std::lround(time * 4.0f))});
        playing[channel] = true;
    }
    void QueueTimed(const timed_command& c)
    {
        commands.emplace_back(c.channel, c.kind);
        timed_commands.push_back(c);
    }
    bool playing[channel_count] = {};
    float stored_volume[channel_count] = {};
    float stored_length[channel_count] = {};
    std::vector<timed_command> timed_commands;

private:
    std::mutex mutex_;
};

// The scenario's table from 32-bit ID to object; ID 0 is never found.
template <class T>
class GObjectIDTable {
public:
    T* Find(uint32_t id) const
    {
        if (id == 0)
            return nullptr;
        auto found = objects_.find(id);
        return found == objects_.end() ? nullptr : found->second;
    }
    void Insert(T* object) { objects_[object->ID] = object; }
    void Erase(uint32_t id) { objects_.erase(id); }

private:
    std::unordered_map<uint32_t, T*> objects_;
};

// What the running scenario hands back to the engine, installed by set-up so
// that the scenario does not depend on the application core.
struct GScenarioHooks {
    // Called after every step with the new step counter (the InterfaceData save).
    void (*after_step)(uint32_t step_counter) = nullptr;
};
GScenarioHooks& scenario_hooks();

class GScenario {
public:
    static constexpr int player_slots = 30;

    GScenario();
    ~GScenario();
    GScenario(const GScenario&) = delete;
    GScenario& operator=(const GScenario&) = delete;

    // Joins the step thread when one runs.
    void JoinStepThread()
    {
        if (step_thread.joinable())
            step_thread.join();
    }
    // Joins the previous step and flushes what it left for the main thread.
    void FinishStep()
    {
        JoinStepThread();
        Record("FinishStep");
    }
    void RunPlayerInputs() { Record("RunPlayerInputs"); }
    void SwapBuffers()
    {
        Record("SwapBuffers");
        current_scene ^= 1;
    }
    // One 250 ms step; runs on the step thread.
    void Step();
    void Save(const std::string& path) { Record("Save(" + path + ")"); }
    void WriteGameDump() { Record("WriteGameDump"); }

    // The scene of the current buffer of the first map, or null without maps.
    GFXMapScene* CurrentScene() { return maps.empty() ? nullptr : maps.front()->scenes[current_scene]; }
    // Deletes what the current scenes of every map queued for deletion.
    void FlushPendingDeletes();
    // Runs the next step on the step thread; JoinStepThread waits for it.
    void StartStep();
    // The colour of every player slot, null where the slot has no player.
    std::vector<const float*> PlayerColors() const;
    // The current map view (the camera).
    GFXMapView& View() { return *view_; }

    std::string file_name;
    // 250 ms steps since the scenario started.
    uint32_t step_counter = 0;
    bool cinematic = false;
    GScenarioMusic music;
    GObjectIDTable<GMapObjectBase> map_objects;
    GObjectIDTable<GBattalion> battalions;
    std::shared_ptr<GPlayer> players[player_slots];
    // Open while the setting LogLuaRandom is on ("random_log.txt").
    std::unique_ptr<std::ostream> random_log;
    bool fog_of_war = true;
    bool waiting_for_turn = false;
    int state = 0; // handed to the interface's per-step update
    float interpolation = 0.0f; // between the last two steps, 0 to 1
    std::vector<std::shared_ptr<GAIMap>> maps;
    int current_scene = 0;
    std::thread step_thread; // the running step, until joined
    bool paused = false;
    int local_player = 1;
    // Upper-cased key code -> count of presses.
    std::map<int, int> key_presses;
    GTriggerManager triggers;
    // Receives InterfaceSignalReturn and dialog signals; may be null.
    struct signal_addressee_record {
        std::string name;
    };
    std::unique_ptr<signal_addressee_record> signal_addressee;
    GTexture* minimap_texture = nullptr; // one counted use while set

private:
    std::unique_ptr<GFXMapView> view_;
    // The step's order is its behaviour: each join point is a trace point.
    static void Record(const std::string& call) { stx::trace("scenario", call); }
};
