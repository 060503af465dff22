// File names that scripts give for files in the user folder (saved-data
// stores, saved games) are joined to the folder as they stand, so they must
// not lead out of it.
#pragma once

#include <string>

// True when the name stays inside the folder it is joined to: no drive, no
// leading separator and no ".." component ("\\" and "/" alike).
bool IsNameInsideFolder(const std::string& name);

// True when the name, in any case and with "." or empty components, names one
// of the files the engine itself keeps in the user folder (the main saved-data
// store, the gameplay database and its journals, "InterfaceData.dat", the
// logs, the achievements file) or lies in the saved games' folder "Saves" (or
// is that folder), which a store named by a script must not replace.
bool IsEngineUserFileName(const std::string& name);
