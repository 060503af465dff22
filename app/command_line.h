// The command line: its words and the four switches.
#pragma once

#include <string>
#include <vector>

// Words are double-quoted texts (quotes dropped, nothing unescaped) or runs of
// characters that are neither blank nor a double quote. A word that follows an
// unquoted word ending in "=" is joined to it: -x= "a b" is the one word -x=a b.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

struct start_options {
    bool full_window = false;        // "-w"
    bool pin_main_thread = false;    // "-s"
    bool show_intro = true;          // cleared by "-nv" and by a usable "-m"
    std::string start_scenario;      // "-m" name, with ".vyrscn" added when needed
};

// Switches compare exactly; other words are ignored. "-m" consumes the next
// word; a name shorter than 3 characters is dropped.
start_options ParseSwitches(const std::vector<std::string>& words);

// The program's arguments as one command-line text that SplitCommandLine
// turns back into the same words (arguments with blanks are quoted; empty
// ones are left out, as an empty pair of quotes makes no word).
std::string JoinArguments(const std::vector<std::string>& arguments);
