// Resource path normal form: components joined by "/", folder components in
// lower case, the last component exactly as written, "." and empty folder
// components dropped and ".." folded into the component before it. Input
// separators are "\" and "/" alike. Pure functions, any thread.
#pragma once

#include <string>
#include <vector>

namespace stx {

class path {
public:
    path() = default;
    path(const std::string& text);
    path(const char* text);

    const std::string& str() const noexcept { return text_; }
    const char* c_str() const noexcept { return text_.c_str(); }
    operator const std::string&() const noexcept { return text_; }

    // True when the text starts with ASCII letters and a colon ("D:", "http:").
    bool is_absolute() const;
    static bool is_absolute(const std::string& text);

    // The retained components of the normal form, last component included
    // (it may be empty); join puts them back together with "/".
    static std::vector<std::string> split(const std::string& text);
    static std::string join(const std::vector<std::string>& pieces);

    // From the last "." after the last separator, dot included; else "".
    std::string extension() const;
    static std::string extension(const std::string& text);
    // The last component without its extension.
    std::string stem() const;
    static std::string stem(const std::string& text);

    // Cuts at the last "." after the last separator (if any), then appends text.
    path& replace_extension(const std::string& text);
    // Keeps the last component and puts folder (ending in a separator) before it.
    path& replace_folder(const std::string& folder);

    friend bool operator==(const path& a, const path& b) { return a.text_ == b.text_; }
    friend bool operator<(const path& a, const path& b) { return a.text_ < b.text_; }

private:
    std::string text_;
};

} // namespace stx
