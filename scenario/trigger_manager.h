// Stand-in for the scenario's trigger manager until the scenario subsystem is
// built: named triggers, each a script thread of the main universe with its
// enabled, started and waiting state, and the definition record that the
// trigger script fills while it loads.
#pragma once

#include "script/handle_serials.h"
#include "script/object_ref.h"
#include "script/state.h"

#include <map>
#include <memory>
#include <string>

// What the trigger script assigns to the global Trigger while it loads.
struct GTriggerDefinitions {
    std::map<std::string, CLuaObjectRef> functions;
    std::map<std::string, bool> flags;
};

// "Trigger" handles carry the trigger's serial.
class GTrigger : public LuaState, public LuaSerialNamed<GTrigger> {
public:
    std::string name;
    bool enabled = true;
    bool started = false; // its script has run and is suspended
    bool waiting = false;
    int wait_count = 0;
};

class GTriggerManager {
public:
    ~GTriggerManager()
    {
        for (auto& [name, trigger] : triggers_)
            trigger->CloseThread();
    }

    // Ends every trigger and forgets it.
    void Clear()
    {
        for (auto& [name, trigger] : triggers_)
            trigger->CloseThread();
        triggers_.clear();
    }

    GTrigger* Find(const std::string& name) const
    {
        auto found = triggers_.find(name);
        return found == triggers_.end() ? nullptr : found->second.get();
    }
    bool Contains(const GTrigger* trigger) const
    {
        for (const auto& [name, t] : triggers_)
            if (t.get() == trigger)
                return true;
        return false;
    }
    // A new trigger thread sharing the main state's universe and globals.
    GTrigger* Add(LuaState* main_state, const std::string& name)
    {
        auto trigger = std::make_unique<GTrigger>();
        trigger->InitThread(*main_state);
        trigger->name = name;
        return (triggers_[name] = std::move(trigger)).get();
    }

    GTriggerDefinitions definitions;

private:
    std::map<std::string, std::unique_ptr<GTrigger>> triggers_;
};
