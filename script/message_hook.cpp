// Stand-in until the engine's script error output exists: errors go to standard error, where the
// program's log is not yet written.
#include "script/message_hook.h"

#include <cstdio>

void ScriptMessageHook(const char* text)
{
    std::fputs(text, stderr);
}
