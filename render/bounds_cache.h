// Bounds of models by name, kept across runs in "CachedGraphicsBounds.dat"
// in the working folder.
//
// Contracts:
// - One process-wide cache. Its own operations take no lock: the mesh bounds
//   code holds static_bounds_lock() around FindStatic/SetStatic and
//   animated_bounds_lock() around FindAnimated/SetAnimated, never both.
// - Read and Write run on the main thread at renderer set-up and take-down.
// - The file is written only when something was stored and an entry named
//   ".svn" exists in the working folder; names compare exactly.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "render/bounds.h"

class GraphicsBoundsCache {
public:
    static bool FindStatic(const std::string& mesh, GBoundsRecord& out);
    static bool FindAnimated(const std::string& mesh, const std::string& animation, GBoundsRecord& out);
    static void SetStatic(const std::string& mesh, uint64_t mesh_time_stamp, const GBoundsRecord& body);
    static void SetAnimated(const std::string& mesh, uint64_t mesh_time_stamp,
                            const std::string& animation, uint64_t animation_time_stamp,
                            const GBoundsRecord& body);
    static void Read();
    static void Write();

    // Empties the cache (tests start from a fresh process state).
    static void Reset();

    static constexpr uint32_t magic = 51905;
    static constexpr const char* file = "CachedGraphicsBounds.dat";

private:
    std::unordered_map<std::string, std::unordered_map<std::string, GraphicsBounds>> animated;
    std::unordered_map<std::string, GraphicsBounds> statics;
    bool dirty = false;
    std::string file_name;

    static GraphicsBoundsCache& instance();
};

std::mutex& static_bounds_lock();
std::mutex& animated_bounds_lock();
