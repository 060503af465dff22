#include "app/command_line.h"

#include <regex>

namespace {

bool ends_with(const std::string& text, const char* suffix)
{
    std::string s = suffix;
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& command_line)
{
    static const std::regex word_pattern(R"re((?:"(.*?[^\\])")|(?:([^\s"]+)))re",
                                         std::regex::ECMAScript);
    std::vector<std::string> words;
    bool joins_next = false; // the last word was unquoted and ends in "="
    for (std::sregex_iterator it(command_line.begin(), command_line.end(), word_pattern), end;
         it != end; ++it) {
        const std::smatch& match = *it;
        bool quoted = match[1].matched && match[1].length() > 0;
        std::string word = quoted ? match[1].str() : match[2].str();
        if (joins_next) {
            words.back() += word;
            joins_next = false;
            continue;
        }
        words.push_back(word);
        joins_next = !quoted && !word.empty() && word.back() == '=';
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
