// The interface's mouse cursor function: cursors loaded once per file name and
// kept in the engine's cursor map, the chosen one shown by the window
// procedure on every mouse move.
#include "app/records/engine.h"
#include "script/args.h"
#include "ui/gui/mouse_cursor.h"
#include "ui/interface_lua.h"
#include "util/log.h"
#include "util/path.h"
#include "util/string_functions.h"

// SetMouseCursor(file, number, number): the two numbers are checked, not used. A file that
// fails to load keeps its empty entry and is not tried again.
int LuaInterface_SetMouseCursor(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    const std::string name(a.String());
    a.Number();
    a.Number();
    const std::string key = stx::path::join(stx::path::split(stx::to_lower(name)));
    cengine& e = engine();
    auto entry = e.cursors.find(key);
    if (entry == e.cursors.end()) {
        entry = e.cursors.emplace(key, windows::mouse_cursor::load(key)).first;
        if (!entry->second)
            program_log() << "loading cursor \"" << key << "\" failed" << std::endl;
    }
    e.current_cursor = entry->second;
    if (e.current_cursor)
        SetCursor(e.current_cursor->handle());
    return 0;
}
