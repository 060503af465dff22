// The scenario's triggers: named script threads of the main universe that the
// trigger script defines, run once per step from their start or resumed after
// a wait counted in steps, plus the table of keys pressed lately.
//
// Threads: everything here runs on the thread that owns the main script state
// (the step thread during a step, the main thread between steps); no lock.
//
// Invariants: current() is set only while one of the map's triggers is being
// resumed; the bottom slot of every trigger's stack holds its function.
#pragma once

#include "command/script_value.h"
#include "scenario/object_id_table.h"
#include "script/handle_serials.h"
#include "script/object_ref.h"
#include "script/state.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GBattalion;
class GMapObjectBase;

// What the trigger script assigns to the global Trigger while it loads.
struct GTriggerDefinitions {
    std::map<std::string, CLuaObjectRef> functions;
    std::map<std::string, bool> flags;
};

// "Trigger" handles carry the trigger's serial.
class GTrigger : public LuaState, public LuaSerialNamed<GTrigger> {
public:
    bool enabled = true;
    bool waiting = false; // suspended in a yield
    int32_t wait_count = 0;
    std::string name;
    std::vector<GScriptValue> pending_arguments; // handed over at its next run
};

// The "TriggerTable" handle of the definition pass carries the manager's
// serial; the lookup handle carries 0.
class GTriggerManager : public LuaSerialNamed<GTriggerManager> {
public:
    // A yielded plain handle of this payload disables its trigger and ends the pass.
    static constexpr uint64_t disable_marker = 162;

    GTriggerManager(const GObjectIDTable<GMapObjectBase>& objects, const GObjectIDTable<GBattalion>& battalions)
        : objects_(objects), battalions_(battalions)
    {
    }
    ~GTriggerManager() { Clear(); }
    GTriggerManager(const GTriggerManager&) = delete;
    GTriggerManager& operator=(const GTriggerManager&) = delete;

    // Runs the trigger script in the main state L and makes its triggers;
    // false (logged) when it fails to compile or run.
    bool Load(LuaState* L, const std::string& text);
    // One step's pass; nothing while trigger_script is off.
    void Step(bool trigger_script);
    // Exact, case-sensitive; null when there is none.
    GTrigger* Find(const std::string& name) const;
    bool Contains(const GTrigger* trigger) const;
    // Calls CallBack[name] in L with arguments[1..]; a callback that fails is removed.
    void CallBack(LuaState* L, const std::string& name, const std::vector<GScriptValue>& arguments);
    // Closes every trigger; the pressed keys stay.
    void Clear();

    // Input events: 3 enables a trigger that is not waiting, 4 wakes one that
    // is; both hand it arguments[1..]. 17 counts a key press, upper-cased.
    void EnableTrigger(const std::string& name, const std::vector<GScriptValue>& arguments);
    void ResumeTrigger(const std::string& name, const std::vector<GScriptValue>& arguments);
    void PressKey(int32_t code);
    bool KeyPressed(int32_t code) const { return pressed_keys_.count(code) != 0; }

    GTrigger* current() const { return current_; }
    // The definition record while the trigger script runs, else null.
    GTriggerDefinitions* definitions() { return defining_ ? &definitions_ : nullptr; }
    const std::map<int32_t, int32_t>& pressed_keys() const { return pressed_keys_; }
    // Pushes values[first..]; IDs become their live object or battalion, or nil.
    void PushArguments(LuaState* L, const std::vector<GScriptValue>& values, size_t first) const;

private:
    // How one resume ended: returned or yielded, failed (the trigger must go), or yielded the marker.
    enum class run_result { done, failed, marker };
    run_result Run(GTrigger& trigger);
    static int DisableSelf(LuaState* L);

    const GObjectIDTable<GMapObjectBase>& objects_;
    const GObjectIDTable<GBattalion>& battalions_;
    std::map<std::string, std::unique_ptr<GTrigger>> triggers_;
    GTrigger* current_ = nullptr;
    LuaState* main_ = nullptr; // the state of the last Load, whose run-time limit the triggers take
    std::map<int32_t, int32_t> pressed_keys_;
    bool defining_ = false;
    GTriggerDefinitions definitions_;
};
