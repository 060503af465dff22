// The interface's keys and view input: the held-key set, the key hooks, typed
// keys for the focused control and the game (input event 17), and once per
// frame the screen-edge hooks, the camera keys and the view hook.
//
// Main thread only: the window procedure and the frame update call these.
#include <cmath>
#include <string>

#include "app/records/settings.h"
#include "render/raster.h"
#include "scene/map_scene.h"
#include "ui/gui/key_names.h"
#include "ui/interface.h"

namespace {

constexpr float degrees_to_radians = 0.017453292f;
constexpr int32_t screen_edge = 3;

void CallKeyHook(GInterface& ui, const char* hook, int code)
{
    const std::string name = KeyNameFromCode(code);
    ui.CallHook(hook, name, [&name](LuaState* L) { L->PushString(name); });
}

// Letters reach the game's scripts in upper case, whatever the keyboard's shift.
int32_t GameKeyCode(int32_t code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }

} // namespace

void GInterface::KeyDown(int code)
{
    Trace("KeyDown(" + std::to_string(code) + ")");
    held_keys_.insert(code);
    CallKeyHook(*this, "OnKeyDown", code);
}

void GInterface::KeyUp(int code)
{
    Trace("KeyUp(" + std::to_string(code) + ")");
    held_keys_.erase(code);
    CallKeyHook(*this, "OnKeyUp", code);
}

void GInterface::ReleaseHeldKeys()
{
    // A hook may press keys again: only those held now come up.
    const std::set<int32_t> held = held_keys_;
    for (int32_t code : held)
        KeyUp(code);
}

void GInterface::CallOnKeyPressed(GInterface& ui, int code) { CallKeyHook(ui, "OnKeyPressed", code); }

void GInterface::KeyPressed(int code)
{
    Trace("KeyPressed(" + std::to_string(code) + ")");
    if (GUIWindow* window = gui_->FocusedWindow())
        if (GUIControl* control = window->FocusedControl())
            control->Key(this, code, gui_->shift_held, gui_->ctrl_held); // its answer is not used
    CallOnKeyPressed(*this, code);
    GScriptValue key;
    key.kind = GScriptValue::number;
    key.n = static_cast<float>(GameKeyCode(code));
    GInputEvent event(GInputEventType::KeyPressed);
    event.Arguments.push_back(std::move(key));
    pending_input_events_.push_back(std::move(event));
}

void GInterface::ViewInput(GFXMapScene& scene)
{
    if (edge_scrolling_) {
        const POINT size = raster.GetBackBufferSize();
        const int32_t x = gui_->cursor.x, y = gui_->cursor.y;
        const bool away = x >= screen_edge && x <= size.x - screen_edge && y >= screen_edge &&
                          y <= size.y - screen_edge;
        // A failing edge hook stays: it is asked again next frame.
        if (away)
            CallOnlineHook("OnMouseAwayFromScreenEdge", "", [](LuaState*) {});
        else
            CallOnlineHook("OnMouseAtScreenEdge", std::to_string(x) + "," + std::to_string(y), [x, y](LuaState* L) {
                L->PushNumber(static_cast<float>(x));
                L->PushNumber(static_cast<float>(y));
            });
    }

    GFXView& view = scene.view;
    const float step = quendral_setting().MouseViewMoveSpeed * 0.1f;
    const auto held = [this](const std::string& name) {
        const int32_t code = KeyCodeFromName(name);
        return code > 0 && held_keys_.count(code) != 0;
    };
    // b and d move along x, a and c along y; the target keeps its height.
    if (held(camera_keys_[1]))
        view.target[0] += step;
    if (held(camera_keys_[3]))
        view.target[0] -= step;
    if (held(camera_keys_[0]))
        view.target[1] += step;
    if (held(camera_keys_[2]))
        view.target[1] -= step;

    const float a = view.angle * degrees_to_radians, p = view.pitch * degrees_to_radians;
    float n[3] = {std::cos(a) * std::cos(p), std::sin(a) * std::cos(p), std::sin(p)};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    float eye[3];
    for (int i = 0; i < 3; ++i)
        eye[i] = view.target[i] + view.hover * (length > 0.0f ? n[i] / length : n[i]);
    const float angle = view.angle, pitch = view.pitch;
    CallHook("OnViewChanged", "", [&](LuaState* L) {
        for (float v : eye)
            L->PushNumber(v);
        L->PushNumber(angle);
        L->PushNumber(pitch);
    });
}
