// Plain 8-bit string functions. Only ASCII letters change case; other bytes
// pass through. Each returns a new string. Pure functions, any thread.
#pragma once

#include <string>
#include <vector>

namespace stx {

std::string to_upper(const std::string& text);
std::string to_lower(const std::string& text);
// "hello WORLD-again 3RD" -> "Hello World-Again 3rd"
std::string capitalize_words(const std::string& text);
std::string replace_char(const std::string& text, char from, char to);
// Left to right, non-overlapping; search must not be empty.
std::string replace_all(const std::string& text, const std::string& search, const std::string& replacement);
// Pieces between commas, untrimmed, empty pieces kept ("" gives one piece).
std::vector<std::string> split_commas(const std::string& text);
// Without leading and trailing blanks and bytes 0x09..0x0D.
std::string trim(const std::string& text);

} // namespace stx
