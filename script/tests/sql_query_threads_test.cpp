// The main state's open query is used by the step thread (its scripts' DBExec and Fetch) while
// the main thread may close it when the gameplay database goes: the slot keeps both apart.
#include "script/sql_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "script/state.h"
#include "testsupport/temp_dir.h"
#include "util/sql.h"

namespace {

// Sets two threads against one query slot. The step thread runs a SELECT, then fetches rows by the
// serial in its handle until a fetch gives something other than a table, while the starting thread
// calls Close in a loop until the atomic flag is set. The counters rows and ends are plain ints,
// so they are read only after the join.
int g_fetch_tag = -1;
LuaQuerySlot* g_slot = nullptr;

int Fetch(LuaState* L) { return LuaQuery_Fetch(L, g_slot, LuaQuerySerial(L->Slot(1)->bits), false); }

TEST(SqlQueryThreads, ClosingFromAnotherThreadLeavesFetchWithNilOrARow)
{
    testsupport::temp_dir dir;
    auto database = std::make_shared<stx::sql>(dir.file("threads.vyrdb"));
    int32_t count = 0;
    database->execute("CREATE TABLE t (n INTEGER)", count);
    for (int i = 0; i < 50; ++i)
        database->execute(("INSERT INTO t VALUES (" + std::to_string(i) + ")").c_str(), count);
    LuaQuerySlot slot;
    g_slot = &slot;
    std::atomic<bool> done{false};
    int rows = 0, ends = 0;
    std::thread step([&] {
        LuaState L;
        L.Open();
        g_fetch_tag = L.RegisterHandleType(LuaQueryTypeName).index + LUA_TFIRSTHANDLETYPE;
        for (int round = 0; round < 200; ++round) {
            L.SetTop(0);
            LuaQuery_Exec(&L, database, slot, "SELECT n FROM t", 0, g_fetch_tag);
            // Copied out because SetTop(0) drops the stack slot before each fetch.
            const LuaValue handle = *L.Slot(1);
            // With 50 rows an undisturbed query ends on its 51st fetch, so 60 turns suffice; a
            // close only ends it sooner. Each round should add one to ends.
            for (int k = 0; k < 60; ++k) {
                L.SetTop(0);
                L.Push(handle);
                Fetch(&L);
                if (L.Slot(2)->IsTable()) {
                    ++rows;
                } else {
                    ++ends;
                    break;
                }
            }
        }
        done = true;
    });
    int closes = 0;
    while (!done) {
        slot.Close();
        ++closes;
        std::this_thread::yield();
    }
    step.join();
    EXPECT_EQ(ends, 200) << "every query ended in nil, at its end or at a close";
    EXPECT_GT(rows + closes, 0);
    g_slot = nullptr;
}

} // namespace
