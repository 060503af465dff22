/*
 * Builds changed copies of byte strings. The case functions and replace_char rewrite a full copy
 * byte by byte, while replace_all, split_commas and trim work out byte ranges and copy those. The
 * small helpers in the unnamed namespace test plain ASCII ranges, so results do not depend on the
 * process locale.
 */
#include "util/string_functions.h"

namespace stx {
namespace {

// The "C" locale's tests, so that bytes above 0x7F never count as letters.
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

} // namespace

std::string to_upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = upper(c);
    return out;
}

std::string to_lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = lower(c);
    return out;
}

std::string capitalize_words(const std::string& text)
{
    std::string out = text;
    bool word_start = true;
    for (char& c : out) {
        if (!is_alnum(c)) {
            word_start = true;
            continue;
        }
        // A digit also uses up the word start, which is why "3RD" becomes "3rd" and not "3Rd".
        c = word_start ? upper(c) : lower(c);
        word_start = false;
    }
    return out;
}

std::string replace_char(const std::string& text, char from, char to)
{
    std::string out = text;
    for (char& c : out)
        if (c == from)
            c = to;
    return out;
}

std::string replace_all(const std::string& text, const std::string& search, const std::string& replacement)
{
    // An empty search would match at start without moving it, and the loop would never end.
    if (search.empty())
        return text;
    std::string out;
    size_t start = 0;
    // Searching resumes in the source after the match, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    for (size_t hit = text.find(search); hit != std::string::npos; hit = text.find(search, start)) {
        out.append(text, start, hit - start);
        out += replacement;
        start = hit + search.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

std::vector<std::string> split_commas(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    // After a trailing comma start equals text.size(), where substr still yields an empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string trim(const std::string& text)
{
    size_t first = 0;
    while (first < text.size() && is_space(text[first]))
        ++first;
    size_t last = text.size();
    // The bound is first, not 0, so an all-blank text gives an empty range.
    while (last > first && is_space(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

} // namespace stx
