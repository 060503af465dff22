// The engine's script error output: receives every script error text with its
// traceback, writes it as one log line and, unless the engine hides errors,
// hands it to the interface's text queue.
//
// Threads: any (main thread for the interface state and set-up, step thread
// for scenario scripts). One mutex serialises the hook; the log's own mutex is
// taken inside it and the text output is called while the hook's is held.
#pragma once

// Where error texts go besides the log: hide_errors tells whether the engine
// setting HideErrors is on; append_line adds a line to the engine text queue
// and returns false when there is no queue. The engine installs it at set-up;
// until then errors reach the log only.
struct ScriptTextOutput {
    bool (*hide_errors)() = nullptr;
    void (*append_line)(const char* text) = nullptr;
};
void ScriptSetTextOutput(const ScriptTextOutput& output);

void ScriptMessageHook(const char* text);
