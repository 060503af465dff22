/*
 * Writes each script error text to the program log and then, if an output is installed and its
 * hide_errors does not say yes, to that output; one mutex covers both this and installing an
 * output.
 */
#include "script/message_hook.h"

#include "util/log.h"

#include <mutex>

namespace {

std::mutex& HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Set once by the engine's set-up, read under the hook's mutex.
ScriptTextOutput& TextOutput()
{
    static ScriptTextOutput output;
    return output;
}

} // namespace

void ScriptSetTextOutput(const ScriptTextOutput& output)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    TextOutput() = output;
}

void ScriptMessageHook(const char* text)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    program_log() << text << std::endl;
    const ScriptTextOutput& output = TextOutput();
    if (output.append_line && !(output.hide_errors && output.hide_errors()))
        output.append_line(text);
}
