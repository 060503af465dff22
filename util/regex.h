// Regular expressions in the ECMAScript manner over PCRE2, on bytes. Matching
// runs on the heap (no recursion on the C++ stack) under a match limit, a
// depth limit, a heap limit and a count of pattern steps over the whole call,
// so every call is bounded whatever the pattern and the subject; a call that
// reaches a limit reports it instead of going on. keep_going, when given, is
// asked every thousand or so steps and between matches; false stops the call
// with the limit outcome (a caller's own deadline).
// A compiled expression may be used by one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace stx {

class regex {
public:
    enum class outcome { no_match, match, limit };

    // A bad pattern gives an expression that is not valid().
    explicit regex(const std::string& pattern);
    ~regex();
    regex(const regex&) = delete;
    regex& operator=(const regex&) = delete;

    bool valid() const { return code_ != nullptr; }

    // Whether the whole subject matches.
    outcome full_match(const std::string& subject, const std::function<bool()>& keep_going = {}) const;

    // Every match replaced by the format, in which $& is the match, $1..$99
    // its groups, $` the text before it, $' the text after it and $$ a "$".
    // An empty match is followed by a try for a longer one at the same place
    // before the search moves one byte on.
    outcome replace_all(const std::string& subject, const std::string& format, std::string& out,
                        const std::function<bool()>& keep_going = {}) const;

private:
    struct match_state;

    void append_format(const std::string& subject, const std::string& format, const size_t* groups,
                       std::string& out) const;

    void* code_ = nullptr; // pcre2_code_8
    int group_count_ = 0;
};

} // namespace stx
