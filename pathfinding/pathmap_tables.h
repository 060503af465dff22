// The path map's tables of lifts and teleporters. All four hash their 32-bit
// key with FNV-1a over its bytes, least significant first.
//
// Walks whose order can reach a result never follow the buckets: they go
// through ordered_entries, which sorts by key and then by insertion number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pathfinding/portal_owner.h"

struct cpath_fnv1a_hash {
    size_t operator()(uint32_t key) const
    {
        uint32_t h = 2166136261u;
        for (int i = 0; i < 4; ++i) {
            h ^= (key >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
        return h;
    }
};

template <class Owner>
struct cpath_owner_entry {
    uint64_t serial = 0;  // insertion number, for a stable walk order
    std::shared_ptr<Owner> owner;
};

using cpath_lift_table =
    std::unordered_multimap<uint32_t, cpath_owner_entry<cpath_lift>, cpath_fnv1a_hash>;
using cpath_teleporter_table =
    std::unordered_multimap<uint32_t, cpath_owner_entry<cpath_teleporter>, cpath_fnv1a_hash>;

// Cell key y << 15 | x.
using cpath_lift_cell_table =
    std::unordered_map<uint32_t, std::weak_ptr<cpath_lift>, cpath_fnv1a_hash>;

struct cpath_teleporter_end {
    cpath_level_cell other;
    std::weak_ptr<cpath_teleporter> teleporter;
};
// Cell key level << 30 | y << 15 | x.
using cpath_teleporter_end_table =
    std::unordered_map<uint32_t, cpath_teleporter_end, cpath_fnv1a_hash>;

inline uint32_t cpath_cell_key(int32_t x, int32_t y)
{
    return static_cast<uint32_t>(y) << 15 | static_cast<uint32_t>(x);
}
inline uint32_t cpath_cell_key(const cpath_level_cell& c)
{
    return static_cast<uint32_t>(c.level) << 30 | cpath_cell_key(c.x, c.y);
}

template <class Table>
void cpath_init_table(Table& table)
{
    table.max_load_factor(1.0f);
    table.rehash(8);
}

// The owners of a table by ascending owner id, then in insertion order.
template <class Owner, class Table>
std::vector<std::pair<uint32_t, std::shared_ptr<Owner>>> ordered_entries(const Table& table)
{
    std::vector<std::pair<uint32_t, const cpath_owner_entry<Owner>*>> sorted;
    sorted.reserve(table.size());
    for (const auto& [id, entry] : table)
        sorted.emplace_back(id, &entry);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->serial < b.second->serial;
    });
    std::vector<std::pair<uint32_t, std::shared_ptr<Owner>>> out;
    out.reserve(sorted.size());
    for (const auto& [id, entry] : sorted)
        out.emplace_back(id, entry->owner);
    return out;
}
