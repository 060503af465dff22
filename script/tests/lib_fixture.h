// A main script state with the engine globals for library tests: scripts write
// lines with out(...), errors are captured from the message hook instead of
// going to the program log.
#pragma once

#include "script/engine/globals.h"
#include "script/state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace libtest {

// What a script run left behind.
struct Run {
    int result = 0;
    std::vector<std::string> output;
    std::string error; // the first error text without its traceback
};

inline std::vector<std::string>*& Lines()
{
    static std::vector<std::string>* lines = nullptr;
    return lines;
}

inline std::vector<std::string>& Errors()
{
    static std::vector<std::string> errors;
    return errors;
}

inline void CaptureError(const char* text)
{
    Errors().push_back(text);
}

// The text of one value as out() prints it.
inline std::string ValueText(LuaState* L, int i)
{
    const LuaValue& v = *L->Slot(i);
    char buffer[64];
    switch (v.tag) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return v.u ? "true" : "false";
    case LUA_TNUMBER:
        std::snprintf(buffer, sizeof buffer, "%.9g", v.n);
        return buffer;
    case LUA_TSTRING:
        return std::string(v.s->bytes, v.s->length);
    case LUA_THANDLE:
        std::snprintf(buffer, sizeof buffer, "Handle:%08x", v.u);
        return buffer;
    default:
        return L->TypeName(v.tag);
    }
}

// out(a, b, ...): one line, the values separated by blanks.
inline int Out(LuaState* L)
{
    std::string line;
    for (int i = 1; i <= L->GetTop(); ++i) {
        if (i > 1)
            line += ' ';
        line += ValueText(L, i);
    }
    if (Lines())
        Lines()->push_back(line);
    return 0;
}

// The message up to its traceback (" in C Function" or " on line ").
inline std::string WithoutTraceback(const std::string& text)
{
    size_t end = std::min(text.find(" in C Function"), text.find(" on line "));
    return text.substr(0, end);
}

// Runs source in L with its out() lines and first error captured.
inline Run RunScriptIn(LuaState& L, const std::string& source)
{
    Run run;
    Errors().clear();
    Lines() = &run.output;
    run.result = L.RunString(source.c_str(), "test");
    Lines() = nullptr;
    if (!Errors().empty())
        run.error = WithoutTraceback(Errors().front());
    return run;
}

class ScriptState {
public:
    explicit ScriptState(bool engine_globals = true)
    {
        L.Open();
        L.g->message_hook = &CaptureError;
        if (engine_globals)
            LuaSetUp_Globals(&L);
        L.RegisterFunction("out", Out);
    }

    Run RunScript(const std::string& source) { return RunScriptIn(L, source); }

    LuaState L;
};

// One script program with its exact output lines and error text.
struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> output;
    const char* error = ""; // empty: the run must succeed
};

inline void ExpectCase(ScriptState& state, const Case& c)
{
    SCOPED_TRACE(c.name);
    const Run run = state.RunScript(c.source);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.result, c.error[0] ? 1 : 0);
}

} // namespace libtest
