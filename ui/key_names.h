// Stand-in for the interface's key-name table until the interface is built:
// a one-character name is that character, upper-cased; other names are not
// known yet.
#pragma once

#include <cctype>
#include <string>

inline int KeyCodeFromName(const std::string& name)
{
    if (name.size() == 1)
        return std::toupper(static_cast<unsigned char>(name[0]));
    return -1;
}
