// Reading script files for "#include" and DoFile: a plain file first, then the
// resource pack named by the first path component. Only names inside the
// working folder and the packs are read: an absolute name, a drive or a ".."
// component is a file that cannot be opened.
#pragma once

#include <cstddef>
#include <string>

// The whole file as a new[]-allocated buffer (the lexer delete[]s it) with its
// length, or null when it cannot be opened.
char* ScriptIncludeReader(const char* file_name, size_t* out_length);

// The whole file into text; false (text emptied) when it cannot be read.
bool ScriptReadFile(const std::string& name, std::string& text);
