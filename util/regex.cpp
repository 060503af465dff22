/*
 * Compiles a pattern once and runs it under limits for whole-subject tests and for replacement.
 * Each call builds its own match_state, which carries the step count and the caller's keep_going
 * through PCRE2's callouts. replace_all reuses one match_state for its successive searches, so the
 * step limit covers them together, and passes the group offsets of each match to append_format. An
 * invalid pattern leaves the code pointer null, and both calls then report no match.
 */
#include "util/regex.h"

#include <new>

// Has to precede the header, which uses it to map the generic pcre2_ names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace stx {
namespace {

// Bounds of one call of full_match or replace_all: steps through the pattern
// over all start positions and matches (PCRE2's own match limit starts again
// at every start position, so it alone would let a search run n times as
// long), nesting of the backtracking and the heap it may take (KiB).
constexpr uint64_t step_limit = 50'000'000;
// These three are handed to PCRE2 and apply to each pcre2_match call, unlike step_limit, which
// count_step enforces. The heap bound is 256 * 1024 KiB, or 256 MiB.
constexpr uint32_t match_limit = 10'000'000;
constexpr uint32_t depth_limit = 1'000'000;
constexpr uint32_t heap_limit_kib = 256 * 1024;

constexpr uint64_t steps_between_asks = 1024;

} // namespace

struct regex::match_state {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_match_data* data;
    uint64_t steps = 0;
    // Held by reference, so the caller's function must outlive this object; both users keep it
    // inside their own call.
    const std::function<bool()>& keep_going;

    match_state(pcre2_code* code, const std::function<bool()>& ask)
        : data(pcre2_match_data_create_from_pattern(code, nullptr)), keep_going(ask)
    {
        if (!context || !data)
            throw std::bad_alloc();
        // PCRE2 keeps this pointer for the callouts, so the object must stay where it is; that is
        // why copying is deleted.
        pcre2_set_callout(context, count_step, this);
        pcre2_set_match_limit(context, match_limit);
        pcre2_set_depth_limit(context, depth_limit);
        pcre2_set_heap_limit(context, heap_limit_kib);
    }
    ~match_state()
    {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
    }
    match_state(const match_state&) = delete;
    match_state& operator=(const match_state&) = delete;

    // Called before every item of the pattern (automatic callouts).
    static int count_step(pcre2_callout_block*, void* self)
    {
        auto& state = *static_cast<match_state*>(self);
        ++state.steps;
        // A negative return makes pcre2_match stop at once and return that same code, which
        // is_limit then recognises; zero lets matching continue. The caller's refusal below uses
        // the same code, so both end as the limit outcome.
        if (state.steps > step_limit)
            return PCRE2_ERROR_MATCHLIMIT;
        if (state.steps % steps_between_asks == 0 && state.keep_going && !state.keep_going())
            return PCRE2_ERROR_MATCHLIMIT;
        return 0;
    }

    int run(pcre2_code* code, const std::string& subject, size_t start, uint32_t options)
    {
        return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, options,
                           data, context);
    }
    // Group n spans the offsets at 2n and 2n + 1, with group 0 as the whole match. The array
    // belongs to data and is overwritten by the next run.
    const size_t* groups() const { return pcre2_get_ovector_pointer(data); }
};

namespace {

pcre2_code* as_code(void* code) { return static_cast<pcre2_code*>(code); }

// Running out of memory counts as a limit too, so it is not mistaken for a subject that does not
// match.
bool is_limit(int rc)
{
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_NOMEMORY;
}

} // namespace

// Steps are counted through automatic callouts. ECMAScript's reading of the syntax: \u and \x as there, a back-reference to
// a group that has not matched matches nothing, "$" only at the very end, "."
// stops at both line-end bytes.
regex::regex(const std::string& pattern)
{
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context)
        throw std::bad_alloc();
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY | PCRE2_AUTO_CALLOUT, &error, &offset,
                          context);
    // The compiled code does not need the context any more, so it is freed whether or not
    // compilation succeeded. The error number and offset are not kept; a null code_ is the only
    // sign of a bad pattern.
    pcre2_compile_context_free(context);
    if (code_) {
        uint32_t count = 0;
        pcre2_pattern_info(as_code(code_), PCRE2_INFO_CAPTURECOUNT, &count);
        group_count_ = static_cast<int>(count);
    }
}

regex::~regex() { pcre2_code_free(as_code(code_)); }

regex::outcome regex::full_match(const std::string& subject, const std::function<bool()>& keep_going) const
{
    if (!code_)
        return outcome::no_match;
    match_state state(as_code(code_), keep_going);
    // Anchoring both ends makes the matcher backtrack for a match that reaches the end: "a|ab" on
    // "ab" gives up "a" and takes "ab". Checking the length of an ordinary match afterwards would
    // miss that.
    const int rc = state.run(as_code(code_), subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
    if (rc >= 0)
        return outcome::match;
    return is_limit(rc) ? outcome::limit : outcome::no_match;
}

// copied marks the end of the subject text already handled, start the place of the next search.
// Pattern "x*" with format "-" on "axb" matches empty at 0, "x" at 1, then empty at 2 and at 3,
// giving "-a--b-".
regex::outcome regex::replace_all(const std::string& subject, const std::string& format, std::string& out,
                                  const std::function<bool()>& keep_going) const
{
    out.clear();
    if (!code_) {
        out = subject;
        return outcome::no_match;
    }
    match_state state(as_code(code_), keep_going);
    outcome result = outcome::no_match;
    size_t copied = 0;
    size_t start = 0;
    uint32_t options = 0;
    // The end position is included, because an empty match may still occur there.
    while (start <= subject.size()) {
        if (keep_going && !keep_going())
            return outcome::limit;
        const int rc = state.run(as_code(code_), subject, start, options);
        if (rc == PCRE2_ERROR_NOMATCH) {
            // Without options the search has covered everything up to the end, so no later match
            // exists. With them set, only a non-empty match at start was ruled out.
            if (options == 0)
                break;
            ++start; // no longer match where the empty one was: move on one byte
            options = 0;
            continue;
        }
        // The text after the last match has not been appended at this point, so after a limit
        // outcome out is only a partial result.
        if (rc < 0)
            return is_limit(rc) ? outcome::limit : outcome::no_match;
        const size_t* groups = state.groups();
        out.append(subject, copied, groups[0] - copied);
        append_format(subject, format, groups, out);
        copied = groups[1];
        start = groups[1];
        options = groups[0] == groups[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
        result = outcome::match;
    }
    out.append(subject, copied, std::string::npos);
    return result;
}

void regex::append_format(const std::string& subject, const std::string& format, const size_t* groups,
                          std::string& out) const
{
    auto group = [&](int n) {
        const size_t from = groups[2 * n];
        // A group that took no part in the match has unset offsets and contributes nothing.
        if (from != PCRE2_UNSET)
            out.append(subject, from, groups[2 * n + 1] - from);
    };
    auto digit = [&](size_t i) { return i < format.size() && format[i] >= '0' && format[i] <= '9'; };
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '$' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const char next = format[i + 1];
        if (next == '$') {
            out += '$';
            ++i;
        } else if (next == '&') {
            group(0);
            ++i;
        } else if (next == '`') {
            out.append(subject, 0, groups[0]);
            ++i;
        } else if (next == '\'') {
            out.append(subject, groups[1], std::string::npos);
            ++i;
        } else if (digit(i + 1)) {
            const int one = next - '0';
            // Two digits win when such a group exists: "$12" is group 12 if there are twelve
            // groups, but with three it is group 1 followed by "2". "$01" is group 1, while "$0"
            // is copied literally.
            const int two = digit(i + 2) ? one * 10 + (format[i + 2] - '0') : 0;
            if (two >= 1 && two <= group_count_) {
                group(two);
                i += 2;
            } else if (one >= 1 && one <= group_count_) {
                group(one);
                i += 1;
            } else {
                out += '$';
            }
        } else {
            out += '$';
        }
    }
}

} // namespace stx
