// Value tables: equality by kind and bit pattern, the exempt position keys,
// deep copies with nested nodes, and the script tables they push.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "script/state.h"
#include "ui/value_table.h"

namespace {

// A table with a single entry, used to check that comparing tables follows the comparison of their
// values.
GValueTable With(const std::string& key, const GTypedValue& value)
{
    GValueTable t;
    t[key] = value;
    return t;
}

// Comparing bits differs from comparing floats in two places: 0 and -0 differ in the sign bit and
// count as different, and a NaN equals another NaN with the same bits.
TEST(ValueTable, ValuesCompareByKindAndBitPattern)
{
    const struct {
        const char* name;
        GTypedValue a, b;
        bool equal;
    } cases[] = {
        {"0 and -0", GTypedValue::Number(0.0f), GTypedValue::Number(-0.0f), false},
        {"equal numbers", GTypedValue::Number(2.5f), GTypedValue::Number(2.5f), true},
        {"the same NaN", GTypedValue::Number(std::nanf("")), GTypedValue::Number(std::nanf("")), true},
        {"true and 1", GTypedValue::Boolean(true), GTypedValue::Number(1.0f), false},
        {"two trues", GTypedValue::Boolean(true), GTypedValue::Boolean(true), true},
        {"true and false", GTypedValue::Boolean(true), GTypedValue::Boolean(false), false},
        {"strings", GTypedValue::String("a"), GTypedValue::String("a"), true},
        {"strings that differ", GTypedValue::String("a"), GTypedValue::String("A"), false},
        {"nils", GTypedValue(), GTypedValue(), true},
        {"nil and empty string", GTypedValue(), GTypedValue::String(""), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // The key must not be one of the exempt position keys, or every pair would compare equal.
        EXPECT_EQ(With("Health", c.a) == With("Health", c.b), c.equal) << c.name << " in a table";
    }
}

// The values under WorldX, WorldY and WorldZ are ignored, but the keys themselves must be present
// on both sides.
TEST(ValueTable, PositionsNeverCountAsAChangeButTheirKeysDo)
{
    GValueTable a;
    a["ID"] = GTypedValue::Number(4.0f);
    a["WorldX"] = GTypedValue::Number(10.0f);
    a["WorldY"] = GTypedValue::Number(20.0f);
    a["WorldZ"] = GTypedValue::Number(0.0f);
    GValueTable moved = a;
    moved["WorldX"] = GTypedValue::Number(11.0f);
    // Even a change of kind, from number to string, is ignored under a position key.
    moved["WorldY"] = GTypedValue::String("far");
    moved["WorldZ"] = GTypedValue::Number(-0.0f);
    EXPECT_TRUE(a == moved) << "a moving unit leaves its selection unchanged";
    GValueTable other_unit = moved;
    other_unit["ID"] = GTypedValue::Number(5.0f);
    EXPECT_FALSE(a == other_unit);
    GValueTable without = a;
    without.values.erase("WorldZ");
    EXPECT_FALSE(a == without);
    // Brings the size back to four, so a comparison of sizes alone would not notice that WorldZ is
    // missing.
    without["WorldW"] = GTypedValue::Number(0.0f);
    EXPECT_FALSE(a == without) << "same size, another key";
}

// Changes one detail of a copy at a time and assigns the original again in between, so each
// inequality has a single cause.
TEST(ValueTable, CopiesAreDeepAndNodesCompareBySubMenuAndProgressBits)
{
    GValueTable a;
    // The reference points into a, so the lines below fill the original's node.
    GValueTableNode& node = a.actioners["Build"];
    node.SubEntries["Farm"].OnCount = 1;
    node.SubEntries["Mill"].IconCounts.push_back({nullptr, 2});
    node.PercentComplete = 0.0f;
    GValueTable copy = a;
    EXPECT_TRUE(copy == a);
    copy.actioners["Build"].SubEntries["Mill"].IconCounts[0].second = 3;
    EXPECT_FALSE(copy == a);
    EXPECT_EQ(a.actioners["Build"].SubEntries["Mill"].IconCounts[0].second, 2) << "the original is its own";
    copy = a;
    // Progress is compared by bits as well, so -0 differs from the original's 0.
    copy.actioners["Build"].PercentComplete = -0.0f;
    EXPECT_FALSE(copy == a);
    copy = a;
    copy.actioners["Build"].SubEntries.erase("Farm");
    EXPECT_FALSE(copy == a);
    copy = a;
    // Looking up a missing key inserts an empty node, which is already enough to make the tables
    // differ.
    copy.actioners["Other"];
    EXPECT_FALSE(copy == a);
}

// Pushes a table with one value of each kind and reads it back through a script global.
TEST(ValueTable, PushGivesPlainValuesAndAnActionerCount)
{
    LuaState L;
    L.Open();
    GValueTable t;
    t["a"];                                        // nil: left out
    t["Actioners"] = GTypedValue::String("lost"); // replaced by the actioner table
    t["n"] = GTypedValue::Number(1.5f);
    t["b"] = GTypedValue::Boolean(false);
    t["s"] = GTypedValue::String("x");
    // SetGlobal takes the name and the value above it, so the name has to be pushed before the
    // table.
    L.PushCString("t");
    t.Push(&L);
    L.SetGlobal();
    const LuaValue& pushed = L.GlobalValue("t");
    ASSERT_TRUE(pushed.IsTable());
    const auto field = [&](const LuaValue& table, const char* key) { return table.t->Get(L.StringValue(key)); };
    EXPECT_EQ(field(pushed, "n").n, 1.5f);
    EXPECT_EQ(field(pushed, "b").tag, LUA_TBOOLEAN);
    EXPECT_EQ(field(pushed, "b").u, 0u);
    EXPECT_EQ(std::string(field(pushed, "s").s->bytes, field(pushed, "s").s->length), "x");
    const LuaValue actioners = field(pushed, "Actioners");
    ASSERT_TRUE(actioners.IsTable());
    // No actioners were added, yet the table is there with a Count of 0, so a script can read it
    // without a check.
    EXPECT_EQ(field(actioners, "Count").n, 0.0f);
    int entries = 0;
    LuaValue key;
    LuaValue value;
    while (pushed.t->Next(key, value))
        ++entries;
    // Five keys went in: the nil is dropped and the string under Actioners gives way to the table,
    // which leaves four.
    EXPECT_EQ(entries, 4) << "n, b, s and Actioners; the nil is left out";
}

} // namespace
