// Traversal order of tables: hand-derived orders for small cases and a small independent model of
// the hash part's rules (bucket runs, insertion before the run, growth x8 then x2, removal)
// compared with the table over long random sequences.
#include "script/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace {

// A key as the tests write it: a string or a number.
using Key = std::variant<std::string, float>;

class TableTest : public ::testing::Test {
protected:
    TableTest() { L.Open(); }

    LuaValue K(const Key& key)
    {
        if (auto* s = std::get_if<std::string>(&key))
            return LuaValue::String(L.g->NewString(*s));
        return LuaValue::Number(std::get<float>(key));
    }
    static Key Back(const LuaValue& v)
    {
        if (v.tag == LUA_TSTRING)
            return std::string(v.s->bytes, v.s->length);
        return v.n;
    }
    static std::vector<Key> Order(const LuaTable& t)
    {
        std::vector<Key> keys;
        LuaValue key, value;
        while (t.Next(key, value))
            keys.push_back(Back(key));
        return keys;
    }

    LuaState L;
};

std::string show(const std::vector<Key>& keys)
{
    std::string out;
    for (const Key& k : keys) {
        if (auto* s = std::get_if<std::string>(&k))
            out += "\"" + *s + "\" ";
        else
            out += std::to_string(std::get<float>(k)) + " ";
    }
    return out;
}

// --- hand-derived orders ------------------------------------------------------------------------

struct OrderCase {
    const char* name;
    std::vector<Key> stores;  // each gets a true value, in this order
    std::vector<Key> removed; // then set to nil
    std::vector<Key> expected;
};

TEST_F(TableTest, TraversalOrderFollowsTheHashRules)
{
    using S = std::string;
    // Hashes of one-byte strings are 1 ^ (32 + c): "a" 128, "b" 131, "c" 130, "x" 153, "`" 129,
    // "\xA0" 193. With 8 buckets "`", "x" and "\xA0" share bucket 1; with 64 only "`" and "\xA0".
    const std::vector<OrderCase> cases = {
        {"array part first, then hash", {1.0f, 2.0f, S("x")}, {}, {1.0f, 2.0f, S("x")}},
        {"keys in empty buckets go to the end", {S("b"), S("a"), S("c"), S("x")}, {}, {S("b"), S("a"), S("c"), S("x")}},
        {"a key joins the front of its bucket's run", {S("a"), S("b"), S("`"), S("x")}, {}, {S("a"), S("b"), S("x"), S("`")}},
        // 2.5 -> 0x40204020 and 0.5 -> 0x3F003F00, both in bucket 0 with "a".
        {"non-integral numbers", {S("a"), S("b"), 2.5f, 0.5f}, {}, {0.5f, 2.5f, S("a"), S("b")}},
        // -1 -> 0xBF80BF80 and -2 -> 0xC000C000: bucket 0; 0 hashes to 0: bucket 0.
        {"zero and negative numbers hash", {S("b"), -1.0f, -2.0f, 0.0f}, {}, {S("b"), 0.0f, -2.0f, -1.0f}},
        {"removal keeps the others in place", {S("b"), S("a"), S("c"), S("x")}, {S("a")}, {S("b"), S("c"), S("x")}},
        {"removed array slots are skipped", {1.0f, 2.0f, 3.0f, S("a")}, {2.0f}, {1.0f, 3.0f, S("a")}},
        {"growth re-inserts in list order",
         {S("`"), S("x"), S("\xA0"), S("a"), S("b"), S("c"), S("d"), S("e"), S("f")},
         {},
         {S("`"), S("\xA0"), S("x"), S("a"), S("b"), S("c"), S("d"), S("e"), S("f")}},
        // 40 -> 0x42204220: bucket 0 like "a", which joins in front of it.
        {"the first key above 32 is a hash key", {40.0f, 1.0f, S("a")}, {}, {1.0f, S("a"), 40.0f}},
    };
    for (const OrderCase& c : cases) {
        LuaTable* t = L.g->NewTable();
        for (const Key& k : c.stores)
            t->SetAny(K(k), LuaValue::Boolean(true));
        for (const Key& k : c.removed)
            t->SetAny(K(k), LuaValue());
        EXPECT_EQ(show(Order(*t)), show(c.expected)) << c.name;
    }
}

// --- the array part -----------------------------------------------------------------------------

TEST_F(TableTest, ArrayPartGrowsByTheRuleAndTakesOverHashKeys)
{
    LuaTable* t = L.g->NewTable();
    struct Step {
        float key;
        uint32_t array_size;
        uint32_t hash_count;
    };
    const Step steps[] = {
        {1, 1, 0},   // empty table, key within 32
        {2, 2, 0},   // 2 <= 2 x 1
        {40, 2, 1},  // far beyond: hash part
        {3, 4, 1},   // 3 <= 2 x 2: doubles
        {0, 4, 2},   // zero: hash
        {-3, 4, 3},  // negative: hash
        {2.5f, 4, 4}, // not integral: hash
        {8, 8, 4},
        {16, 16, 4},
        {17, 32, 4},
        {33, 64, 3}, // 40 moves into the array
    };
    for (const Step& s : steps) {
        t->SetAny(LuaValue::Number(s.key), LuaValue::Number(s.key * 10));
        EXPECT_EQ(t->ArraySize(), s.array_size) << "after key " << s.key;
        EXPECT_EQ(t->HashCount(), s.hash_count) << "after key " << s.key;
    }
    for (const Step& s : steps)
        EXPECT_EQ(t->GetAny(LuaValue::Number(s.key)).n, s.key * 10) << "key " << s.key;
    EXPECT_EQ(t->GetInt(40).n, 400.0f);
    EXPECT_TRUE(t->Get(LuaValue::Number(2.0f)).IsNil()) << "2.0 lives in the array, not in the hash part";

    // A nil store into the array keeps the slot; the traversal skips it. The hash list was
    // 40, then 0, -3 and 2.5 each in front of bucket 0's run; 40 has moved to the array.
    t->SetInt(3, LuaValue());
    EXPECT_EQ(t->ArraySize(), 64u);
    LuaValue key, value;
    std::vector<float> keys;
    while (t->Next(key, value))
        keys.push_back(key.n);
    EXPECT_EQ(keys, (std::vector<float>{1, 2, 8, 16, 17, 33, 40, 2.5f, -3, 0}));
}

TEST_F(TableTest, FirstKeyWithinThirtyTwoSizesTheArrayToIt)
{
    LuaTable* t = L.g->NewTable();
    t->SetInt(5, LuaValue::Boolean(true));
    EXPECT_EQ(t->ArraySize(), 5u);
    t->SetInt(33, LuaValue::Boolean(true));
    EXPECT_EQ(t->ArraySize(), 5u); // 33 > 2 x 5
    EXPECT_EQ(t->HashCount(), 1u);
    t->SetInt(10, LuaValue::Boolean(true));
    EXPECT_EQ(t->ArraySize(), 10u);
}

TEST_F(TableTest, NextFromAMissingOrLastKeyEnds)
{
    LuaTable* t = L.g->NewTable();
    t->SetInt(1, LuaValue::Number(10));
    t->Set(K(std::string("a")), LuaValue::Number(1));
    LuaValue key = K(std::string("missing")), value;
    EXPECT_FALSE(t->Next(key, value));
    key = K(std::string("a"));
    EXPECT_FALSE(t->Next(key, value));
    key = LuaValue::Number(7); // integral but not in the array: looked up as a hash key
    EXPECT_FALSE(t->Next(key, value));
    key = LuaValue::Number(1);
    ASSERT_TRUE(t->Next(key, value));
    EXPECT_EQ(std::string(key.s->bytes), "a");
}

TEST_F(TableTest, NextFromAClearedArraySlotSearchesTheArrayFirst)
{
    LuaTable* t = L.g->NewTable();
    for (int i = 1; i <= 4; ++i)
        t->SetInt(i, LuaValue::Number(static_cast<float>(i)));
    t->Set(K(std::string("a")), LuaValue::Number(9));
    t->SetInt(2, LuaValue());
    t->SetInt(3, LuaValue());
    LuaValue key = LuaValue::Number(2), value;
    ASSERT_TRUE(t->Next(key, value));
    EXPECT_EQ(key.n, 4.0f);
    t->SetInt(4, LuaValue());
    key = LuaValue::Number(4); // cleared, nothing after it, not a hash key: the end
    EXPECT_FALSE(t->Next(key, value));
    key = LuaValue::Number(1); // still held: on to the hash part
    ASSERT_TRUE(t->Next(key, value));
    EXPECT_EQ(std::string(key.s->bytes), "a");
}

TEST_F(TableTest, KeysCompareByValue)
{
    LuaTable* t = L.g->NewTable();
    t->Set(LuaValue::Number(0.0f), LuaValue::Number(1));
    EXPECT_EQ(t->Get(LuaValue::Number(-0.0f)).n, 1.0f) << "+0 and -0 are one key";
    t->Set(LuaValue::Number(-0.0f), LuaValue::Number(2));
    EXPECT_EQ(t->HashCount(), 1u);

    const float nan = std::nanf("");
    t->Set(LuaValue::Number(nan), LuaValue::Number(3));
    EXPECT_TRUE(t->Get(LuaValue::Number(nan)).IsNil()) << "a NaN key is never found again";

    t->Set(LuaValue::Handle(7), LuaValue::Number(4));
    EXPECT_EQ(t->Get(LuaValue::Handle(7)).n, 4.0f);
    EXPECT_TRUE(t->Get(LuaValue::Handle(7, LUA_TFIRSTHANDLETYPE)).IsNil()) << "tags differ";
    t->Set(LuaValue::Boolean(true), LuaValue::Number(5));
    EXPECT_EQ(t->Get(LuaValue::Boolean(true)).n, 5.0f);

    t->Set(LuaValue(), LuaValue::Number(6));
    EXPECT_TRUE(t->Get(LuaValue()).IsNil()) << "nil keys are ignored";
}

TEST_F(TableTest, HashOfNumbersIsTheirBitsFolded)
{
    struct Case {
        float x;
        uint32_t hash;
    };
    const Case cases[] = {{0.0f, 0}, {-0.0f, 0}, {1.0f, 0x3F803F80}, {2.5f, 0x40204020}, {-2.0f, 0xC000C000}};
    for (const Case& c : cases)
        EXPECT_EQ(LuaHashKey(LuaValue::Number(c.x)), c.hash) << c.x;
}

// --- the model ----------------------------------------------------------------------------------

// The hash part's rules written the plain way: a vector in list order, searched linearly.
class HashModel {
public:
    void Set(const LuaValue& key, bool present)
    {
        const uint32_t h = LuaHashKey(key);
        auto it = Find(key);
        if (!present) {
            if (it != list_.end())
                list_.erase(it);
            return;
        }
        if (it != list_.end())
            return;
        Insert({key, h});
        if (list_.size() > buckets_) {
            buckets_ = buckets_ < 512 ? buckets_ * 8 : buckets_ * 2;
            std::vector<Entry> old;
            old.swap(list_);
            for (const Entry& e : old)
                Insert(e);
        }
    }
    std::vector<LuaValue> Keys() const
    {
        std::vector<LuaValue> keys;
        for (const Entry& e : list_)
            keys.push_back(e.key);
        return keys;
    }
    size_t Buckets() const { return buckets_; }

private:
    struct Entry {
        LuaValue key;
        uint32_t hash;
    };
    std::vector<Entry>::iterator Find(const LuaValue& key)
    {
        for (auto it = list_.begin(); it != list_.end(); ++it)
            if (LuaKeyEquals(it->key, key))
                return it;
        return list_.end();
    }
    void Insert(const Entry& e)
    {
        const uint32_t bucket = e.hash & (buckets_ - 1);
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            if ((it->hash & (buckets_ - 1)) == bucket) {
                list_.insert(it, e);
                return;
            }
        }
        list_.push_back(e);
    }
    std::vector<Entry> list_;
    size_t buckets_ = 8;
};

TEST_F(TableTest, HashPartMatchesTheModelOverRandomStoresAndRemovals)
{
    std::mt19937 random(20261221);
    for (int round = 0; round < 6; ++round) {
        LuaTable* t = L.g->NewTable();
        HashModel model;
        std::vector<LuaValue> pool;
        for (int i = 0; i < 1200; ++i) {
            switch (random() % 4) {
            case 0: pool.push_back(K(std::string("k") + std::to_string(random() % 5000))); break;
            case 1: pool.push_back(K(std::string(40 + random() % 30, char('a' + random() % 26)))); break;
            case 2: pool.push_back(LuaValue::Number(float(int(random() % 2000)) / 8.0f + 0.125f)); break;
            default: pool.push_back(LuaValue::Number(-float(random() % 3000))); break;
            }
        }
        const int operations = round < 3 ? 400 : 3000; // the later rounds pass 512 buckets
        for (int i = 0; i < operations; ++i) {
            const LuaValue& key = pool[random() % pool.size()];
            const bool present = random() % 5 != 0;
            t->Set(key, present ? LuaValue::Boolean(true) : LuaValue());
            model.Set(key, present);
        }
        const std::vector<LuaValue> expected = model.Keys();
        std::vector<LuaValue> actual;
        LuaValue key, value;
        while (t->Next(key, value))
            actual.push_back(key);
        ASSERT_EQ(actual.size(), expected.size()) << "round " << round;
        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_TRUE(LuaKeyEquals(actual[i], expected[i])) << "round " << round << " entry " << i;
        EXPECT_EQ(t->BucketCount(), model.Buckets());
        if (operations > 400)
            EXPECT_GE(t->BucketCount(), 1024u) << "growth past 512 buckets doubles";
    }
}

// --- keys without an address --------------------------------------------------------------------

// Tables and functions used as keys hash by their creation number in the universe, so the same
// steps give the same order in any universe, wherever the objects were allocated.
std::vector<int> order_of_table_keys()
{
    LuaState L;
    L.Open();
    LuaTable* t = L.g->NewTable();
    std::vector<LuaTable*> keys;
    for (int i = 0; i < 40; ++i) {
        std::vector<char> noise(static_cast<size_t>(i) * 97); // vary the allocation pattern
        keys.push_back(L.g->NewTable());
        t->Set(LuaValue::Table(keys.back()), LuaValue::Number(float(i)));
    }
    std::vector<int> order;
    LuaValue key, value;
    while (t->Next(key, value))
        order.push_back(int(value.n));
    return order;
}

TEST(TableKeys, ObjectKeysTraverseAlikeInEveryUniverse)
{
    const std::vector<int> first = order_of_table_keys();
    std::vector<std::unique_ptr<char[]>> hold;
    for (int i = 0; i < 100; ++i)
        hold.push_back(std::make_unique<char[]>(1000 + i));
    EXPECT_EQ(order_of_table_keys(), first);
    EXPECT_EQ(first.size(), 40u);
}

// --- deep copy ----------------------------------------------------------------------------------

TEST_F(TableTest, DeepCopyKeepsSharingAndCyclesAndDropsFlags)
{
    LuaTable* source = L.g->NewTable();
    LuaTable* shared = L.g->NewTable();
    LuaTable* key_table = L.g->NewTable();
    source->SetInt(1, LuaValue::Table(shared));
    source->Set(K(std::string("again")), LuaValue::Table(shared));
    source->Set(K(std::string("self")), LuaValue::Table(source));
    source->Set(LuaValue::Table(key_table), LuaValue::Number(5));
    shared->Set(K(std::string("v")), LuaValue::Number(9));
    source->read_only = true;
    source->strict = true;
    source->cursor = LuaValue::Number(1);

    LuaTable* copy = L.g->NewTable();
    std::map<const LuaTable*, LuaTable*> copies;
    copy->DeepCopyFrom(*L.g, *source, copies);

    const LuaValue& first = copy->GetInt(1);
    ASSERT_TRUE(first.IsTable());
    EXPECT_NE(first.t, shared);
    EXPECT_EQ(copy->Get(K(std::string("again"))).t, first.t) << "shared stays shared";
    EXPECT_EQ(copy->Get(K(std::string("self"))).t, copy) << "the copy contains itself";
    EXPECT_EQ(first.t->Get(K(std::string("v"))).n, 9.0f);
    EXPECT_EQ(copy->Get(LuaValue::Table(key_table)).n, 5.0f) << "table keys are shared";
    EXPECT_FALSE(copy->read_only);
    EXPECT_FALSE(copy->strict);
    EXPECT_TRUE(copy->cursor.IsNil());
}

TEST_F(TableTest, DeepCopyOfDeeplyNestedTables)
{
    LuaTable* head = L.g->NewTable();
    L.Push(LuaValue::Table(head));
    LuaTable* t = head;
    constexpr int depth_made = 300000; // far deeper than a recursive copy survives
    for (int i = 0; i < depth_made; ++i) {
        LuaTable* next = L.g->NewTable();
        t->SetInt(1, LuaValue::Table(next));
        t = next;
    }
    ASSERT_EQ(L.PushTableCopy(-1), 2);
    int depth = 0;
    for (const LuaValue* v = &L.Slot(-1)->t->GetInt(1); v->IsTable(); v = &v->t->GetInt(1))
        ++depth;
    EXPECT_EQ(depth, depth_made);
}

} // namespace
