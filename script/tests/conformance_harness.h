// Shared by the conformance tests: a script universe with a few test natives, and a runner
// that takes a script program and reports what it emitted, what reached the message hook and
// what RunString returned.
//
// Test natives (globals of every universe made here):
//   Emit(...)            one line: the arguments as text, separated by blanks
//   Raise(text)          raises a script error with that text
//   Values(...)          returns its arguments
//   CallBack(f, ...)     calls f through LuaState::Call and returns all its results
//   MarkStrict(t), MarkReadOnly(t), RawSet(t, k, v)
//   Wait(...)            yields the running thread (keeps the last argument)
//   NewThread(f)         a new thread of the universe that will start f; returns a Handle
//   ResumeThread(h, ...) resumes it with the arguments; returns the result code, then what the
//                        thread left on its frame (the yielded value or the results)
//   ResumeSelf()         resumes the running thread from inside itself
//   NewThing(n), NewBare(n), NewPlain(n)  handle values (see conformance_handles_test.cpp); the
//                        member "callback" of a Thing calls the global function OnGet
//
// The message hook is a plain function, so the capture is one static sink: tests that use it
// run one universe at a time.
#pragma once

#include "script/state.h"
#include "script/vm_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Case tables leave the trailing fields (error text, result) out when a program succeeds.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace conformance {

struct ScriptCase {
    std::string name;
    std::string declare;            // globals declared (holding false) before the run
    std::string source;
    std::vector<std::string> lines; // what Emit printed, in order
    std::string error;              // the one text the hook received; empty for none
    int result = 0;                 // what RunString returned
};

inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

inline std::string CaseName(const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; }

// The report of an error raised by the main chunk of "t" on the given line.
inline std::string AtMain(const std::string& text, int line)
{
    return text + " on line " + std::to_string(line) + " in t\r\n\t in main body of script \"t\"\r\n";
}

class Universe;

struct Sink {
    std::vector<std::string> messages;
    std::vector<std::string> lines;
    Universe* universe = nullptr;
};

inline Sink*& CurrentSink()
{
    static Sink* sink = nullptr;
    return sink;
}

inline void CaptureMessage(const char* text) { CurrentSink()->messages.emplace_back(text); }

inline std::string ValueText(LuaState* L, const LuaValue& v)
{
    char number[64];
    switch (v.tag) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return v.u ? "true" : "false";
    case LUA_TNUMBER: std::snprintf(number, sizeof number, "%.9g", static_cast<double>(v.n)); return number;
    case LUA_TSTRING: return std::string(v.s->bytes, v.s->length);
    case LUA_TTABLE: return "table";
    case LUA_TFUNCTION:
    case LUA_TCFUNCTION: return "function";
    default: return std::string(L->TypeName(v.tag)) + ":" + std::to_string(v.bits);
    }
}

class Universe {
public:
    Universe()
    {
        sink_.universe = this;
        CurrentSink() = &sink_;
        L.Open();
        L.g->message_hook = &CaptureMessage;
        Register();
    }
    ~Universe()
    {
        threads_.clear();
        CurrentSink() = nullptr;
    }
    Universe(const Universe&) = delete;
    Universe& operator=(const Universe&) = delete;

    void Declare(const std::string& names)
    {
        std::istringstream in(names);
        std::string name;
        while (in >> name) {
            L.PushString(name);
            L.PushBoolean(false);
            L.SetGlobal();
        }
    }

    // Runs a case; checks that the top is where it was.
    int Run(const ScriptCase& c)
    {
        Declare(c.declare);
        const int before = L.GetTop();
        const int result = L.RunString(c.source.c_str(), "t");
        EXPECT_EQ(L.GetTop(), before) << "RunString must put the top back";
        return result;
    }

    std::vector<std::string>& Lines() { return sink_.lines; }
    std::vector<std::string>& Messages() { return sink_.messages; }

    LuaState L;
    int thing_type = 0;
    int bare_type = 0;
    std::map<uint64_t, float> thing_values;
    std::vector<std::unique_ptr<LuaState>> threads_;

private:
    void Register();
    Sink sink_;
};

inline Universe& Current() { return *CurrentSink()->universe; }

// --- natives --------------------------------------------------------------------------------------

inline int Emit(LuaState* L)
{
    std::string line;
    for (int i = 1; i <= L->GetTop(); ++i) {
        if (i > 1)
            line += ' ';
        line += ValueText(L, *L->Slot(i));
    }
    Current().Lines().push_back(line);
    return 0;
}

inline int Raise(LuaState* L) { L->RaiseError(L->ToString(1)); }

inline int Values(LuaState* L) { return L->GetTop(); }

inline int CallBack(LuaState* L)
{
    if (L->GetTop() == 0)
        L->ArgTypeError(0, 1, "Function");
    const int before = static_cast<int>(LuaVM::base(L) - LuaVM::stack(L));
    L->Call(nullptr, LuaVM::base(L), -1);
    return static_cast<int>(LuaVM::top(L) - (LuaVM::stack(L) + before));
}

inline LuaTable* TableArg(LuaState* L)
{
    LuaValue* t = L->Slot(1);
    if (!t || t->tag != LUA_TTABLE)
        L->ArgTypeError(0, 1, "Table");
    return t->t;
}

inline int MarkStrict(LuaState* L)
{
    TableArg(L)->strict = true;
    return 0;
}

inline int MarkReadOnly(LuaState* L)
{
    TableArg(L)->read_only = true;
    return 0;
}

inline int RawSet(LuaState* L)
{
    TableArg(L)->SetAny(*L->Slot(2), *L->Slot(3));
    return 0;
}

inline int Wait(LuaState* L) { return L->Yield(); }

inline int NewThread(LuaState* L)
{
    Universe& u = Current();
    auto thread = std::make_unique<LuaState>();
    thread->InitStack(L->g, LuaVM::globals(L));
    thread->Push(L->GetTop() > 0 ? *L->Slot(1) : LuaValue());
    u.threads_.push_back(std::move(thread));
    L->PushHandle(u.threads_.size() - 1);
    return 1;
}

inline int ResumeThread(LuaState* L)
{
    Universe& u = Current();
    if (!L->IsHandle(1) || L->ToHandle(1) >= u.threads_.size())
        L->ArgTypeError(0, 1, "Handle");
    LuaState* thread = u.threads_[L->ToHandle(1)].get();
    const int nargs = L->GetTop() - 1;
    for (int i = 2; i <= L->GetTop(); ++i)
        thread->Push(*L->Slot(i));
    const int result = thread->Resume(nargs);
    L->PushNumber(static_cast<float>(result));
    for (LuaValue* v = LuaVM::base(thread); v < LuaVM::top(thread); ++v)
        L->Push(*v);
    const int left = static_cast<int>(LuaVM::top(thread) - LuaVM::base(thread));
    LuaVM::top(thread) = LuaVM::base(thread);
    return 1 + left;
}

inline int ResumeSelf(LuaState* L) { return L->PushNumber(static_cast<float>(L->Resume(0))), 1; }

// "Thing": every handler; "Bare": none; NewPlain gives a plain Handle.
inline float OperandNumber(LuaState* L, int i)
{
    const LuaValue* v = L->Slot(i);
    if (!v)
        return 0.0f;
    if (v->tag == LUA_TNUMBER)
        return v->n;
    if (v->IsHandleValue())
        return static_cast<float>(v->bits);
    return -1.0f;
}

inline int ThingAdd(LuaState* L)
{
    L->PushString(L->TypeName(L->Type(1)));
    L->PushNumber(static_cast<float>(L->ToHandle(1)) + L->ToNumber(2));
    return 2;
}

inline int ThingGet(LuaState* L)
{
    const std::string key = L->IsString(2) ? L->ToString(2) : "";
    if (key == "value")
        return L->PushNumber(Current().thing_values[L->ToHandle(1)]), 1;
    if (key == "kind")
        return L->PushString(L->TypeName(L->Type(1))), 1;
    if (key == "keytype")
        return L->PushString(L->TypeName(L->Type(2))), 1;
    if (key == "Add")
        return L->PushCFunction(&ThingAdd), 1;
    if (key == "twice")
        return L->PushNumber(1), L->PushNumber(2), 2;
    if (key == "raise")
        L->RaiseError("handler failed");
    if (key == "callback") {
        // Calls the script function OnGet from inside the handler; its failure stays in here.
        L->GetGlobal("OnGet");
        if (L->CallFunction("OnGet", 0, 1) != 0)
            L->PushNil();
        return 1;
    }
    L->NoMemberError("Thing", key.c_str());
}

inline int ThingSet(LuaState* L)
{
    const std::string key = L->IsString(2) ? L->ToString(2) : "";
    if (key == "value") {
        Current().thing_values[L->ToHandle(1)] = L->ToNumber(3);
        return 0;
    }
    if (key == "bad")
        return L->PushNumber(1), 1;
    L->NoMemberError("Thing", key.c_str());
}

inline int ThingCall(LuaState* L)
{
    const int count = L->GetTop();
    L->PushNumber(static_cast<float>(count));
    for (int i = 1; i <= count; ++i)
        L->PushValue(i);
    return count + 1;
}

inline int ThingEqual(LuaState* L) { return L->PushBoolean(OperandNumber(L, 1) == OperandNumber(L, 2)), 1; }
inline int ThingLess(LuaState* L) { return L->PushBoolean(OperandNumber(L, 1) < OperandNumber(L, 2)), 1; }
inline int ThingLessEqual(LuaState* L) { return L->PushBoolean(OperandNumber(L, 1) <= OperandNumber(L, 2)), 1; }

inline int NewThing(LuaState* L) { return L->PushHandle(static_cast<uint64_t>(L->ToInteger(1)), Current().thing_type), 1; }
inline int NewBare(LuaState* L) { return L->PushHandle(static_cast<uint64_t>(L->ToInteger(1)), Current().bare_type), 1; }
inline int NewPlain(LuaState* L) { return L->PushHandle(static_cast<uint64_t>(L->ToInteger(1))), 1; }

inline void Universe::Register()
{
    const struct {
        const char* name;
        LuaCFunction f;
    } natives[] = {
        {"Emit", &Emit},
        {"Raise", &Raise},
        {"Values", &Values},
        {"CallBack", &CallBack},
        {"MarkStrict", &MarkStrict},
        {"MarkReadOnly", &MarkReadOnly},
        {"RawSet", &RawSet},
        {"Wait", &Wait},
        {"NewThread", &NewThread},
        {"ResumeThread", &ResumeThread},
        {"ResumeSelf", &ResumeSelf},
        {"NewThing", &NewThing},
        {"NewBare", &NewBare},
        {"NewPlain", &NewPlain},
    };
    for (const auto& n : natives)
        L.RegisterFunction(n.name, n.f);

    LuaHandleType& thing = L.RegisterHandleType("Thing");
    thing.get = &ThingGet;
    thing.set = &ThingSet;
    thing.call = &ThingCall;
    thing.equal = &ThingEqual;
    thing.less_than = &ThingLess;
    thing.less_equal = &ThingLessEqual;
    thing_type = thing.index + LUA_TFIRSTHANDLETYPE;
    bare_type = L.RegisterHandleType("Bare").index + LUA_TFIRSTHANDLETYPE;
}

// The parameterised test body every area shares.
class ScriptProgram : public testing::TestWithParam<ScriptCase> {};

inline void ExpectCase(const ScriptCase& c)
{
    Universe u;
    const int result = u.Run(c);
    EXPECT_EQ(u.Lines(), c.lines);
    const std::vector<std::string> expected_messages =
        c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error};
    EXPECT_EQ(u.Messages(), expected_messages);
    EXPECT_EQ(result, c.result);
}

} // namespace conformance
