// The collector: what it keeps (roots and everything they reach), what it frees (unreachable
// objects, cycles included), its byte count and threshold, and structures far deeper than the
// program stack could recurse through.
#include "script/state.h"
#include "script/vm_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// The tests compare counts with a baseline taken after the libraries are open, so what they see is
// only their own objects and they need not know how much `Open` creates.
class CollectorTest : public ::testing::Test {
protected:
    CollectorTest()
    {
        L.Open();
        // Garbage left by `Open` must go before the baseline is read; otherwise the first
        // collection in a test would push the counts below it and the exact byte comparisons would
        // fail.
        L.g->FullCollection();
        tables = L.g->TableCount();
        strings = L.g->StringCount();
        bytes = L.g->ByteCount();
    }

    // Objects made by the test and still alive.
    uint64_t Tables() const { return L.g->TableCount() - tables; }
    // Signed, so that losing a string of the baseline shows as a negative number and not as a huge
    // positive one.
    int64_t Strings() const { return int64_t(L.g->StringCount()) - strings; }

    // A table holding a string and a nested table: two tables and one string when alive.
    LuaValue MakeTree(const char* text)
    {
        // Nothing roots the tree while it is built. That works because making an object does not
        // start a collection; the caller has to root the result before the next one.
        LuaTable* t = L.g->NewTable();
        t->Set(LuaValue::String(L.g->InternCString("name")), LuaValue::String(L.g->InternCString(text)));
        t->SetInt(1, LuaValue::Table(L.g->NewTable()));
        return LuaValue::Table(t);
    }

    LuaState L;
    uint64_t tables = 0;
    uint32_t strings = 0;
    size_t bytes = 0;
};

// Two tables refer to each other, and one of them holds a closure that refers to itself through
// its keep cell. No root reaches the group, so a single collection must free it all, which
// counting references alone could not do.
TEST_F(CollectorTest, UnreachableCyclesAreFreed)
{
    LuaTable* a = L.g->NewTable();
    LuaTable* b = L.g->NewTable();
    a->Set(LuaValue::String(L.g->InternCString("peer")), LuaValue::Table(b));
    b->Set(LuaValue::Table(a), LuaValue::Table(a)); // as key and value
    // A closure whose keep cell holds the closure itself and whose prototype names a string.
    LuaProto* p = L.g->NewProto();
    // The number of keep names decides how many keep cells a closure gets, so the name is added
    // before `NewClosure`; `Keep(0)` exists only because of it.
    p->keep_names.push_back(L.g->InternCString("counter"));
    p->constants.push_back(LuaValue::String(L.g->InternCString("constant only")));
    LuaClosure* f = L.g->NewClosure(p);
    f->Keep(0) = L.g->NewUpValue();
    f->Keep(0)->value = LuaValue::Function(f);
    a->SetInt(1, LuaValue::Function(f));
    // Shows that the objects were counted at all, without which the return to `bytes` below would
    // prove nothing.
    ASSERT_GT(L.g->ByteCount(), bytes);

    L.g->FullCollection();
    EXPECT_EQ(Tables(), 0u);
    EXPECT_EQ(L.g->ClosureCount(), 0u);
    EXPECT_EQ(L.g->UpValueCount(), 0u);
    EXPECT_EQ(Strings(), 0);
    EXPECT_EQ(L.g->ByteCount(), bytes);
}

// Each row makes a tree reachable by one route and then cuts that route. The tree has to survive
// while held and vanish after the release, so a root the collector forgets fails the first half,
// and one it never lets go fails the second.
TEST_F(CollectorTest, EveryRootKeepsWhatItReaches)
{
    struct Root {
        const char* name;
        std::function<void(LuaState&, const LuaValue&)> hold;
        std::function<void(LuaState&)> release;
    };
    // These three outlive the single lambdas because `hold` fills them and `release` empties them.
    CLuaObjectRef ref;
    LuaState trigger;
    // A second thread on the same global state and globals table, but with a stack of its own that
    // the collector must also visit.
    trigger.InitStack(L.g, LuaVM::globals(&L));
    LuaUpValue* cell = nullptr;
    const Root roots[] = {
        {"stack slot", [](LuaState& s, const LuaValue& v) { s.Push(v); }, [](LuaState& s) { s.SetTop(0); }},
        {"global",
         [](LuaState& s, const LuaValue& v) {
             // The key is a string of its own, so after the release the global's entry has to let
             // go of "tree" as well as of the value.
             s.PushCString("tree");
             s.Push(v);
             s.SetGlobal();
         },
         [](LuaState& s) {
             s.PushCString("tree");
             s.PushNil();
             s.SetGlobal();
         }},
        {"object copy", [&](LuaState& s, const LuaValue& v) { ref = s.g->MakeObjectRef(v); },
         [&](LuaState&) { ref.Reset(); }},
        {"another thread's stack", [&](LuaState&, const LuaValue& v) { trigger.Push(v); },
         [&](LuaState&) { trigger.SetTop(0); }},
        // An open cell keeps the slot it points at even when the slot is above the top.
        {"open cell",
         [&](LuaState& s, const LuaValue& v) {
             s.Push(v);
             // The cell is made while the slot is still below the top; lowering the top afterwards
             // leaves the cell as the only thing that keeps the tree.
             cell = s.FindUpValue(LuaVM::top(&s) - 1);
             s.SetTop(0);
         },
         [&](LuaState& s) { s.CloseUpValues(LuaVM::stack(&s)); LuaVM::stack(&s)[0] = LuaValue(); cell = nullptr; }},
        {"closed cell of a closure on the stack",
         [&](LuaState& s, const LuaValue& v) {
             LuaProto* p = s.g->NewProto();
             // Set before `NewClosure`, which makes room for as many cells as the prototype asks
             // for at that moment.
             p->num_upvalues = 1;
             LuaClosure* f = s.g->NewClosure(p);
             f->UpValue(0) = s.g->NewUpValue();
             f->UpValue(0)->value = v;
             s.Push(LuaValue::Function(f));
         },
         [](LuaState& s) { s.SetTop(0); }},
        {"prototype constant",
         [&](LuaState& s, const LuaValue& v) {
             // The string is reached through closure, outer prototype and inner prototype, so
             // marking has to descend into nested prototypes and pass over nil constants.
             LuaProto* inner = s.g->NewProto();
             inner->constants.push_back(v.t->Get(LuaValue::String(s.g->InternCString("name"))));
             inner->constants.push_back(LuaValue::Nil());
             LuaProto* outer = s.g->NewProto();
             outer->protos.push_back(inner);
             // Tables cannot be constants: keep the tree itself on a keep cell.
             outer->keep_names.push_back(s.g->InternCString("tree"));
             LuaClosure* f = s.g->NewClosure(outer);
             f->Keep(0) = s.g->NewUpValue();
             f->Keep(0)->value = v;
             s.Push(LuaValue::Function(f));
         },
         [](LuaState& s) { s.SetTop(0); }},
    };
    for (const Root& root : roots) {
        root.hold(L, MakeTree("payload"));
        L.g->FullCollection();
        L.g->FullCollection(); // marks are cleared between collections
        EXPECT_EQ(Tables(), 2u) << root.name;
        // At least two, because some routes bring strings of their own, such as the "tree" key.
        EXPECT_GE(Strings(), 2) << root.name << ": \"name\" and \"payload\" stay";
        root.release(L);
        L.g->FullCollection();
        EXPECT_EQ(Tables(), 0u) << root.name;
        EXPECT_EQ(L.g->ClosureCount(), 0u) << root.name;
        EXPECT_EQ(Strings(), 0) << root.name;
        // An exact return to the baseline shows that each holder subtracted the same cost it had
        // added.
        EXPECT_EQ(L.g->ByteCount(), bytes) << root.name;
    }
    // The thread runs on the global state of `L`, so it is closed while that state still exists.
    trigger.CloseThread();
}

// References made by copying share one entry in the collector's list of object copies. The entry
// roots the table while any reference is left, and an unused entry is removed by the next
// collection, not at the moment the last reference goes.
TEST_F(CollectorTest, ObjectRefKeepsItsTableUntilTheLastCopyIsGone)
{
    CLuaObjectRef first = L.g->MakeObjectRef(MakeTree("held"));
    CLuaObjectRef second = first; // shares the copy
    EXPECT_EQ(L.g->ObjectCopyCount(), 1u);
    // A nil value yields an empty reference and adds nothing to the list, so the count stays at 1.
    EXPECT_FALSE(L.g->MakeObjectRef(LuaValue()).operator bool()) << "no copy for nil";
    EXPECT_EQ(L.g->ObjectCopyCount(), 1u);

    L.g->FullCollection();
    EXPECT_EQ(Tables(), 2u);
    first.Reset();
    L.g->FullCollection();
    EXPECT_EQ(Tables(), 2u) << "the second reference still holds it";
    // The table is read through the surviving reference to show that its content, the nested table
    // under 1, is intact.
    EXPECT_EQ(second.Value().t->GetInt(1).tag, LUA_TTABLE);

    second = CLuaObjectRef();
    EXPECT_EQ(L.g->ObjectCopyCount(), 1u) << "the copy leaves the list at the next collection";
    L.g->FullCollection();
    EXPECT_EQ(L.g->ObjectCopyCount(), 0u);
    EXPECT_EQ(Tables(), 0u);
}

// The byte count is a sum of fixed charges per object, and freeing must subtract what making
// added. A mismatch would let the count drift and move the point at which collections start.
TEST_F(CollectorTest, CostsAddedAndSubtracted)
{
    struct Case {
        const char* what;
        std::function<void(LuaGlobalState&)> make;
        size_t cost;
    };
    // A string costs its length plus 28, so "fives" costs 33. The last row also pays for its
    // prototype: 148, then 4 for each of three cells and 8 for the closure, 168 in all.
    const Case cases[] = {
        {"table", [](LuaGlobalState& g) { g.NewTable(); }, 68},
        {"prototype", [](LuaGlobalState& g) { g.NewProto(); }, 148},
        {"cell", [](LuaGlobalState& g) { g.NewUpValue(); }, 20},
        {"string of 5", [](LuaGlobalState& g) { g.NewString("fives"); }, 5 + 28},
        {"closure with 2 upvalues and 1 keep",
         [](LuaGlobalState& g) {
             LuaProto* p = g.NewProto();
             p->num_upvalues = 2;
             p->keep_names.push_back(nullptr);
             g.NewClosure(p);
         },
         148 + 3 * 4 + 8},
    };
    for (const Case& c : cases) {
        // The new object is dropped at once, so the collection below has to give back its whole
        // cost.
        c.make(*L.g);
        EXPECT_EQ(L.g->ByteCount(), bytes + c.cost) << c.what;
        L.g->FullCollection();
        EXPECT_EQ(L.g->ByteCount(), bytes) << c.what;
    }
}

// A checked collection runs once the byte count reaches the threshold, and then sets the threshold
// to twice what survived, but never below its previous value.
TEST_F(CollectorTest, ThresholdStartsAtFourMegabytesAndNeverFalls)
{
    EXPECT_EQ(L.g->Threshold(), 0x400000u);
    // Below the threshold nothing is collected.
    L.g->NewTable();
    // A single unrooted table survives this call, which shows that the check looks at the byte
    // count first.
    L.g->CheckCollection();
    EXPECT_EQ(Tables(), 1u);

    // Keep about 3 MB alive and make garbage beyond the threshold.
    LuaTable* keep = L.g->NewTable();
    // The stack slot is the only root; every table stored in `keep` lives through it.
    L.Push(LuaValue::Table(keep));
    // 3145728 / 68 gives 46260 tables, which stay under the 4194304 bytes of the threshold and
    // leave room for garbage.
    const int live = 3 * 1024 * 1024 / 68;
    for (int i = 1; i <= live; ++i)
        keep->SetInt(i, LuaValue::Table(L.g->NewTable()));
    // These tables are not stored anywhere. They fill the gap up to the threshold, so the next
    // check must collect.
    while (L.g->ByteCount() < L.g->Threshold())
        L.g->NewTable();
    L.g->CheckCollection();
    const size_t left = L.g->ByteCount();
    // The one added is `keep` itself; the garbage and the first table of this test are gone.
    EXPECT_EQ(Tables(), uint64_t(live) + 1);
    // More than 3 MB is left, so twice that is above 6 MB and beats the starting value of 4 MB.
    EXPECT_EQ(L.g->Threshold(), 2 * left);

    const size_t raised = L.g->Threshold();
    L.SetTop(0);
    L.g->FullCollection();
    L.g->CheckCollection();
    EXPECT_EQ(L.g->Threshold(), raised) << "a smaller live size does not lower it";
}

// A global state without any thread has no stack and no globals to act as roots, so only the
// reserved words may survive.
TEST(Collector, NothingReachableButTheReservedWords)
{
    LuaGlobalState g;
    g.CreateReservedWords();
    LuaTable* t = g.NewTable();
    t->Set(LuaValue::String(g.NewString("k")), LuaValue::Table(g.NewTable()));
    g.NewClosure(g.NewProto());
    g.NewUpValue();
    g.FullCollection();
    EXPECT_EQ(g.TableCount(), 0u);
    EXPECT_EQ(g.ClosureCount(), 0u);
    EXPECT_EQ(g.ProtoCount(), 0u);
    EXPECT_EQ(g.UpValueCount(), 0u);
    // The key "k" is gone too, leaving exactly the 23 reserved words.
    EXPECT_EQ(g.StringCount(), 23u);
    EXPECT_GE(g.Threshold(), 0x400000u);
    // Reserved words are numbered from 1. Interning the same text must find the surviving string,
    // so the two pointers are equal.
    EXPECT_EQ(g.ReservedWord(1), g.InternCString("and"));
}

// New frames leave registers their code writes first unfilled, so no slot above the top may
// keep an object a collection freed: those slots are cleared, all but the slots of open cells.
TEST_F(CollectorTest, SlotsAboveTheTopHoldNothingFreed)
{
    L.Push(MakeTree("dead"));
    L.Push(MakeTree("open"));
    L.Push(MakeTree("dead too"));
    // The address is taken before the top is lowered, as the three slots are inspected afterwards
    // from above it.
    LuaValue* const first = LuaVM::top(&L) - 3;
    // Only the middle slot gets an open cell, with a dead one on either side, so clearing must
    // skip a single slot and carry on after it.
    LuaUpValue* cell = L.FindUpValue(first + 1);
    L.SetTop(0);
    L.g->FullCollection();
    EXPECT_EQ(Tables(), 2u) << "the open cell's tree stays";
    EXPECT_TRUE(first[0].IsNil());
    EXPECT_TRUE(first[1].IsTable());
    EXPECT_TRUE(first[2].IsNil());
    LuaValue* const end = LuaVM::stack(&L) + LuaVM::stack_size(&L);
    EXPECT_TRUE(std::all_of(first + 2, end, [](const LuaValue& v) { return v.IsNil(); }));
    // Closing moves the cell off the stack; the tree must then be found in the cell itself.
    L.CloseUpValues(LuaVM::stack(&L));
    EXPECT_TRUE(cell->value.IsTable());
}

// The tables form one chain through "next", so marking that called itself once per level would
// need a million nested calls.
TEST_F(CollectorTest, AMillionNestedTablesAreMarkedAndFreed)
{
    LuaTable* head = L.g->NewTable();
    LuaTable* t = head;
    // Starts at 1 because `head` is already the first of the million.
    for (int i = 1; i < 1000000; ++i) {
        LuaTable* next = L.g->NewTable();
        t->Set(LuaValue::String(L.g->InternCString("next")), LuaValue::Table(next));
        t = next;
    }
    // The chain is rooted only now, after about 68 MB has been made. Building it without a root is
    // possible because `NewTable` does not collect.
    CLuaObjectRef ref = L.g->MakeObjectRef(LuaValue::Table(head));
    L.g->FullCollection();
    EXPECT_EQ(Tables(), 1000000u);
    ref.Reset();
    L.g->FullCollection();
    EXPECT_EQ(Tables(), 0u);
    EXPECT_EQ(L.g->ByteCount(), bytes);
}

// Garbage made at a steady rate must not pile up: the checks keep the number of live tables near
// what fits under the threshold, however long the loop runs.
TEST_F(CollectorTest, TenMillionShortLivedTablesStayBounded)
{
    uint64_t peak = 0;
    for (int i = 0; i < 10000000; ++i) {
        L.Push(LuaValue::Table(L.g->NewTable()));
        // A negative index counts from the top, so -2 removes just the table pushed above.
        L.SetTop(-2);
        L.g->CheckCollection(); // as at the end of every call into scripts
        if (Tables() > peak)
            peak = Tables();
    }
    // 4194304 / 68 allows 61680 tables, plus one for the table that crosses the limit.
    EXPECT_LE(peak, 0x400000u / 68 + 1);
    // Almost nothing survives a collection, so twice the live size never exceeds the starting
    // threshold.
    EXPECT_EQ(L.g->Threshold(), 0x400000u);
}

// Script loops that allocate without calling into scripts from native code are collected at
// the interpreter's safe points, and what the running frames still hold survives.
size_t g_peak_bytes = 0;
float g_result = 0;

// The scripts call this every 1000 rounds, which samples memory while the loop runs; a reading
// after the loop would miss a peak in the middle.
int NotePeak(LuaState* L)
{
    g_peak_bytes = std::max(g_peak_bytes, L->g->ByteCount());
    return 0;
}

// Makes a table and drops it: garbage that only native code allocates.
int Garbage(LuaState* L)
{
    L->PushNewTable();
    return 0;
}

// Hands the script's final sum to the test, since `RunString` itself returns only success or
// failure.
int NoteResult(LuaState* L)
{
    g_result = L->ToNumber(1);
    return 0;
}

std::string g_messages;
// Appends, so that a failed run shows every message it produced.
void KeepMessage(const char* text) { g_messages += text; }

// Garbage made by running scripts must be collected while they run, without losing what locals,
// closures and pending arguments still hold. Each script fills `held` first, churns through 300000
// rounds and then adds up `held`, so a value freed too early spoils the sum.
TEST_F(CollectorTest, LongScriptLoopsCollectAndKeepTheirLiveValues)
{
    L.g->message_hook = &KeepMessage;
    L.RegisterFunction("NotePeak", &NotePeak);
    L.RegisterFunction("NoteResult", &NoteResult);
    L.RegisterFunction("Garbage", &Garbage);
    struct Case {
        const char* name;
        const char* script;
        // The sum of 1 to 20 is 210 and of 1 to 10 is 55. The tail-call case adds its 300000
        // counted steps to 55, and the vararg case adds 2, because its last call passes two extra
        // arguments.
        float result;
    };
    // Each loop makes far more than 4 MB of garbage; the kept values are checked at the end.
    const Case cases[] = {
        {"tables", "local held = {} for i = 1, 20 do held[i] = {i} end\n"
                   "for i = 1, 300000 do local t = {i, {}} if i - math.floor(i / 1000) * 1000 == 0 then NotePeak() end end\n"
                   "local s = 0 for i = 1, 20 do s = s + held[i][1] end NoteResult(s)",
         210},
        {"closures_over_loop_locals", "local held = {} for i = 1, 10 do local j = i held[i] = function() return j end end\n"
                                      "local n = 0 while n < 300000 do n = n + 1 local m = n local f = function() return m end\n"
                                      "if n - math.floor(n / 1000) * 1000 == 0 then NotePeak() end end\n"
                                      "local s = 0 for i = 1, 10 do s = s + held[i]() end NoteResult(s)",
         55},
        {"concatenated_strings", "local held = {} for i = 1, 10 do held[i] = \"k\" .. i end\n"
                                 "for i = 1, 300000 do local t = \"x\" .. i if i - math.floor(i / 1000) * 1000 == 0 then NotePeak() end end\n"
                                 "local s = 0 for i = 1, 10 do if held[i] == \"k\" .. i then s = s + i end end NoteResult(s)",
         55},
        // Loops of tail calls have no backward jump: the calls themselves must collect.
        {"tail_calls_into_an_allocating_native",
         "local held = {} for i = 1, 10 do held[i] = {i} end\n"
         "local function step(n, acc) if n == 0 then return acc end Garbage()\n"
         "if n - math.floor(n / 1000) * 1000 == 0 then NotePeak() end return step(n - 1, acc + 1) end\n"
         "local s = step(300000, 0) for i = 1, 10 do s = s + held[i][1] end NoteResult(s)",
         300055},
        {"tail_calls_into_vararg_entries",
         "local held = {} for i = 1, 10 do held[i] = {i} end\n"
         "local function step(n, ...) if n == 0 then return arg.count end\n"
         "if n - math.floor(n / 1000) * 1000 == 0 then NotePeak() end return step(n - 1, n, n) end\n"
         "local s = step(300000, 1, 2, 3) for i = 1, 10 do s = s + held[i][1] end NoteResult(s)",
         57},
    };
    for (const Case& c : cases) {
        g_peak_bytes = 0;
        g_result = 0;
        // Leftovers of the previous case are removed so that they cannot raise this case's peak.
        L.g->FullCollection();
        g_messages.clear();
        ASSERT_EQ(L.RunString(c.script, "t"), 0) << c.name << ": " << g_messages;
        EXPECT_EQ(g_result, c.result) << c.name;
        // A zero would mean that `NotePeak` was never reached and that the upper bound below was
        // met for no reason.
        EXPECT_GT(g_peak_bytes, 0u) << c.name;
        // Twice the threshold leaves slack for what is made between crossing it and the next safe
        // point.
        EXPECT_LE(g_peak_bytes, 2 * L.g->Threshold()) << c.name;
        EXPECT_EQ(L.g->Threshold(), 0x400000u) << c.name << ": the threshold rule holds";
    }
}

// Freed tables are reused: whatever the old one held, a new table starts empty.
TEST_F(CollectorTest, NewTablesAfterACollectionStartEmpty)
{
    const LuaValue key = LuaValue::String(L.g->InternCString("member"));
    // These 50 tables get array items, a hash entry, both flags and a cursor, so each kind of
    // state could leak into a reused table.
    for (int j = 0; j < 50; ++j) {
        LuaTable* t = L.g->NewTable();
        for (int n = 1; n <= 100; ++n)
            t->SetInt(n, LuaValue::Number(static_cast<float>(n)));
        t->Set(key, LuaValue::Boolean(true));
        t->read_only = true;
        t->strict = true;
        t->cursor = key;
    }
    L.g->FullCollection();
    ASSERT_EQ(Tables(), 0u);
    // Ten more than were freed, so the checks cover reused tables as well as newly made ones.
    for (int j = 0; j < 60; ++j) {
        LuaTable* t = L.g->NewTable();
        EXPECT_EQ(t->ArraySize(), 0u);
        EXPECT_EQ(t->HashCount(), 0u);
        EXPECT_EQ(t->BucketCount(), 0u);
        EXPECT_EQ(t->FirstNode(), nullptr);
        EXPECT_FALSE(t->read_only);
        EXPECT_FALSE(t->strict);
        EXPECT_EQ(t->cursor.tag, LUA_TNIL);
        EXPECT_EQ(t->Get(key).tag, LUA_TNIL);
        EXPECT_EQ(t->GetInt(1).tag, LUA_TNIL);
        EXPECT_EQ(t->mark & 1u, 0u);
        // Filled again, it behaves as any new table: 40 goes to the hash part, 1 and 2 to the array.
        t->SetInt(40, key);
        t->SetInt(1, key);
        t->SetInt(2, key);
        EXPECT_EQ(t->ArraySize(), 2u);
        EXPECT_EQ(t->HashCount(), 1u);
        EXPECT_EQ(t->BucketCount(), 8u);
    }
    // All 60 are still counted although nothing roots them, because no collection ran during the
    // loop.
    EXPECT_EQ(Tables(), 60u);
}

} // namespace
