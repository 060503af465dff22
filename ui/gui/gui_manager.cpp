/*
 * Routes mouse input, time steps, binding updates and drawing to the windows in map order, and
 * destroys the closed ones. A button event goes from window to window until one takes it; that
 * window gets the focus and, on a press, the capture that later steers drags. Script handlers may
 * run inside these walks and come back in through another entry point, so windows are destroyed
 * only after the outermost walk is over. Focus and capture are kept as ids and looked up at each
 * use, so one that is gone reads as null.
 */
#include "ui/gui/gui_manager.h"

#include <algorithm>
#include <fstream>

#include "platform/backend.h"
#include "render/raster.h"
#include "script/state.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/gui_window_draw.h"
#include "util/trace.h"

namespace {

// Set by the constructor; the manager built last is the current one.
GUIManager* current_manager = nullptr;

} // namespace

// The destructor lowers the count on every way out. If a handler in FrameUpdate reaches
// MouseButton, the depth there is 2, so MouseButton destroys nothing while FrameUpdate still
// iterates over the windows.
class GUIManager::EntryScope {
public:
    explicit EntryScope(GUIManager& manager) : manager_(manager) { ++manager_.entry_depth_; }
    ~EntryScope() { --manager_.entry_depth_; }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;
    bool Outermost() const { return manager_.entry_depth_ == 1; }

private:
    GUIManager& manager_;
};

GUIManager::GUIManager(LuaState* L) : render_context_(std::make_unique<GUIRenderContext>())
{
    current_manager = this;
    GUIRegisterScriptAPI(L, *this);
}

GUIManager::~GUIManager()
{
    if (current_manager == this)
        current_manager = nullptr;
    // Windows go front to back; every control gives back its own id. No handler runs.
    while (!windows_.empty())
        windows_.erase(windows_.begin());
    // Cleared after the loop, because controls still erase their ids from the map as they go.
    window_ids_.clear();
    control_ids_.clear();
    attachment_getter_.reset();
    render_context_.reset();
}

GUIManager* GUIManager::Current() { return current_manager; }

GUIWindow* GUIManager::FindWindow(uint32_t id) const
{
    // Ids start at 1, so the 0 that stands for no focus or no capture finds nothing.
    auto found = window_ids_.find(id);
    return found == window_ids_.end() ? nullptr : found->second;
}

GUIControl* GUIManager::FindControl(uint32_t id) const
{
    auto found = control_ids_.find(id);
    return found == control_ids_.end() ? nullptr : found->second;
}

GUIWindow& GUIManager::AddWindow(std::unique_ptr<GUIWindow> window)
{
    // Taken before the pointer is moved into the map; the window itself stays at its address. A
    // depth of 50 gives key 995 and comes ahead of depth 0 with key 1000.
    GUIWindow& added = *window;
    added.id_ = next_window_id_++;
    window_ids_[added.id_] = &added;
    // A multimap places an equal key after those already there: earlier windows come first.
    windows_.emplace(1000 - added.depth / 10, std::move(window));
    return added;
}

uint32_t GUIManager::AddControlId(GUIControl* control)
{
    const uint32_t id = next_control_id_++;
    control_ids_[id] = control;
    return id;
}

void GUIManager::RemoveControlId(uint32_t id) { control_ids_.erase(id); }

void GUIManager::MouseButton(LuaState* L, int32_t kind, int32_t x, int32_t y)
{
    stx::trace("interface", "MouseButton(" + std::to_string(kind) + "," + std::to_string(x) + "," + std::to_string(y) + ")");
    EntryScope scope(*this);
    const int button = GUIClickButton(kind);
    // Stored before the event is filled, so the windows see this press among the press points.
    if (GUIIsPress(kind)) {
        press_points[button] = {x, y};
        held[button] = true;
    }
    GUIClickEvent event;
    std::copy(press_points.begin(), press_points.end(), event.press);
    event.cursor_x = x;
    event.cursor_y = y;
    event.kind = kind;
    event.shift = shift_held;
    event.control = ctrl_held;

    // Windows stay in the map while the offer runs: closing only marks them.
    for (auto& [key, window] : windows_) {
        if (!window->MouseButton(L, event))
            continue;
        // Button indexes captured_ unchecked here, so every press kind must map to 0, 1 or 2; the
        // negative case is tested only for other kinds.
        if (GUIIsPress(kind))
            captured_[button] = window->Id();
        // Cleared before the new focus is set, since both may be the same window. An event that no
        // window takes leaves the focus as it was.
        if (GUIWindow* old = FocusedWindow())
            old->has_focus = false;
        focused_ = window->Id();
        window->has_focus = true;
        break;
    }
    // Any kind but a press drops all three captures: with left and right held, releasing right
    // also ends a left drag.
    if (!GUIIsPress(kind)) {
        captured_ = {};
        if (button >= 0)
            held[button] = false;
    }
    if (scope.Outermost())
        ProcessClosedWindows(L);
    last_position = {x, y};
}

void GUIManager::MouseMove(LuaState* L, int32_t x, int32_t y)
{
    stx::trace("interface", "MouseMove(" + std::to_string(x) + "," + std::to_string(y) + ")");
    EntryScope scope(*this);
    cursor = {x, y};
    // The box spans the last position, the new one and the stored press points. Last (100,50), new
    // (110,40) and a press at (90,60) give 90, 40, 110, 60.
    int32_t l = std::min(last_position.x, x);
    int32_t t = std::min(last_position.y, y);
    int32_t r = std::max(last_position.x, x);
    int32_t b = std::max(last_position.y, y);
    for (const GUIPoint& p : press_points) {
        if (p.x < 0)
            continue;
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        r = std::max(r, p.x);
        b = std::max(b, p.y);
    }
    // The lowest button whose captured window still exists does the dragging.
    int drag_button = -1;
    for (int button = 0; button < 3 && drag_button < 0; ++button)
        if (CapturedWindow(button))
            drag_button = button;

    GUIMoveEvent event;
    event.cursor_x = x;
    event.cursor_y = y;
    event.last_x = last_position.x;
    event.last_y = last_position.y;
    event.shift = shift_held;
    event.control = ctrl_held;
    if (drag_button >= 0)
        event.drag[drag_button] = true;
    std::copy(press_points.begin(), press_points.end(), event.press);

    // Every window hears of the move; the flag is true only when no button has a window captured.
    for (auto& [key, window] : windows_)
        window->MouseMove(L, drag_button < 0, event, l, t, r, b);

    // Looked up anew, because a handler run during the walk may have ended the capture.
    if (GUIWindow* dragging = drag_button >= 0 ? CapturedWindow(drag_button) : nullptr) {
        int32_t sx = 0;
        int32_t sy = 0;
        if (dragging->TitleDrag()) {
            dragging->x += x - last_position.x;
            dragging->y += y - last_position.y;
        } else if (dragging->GetScreenPosition(sx, sy)) {
            // Takes the first button with a pressed control, which need not be drag_button.
            GUIControl* pressed = nullptr;
            for (int button = 0; button < 3 && !pressed; ++button)
                pressed = dragging->PressedControl(button);
            if (pressed) {
                int32_t cx = 0;
                int32_t cy = 0;
                dragging->ControlScreenPosition(*pressed, sx, sy, cx, cy);
                // Offset changes the event, so the control gets its own copy, shifted by its
                // screen position.
                GUIMoveEvent copy = event;
                copy.Offset(cx, cy);
                pressed->Drag(L, copy);
            }
        }
    }
    // Set last, since the title drag above needs the old position: from 100 to 107 moves the
    // window by 7.
    last_position = {x, y};
}

void GUIManager::FrameUpdate(LuaState* L, float seconds)
{
    EntryScope scope(*this);
    for (auto& [key, window] : windows_)
        window->Tick(L, seconds, last_position.x, last_position.y);
    // Outside the loop, as erasing a window would invalidate the iterator the loop stands on.
    if (scope.Outermost())
        ProcessClosedWindows(L);
}

void GUIManager::UpdateBindings(LuaState* L, CGeneric_Syncronizer& generic, CPortrait_Syncronizer& portrait)
{
    EntryScope scope(*this);
    // The getter from the earlier update is let go first; AttachmentGetter gives null until
    // another is set.
    attachment_getter_.reset();
    for (auto& [key, window] : windows_)
        for (uint32_t id : window->ControlIds())
            if (GUIControl* control = window->FindOwnControl(id))
                control->UpdateBinding(generic, portrait);
    if (scope.Outermost())
        ProcessClosedWindows(L);
}

void GUIManager::Draw(const float (*player_colors)[3], const float ambient[3], const float sun[3])
{
    GUIRenderContext& context = *render_context_;
    context.BeginFrame();
    for (const auto& [key, window] : windows_)
        GUIWindowDraw(*window, context);
    // Portraits test depth against each other only; quads ignore it.
    if (raster.device && raster.default_depth_buffer)
        raster.device->clear_depth_stencil(*raster.default_depth_buffer, 1.0f, 0);
    // Sorted before the dump, so the file lists the commands in drawing order.
    context.Sort();
    const std::string& dump = platform::settings().gui_dump;
    if (!dump.empty())
        WriteDump(dump, context);
    context.DrawAndClear(player_colors, ambient, sun);
}

void GUIManager::WriteDump(const std::string& file, const GUIRenderContext& context)
{
    // Opened for appending on each dumped frame, so earlier frames stay in the file. The frame
    // number rises only here and counts dumped frames.
    std::ofstream out(file, std::ios::app);
    out << "GUI draw " << ++drawn_frames_ << ": " << context.CommandCount() << " commands\n";
    context.Dump(out);
}

void GUIManager::ProcessClosedWindows(LuaState* L)
{
    EntryScope scope(*this); // an entry point that a handler reaches from here destroys nothing
    for (auto it = windows_.begin(); it != windows_.end();) {
        GUIWindow& window = *it->second;
        if (!window.Closing()) {
            ++it;
            continue;
        }
        // One control at a time, taken out first: an OnClose handler may close or add others.
        while (std::unique_ptr<GUIControl> control = window.TakeFirstControl()) {
            // The control is out of its window but still alive in the loop variable, so the
            // handler can be given it; it is destroyed at the end of this pass.
            if (!control->OnClose.IsEmpty())
                GUICallHandler(L, control->OnClose, "OnClose", [&control](LuaState* S) { control->PushSelf(S); });
        }
        // The id goes after the handlers, which can still find the window by it, and before the
        // window is destroyed, so the map holds no dead pointer.
        window_ids_.erase(window.Id());
        for (uint32_t& captured : captured_)
            if (captured == window.Id())
                captured = 0;
        if (focused_ == window.Id())
            focused_ = 0;
        // Destroys the window and steps to the next one; the reference to it is dead from here.
        it = windows_.erase(it);
    }
}
