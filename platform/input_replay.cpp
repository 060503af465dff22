/*
 * Turns test input given as text into sorted data. parse_input_replay splits each line into words,
 * and ReadEvent turns them into a window message with its wParam and lParam; the two list parsers
 * share PositiveList. Numbers pass through ReadInt, which checks their range. Bad items are
 * reported on stderr and dropped, so one mistake does not lose the rest of the input.
 */
#include "platform/input_replay.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace platform {
namespace {

// Accepts a decimal number only when it fills the word to its end: "12x" fails. errno is cleared
// first because strtol signals overflow only through it. Leading blanks are accepted by strtol,
// trailing ones are not. value may be overwritten even when the result is false.
bool ReadInt(const std::string& word, long lowest, long highest, long& value)
{
    if (word.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(word.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' && value >= lowest && value <= highest;
}

// The messages of a button: down, up, double click.
bool ButtonMessages(const std::string& name, UINT (&messages)[3])
{
    if (name == "left") {
        messages[0] = WM_LBUTTONDOWN, messages[1] = WM_LBUTTONUP, messages[2] = WM_LBUTTONDBLCLK;
    } else if (name == "right") {
        messages[0] = WM_RBUTTONDOWN, messages[1] = WM_RBUTTONUP, messages[2] = WM_RBUTTONDBLCLK;
    } else if (name == "middle") {
        messages[0] = WM_MBUTTONDOWN, messages[1] = WM_MBUTTONUP, messages[2] = WM_MBUTTONDBLCLK;
    } else {
        return false;
    }
    return true;
}

// Client coordinates travel as 16-bit signed halves of the lParam.
bool ReadPoint(const std::vector<std::string>& words, size_t at, LPARAM& point)
{
    long x = 0;
    long y = 0;
    // The exact count rejects surplus words and must be tested first, since it makes the two
    // indexes valid.
    if (words.size() != at + 2 || !ReadInt(words[at], SHRT_MIN, SHRT_MAX, x) ||
        !ReadInt(words[at + 1], SHRT_MIN, SHRT_MAX, y))
        return false;
    // x goes in the low half and y in the high half: 10 and 20 give 0x0014000A.
    point = MAKELPARAM(static_cast<int>(x), static_cast<int>(y));
    return true;
}

// May leave event partly filled when it returns false, so the caller must then discard it.
bool ReadEvent(const std::vector<std::string>& words, replay_event& event)
{
    long frame = 0;
    if (words.size() < 3 || !ReadInt(words[0], 1, INT_MAX, frame))
        return false;
    event.frame = static_cast<int>(frame);
    const std::string& what = words[1];
    long value = 0;
    if (what == "move") {
        event.message = WM_MOUSEMOVE;
        return ReadPoint(words, 2, event.lparam);
    }
    UINT buttons[3];
    if (what == "down" || what == "up" || what == "dblclick") {
        if (!ButtonMessages(words[2], buttons))
            return false;
        event.message = buttons[what == "down" ? 0 : what == "up" ? 1 : 2];
        return ReadPoint(words, 3, event.lparam);
    }
    if (what == "wheel") {
        if (!ReadInt(words[2], SHRT_MIN, SHRT_MAX, value))
            return false;
        event.message = WM_MOUSEWHEEL;
        // The delta sits in the high half, and the mask keeps a negative one to 16 bits: -120
        // becomes 0xFF88, then 0xFF880000. The low half, the key state, stays 0.
        event.wparam = static_cast<WPARAM>(value & 0xFFFF) << 16;
        return ReadPoint(words, 3, event.lparam);
    }
    // The pointer events have returned by now; the remaining forms have exactly three words.
    if (words.size() != 3)
        return false;
    if (what == "focus") {
        if (words[2] != "lost" && words[2] != "gained")
            return false;
        event.message = words[2] == "lost" ? WM_KILLFOCUS : WM_SETFOCUS;
        return true;
    }
    if (what == "keydown" || what == "keyup") {
        event.message = what == "keydown" ? WM_KEYDOWN : WM_KEYUP;
        if (!ReadInt(words[2], 1, 255, value))
            return false;
    } else if (what == "char") {
        event.message = WM_CHAR;
        if (!ReadInt(words[2], 1, 0xFFFF, value))
            return false;
    } else {
        return false;
    }
    event.wparam = static_cast<WPARAM>(value);
    event.lparam = 1; // a repeat count of one
    return true;
}

} // namespace

std::vector<replay_event> parse_input_replay(const std::string& text, const std::string& name)
{
    std::vector<replay_event> events;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counts blank and comment lines too, so that a report names the line an editor shows.
        ++number;
        const size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;)
            words.push_back(word);
        if (words.empty())
            continue;
        replay_event event;
        if (ReadEvent(words, event))
            events.push_back(event);
        else
            std::fprintf(stderr, "%s:%d: not an input event; skipped\n", name.c_str(), number);
    }
    // The sort must be stable: a keydown and keyup of the same frame could otherwise change
    // places.
    std::stable_sort(events.begin(), events.end(),
                     [](const replay_event& a, const replay_event& b) { return a.frame < b.frame; });
    return events;
}

namespace {

std::vector<int> PositiveList(const char* name, const char* text, const char* what)
{
    std::vector<int> numbers;
    if (!text)
        return numbers;
    std::istringstream in(text);
    // An empty item between commas is reported as bad, while a comma at the very end adds no item.
    // "3, 5" reads as two numbers, but the blank in "3 ,5" spoils the first.
    for (std::string item; std::getline(in, item, ',');) {
        long number = 0;
        if (ReadInt(item, 1, INT_MAX, number))
            numbers.push_back(static_cast<int>(number));
        else
            std::fprintf(stderr, "%s: '%s' is not a %s; ignored\n", name, item.c_str(), what);
    }
    // unique removes only neighbouring duplicates, so the sort comes first: "5,3,5" becomes 3, 5.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

} // namespace

std::vector<int> parse_frame_list(const char* name, const char* text)
{
    return PositiveList(name, text, "frame number");
}

std::vector<int> parse_step_list(const char* name, const char* text)
{
    return PositiveList(name, text, "step count");
}

} // namespace platform
