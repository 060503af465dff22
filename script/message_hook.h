// The engine's script error output: receives every script error text.
#pragma once

void ScriptMessageHook(const char* text);
