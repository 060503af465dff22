// Value tables: small engine-side trees of named plain values and actioner
// nodes that the interface fills, compares with what it reported before and
// only then turns into script tables. Selection information is rebuilt and
// compared at every step; the script tables are made only on a change.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "game/actioner.h"

class LuaState;

// One plain value: nil, a 32-bit float, a boolean or a string.
struct GTypedValue {
    enum Kind : int32_t { nil = 0, number = 1, boolean = 2, string = 3 };

    GTypedValue() = default;
    static GTypedValue Number(float value);
    static GTypedValue Boolean(bool value);
    static GTypedValue String(std::string value);

    float AsNumber() const;
    bool AsBoolean() const { return payload[0] != 0; }

    // Same kind, then numbers by bit pattern (0 and -0 differ), booleans by byte, strings by bytes.
    bool operator==(const GTypedValue& other) const;

    int32_t kind = nil;
    uint8_t payload[4] = {};
    std::string text;
};

// One actioner of a selection with its sub-menu: the game's merged actioner entry.
using GValueTableNode = GActionerEntry;

// Node equality as value tables compare: like the entry's own, with the
// gestation progress compared by bit pattern.
bool NodesEqual(const GValueTableNode& a, const GValueTableNode& b);

class GValueTable {
public:
    // Value positions never count as a change: a selected unit that moves
    // would otherwise report the selection anew at every step.
    static bool IsPositionKey(const std::string& key);

    // Find-or-insert; a new value is nil.
    GTypedValue& operator[](const std::string& key) { return values[key]; }

    // Pushes {key = value for every non-nil value, Actioners = {name = node table, Count = n}}.
    void Push(LuaState* L) const;

    // Same keys in order with equal values (positions exempt), same actioner names in order
    // with equal nodes.
    bool operator==(const GValueTable& other) const;

    std::map<std::string, GTypedValue> values;
    std::map<std::string, GValueTableNode> actioners;
};
