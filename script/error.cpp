// Raising and reporting script errors. Until script frames can run, the traceback is only its
// first line; the full traceback replaces Traceback here.
#include "script/state.h"

#include <string>

std::string LuaState::Traceback()
{
    if (!ci || (ci->flags & LUA_CI_NATIVE))
        return "in C Function";
    return "on line inactive in inactive";
}

void LuaState::ReportError(const char* text)
{
    const std::string report = std::string(text ? text : "") + " " + Traceback() + "\r\n";
    if (g)
        g->Message(report.c_str());
}

void LuaState::RaiseError(const char* text)
{
    ReportError(text);
    throw LuaException(LuaException::RuntimeError);
}
