// The reader behind "#include": the whole file as a new[]-allocated buffer, or null.
#pragma once

#include <cstddef>

char* ScriptIncludeReader(const char* file_name, size_t* out_length);
