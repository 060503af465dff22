// Two universes used at the same time from two program threads (the main and the interface
// state do this): nothing is shared between them, and both compute the same traversal orders.
#include "script/state.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Builds, traverses and collects many tables; returns the traversal of the last one as text.
std::string work(int rounds)
{
    LuaState L;
    L.Open();
    std::string order;
    for (int round = 0; round < rounds; ++round) {
        L.SetTop(0);
        LuaTable* t = L.g->NewTable();
        L.Push(LuaValue::Table(t));
        for (int i = 0; i < 300; ++i) {
            const std::string name = "key" + std::to_string((i * 7919) % 1000);
            t->Set(LuaValue::String(L.g->NewString(name)), LuaValue::Table(L.g->NewTable()));
            t->Set(LuaValue::Table(L.g->NewTable()), LuaValue::Number(float(i)));
            t->SetInt(i % 50 + 1, LuaValue::Number(float(i)));
        }
        order.clear();
        LuaValue key, value;
        while (t->Next(key, value))
            order += key.tag == LUA_TSTRING ? std::string(key.s->bytes) : std::to_string(LuaHashKey(key));
        L.g->CheckCollection();
        L.g->FullCollection();
    }
    return order;
}

TEST(Universes, TwoThreadsAtOnce)
{
    std::string first, second;
    std::thread a([&] { first = work(400); });
    std::thread b([&] { second = work(400); });
    a.join();
    b.join();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, work(400));
}

} // namespace
