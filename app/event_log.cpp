/*
 * Turns input events into text lines and back, and puts a replay and a log around the running of a
 * scenario's player events. On each step of a game that is not a recorded one, the replay's events
 * are first appended to the players' lists, then those lists are written out, then the scenario
 * runs them, so the log also holds what the replay added. One shared state keeps the sorted replay
 * and the open log file. Both are set up on first use and kept until the state is reset.
 */
#include "app/event_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "game/player.h"
#include "platform/backend.h"
#include "scenario/scenario.h"
#include "util/memfile.h"
#include "util/numeric.h"

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// High half of the byte first: 0x3f gives 3 and 15, written as "3f".
std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

std::string ValueHex(const GScriptValue& value)
{
    stx::memfile::writer out;
    WriteScriptValue(out, value);
    return Hex(out.data(), out.size());
}

// Gives -1 for anything else, upper-case letters included, so only the digits that Hex writes are
// read back.
int Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// An empty text succeeds with no bytes, which lets an empty argument name through; ValueFromHex
// refuses it for values. On failure, bytes may hold the part decoded so far.
bool FromHex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = Nibble(text[i]), low = Nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// Exactly one value, every byte of it.
bool ValueFromHex(const std::string& text, GScriptValue& value)
{
    std::string bytes;
    if (!FromHex(text, bytes) || bytes.empty())
        return false;
    const auto in = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    try {
        GScriptValue read;
        // The position check refuses bytes left over after a complete value.
        if (!ReadScriptValue(*in, read) || in->tell() != static_cast<int32_t>(bytes.size()))
            return false;
        value = std::move(read);
        return true;
    } catch (const stx::abstract_reader::past_end_exception&) {
        // A value cut short makes the reader throw, which here only means that the text is not a
        // value.
        return false;
    }
}

// Digits only, since strtoull itself would accept signs and leading spaces. Ten characters are
// enough for 4294967295; 4294967296 has ten as well and is refused by the comparison with highest.
bool Decimal(const std::string& word, unsigned long long highest, unsigned long long& value)
{
    if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoull(word.c_str(), nullptr, 10);
    return errno == 0 && value <= highest;
}

// The flags record that an attempt was made, not that it worked, so a missing setting or an
// unreadable file is dealt with once and not again on each step.
struct event_log_state {
    bool replay_loaded = false;
    std::vector<GLoggedEvent> replay;
    bool replay_in_match_noted = false;
    bool log_opened = false;
    std::unique_ptr<std::ofstream> log;
};

event_log_state& State()
{
    static event_log_state state;
    return state;
}

void LoadReplay(event_log_state& state)
{
    if (state.replay_loaded)
        return;
    state.replay_loaded = true;
    const std::string& file = platform::settings().event_replay;
    if (file.empty())
        return;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "BRX_EVENT_REPLAY=%s cannot be read; ignored\n", file.c_str());
        return;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    state.replay = ParseEventLog(text, file);
}

std::ofstream* OpenLog(event_log_state& state)
{
    if (!state.log_opened) {
        // Set before the attempt, and opened only once, because opening truncates: a second
        // opening would wipe the lines already written.
        state.log_opened = true;
        const std::string& file = platform::settings().event_log;
        if (!file.empty()) {
            state.log = std::make_unique<std::ofstream>(file, std::ios::binary | std::ios::trunc);
            if (!*state.log) {
                std::fprintf(stderr, "BRX_EVENT_LOG=%s cannot be written; no event log\n", file.c_str());
                state.log.reset();
            }
        }
    }
    return state.log.get();
}

// The replay's events of this step, behind what the players hold already.
void AddReplayedEvents(GScenario& scenario, event_log_state& state)
{
    const uint32_t step = static_cast<uint32_t>(scenario.StepCounter());
    // Needs the replay sorted by step. With events at steps 3, 5, 5 and 9, step 5 finds the first
    // 5 and the loop stops at 9; step 4 also lands on the first 5 and adds nothing.
    auto at = std::lower_bound(state.replay.begin(), state.replay.end(), step,
                               [](const GLoggedEvent& e, uint32_t s) { return e.step < s; });
    for (; at != state.replay.end() && at->step == step; ++at)
        if (GPlayer* player = scenario.Player(at->slot))
            player->InputEvents.push_back(at->event);
}

} // namespace

// Throws before a line is returned, so the caller never writes half of one. Step 5, slot 2, type 1
// without arguments gives "5 2 1".
std::string FormatLoggedEvent(uint32_t step, int32_t slot, const GInputEvent& event)
{
    // What the turn's writer refuses, the log refuses too.
    std::string line = std::to_string(step) + " " + std::to_string(slot) + " " +
                       std::to_string(stx::numeric_cast<uint8_t>(static_cast<int32_t>(event.Type)));
    for (const GScriptValue& value : event.Arguments)
        line += " " + ValueHex(value);
    for (const auto& [name, value] : event.NamedArguments) {
        (void)stx::numeric_cast<uint8_t>(name.size());
        // The bytes go in as unsigned, as Hex uses their upper half as an index into its digits.
        line += " " + Hex(reinterpret_cast<const uint8_t*>(name.data()), name.size()) + "=" + ValueHex(value);
    }
    return line;
}

bool ParseLoggedEvent(const std::string& line, GLoggedEvent& out)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    // Splits at any run of white space, so a carriage return at the line's end does no harm.
    for (std::string word; in >> word;)
        words.push_back(word);
    unsigned long long step = 0, slot = 0, type = 0;
    if (words.size() < 3 || !Decimal(words[0], 0xFFFFFFFFull, step) ||
        !Decimal(words[1], GScenario::player_slots - 1, slot) || !Decimal(words[2], 255, type))
        return false;
    GLoggedEvent read;
    read.step = static_cast<uint32_t>(step);
    read.slot = static_cast<int32_t>(slot);
    read.event.Type = static_cast<GInputEventType>(type);
    for (size_t i = 3; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Hex digits never include "=", so the first one ends the name; a second would fail as a
        // digit of the value.
        const size_t equals = word.find('=');
        GScriptValue value;
        if (equals == std::string::npos) {
            // Positional arguments come before every named one.
            if (!read.event.NamedArguments.empty() || !ValueFromHex(word, value))
                return false;
            read.event.Arguments.push_back(std::move(value));
            continue;
        }
        std::string name;
        if (!FromHex(word.substr(0, equals), name) || name.size() > 255 ||
            !ValueFromHex(word.substr(equals + 1), value) || read.event.NamedArguments.count(name) != 0)
            return false;
        read.event.NamedArguments.emplace(std::move(name), std::move(value));
    }
    out = std::move(read);
    return true;
}

std::vector<GLoggedEvent> ParseEventLog(const std::string& text, const std::string& name)
{
    std::vector<GLoggedEvent> events;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Blank lines count too, so the number reported is the line's place in the text.
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        GLoggedEvent event;
        if (ParseLoggedEvent(line, event))
            events.push_back(std::move(event));
        else
            std::fprintf(stderr, "%s:%d: not a logged input event; skipped\n", name.c_str(), number);
    }
    // AddReplayedEvents searches this order by halves; stability keeps events of one step in the
    // order they are handed to a player.
    std::stable_sort(events.begin(), events.end(),
                     [](const GLoggedEvent& a, const GLoggedEvent& b) { return a.step < b.step; });
    return events;
}

void RunLoggedPlayerInputs(GScenario& scenario, bool in_match)
{
    event_log_state& state = State();
    if (!scenario.RecordedGame()) {
        LoadReplay(state);
        if (!state.replay.empty()) {
            if (!in_match) {
                AddReplayedEvents(scenario, state);
            } else if (!state.replay_in_match_noted) {
                // Events only this machine added would leave the match out of step.
                state.replay_in_match_noted = true;
                std::fprintf(stderr, "BRX_EVENT_REPLAY is for local runs; not replayed in a match\n");
            }
        }
        if (std::ofstream* log = OpenLog(state)) {
            const uint32_t step = static_cast<uint32_t>(scenario.StepCounter());
            for (int slot = 0; slot < GScenario::player_slots; ++slot)
                if (const GPlayer* player = scenario.Player(slot))
                    for (const GInputEvent& event : player->InputEvents)
                        try {
                            *log << FormatLoggedEvent(step, slot, event) << '\n';
                        } catch (const std::overflow_error&) {
                            // A local script's overlong text: it runs, but no line can hold it.
                            std::fprintf(stderr, "BRX_EVENT_LOG: an event of step %u too long to log\n", step);
                        }
            // Flushed on each step, so that a run that ends abruptly still leaves the steps logged
            // before.
            log->flush();
        }
    }
    scenario.RunPlayerInputs();
}

void ResetEventLog()
{
    // Replacing the state destroys the stream, which closes the file. The next run truncates a log
    // of the same name, so read it before then.
    State() = event_log_state{};
}
