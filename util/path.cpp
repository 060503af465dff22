/*
 * Turns resource paths into one comparable spelling and cuts names and extensions out of them. The
 * constructors run split and then join, and the comparison operators rely on that normal form. The
 * static helpers work on raw text and accept either separator. The replace functions edit the
 * stored text directly and do not normalise it again.
 */
#include "util/path.h"

namespace stx {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Index just after the last separator, 0 when there is none.
size_t name_start(const std::string& text)
{
    size_t i = text.find_last_of("\\/");
    return i == std::string::npos ? 0 : i + 1;
}

// Index of the extension's dot, npos when the last component has none.
size_t extension_dot(const std::string& text)
{
    // The dot must lie in the last component: in "a.b/c" the dot is at 1 but the name starts at 4,
    // so there is no extension. A leading dot does count, so ".cfg" is all extension and has an
    // empty stem.
    size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot < name_start(text))
        return std::string::npos;
    return dot;
}

std::string lower_ascii(std::string piece)
{
    for (char& c : piece)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return piece;
}

// ".." folds only into a name: never into the drive of an absolute path, the
// root's empty piece, "." or another "..", which would change what the path names.
bool can_fold(const std::vector<std::string>& kept, bool absolute)
{
    if (kept.empty() || (absolute && kept.size() == 1))
        return false;
    const std::string& last = kept.back();
    if (kept.size() == 1 && last.empty())
        return false;
    return last != "." && last != "..";
}

} // namespace

path::path(const std::string& text) : text_(join(split(text))) {}

path::path(const char* text) : path(std::string(text ? text : "")) {}

bool path::is_absolute() const { return is_absolute(text_); }

bool path::is_absolute(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z')))
        ++i;
    return i > 0 && i < text.size() && text[i] == ':';
}

// "Data\.\Tex\..\A.PNG" keeps "data", drops ".", pushes "tex", pops it again at ".." and ends as
// "data", "A.PNG". In "a/../../b" the second ".." finds nothing to fold into and stays, giving
// "../b".
std::vector<std::string> path::split(const std::string& text)
{
    const bool absolute = is_absolute(text);
    std::vector<std::string> kept;
    size_t start = 0;
    bool first = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!is_separator(text[i]))
            continue;
        std::string piece = lower_ascii(text.substr(start, i - start));
        start = i + 1;
        // The first piece is kept even when empty, since an empty one stands for the leading "/"
        // that join restores.
        if (first) {
            kept.push_back(std::move(piece));
            first = false;
        } else if (piece.empty() || piece == ".") {
        } else if (piece == ".." && can_fold(kept, absolute)) {
            kept.pop_back();
        } else {
            kept.push_back(std::move(piece));
        }
    }
    // The text after the last separator is added without lower-casing or folding, so "a/.." stays
    // as it is and a trailing separator leaves an empty last component. The result therefore has
    // at least one element, even for empty text.
    kept.push_back(text.substr(start));
    return kept;
}

std::string path::join(const std::vector<std::string>& pieces)
{
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            text += '/';
        text += pieces[i];
    }
    return text;
}

std::string path::extension() const { return extension(text_); }

std::string path::extension(const std::string& text)
{
    size_t dot = extension_dot(text);
    return dot == std::string::npos ? std::string() : text.substr(dot);
}

std::string path::stem() const { return stem(text_); }

std::string path::stem(const std::string& text)
{
    size_t start = name_start(text);
    size_t dot = extension_dot(text);
    return text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

path& path::replace_extension(const std::string& text)
{
    size_t dot = extension_dot(text_);
    if (dot != std::string::npos)
        text_.resize(dot);
    // The text is appended as given, so a caller who wants a dot has to include it.
    text_ += text;
    return *this;
}

path& path::replace_folder(const std::string& folder)
{
    // The folder goes in as written; upper case or "\" in it would make this path compare unequal
    // to a normalised one.
    text_ = folder + text_.substr(name_start(text_));
    return *this;
}

} // namespace stx
