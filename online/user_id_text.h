// User ids as scripts see them: upper-case hexadecimal digits, most
// significant first, no leading zeros; the id 0 is the empty text. Scripts
// hand ids back as such texts, read with the standard unsigned conversion
// (leading blanks and "0x" accepted, reading stops at the first character
// that is no hexadecimal digit, no digits give 0).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

inline std::string IdToHexString(uint64_t id)
{
    std::string text;
    for (; id != 0; id >>= 4)
        text.insert(text.begin(), "0123456789ABCDEF"[id & 0xF]);
    return text;
}

inline std::string user_id_to_text(uint64_t id) { return IdToHexString(id); }

inline uint64_t user_id_from_text(const char* text) { return std::strtoull(text, nullptr, 16); }
