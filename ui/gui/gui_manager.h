// The GUI manager: every window the interface scripts build, the ids by
// which scripts name windows and controls, the interface's mouse state, the
// per-frame and per-step updates of the windows and the destruction of closed
// windows.
//
// Windows are keyed 1000 - DepthPos: iteration runs from the front window to
// the back one, and among equal keys the earlier created window comes first.
// Window and control ids start at 1, are counted separately and never reused
// while the manager lives. A closing window is destroyed only at the end of
// MouseButton, FrameUpdate or UpdateBindings (by the outermost one when a
// handler reaches another of them). Captures and the focus name windows by id.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "script/handle_serials.h"
#include "ui/gui/attachment_getter.h"
#include "ui/gui/gui_events.h"
#include "ui/gui/gui_window.h"

class GUIRenderContext;

class GUIManager : public LuaSerialNamed<GUIManager> {
public:
    // Becomes the current manager and registers the GUI script API in L.
    explicit GUIManager(LuaState* L);
    // Destroys every window and control without calling a handler.
    ~GUIManager();
    GUIManager(const GUIManager&) = delete;
    GUIManager& operator=(const GUIManager&) = delete;

    // The manager that script values of windows and controls are looked up in; null when none.
    static GUIManager* Current();

    GUIWindow* FindWindow(uint32_t id) const;
    GUIControl* FindControl(uint32_t id) const;

    // Gives the window the next window id and places it by its depth; the window's own body
    // control already has its id.
    GUIWindow& AddWindow(std::unique_ptr<GUIWindow> window);
    // The next control id, entered in the id map; RemoveControlId takes it out again.
    uint32_t AddControlId(GUIControl* control);
    void RemoveControlId(uint32_t id);

    // Positions in back-buffer pixels.
    void MouseButton(LuaState* L, int32_t kind, int32_t x, int32_t y);
    void MouseMove(LuaState* L, int32_t x, int32_t y);
    void FrameUpdate(LuaState* L, float seconds);
    void UpdateBindings(LuaState* L, CGeneric_Syncronizer& generic, CPortrait_Syncronizer& portrait);
    // The 30 players' colours tint portraits; the two lights are three floats each.
    // Every window queues its commands, the queue is sorted back to front, drawn and emptied.
    // With BRX_GUI_DUMP set the sorted list is appended to that file first.
    void Draw(const float (*player_colors)[3], const float ambient[3], const float sun[3]);
    GUIRenderContext& RenderContext() const { return *render_context_; }
    void ProcessClosedWindows(LuaState* L);

    // Front to back, for walks that call no handler.
    template <class F>
    void ForEachWindow(F f) const
    {
        for (const auto& [key, window] : windows_)
            f(*window);
    }
    size_t WindowCount() const { return windows_.size(); }
    size_t ControlCount() const { return control_ids_.size(); }

    GUIWindow* CapturedWindow(int button) const { return FindWindow(captured_[button]); }
    GUIWindow* FocusedWindow() const { return FindWindow(focused_); }

    void SetAttachmentGetter(std::shared_ptr<CGUIAttachmentGetter> getter) { attachment_getter_ = std::move(getter); }
    CGUIAttachmentGetter* AttachmentGetter() const { return attachment_getter_.get(); }

    GUIPoint last_position;
    std::array<GUIPoint, 3> press_points; // left, right, middle; never reset
    GUIPoint cursor;
    std::array<bool, 3> held{};
    bool shift_held = false;
    bool ctrl_held = false;

private:
    friend class GUIWindow;
    // Counts the entry points under way, so that only the outermost destroys closed windows.
    class EntryScope;
    void WriteDump(const std::string& file, const GUIRenderContext& context);

    std::multimap<int32_t, std::unique_ptr<GUIWindow>> windows_;
    std::array<uint32_t, 3> captured_{};
    uint32_t focused_ = 0;
    uint32_t next_window_id_ = 1;
    std::unordered_map<uint32_t, GUIWindow*> window_ids_;
    uint32_t next_control_id_ = 1;
    std::unordered_map<uint32_t, GUIControl*> control_ids_;
    std::unique_ptr<GUIRenderContext> render_context_;
    std::shared_ptr<CGUIAttachmentGetter> attachment_getter_;
    int entry_depth_ = 0;
    uint64_t drawn_frames_ = 0; // counted for the dump
};
