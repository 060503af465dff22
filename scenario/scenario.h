// Stand-in for the running scenario until the scenario subsystem is built: the
// fields and join points the application core uses, a music player that
// records the commands queued on it, and what the script helpers read (ID
// tables, player slots, random log).
#pragma once

#include "game/battalion.h"
#include "game/map_object_base.h"
#include "game/player.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

class GScenario {
public:
    static constexpr int player_slots = 30;

    void JoinStepThread() {}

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
};
