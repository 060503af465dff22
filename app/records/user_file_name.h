// File names that scripts give for files in the user folder (saved-data
// stores, saved games) are joined to the folder as they stand, so they must
// not lead out of it.
#pragma once

#include <string>

// True when the name stays inside the folder it is joined to: no drive, no
// leading separator and no ".." component ("\\" and "/" alike).
bool IsNameInsideFolder(const std::string& name);
