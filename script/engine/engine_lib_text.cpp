// Keys, chat and debug text, waiting, and the interface signals. Text and
// signals go to the engine text queue; without one they are dropped.
#include "app/records/app_state.h"
#include "app/records/settings.h"
#include "bindings/arg_helpers.h"
#include "bindings/game_sources.h"
#include "command/script_value.h"
#include "scenario/scenario.h"
#include "script/args.h"
#include "script/engine/engine_lib_internal.h"
#include "script/lib_internal.h"
#include "ui/chat_queue.h"
#include "ui/gui/key_names.h"
#include "util/log.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

namespace {

// Every argument from the cursor on, as copies for the interface.
std::vector<GScriptValue> CopyArguments(LuaState* L, LuaArgs& a)
{
    std::vector<GScriptValue> values;
    while (a.Has())
        values.push_back(GScriptValue::FromValueResolved(L, a.Value()));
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
    LuaArgs a(L);
    a.Count(1);
    const std::string name(a.String());
    int code = KeyCodeFromName(name);
    if (code >= 0 && code < 256)
        code = std::toupper(code);
    L->PushBoolean(LuaRunningScenario() && LuaRunningScenario()->Triggers().KeyPressed(code));
    return 1;
}

int AddChatText(LuaState* L)
{
    LuaArgs a(L);
    a.CountAtLeast(1);
    const std::string text(a.String());
    if (the_chat_queue)
        the_chat_queue->AddLine(text);
    return 0;
}

int DebugOutput(LuaState* L)
{
    LuaArgs a(L);
    a.CountAtLeast(1);
    const std::string text(a.String());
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
    LuaArgs a(L);
    a.Count(1);
    const float seconds = a.Number();
    L->PushNumber(std::max(seconds, 0.0f));
    return L->Yield();
}

// A negative wait: the thread's scheduler reads the sign.
int WaitReal(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const float seconds = a.Number();
    L->PushNumber(-seconds);
    return L->Yield();
}

int InterfaceSignal(LuaState* L)
{
    LuaArgs a(L);
    a.CountAtLeast(1);
    const std::string name(a.String());
    if (LuaRunningScenario())
        AppendSignal(std::string(), name, CopyArguments(L, a));
    return 0;
}

// Waits for the interface's answer, which resumes the thread.
int InterfaceSignalReturn(LuaState* L)
{
    LuaArgs a(L);
    a.CountAtLeast(1);
    const std::string name(a.String());
    if (!LuaRunningScenario() || !LuaRunningScenario()->SignalAddressee())
        return 0;
    AppendSignal(LuaRunningScenario()->SignalAddressee()->name, name, CopyArguments(L, a));
    return LuaYieldUntilResumed(L);
}

int OpenInterfaceWindow(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    GPlayer* player = a.Read<GPlayer*>();
    const std::string window(a.String());
    if (!LuaRunningScenario() || !LuaRunningScenario()->SignalAddressee() || !player)
        return 0;
    const int local = LuaRunningScenario()->LocalPlayerIndex();
    if (local < 0 || local >= GScenario::player_slots ||
        LuaRunningScenario()->Players()[local].get() != player)
        return 0;
    GScriptValue argument;
    argument.kind = GScriptValue::string;
    argument.s = window;
    AppendSignal(std::string(), "WantOpenWindow", {argument});
    return 0;
}

} // namespace engine_lib
