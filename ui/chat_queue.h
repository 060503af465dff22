// The engine text queue: chat and debug lines, interface signals (the
// callbacks of the interface state, with the trigger that waits for their
// answer) and the dialog record, appended by the engine script functions
// during a step and taken out by the interface's update after it. Set-up
// creates it empty and shut-down deletes it.
#pragma once

#include <string>
#include <vector>

#include "command/script_value.h"

class GPlayer;

// A dialog of a cinematic, filled by the map's dialog functions.
class GCineDialog {
public:
    void SetTimed(int duration, GPlayer* player, const std::string& text,
                  const std::string& speaker, const std::string& other)
    {
        state = 0;
        this->duration = duration;
        this->player = player;
        this->text = text;
        this->speaker = speaker;
        this->other = other;
        choices.clear();
    }
    // Takes over the caller's choices, leaving its list empty.
    void SetChoice(GPlayer* player, const std::string& text, std::vector<std::string>& choices,
                   const std::string& speaker, const std::string& other)
    {
        state = 0;
        duration = 0;
        this->player = player;
        this->text = text;
        this->speaker = speaker;
        this->other = other;
        this->choices.swap(choices);
        choices.clear();
    }

    int state = 0;
    GPlayer* player = nullptr;
    std::string text;
    int duration = 0;
    std::string speaker;
    std::string other;
    std::vector<std::string> choices;
};

class cchat_queue {
public:
    struct Signal {
        std::string addressee;
        std::string name;
        std::vector<GScriptValue> arguments;
    };

    void AddLine(const std::string& text) { lines.push_back(text); }
    void AddSignal(Signal signal) { signals.push_back(std::move(signal)); }

    std::vector<std::string> lines;
    std::vector<Signal> signals;
    GCineDialog dialog;
};
