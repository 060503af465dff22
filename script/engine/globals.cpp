// LuaSetUp_Globals: logging, letters, the script random functions, running
// further script files and declaring globals, and the step-interval test.
//
// The random functions draw from the engine's one generator (script_random.h);
// the main script state is the only user, so one thread at a time.
#include "script/engine/globals.h"

#include "app/records/app_state.h"
#include "bindings/game_sources.h"
#include "scenario/scenario.h"
#include "script/args.h"
#include "script/engine/script_random.h"
#include "script/include_reader.h"
#include "script/lib_internal.h"
#include "util/log.h"

#include <string>
#include <vector>

namespace {

// After a draw: one line in the running scenario's random log, when it is open.
void LogRandomCall(LuaState* L, const std::string& call)
{
    if (!LuaRunningScenario() || !LuaRunningScenario()->RandomLog())
        return;
    *LuaRunningScenario()->RandomLog() << LuaRunningScenario()->StepCounter() << call << L->Traceback() << "\r\n";
}

int Log(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string text(a.String());
    program_log() << text << std::endl;
    return 0;
}

int NumtoLetter(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const char letter = static_cast<char>(static_cast<uint32_t>(a.Int()) + 65u);
    L->PushString(std::string_view(&letter, 1));
    return 1;
}

int Random(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const int32_t n = a.Int();
    if (n < 1)
        L->RaiseError("Random limit last than 1");
    const int64_t value = ScriptRandomUniform(ScriptRandomEngine(), 0, n - 1);
    LogRandomCall(L, " Random(" + std::to_string(n) + ") ");
    L->PushNumber(static_cast<float>(value));
    return 1;
}

int Random32(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    const int64_t value = ScriptRandomUniform(ScriptRandomEngine(), 0, 31);
    LogRandomCall(L, " Random32() ");
    L->PushNumber(static_cast<float>(value));
    return 1;
}

// The sum of count rolls of 1..sides. A die without sides rolls 0 and draws
// nothing.
int RollDice(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const int32_t count = a.Int();
    const int32_t sides = a.Int();
    int64_t sum = 0;
    if (sides >= 1)
        for (int32_t i = 0; i < count; ++i)
            sum += ScriptRandomUniform(ScriptRandomEngine(), 0, sides - 1) + 1;
    LogRandomCall(L, " RollDice(" + std::to_string(count) + "," + std::to_string(sides) + ") ");
    L->PushNumber(static_cast<float>(sum));
    return 1;
}

// By value: the pushes may grow the stack the value came from.
void SetGlobalArg(LuaState* L, LuaValue value)
{
    L->PushCString("arg");
    L->Push(value);
    L->SetGlobal();
}

// DoFile(name, ...): runs the file with its further arguments in the global
// arg (arg[1] is the second argument). A compile error has already been
// reported and ends DoFile quietly; an error inside the file propagates.
int DoFile(LuaState* L)
{
    LuaArgs a(L);
    if (a.Size() < 1)
        L->RaiseError("incorrect number of args to function");
    if (a.Type() != LUA_TSTRING)
        L->RaiseError("incorrect argument 1 to function");
    const std::string name(a.String());
    std::vector<LuaValue> further; // still held by the stack below
    while (a.Has())
        further.push_back(a.Value());
    std::string text;
    if (!ScriptReadFile(name, text))
        L->RaiseError("Couldn't Open File \"" + name + "\"");
    if (L->Compile(text.data(), text.size(), name.c_str()) != 0)
        return 0;
    const int chunk = L->GetTop();
    L->PushNewTable();
    for (size_t i = 0; i < further.size(); ++i) {
        L->PushNumber(static_cast<float>(i + 1));
        L->Push(further[i]);
        L->SetTable(-3);
    }
    SetGlobalArg(L, *L->Slot(-1));
    L->SetTop(chunk);
    if (!L->IsFunction(chunk) && !L->IsCFunction(chunk))
        L->RaiseError("CallFunction was used on non-function type");
    L->Call(name.c_str(), L->Slot(chunk), 0);
    SetGlobalArg(L, LuaValue());
    return 0;
}

// globals[name] = value, raw. A nil value still declares the name, so that
// scripts may assign it afterwards.
int DeclareGlobal(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const std::string_view name = a.String();
    L->DeclareGlobal(name, a.Value());
    return 0;
}

int AtInterval(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const float x = a.Number();
    if (x == 0.0f)
        L->RaiseError("AtInterval called with 0");
    L->PushBoolean(LuaRunningScenario() && LuaAtInterval(x, LuaRunningScenario()->StepCounter()));
    return 1;
}

} // namespace

bool LuaAtInterval(float x, unsigned step)
{
    if (x > 0.0f) {
        const int32_t k = lualib::TruncateToInt(x);
        return k > 0 && (step / 4) % static_cast<unsigned>(k) == 0;
    }
    if (x < 0.0f) {
        const int32_t k = lualib::TruncateToInt(x * -4.0f);
        return k > 0 && step % static_cast<unsigned>(k) == 0;
    }
    return false;
}

void LuaGlobals_AddShared(std::map<std::string, int (*)(LuaState*)>& functions)
{
    functions["DoFile"] = DoFile;
    functions["DeclareGlobal"] = DeclareGlobal;
}

void LuaSetUp_Globals(LuaState* L)
{
    LuaSetUp_ValueHandleTypes(L);
    L->RegisterFunction("Log", Log);
    L->RegisterFunction("NumtoLetter", NumtoLetter);
    L->RegisterFunction("Random", Random);
    L->RegisterFunction("Random32", Random32);
    L->RegisterFunction("RollDice", RollDice);
    L->RegisterFunction("DoFile", DoFile);
    L->RegisterFunction("DeclareTable", DeclareGlobal);
    L->RegisterFunction("DeclareGlobal", DeclareGlobal);
    L->RegisterFunction("AtInterval", AtInterval);
}
