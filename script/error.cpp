// Raising and reporting script errors. The traceback that follows each text is built in
// traceback.cpp.
#include "script/state.h"

#include <string>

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

void LuaState::InternalError(const char* text)
{
    const std::string report = std::string("Lua Internal Error ") + (text ? text : "") + "\r\n";
    if (g)
        g->Message(report.c_str());
    throw LuaException(LuaException::RuntimeError);
}
