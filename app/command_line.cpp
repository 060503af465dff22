#include "app/command_line.h"

#include <cstddef>

namespace {

bool ends_with(const std::string& text, const char* suffix)
{
    std::string s = suffix;
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// The words are those of the pattern (?:"(.*?[^\\])")|(?:([^\s"]+)) searched
// again and again from the end of the last match. The scan below finds the
// same matches without a regular-expression engine, whose recursion runs out
// of stack on a long word.

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What the pattern's "." does not match.
bool is_line_end(char c)
{
    return c == '\n' || c == '\r';
}

// The closing quote of the quoted text opened at open: the first quote, at
// least two places on, that does not follow a backslash, with no line end
// before the character it follows. npos when there is none.
size_t closing_quote(const std::string& text, size_t open)
{
    for (size_t k = open + 2; k < text.size(); ++k) {
        if (k >= open + 3 && is_line_end(text[k - 2]))
            return std::string::npos;
        if (text[k] == '"' && text[k - 1] != '\\')
            return k;
    }
    return std::string::npos;
}

struct word_match {
    std::string word;
    bool quoted = false;
    size_t end = 0; // where the next search starts
};

// The next match at or after from; false when there is none.
bool next_word(const std::string& text, size_t from, word_match& match)
{
    for (size_t p = from; p < text.size(); ++p) {
        if (text[p] == '"') {
            size_t close = closing_quote(text, p);
            if (close == std::string::npos)
                continue;
            match = {text.substr(p + 1, close - p - 1), true, close + 1};
            return true;
        }
        if (is_blank(text[p]))
            continue;
        size_t end = p;
        while (end < text.size() && text[end] != '"' && !is_blank(text[end]))
            ++end;
        match = {text.substr(p, end - p), false, end};
        return true;
    }
    return false;
}

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& command_line)
{
    std::vector<std::string> words;
    bool joins_next = false; // the last word was unquoted and ends in "="
    word_match match;
    for (size_t from = 0; next_word(command_line, from, match); from = match.end) {
        if (joins_next) {
            words.back() += match.word;
            joins_next = false;
            continue;
        }
        words.push_back(match.word);
        joins_next = !match.quoted && match.word.back() == '=';
    }
    return words;
}

start_options ParseSwitches(const std::vector<std::string>& words)
{
    start_options options;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "-w") {
            options.full_window = true;
        } else if (word == "-s") {
            options.pin_main_thread = true;
        } else if (word == "-nv") {
            options.show_intro = false;
        } else if (word == "-m") {
            if (++i >= words.size())
                break;
            std::string name = words[i];
            if (name.size() < 3)
                continue;
            if (!ends_with(name, ".vyrscn") && !ends_with(name, ".vyrsav"))
                name += ".vyrscn";
            options.start_scenario = name;
            options.show_intro = false;
        }
    }
    return options;
}

std::string JoinArguments(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        if (argument.empty())
            continue;
        if (!text.empty())
            text += ' ';
        bool needs_quotes = argument.find_first_of(" \t\r\n\f\v") != std::string::npos;
        text += needs_quotes ? '"' + argument + '"' : argument;
    }
    return text;
}
