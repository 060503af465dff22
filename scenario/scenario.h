// Placeholder until the scenario is built: the running scenario's step counter,
// ID tables, player slots and random log, which the script helpers read. The
// scenario issue replaces this header.
#pragma once

#include "game/battalion.h"
#include "game/map_object_base.h"
#include "game/player.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <unordered_map>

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

constexpr int kPlayerSlots = 30;

class GScenario {
public:
    // 250 ms steps since the scenario started.
    uint32_t StepCounter = 0;
    GObjectIDTable<GMapObjectBase> MapObjects;
    GObjectIDTable<GBattalion> Battalions;
    std::shared_ptr<GPlayer> Players[kPlayerSlots];
    // Open while the setting LogLuaRandom is on ("random_log.txt").
    std::unique_ptr<std::ostream> RandomLog;
};

// The running scenario, null while none runs.
inline GScenario* g_scenario = nullptr;
