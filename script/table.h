// Script tables: an array part for the integer keys 1..n and a hash part whose traversal order is
// fixed by its rules (scripts, saved text and InterfaceData.dat observe it):
//   - every entry lies on one doubly linked list; the entries of a bucket form one contiguous run;
//     bucket = hash & (buckets - 1), 8 buckets to begin with;
//   - a new key goes just before the first entry of its bucket's run, or at the list's end when
//     the bucket is empty;
//   - when count / buckets exceeds 1 after an insertion the buckets grow (x8 below 512, else x2)
//     and every entry is re-inserted from the front of the list by the same rule;
//   - removal unlinks an entry and leaves the others in place.
// The entries themselves lie in one array in the order they were made (a removed entry's slot
// is reused by the next new key), so tables built alike keep each key in the same slot: the
// interpreter remembers per instruction the slot where it last found a constant key.
// All operations here are raw: no read-only or strict checks, no handle handlers.
#pragma once

#include "script/object.h"
#include "script/value.h"

#include <cstdint>
#include <map>
#include <vector>

class LuaGlobalState;

struct LuaTableNode {
    LuaValue key;
    LuaValue value;
    uint32_t hash;
    LuaTableNode* prev;
    LuaTableNode* next;
};

// Hash of a key in the hash part (Numbers: bits ^ bits >> 16; Strings: their hash; objects: their
// creation id; other values: their payload).
uint32_t LuaHashKey(const LuaValue& key);
// Key equality in the hash part.
bool LuaKeyEquals(const LuaValue& a, const LuaValue& b);

struct LuaTable : LuaObject {
    LuaTable() : LuaObject(LuaObjectKind::Table) {}
    ~LuaTable();
    LuaTable(const LuaTable&) = delete;
    LuaTable& operator=(const LuaTable&) = delete;

    // Reads give the shared nil value when the key is absent.
    const LuaValue& GetInt(int32_t n) const;
    const LuaValue& Get(const LuaValue& key) const;
    void SetInt(int32_t n, const LuaValue& v);
    void Set(const LuaValue& key, const LuaValue& v);

    // Any key: integral Numbers through the array path, the rest through the hash part.
    const LuaValue& GetAny(const LuaValue& key) const;
    void SetAny(const LuaValue& key, const LuaValue& v);

    // Back to a new table's contents, keeping a small array's memory for the next table.
    void Recycle();

    // One traversal step: key nil starts; returns false at the end.
    bool Next(LuaValue& key, LuaValue& value) const;

    // Copies source into this (empty) table; sub-tables are copied once each, cycles kept.
    void DeepCopyFrom(LuaGlobalState& g, const LuaTable& source, std::map<const LuaTable*, LuaTable*>& copies);

    // The hash part's entry for key, or null.
    LuaTableNode* FindNode(const LuaValue& key) const;
    // FindNode for a String key, inline for the interpreter's field accesses: interned
    // strings are equal exactly when they are the same object.
    LuaTableNode* FindStringNode(const LuaString* key, uint32_t hash) const
    {
        if (hash_count == 0)
            return nullptr;
        const uint32_t mask = bucket_mask;
        const uint32_t bucket = hash & mask;
        for (LuaTableNode* node = buckets[bucket]; node && (node->hash & mask) == bucket; node = node->next) {
            if (node->key.s == key && node->key.tag == LUA_TSTRING)
                return node;
        }
        return nullptr;
    }
    // Stores into an existing hash entry or makes one; v may be nil (an existing global keeps
    // existing when script code assigns nil to it). The entry stays where it is until the next
    // key is made.
    LuaTableNode* SetNode(const LuaValue& key, const LuaValue& v);

    // The entry in slot of the entry array when it holds the String key, else null.
    LuaTableNode* StringNodeAt(uint32_t slot, const LuaString* key) const
    {
        if (slot >= node_count)
            return nullptr;
        LuaTableNode* node = nodes + slot;
        return node->key.s == key && node->key.tag == LUA_TSTRING ? node : nullptr;
    }
    uint32_t SlotOf(const LuaTableNode* node) const { return static_cast<uint32_t>(node - nodes); }

    uint32_t ArraySize() const { return static_cast<uint32_t>(array.size()); }
    uint32_t HashCount() const { return hash_count; }
    uint32_t BucketCount() const { return static_cast<uint32_t>(buckets.size()); }
    LuaTableNode* FirstNode() const { return list_head; }

    std::vector<LuaValue> array;
    // Bucket heads (first entry of each run); empty until the first key, then 8 and growing.
    std::vector<LuaTableNode*> buckets;
    LuaTableNode* list_head = nullptr;
    LuaTableNode* list_tail = nullptr;
    uint32_t hash_count = 0;
    uint32_t bucket_mask = 0; // buckets.size() - 1 once there are buckets
    // The entry array: node_count slots handed out (removed ones included) of node_capacity.
    LuaTableNode* nodes = nullptr;
    uint32_t node_count = 0;
    uint32_t node_capacity = 0;
    LuaTableNode* free_nodes = nullptr; // removed entries, chained through next
    bool read_only = false;
    bool strict = false;
    LuaValue cursor; // where the table's own iterator stands (for-in over the table)

private:
    LuaTableNode* Insert(const LuaValue& key, uint32_t hash);
    LuaTableNode* NewNode();
    void GrowNodes();
    void LinkByRule(LuaTableNode* node);
    void Remove(LuaTableNode* node);
    void Rehash(size_t bucket_count);
    void GrowArray(uint32_t size);
    bool NextInHash(const LuaTableNode* after, LuaValue& key, LuaValue& value) const;
};
