// What the simulation needs of the engine above it: the main script state,
// the settings it reads, the engine's random generator and step accumulator,
// the window, the player colours, InterfaceData, the template registry, the
// interface's texts, the user folder, the scene factory of the map view, the
// engine's creation-event stack and the script-side custom properties. The application implements it once;
// tests give one of their own. A scenario is handed its host at construction
// and everything of the simulation reaches the engine through it.
//
// Threads: the step thread calls the host while a step runs (main state,
// settings, random draws, InterfaceData, texts), the main thread between steps.
// The host's answers are the engine's: they may change between two calls.
#pragma once

#include "scenario/sim_settings.h"
#include "script/object_ref.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>

class GFXSceneFactory;
class GScenario;
class GTemplateRegistry;
class LuaState;

// The built-in stance actioners that creature templates answer to
// ("_SetAggresive", "_SetDefensive", "_SetStandGround", "_SetPassive"); the
// creature bindings make them.
struct GStanceFunctions {
    CLuaObjectRef Aggressive, Defensive, StandGround, Passive;
};

class GSimHost {
public:
    virtual ~GSimHost() = default;

    // The main script state; null while there is none.
    virtual LuaState* MainState() = 0;
    virtual GSimSettings Settings() const = 0;

    // The engine's random generator (MT19937): its next draw, and a new seed.
    virtual uint32_t RandomDraw() = 0;
    virtual void SeedRandom(uint32_t seed) = 0;
    // The engine's step accumulator in clock ticks, and its reset to 0.
    virtual int64_t StepAccumulator() const = 0;
    virtual void ResetStepAccumulator() = 0;
    // Whether the main window is active (sounds are heard only then).
    virtual bool WindowActive() const = 0;
    // Entry slot of PlayerColor (or of PlayerMiniMapColor); a missing entry
    // reads (0, 0, 0) and is added with that value.
    virtual void PlayerColor(int slot, bool minimap, float out[3]) = 0;

    // Called by every step that updates objects, before the update, with the
    // step count: writes InterfaceData when the count is due (every 120th, 0 included).
    virtual void SaveInterfaceData(uint32_t step_count) = 0;
    // The lines of the script table InterfaceData as its file holds them;
    // false when there is no such table.
    virtual bool InterfaceDataText(LuaState* L, std::string& text) = 0;

    // The program's template registry, or null.
    virtual GTemplateRegistry* Registry() = 0;

    // A line for the engine text queue (the interface's chat lines).
    virtual void QueueText(const std::string& line) = 0;
    // The engine's current-actioner text.
    virtual void SetCurrentActioner(const std::string& name) = 0;
    // The stance actioners, made on the main state.
    virtual const GStanceFunctions& StanceActioners() = 0;
    // A text of the loading screen.
    virtual void LoadingText(const std::string& text) = 0;

    // Where saved games are looked for.
    virtual std::string UserFolder() const = 0;
    // The engine's scenario becomes this one (null: none).
    virtual void SetRunningScenario(GScenario* scenario) = 0;
    // The pause after an archive that does not open.
    virtual void Pause(int32_t milliseconds) = 0;
    // Where a scenario's maps get their scenes; it outlives every scenario
    // made on this host. Null: scenes of the data half alone (nothing draws them).
    virtual GFXSceneFactory* Scenes() = 0;

    // The engine's creation-event stack: its top tells whether a new object's
    // OnCreation runs now (true for an empty stack).
    virtual std::deque<uint8_t>& CreationEvents() = 0;
    // A map copy without script names leaves the copied objects unnamed.
    virtual void SetNoScriptNames(bool on) = 0;

    // object = a copy of the declaration table by the custom-property rule.
    virtual void CopyCustomProperties(CLuaObjectRef& object, const CLuaObjectRef& declaration) = 0;
    // The save lines of the object's custom properties that differ from the declaration.
    virtual void WriteCustomProperties(std::ostream& out, const CLuaObjectRef& object,
                                       const CLuaObjectRef& declaration) = 0;
};
