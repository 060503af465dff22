// Stand-in for the game interface until the interface is built: it keeps the
// pending scenario request, hands it over on its update as the real one does,
// and names every call it receives at the trace point "interface" as a line
// of text ("KeyPressed(65)", "MouseButton(1,10,20)").
#pragma once

#include <string>
#include <vector>

#include "ui/interface_script.h"
#include "util/trace.h"
#include "scene/map_scene.h"

// The GUI manager's held-key flags, written by the window procedure.
struct GUIManagerFlags {
    bool shift_held = false;
    bool ctrl_held = false;
};

class GInterface {
public:
    // main_script may be null (no interface script).
    GInterface(const char* main_script, const std::string& start_scenario)
        : main_script_(main_script ? main_script : "")
    {
        pending_scenario_ = start_scenario;
    }

    void KeyPressed(int code) { Trace("KeyPressed(" + std::to_string(code) + ")"); }
    void KeyDown(int code) { Trace("KeyDown(" + std::to_string(code) + ")"); }
    void KeyUp(int code) { Trace("KeyUp(" + std::to_string(code) + ")"); }

    // Moves a pending scenario into the engine's request (default player and
    // seed, the engine's loading Ogg name kept) and clears it.
    void Update(uint32_t step_counter, bool cinematic, int state);
    void FrameUpdate(float seconds) { Trace("FrameUpdate"); }
    void OnChangeLoadingText(const std::string& text)
    {
        Trace("OnChangeLoadingText(" + text + ")");
    }
    void OnFinishedLoadingScenario(bool cinematic)
    {
        Trace("OnFinishedLoadingScenario(" + std::to_string(cinematic) + ")");
        cinematic_ = cinematic;
    }
    void ClearCinematic() { cinematic_ = false; }
    // The 30 players' colours (null entries without a scenario player).
    void DrawGUI(const std::vector<const float*>& player_colors) { Trace("DrawGUI"); }
    void DrawGUIDefaultLights() { Trace("DrawGUIDefaultLights"); }
    void SetAttachmentGetter(GFXMapScene* scene) { Trace("SetAttachmentGetter"); }
    bool Cinematic() const { return cinematic_; }

    GInterfaceScript* GetLuaState() { return &script_; }
    GUIManagerFlags& GUI() { return gui_; }
    const std::string& MainScript() const { return main_script_; }

    // The calls above are trace points: their order is what the engine asks of the interface.
    static void Trace(const std::string& call) { stx::trace("interface", call); }

private:
    std::string main_script_;
    std::string pending_scenario_;
    bool cinematic_ = false;
    GInterfaceScript script_;
    GUIManagerFlags gui_;
};

// GUI input, in back-buffer pixels.
struct GUIManager {
    static void MouseMove(GInterface* ui, int x, int y)
    {
        GInterface::Trace("MouseMove(" + std::to_string(x) + "," + std::to_string(y) + ")");
    }
    static void MouseButton(GInterface* ui, int click_kind, int x, int y)
    {
        GInterface::Trace("MouseButton(" + std::to_string(click_kind) + "," + std::to_string(x) +
                            "," + std::to_string(y) + ")");
    }
};
