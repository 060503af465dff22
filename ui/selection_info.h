// What the interface scripts learn of the local player once per step: the
// information table of each selected entry, built on the engine side so that
// it can be compared with the last report before anything is pushed, and the
// list of them for the player's focus entry or selection.
//
// The objects' own scripts (stat tables, actioner checks and icons) run on
// the main script state; the tables are pushed into the interface state only
// afterwards. Main thread only, while the step thread is joined.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/value_table.h"

class GPlayer;
class LuaState;
struct GPlayerSelectionEntry;

// The entry's table: the stat values its unit's "GetStatTable" handler answers
// (a battalion's first member stands for it; main may be null: no stats, no
// actioners), then "Icon" and "LIndex" = index, then for an object or battalion
// "ID", "WorldX", "WorldY", "WorldZ" (a battalion's the mean over its members),
// "HasSingularInterface" and "Player", then the actioners of the object or of
// every member.
void FillInfoTable(GPlayerSelectionEntry& entry, GValueTable& table, int32_t index, LuaState* main);

// The focus entry's table alone (index 1) when the player has one, else one per
// selection entry in selection order, indices from 1.
std::vector<GValueTable> BuildSelectionInfo(GPlayer& player, LuaState* main);

// How many creature and battalion entries the report counts: none while a
// focus entry is shown.
int CountCreatureEntries(const GPlayer& player);
