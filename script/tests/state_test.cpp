// The native API of a script thread: positions, the top, pushes and reads, raw table and global
// access, handle types, argument checks with their messages, the stack guard, stack growth and
// call records.
#include "script/state.h"
#include "script/vm_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the script thread's native API directly from C++, with a newly opened LuaState for each
// fixture test. A raised error comes out by two ways: its text goes through the message hook into
// this list, and a LuaException unwinds the C++ stack; ErrorOf checks both and returns the text.
// Positions count from 1 at the base or from -1 at the top, so most steps depend on what the
// earlier ones left on the stack.
thread_local std::vector<std::string> messages;

// Installed as a plain function pointer, which can carry no state of its own, so it finds the list
// through the namespace variable. The text is copied, so the list does not depend on the pointer
// staying valid.
void capture(const char* text)
{
    messages.emplace_back(text);
}

class StateTest : public ::testing::Test {
protected:
    // The hook is stored in the global state, so Open has to run first. The list outlives the
    // fixture, and without the clear a test would start with the messages of the one before it.
    StateTest()
    {
        L.Open();
        L.g->message_hook = &capture;
        messages.clear();
    }

    // Runs f, which must raise a script error; returns the reported text without the traceback.
    std::string ErrorOf(const std::function<void()>& f)
    {
        // Cleared on each call so that the count of exactly one message holds when a test calls
        // this in a loop.
        messages.clear();
        try {
            f();
        } catch (const LuaException& e) {
            EXPECT_EQ(e.code(), LuaException::RuntimeError);
            EXPECT_EQ(messages.size(), 1u);
            if (messages.empty())
                return "";
            const std::string& m = messages.back();
            EXPECT_EQ(m.substr(m.size() - 2), "\r\n");
            // Keeps what stands before the last " in C Function". If that marker is absent, rfind
            // gives npos and substr returns the whole text, so the caller's comparison fails and
            // shows the full report.
            return m.substr(0, m.rfind(" in C Function"));
        }
        // Reached only when f returned normally, since the catch branch returns on both of its
        // paths.
        ADD_FAILURE() << "no script error";
        return "";
    }

    LuaState L;
};

TEST_F(StateTest, NewThreadHasItsStackAndFirstRecord)
{
    EXPECT_EQ(LuaVM::stack_size(&L), 45);
    // The usable end lies five slots before the allocated end: 45 - 5 = 40 here, and 200 - 5 = 195
    // after the reallocation in StackGrowthMovesEveryPointer.
    EXPECT_EQ(LuaVM::stack_last(&L), LuaVM::stack(&L) + 40);
    EXPECT_EQ(LuaVM::size_ci(&L), 8);
    EXPECT_EQ(LuaVM::ci(&L), LuaVM::base_ci(&L));
    EXPECT_EQ(LuaVM::ci(&L)->flags, uint32_t(LUA_CI_NATIVE));
    EXPECT_EQ(LuaVM::ci(&L)->base, LuaVM::stack(&L));
    EXPECT_EQ(LuaVM::ci(&L)->top, LuaVM::stack(&L) + 20);
    EXPECT_EQ(L.time_limit_ms, 0u);
    EXPECT_EQ(L.g->main_state, &L);
    EXPECT_EQ(L.g->threads.count(&L), 1u);
}

TEST_F(StateTest, SetTopAndPositions)
{
    L.PushNumber(1);
    L.PushCString("two");
    L.PushNewTable();
    struct Case {
        int position;
        int type;
    };
    // With three values on the stack, -1 is position 3 and -3 is position 1. Position 4 is above
    // the top, -4 is below the base and 0 names no slot; all three read as nil instead of failing.
    const Case positions[] = {{1, LUA_TNUMBER}, {2, LUA_TSTRING}, {3, LUA_TTABLE}, {4, LUA_TNIL},
                              {-1, LUA_TTABLE}, {-3, LUA_TNUMBER}, {-4, LUA_TNIL}, {0, LUA_TNIL}};
    for (const Case& c : positions)
        EXPECT_EQ(L.Type(c.position), c.type) << "position " << c.position;

    L.SetTop(-1);
    EXPECT_EQ(L.GetTop(), 3) << "-1 keeps the top";
    // A negative argument n gives the new top as top + n + 1, so -3 on a top of 3 leaves 3 - 3 + 1
    // = 1.
    L.SetTop(-3);
    EXPECT_EQ(L.GetTop(), 1);
    // Slots 2 and 3 held a String and a table before the top was lowered; raising it again must
    // not bring the old values back.
    L.SetTop(4);
    EXPECT_EQ(L.GetTop(), 4);
    for (int i = 2; i <= 4; ++i)
        EXPECT_TRUE(L.IsNil(i)) << "raised slots are nil: " << i;
    L.SetTop(0);
    EXPECT_EQ(L.GetTop(), 0);
    L.SetTop(-5);
    EXPECT_EQ(L.GetTop(), 0) << "never below the base";
}

TEST_F(StateTest, ReadsConvertOrDefault)
{
    L.PushNumber(1234567);
    EXPECT_STREQ(L.ToString(1), "1.2346e+06");
    EXPECT_TRUE(L.IsString(1)) << "the Number became a String in place";
    L.PushNumber(0.5f);
    EXPECT_STREQ(L.ToString(-1), "0.5");
    // A Boolean is not converted, and neither it nor a position above the top gives a null
    // pointer: both read as an empty text.
    L.PushBoolean(true);
    EXPECT_STREQ(L.ToString(-1), "");
    EXPECT_STREQ(L.ToString(10), "");

    struct Case {
        float x;
        int32_t integer;
    };
    // Fractions are cut toward zero, NaN becomes 0, and values outside the int32 range stop at its
    // nearest end.
    const Case integers[] = {{2.7f, 2}, {-2.7f, -2}, {std::nanf(""), 0}, {1e20f, INT32_MAX}, {-1e20f, INT32_MIN}};
    for (const Case& c : integers) {
        L.PushNumber(c.x);
        EXPECT_EQ(L.ToInteger(-1), c.integer) << c.x;
    }
    L.PushCString("7");
    EXPECT_EQ(L.ToNumber(-1), 0.0f) << "no conversion from String";
    EXPECT_EQ(L.ToInteger(-1), 0);

    // The value is above INT32_MAX, so a path through a signed integer would turn it negative. A
    // float holds 4000000000 exactly, which allows the equality check.
    L.PushUnsigned(4000000000u);
    EXPECT_EQ(L.ToNumber(-1), 4000000000.0f);
    // A null text pushes nil rather than an empty String, and the return value is the new top.
    const int count = L.PushCString(nullptr);
    EXPECT_EQ(count, L.GetTop());
    EXPECT_TRUE(L.IsNil(-1));
}

TEST_F(StateTest, TruthAndKinds)
{
    struct Case {
        LuaValue v;
        bool truth;
        const char* type_name;
    };
    // The values stay on the stack after the loop, so the order matters to the checks below it: of
    // the nine, -3 is the C function, -4 the plain Handle and 1 the nil.
    const Case cases[] = {
        {LuaValue(), false, "Nil"},
        {LuaValue::Boolean(false), false, "Boolean"},
        {LuaValue::Handle(2, LUA_TBOOLEAN), true, "Boolean"}, // any payload but 0 is true
        {LuaValue::Number(0), true, "Number"},
        {LuaValue::String(L.g->InternCString("")), true, "String"},
        {LuaValue::Handle(5), true, "Handle"},
        {LuaValue::CFunction([](LuaState*) { return 0; }), true, "Function"},
        {LuaValue::Handle(1, -3), true, "Unknown"},
        {LuaValue::Handle(1, 99), true, "Unknown"}, // no such handle type
    };
    for (const Case& c : cases) {
        L.Push(c.v);
        EXPECT_EQ(L.ToBoolean(-1), c.truth) << c.type_name;
        EXPECT_STREQ(L.TypeName(L.Type(-1)), c.type_name);
    }
    EXPECT_TRUE(L.IsCFunction(-3));
    EXPECT_FALSE(L.IsFunction(-3));
    EXPECT_TRUE(L.IsHandle(-4));
    EXPECT_EQ(L.ToHandle(-4), 5u);
    // Reading a handle from a value that is not one gives 0, here from the nil at position 1.
    EXPECT_EQ(L.ToHandle(1), 0u);
}

TEST_F(StateTest, HandleTypesKeepTheirReferences)
{
    // Holds the address of each registered type, so the later loop can show that 1500
    // registrations moved none of them.
    std::vector<LuaHandleType*> types;
    std::vector<std::string> names;
    // All names are built before the first registration, so the vector does not grow, and the
    // c_str() pointers do not change, while types are being registered.
    for (int i = 0; i < 1500; ++i)
        names.push_back("Type" + std::to_string(i));
    for (int i = 0; i < 1500; ++i) {
        LuaHandleType& type = L.RegisterHandleType(names[i].c_str());
        EXPECT_EQ(type.index, i);
        types.push_back(&type);
    }
    // Written through the first address after all registrations and read back below through
    // HandleType(8): both must be the same object, not a copy.
    types[0]->get = [](LuaState*) { return 1; };
    for (int i = 0; i < 1500; ++i) {
        // A handle type's tag is its index plus 8, so index 0 has tag 8 and index 1499 has tag
        // 1507. Tag 1508 is the first with no type behind it.
        EXPECT_EQ(types[i], L.g->HandleType(i + 8)) << i;
        EXPECT_STREQ(L.TypeName(i + 8), names[i].c_str());
    }
    EXPECT_NE(L.g->HandleType(8)->get, nullptr);
    EXPECT_EQ(L.g->HandleType(8 + 1500), nullptr);

    // Types are counted by registration but names by their text: a repeated name makes type 1501
    // while handle_type_names stays at 1500.
    L.RegisterHandleType("Type0");
    EXPECT_EQ(L.g->HandleTypeCount(), 1501u) << "a second registration adds a second type";
    EXPECT_EQ(L.g->handle_type_names.size(), 1500u);

    // Tag 8 + 3 belongs to index 3, hence "Type3". ToHandle reads the payload of a typed handle
    // too, though IsHandle refuses it.
    L.PushHandle(77, 8 + 3);
    EXPECT_EQ(L.ToHandle(-1), 77u);
    EXPECT_FALSE(L.IsHandle(-1)) << "IsHandle is for plain handles only";
    EXPECT_STREQ(L.TypeName(L.Type(-1)), "Type3");
}

TEST_F(StateTest, TablesAndGlobalsAreRaw)
{
    CLuaTable chain = L.PushNewTable();
    chain.SetString("s", "text").SetNumber("n", 2.5f).SetBoolean("b", true).SetFunction("f", [](LuaState*) {
        return 7;
    });
    ASSERT_EQ(L.GetTop(), 1);
    LuaTable* t = L.Slot(1)->t;
    t->read_only = true; // raw stores ignore the flag
    t->strict = true;
    // The key is pushed first and the value second; SetTable takes both off, leaving the table
    // alone at position 1.
    L.PushNumber(3);
    L.PushCString("three");
    L.SetTable(1);
    EXPECT_EQ(t->ArraySize(), 3u) << "a first key within 1..32 sizes the array to it";
    EXPECT_EQ(t->GetInt(3).tag, LUA_TSTRING);

    struct Read {
        const char* key;
        int type;
    };
    const Read reads[] = {{"s", LUA_TSTRING}, {"n", LUA_TNUMBER}, {"b", LUA_TBOOLEAN}, {"f", LUA_TCFUNCTION},
                          {"missing", LUA_TNIL}};
    for (const Read& r : reads) {
        L.PushCString(r.key);
        L.GetTable(1);
        EXPECT_EQ(L.Type(-1), r.type) << r.key;
        L.SetTop(1);
    }
    // Once the key is pushed, the table is at -2. GetTable puts the value in the key's place, so
    // the result is at -1.
    L.PushNumber(3);
    L.GetTable(-2);
    EXPECT_STREQ(L.ToString(-1), "three");
    L.SetTop(0);

    L.PushCString("answer");
    L.PushNumber(42);
    L.SetGlobal();
    L.RegisterFunction("native", [](LuaState*) { return 0; });
    L.GetGlobal("answer");
    EXPECT_EQ(L.ToNumber(-1), 42.0f);
    L.PushCString("native");
    L.GetGlobalByKey();
    EXPECT_TRUE(L.IsCFunction(-1));
    // The globals are an ordinary table with an array part, so a Number works as a key. The first
    // integral key, 1, sizes that part to 1.
    L.PushNumber(1);
    L.PushCString("one");
    L.SetGlobal();
    EXPECT_EQ(LuaVM::globals(&L)->ArraySize(), 1u) << "integral keys take the array path";
    // GetGlobal left one value and GetGlobalByKey replaced its key with another, which makes two.
    // SetGlobal removed its key and value each time.
    EXPECT_EQ(L.GetTop(), 2);
}

TEST_F(StateTest, ColourAndRawEquality)
{
    // GetColorFromValue takes no position and reads position 3, so two values have to come before
    // the table.
    L.PushNil();
    L.PushCString("colour");
    CLuaTable colour = L.PushNewTable();
    (void)colour;
    LuaTable* t = L.Slot(3)->t;
    // Index 2 holds a String and index 3 is absent, so the results show that an entry that is not
    // a Number gives 0 and does not stop the reading of index 4.
    t->SetInt(1, LuaValue::Number(0.25f));
    t->SetInt(2, LuaValue::String(L.g->InternCString("red")));
    t->SetInt(4, LuaValue::Number(1));
    // Filled with 9 so that a component the call left unwritten would show.
    float rgba[4] = {9, 9, 9, 9};
    L.GetColorFromValue(rgba);
    EXPECT_EQ(std::vector<float>(rgba, rgba + 4), (std::vector<float>{0.25f, 0, 0, 1}));
    L.SetTop(2);
    L.PushNumber(3);
    // A value that is not a table writes four zeros; rgba still holds the first colour, so skipped
    // writes would be noticed.
    L.GetColorFromValue(rgba);
    EXPECT_EQ(std::vector<float>(rgba, rgba + 4), (std::vector<float>{0, 0, 0, 0}));

    L.SetTop(0);
    L.PushNumber(1);
    L.PushCString("a");
    L.PushNil();
    L.PushNumber(1);
    EXPECT_TRUE(L.RawEqualsTop(1));
    EXPECT_FALSE(L.RawEqualsTop(2));
    L.PushNil();
    EXPECT_TRUE(L.RawEqualsTop(3)) << "nil equals nil";
    L.PushNumber(std::nanf(""));
    // Duplicates the NaN so that both sides have the same content; the comparison follows float
    // rules, not bits.
    L.PushValue(-1);
    EXPECT_FALSE(L.RawEqualsTop(-2)) << "NaN is unequal to itself";
}

TEST_F(StateTest, ArgumentCountMessages)
{
    struct Case {
        int values;
        std::function<void(LuaState&)> check;
        const char* message;
    };
    // The checks take the top they require and then the count to print. The difference between
    // them is also taken off the count reported as received: with two values, CheckArgCount(4, 3)
    // has a difference of 1 and reports 2 - 1 = 1. This lets a leading self stay out of the
    // numbers. CheckArgCountEither(2, 1, 4, 3) on three values likewise reports 2.
    const Case cases[] = {
        {2, [](LuaState& s) { s.CheckArgCount(4, 3); }, "Incorrect number of paramters wanted 3 got 1"},
        {5, [](LuaState& s) { s.CheckArgCount(2, 2); }, "Incorrect number of paramters wanted 2 got 5"},
        {0, [](LuaState& s) { s.CheckArgCountEither(1, 1, 3, 3); },
         "Incorrect number of paramters wanted 1 or 3 got 0"},
        {3, [](LuaState& s) { s.CheckArgCountEither(2, 1, 4, 3); },
         "Incorrect number of paramters wanted 1 or 3 got 2"},
        {1, [](LuaState& s) { s.CheckArgCountAtLeast(3, 2); }, "Incorrect number of paramters wanted atleast 2 got 0"},
    };
    for (const Case& c : cases) {
        L.SetTop(c.values);
        EXPECT_EQ(ErrorOf([&] { c.check(L); }), c.message);
    }
    // Each call sits exactly on an accepted top or, for the at-least form, above it: 4 for 4, 3
    // for the second choice, 9 for at least 3.
    const std::function<void(LuaState&)> passing[] = {
        [](LuaState& s) { s.SetTop(4); s.CheckArgCount(4, 3); },
        [](LuaState& s) { s.SetTop(3); s.CheckArgCountEither(1, 1, 3, 3); },
        [](LuaState& s) { s.SetTop(9); s.CheckArgCountAtLeast(3, 2); },
    };
    for (const auto& check : passing)
        EXPECT_NO_THROW(check(L));
}

TEST_F(StateTest, TypeErrorMessages)
{
    L.RegisterHandleType("Creature");
    // The cases share these three values: a Number at position 1, a Creature at 2 (tag 8, the
    // first registered type) and a table at 3.
    L.PushNumber(1);
    L.PushHandle(3, 8);
    L.PushNewTable();
    struct Case {
        std::function<void(LuaState&)> raise;
        const char* message;
    };
    // The first argument is a zero-based index into the stack and the second the number printed,
    // so (0, 1) looks at position 1. Index 5 is above the top and is reported as Nil. The String
    // readers refuse a Number instead of converting it as ToString does. OptStringRefArg takes no
    // index: it reads position 2 and calls it parameter 1.
    const Case cases[] = {
        {[](LuaState& s) { s.ArgTypeError(0, 1, "String"); }, "Paramter 1 incorrect type wanted String got Number"},
        {[](LuaState& s) { s.ArgTypeError(5, 6, "String"); }, "Paramter 6 incorrect type wanted String got Nil"},
        {[](LuaState& s) { s.ArgTypeEitherError(1, 2, "Table", "Nil"); },
         "Paramter 2 incorrect type wanted Table or Nil got Creature"},
        {[](LuaState& s) { s.SelfTypeError("Creature"); },
         "Self Parameter incorrect type wanted Creature got Number did you forget to use ':' instead of '.'"},
        {[](LuaState& s) { s.PropertyTypeError("Health", "Number"); },
         "Paramter incorrect for \"Health\"type wanted Number got Table"},
        {[](LuaState& s) { s.NoMemberError("Creature", "Fly"); }, "Creature has no member named \"Fly\""},
        {[](LuaState& s) { s.CheckStringArg(0, 1); }, "Paramter 1 incorrect type wanted String got Number"},
        {[](LuaState& s) { s.OptCStringArg(2, 3); }, "Paramter 3 incorrect type wanted String or Nil got Table"},
        {[](LuaState& s) {
             std::string out;
             s.OptStringArg(0, 1, out);
         },
         "Paramter 1 incorrect type wanted String or Nil got Number"},
        {[](LuaState& s) { s.OptStringRefArg(); }, "Paramter 1 incorrect type wanted String or Nil got Creature"},
        {[](LuaState& s) { s.OptBooleanArg(0, 1); }, "Paramter 1 incorrect type wanted Boolean or Nil got Number"},
        {[](LuaState& s) { s.CheckFunctionArg(2, 3); }, "Paramter 3 incorrect type wanted Function got Table"},
        {[](LuaState& s) { s.OptFunctionArg(0, 1); }, "Paramter 1 incorrect type wanted Function or Nil got Number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { c.raise(L); }), c.message);

    // OptHandleArg reads position 5 and reports it as parameter 4, so the top is set to 4 to make
    // the next push land there.
    L.SetTop(4);
    L.PushCString("five");
    EXPECT_EQ(ErrorOf([&] { L.OptHandleArg(); }), "Paramter 4 incorrect type wanted Handle or Nil got String");
}

TEST_F(StateTest, ArgumentReadersAcceptTheirTypesAndNil)
{
    // The order gives each reader its slot. Two take no index: OptStringRefArg reads position 2
    // and OptHandleArg position 5.
    L.PushCString("name");
    L.PushCString("ref");
    L.PushBoolean(true);
    L.PushCFunction([](LuaState*) { return 0; });
    L.PushHandle(12);
    EXPECT_STREQ(L.CheckStringArg(0, 1), "name");
    std::string out = "old";
    L.OptStringArg(0, 1, out);
    EXPECT_EQ(out, "name");
    // The output still holds "name" here, so this shows that a missing argument overwrites it
    // instead of leaving it alone.
    L.OptStringArg(7, 8, out);
    EXPECT_EQ(out, "") << "a missing argument reads as empty";
    EXPECT_STREQ(L.OptCStringArg(1, 2), "ref");
    // Unlike OptStringArg, this reader tells a missing argument from an empty one by returning
    // null.
    EXPECT_EQ(L.OptCStringArg(6, 7), nullptr);
    EXPECT_STREQ(L.OptStringRefArg().Value().s->bytes, "ref");
    EXPECT_TRUE(L.OptBooleanArg(2, 3));
    EXPECT_FALSE(L.OptBooleanArg(9, 10));
    EXPECT_TRUE(L.CheckFunctionArg(3, 4));
    EXPECT_TRUE(L.OptFunctionArg(3, 4));
    EXPECT_FALSE(L.OptFunctionArg(8, 9));
    EXPECT_EQ(L.OptHandleArg(), 12u);
    // Cuts off the handle at position 5; a missing handle reads as 0.
    L.SetTop(4);
    EXPECT_EQ(L.OptHandleArg(), 0u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(StateTest, StackGuardPutsTheTopBack)
{
    L.PushNumber(1);
    {
        LuaStackGuard guard(&L);
        L.PushNumber(2);
        L.PushNumber(3);
    }
    EXPECT_EQ(L.GetTop(), 1);
    try {
        LuaStackGuard guard(&L);
        L.PushNumber(4);
        // Two values are on the stack where none is allowed, so this raises. The guard's
        // destructor runs while the exception unwinds, before the handler, and the 4 is gone by
        // the check below.
        L.CheckArgCount(0, 0);
    } catch (const LuaException&) {
    }
    EXPECT_EQ(L.GetTop(), 1);
    {
        LuaStackGuard guard(&L);
        // The guard restores the height, not the contents: the Number was given up when the top
        // fell to 0.
        L.SetTop(0);
    }
    EXPECT_EQ(L.GetTop(), 1);
    EXPECT_TRUE(L.IsNil(1)) << "slots raised again are nil";
}

TEST_F(StateTest, StackGrowthMovesEveryPointer)
{
    L.PushNumber(10);
    L.PushNumber(20);
    // Opens a cell on the second slot, which holds 20. Looking the same slot up again must give
    // the same cell, or two closures over one variable would stop sharing it.
    LuaUpValue* cell = L.FindUpValue(LuaVM::top(&L) - 1);
    EXPECT_EQ(L.FindUpValue(LuaVM::top(&L) - 1), cell) << "one open cell per slot";
    LuaUpValue* lower = L.FindUpValue(LuaVM::top(&L) - 2);
    EXPECT_EQ(LuaVM::open_upvalues(&L), cell) << "highest slot first";
    EXPECT_EQ(cell->open_next, lower);
    LuaCallInfo* record = L.PushCallInfo();
    // Places the record at slots 2 and 22, so its pointers can be told from those of the first
    // record, whose top is slot 20.
    record->base = LuaVM::top(&L);
    record->top = LuaVM::top(&L) + 20;
    const LuaValue* old_stack = LuaVM::stack(&L);

    // The returned distance lets a caller adjust its own pointers into the stack. Open cells and
    // every call record, not just the current one, have to be moved by the call itself.
    const ptrdiff_t moved = L.ReallocStack(200);
    EXPECT_EQ(moved, LuaVM::stack(&L) - old_stack);
    EXPECT_EQ(LuaVM::stack_size(&L), 200);
    EXPECT_EQ(LuaVM::stack_last(&L), LuaVM::stack(&L) + 195);
    EXPECT_EQ(cell->v, LuaVM::stack(&L) + 1);
    EXPECT_EQ(cell->v->n, 20.0f);
    EXPECT_EQ(LuaVM::ci(&L)->base, LuaVM::stack(&L) + 2);
    EXPECT_EQ(LuaVM::ci(&L)->top, LuaVM::stack(&L) + 22);
    EXPECT_EQ(LuaVM::base_ci(&L)->top, LuaVM::stack(&L) + 20);

    // Closes the cells at this slot and above. The cell takes the value 20 into itself and leaves
    // the list, while the one on slot 0 stays open and becomes the head.
    L.CloseUpValues(LuaVM::stack(&L) + 1);
    EXPECT_FALSE(cell->IsOpen());
    EXPECT_EQ(cell->value.n, 20.0f);
    EXPECT_EQ(LuaVM::open_upvalues(&L), lower);
    L.CloseUpValues(LuaVM::stack(&L));
    EXPECT_EQ(LuaVM::open_upvalues(&L), nullptr);
    EXPECT_EQ(lower->value.n, 10.0f);
}

TEST_F(StateTest, GrowthRules)
{
    // IncTop grows when at most one slot is free: 45 slots double to 90.
    L.SetTop(39);
    // The usable end is slot 40 and the top is 39, so just one slot is free and the growth rule
    // applies.
    L.IncTop();
    EXPECT_EQ(LuaVM::stack_size(&L), 90);
    // A native call needs 21 free slots: below them the stack doubles.
    L.SetTop(70);
    // Of 90 slots 85 are usable; a top of 70 leaves 15 free, fewer than 21.
    L.EnsureNativeSlots();
    EXPECT_EQ(LuaVM::stack_size(&L), 180);
    // Pushing past the margin grows rather than overrunning the stack.
    L.SetTop(0);
    for (int i = 0; i < 1000; ++i)
        L.PushNumber(float(i));
    EXPECT_EQ(L.GetTop(), 1000);
    EXPECT_EQ(L.ToNumber(1000), 999.0f);
    // The top may reach the usable end but not pass it, which keeps the five slots behind it free.
    EXPECT_LE(LuaVM::top(&L), LuaVM::stack_last(&L));
}

TEST_F(StateTest, CallRecordsStopAt4096)
{
    // Starts at 1 because the first record already exists: 4095 pushes make 4096 records, with the
    // last at index 4095.
    for (int i = 1; i < 4096; ++i)
        L.PushCallInfo();
    EXPECT_EQ(LuaVM::ci_index(&L), 4095);
    EXPECT_EQ(LuaVM::size_ci(&L), 4096);
    messages.clear();
    EXPECT_THROW(L.PushCallInfo(), LuaException);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("stack overflow", 0), 0u);
    // The refused push must leave the current record where it was, so that unwinding starts from a
    // valid one.
    EXPECT_EQ(LuaVM::ci_index(&L), 4095);
    while (LuaVM::ci_index(&L) > 0)
        L.PopCallInfo();
    // One pop more than there were pushes: the first record stays current rather than the index
    // going below 0.
    L.PopCallInfo();
    EXPECT_EQ(LuaVM::ci(&L), LuaVM::base_ci(&L));
}

TEST_F(StateTest, ObjectRefsAndTableCopies)
{
    CLuaObjectRef empty;
    // Pushing returns the new top; an empty reference still takes a slot, as nil.
    EXPECT_EQ(L.PushObjectRef(empty), 1);
    EXPECT_TRUE(L.IsNil(1));
    L.PushCString("kept");
    CLuaObjectRef ref = L.ToStringRef(2);
    EXPECT_FALSE(L.ToStringRef(1));
    // Empties the stack, so the String can come back only through the reference.
    L.SetTop(0);
    L.PushObjectRef(ref);
    EXPECT_STREQ(L.ToString(1), "kept");
    EXPECT_EQ(L.GetObjectRef(1).Value().s, ref.Value().s);

    L.PushNewTable().SetNumber("x", 1);
    L.Slot(2)->t->read_only = true;
    // The copy is a different table with the same entries, but the read_only flag is not carried
    // over.
    EXPECT_EQ(L.PushTableCopy(2), 3);
    ASSERT_TRUE(L.IsTable(3));
    EXPECT_NE(L.Slot(3)->t, L.Slot(2)->t);
    EXPECT_FALSE(L.Slot(3)->t->read_only);
    EXPECT_EQ(L.Slot(3)->t->Get(LuaValue::String(L.g->InternCString("x"))).n, 1.0f);
    L.PushTableCopy(1);
    EXPECT_TRUE(L.IsNil(-1)) << "copying a non-table gives nil";
}

TEST(Threads, TriggerThreadSharesTheUniverseAndLeavesIt)
{
    // Declared before the other threads, so it is destroyed after them and the universe they share
    // is still there when they leave it.
    LuaState main;
    main.Open();
    auto trigger = std::make_unique<LuaState>();
    trigger->InitStack(main.g, LuaVM::globals(&main));
    EXPECT_EQ(main.g->threads.size(), 2u);
    EXPECT_EQ(LuaVM::globals(trigger.get()), LuaVM::globals(&main));
    // Closing frees the stack and leaves the thread map while the object itself lives on, so the
    // null stack can still be checked.
    trigger->CloseThread();
    EXPECT_EQ(main.g->threads.size(), 1u);
    EXPECT_EQ(LuaVM::stack(trigger.get()), nullptr);

    // A thread deleted without closing leaves the thread map too.
    auto other = std::make_unique<LuaState>();
    other->InitStack(main.g, LuaVM::globals(&main));
    other.reset();
    EXPECT_EQ(main.g->threads.size(), 1u);
}

} // namespace
