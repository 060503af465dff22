// Keys, chat and debug text, waiting, and the interface signals. Text and
// signals go to the engine text queue; without one they are dropped.
#include "app/app_state.h"
#include "app/settings.h"
#include "bindings/script_value.h"
#include "scenario/scenario.h"
#include "script/arg_helpers.h"
#include "script/engine_lib_internal.h"
#include "script/lib_internal.h"
#include "ui/chat_queue.h"
#include "ui/key_names.h"
#include "util/log.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

using lualib::CheckNumber;
using lualib::CheckString;

namespace {

// Every argument from slot first on, as copies for the interface.
std::vector<GScriptValue> CopyArguments(LuaState* L, int first)
{
    std::vector<GScriptValue> values;
    for (int i = first + 1; i <= L->GetTop(); ++i)
        values.push_back(GScriptValue::FromStackResolved(L, i));
    return values;
}

void AppendSignal(const std::string& addressee, const std::string& name,
                  std::vector<GScriptValue> arguments)
{
    if (the_chat_queue)
        the_chat_queue->AddSignal({addressee, name, std::move(arguments)});
}

} // namespace

namespace engine_lib {

int KeyPressed(LuaState* L)
{
    L->CheckArgCount(1, 1);
    const std::string name(CheckString(L, 0));
    int code = KeyCodeFromName(name);
    if (code >= 0 && code < 256)
        code = std::toupper(code);
    bool pressed = false;
    if (the_scenario) {
        auto found = the_scenario->key_presses.find(code);
        pressed = found != the_scenario->key_presses.end() && found->second > 0;
    }
    L->PushBoolean(pressed);
    return 1;
}

int AddChatText(LuaState* L)
{
    L->CheckArgCountAtLeast(1, 1);
    const std::string text(CheckString(L, 0));
    if (the_chat_queue)
        the_chat_queue->AddLine(text);
    return 0;
}

int DebugOutput(LuaState* L)
{
    L->CheckArgCountAtLeast(1, 1);
    const std::string text(CheckString(L, 0));
    if (quendral_setting().HideErrors)
        return 0;
    if (the_chat_queue)
        the_chat_queue->AddLine(text);
    program_log() << text << std::endl;
    return 0;
}

// The trigger manager counts the seconds in steps and resumes the thread.
int Wait(LuaState* L)
{
    L->CheckArgCount(1, 1);
    const float seconds = CheckNumber(L, 0);
    L->PushNumber(std::max(seconds, 0.0f));
    return L->Yield();
}

// A negative wait: the thread's scheduler reads the sign.
int WaitReal(LuaState* L)
{
    L->CheckArgCount(1, 1);
    const float seconds = CheckNumber(L, 0);
    L->PushNumber(-seconds);
    return L->Yield();
}

int InterfaceSignal(LuaState* L)
{
    L->CheckArgCountAtLeast(1, 1);
    const std::string name(CheckString(L, 0));
    if (the_scenario)
        AppendSignal(std::string(), name, CopyArguments(L, 1));
    return 0;
}

// Waits for the interface's answer, which resumes the thread.
int InterfaceSignalReturn(LuaState* L)
{
    L->CheckArgCountAtLeast(1, 1);
    const std::string name(CheckString(L, 0));
    if (!the_scenario || !the_scenario->signal_addressee)
        return 0;
    AppendSignal(the_scenario->signal_addressee->name, name, CopyArguments(L, 1));
    return LuaYieldUntilResumed(L);
}

int OpenInterfaceWindow(LuaState* L)
{
    L->CheckArgCount(2, 2);
    GPlayer* player = LuaCheckPlayerArg(L, 0, 1);
    const std::string window(CheckString(L, 1));
    if (!the_scenario || !the_scenario->signal_addressee || !player)
        return 0;
    const int local = the_scenario->local_player;
    if (local < 0 || local >= GScenario::player_slots ||
        the_scenario->players[local].get() != player)
        return 0;
    GScriptValue argument;
    argument.kind = GScriptValue::string;
    argument.s = window;
    AppendSignal(std::string(), "WantOpenWindow", {argument});
    return 0;
}

} // namespace engine_lib
