// "InterfaceData.dat": the persistent copy of the main script state's table
// InterfaceData, one assignment per line ended by CR LF, read back by running
// each line as a script chunk of its own.
//
// Keys and String values are written in the script language's string syntax
// (quote, backslash, line breaks and other control bytes escaped), so that
// stored text always reads back as the same text and never as code. Text
// without such bytes is written byte for byte.
#pragma once

#include <cstdint>
#include <string>

class LuaState;

// The file's text for the global InterfaceData of L: entries with String keys
// and String, Number or Boolean values, in the table's traversal order. False
// when the global is not a table.
bool InterfaceDataText(LuaState* L, std::string& text);

// text as a script string literal, quotes included.
std::string InterfaceDataQuote(const std::string& text);

// Replaces folder + "\InterfaceData.dat" (through a synced temporary file);
// leaves the file as it is when the global is not a table or the write fails,
// which is logged.
void WriteInterfaceData(LuaState* L, const std::string& folder);

// Runs each line of folder + "\InterfaceData.dat", else of the working
// folder's copy, as a chunk "InterfaceData.dat"; a bad line's error goes to
// the script error output and the lines after it still run.
void ReadInterfaceData(LuaState* L, const std::string& folder);

// The step writes the file when its count is a multiple of 120, 0 included.
bool InterfaceDataDueAtStep(uint32_t step_counter);
// Called by the step (on the step thread) with its count before the
// objects' update: writes the main script state's InterfaceData to the user
// folder when it is due.
void SaveInterfaceDataAtStep(uint32_t step_counter);
