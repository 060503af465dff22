// The one-line text field of GUI windows: names, passwords, chat lines. It
// keeps its text with a caret and a selection anchor, scrolls sideways to keep
// the caret in view, may show its text as stars (Masked, which also refuses to
// copy) and may refuse every change (InputLocked), and asks OnKeyPressed before
// a key acts.
//
// Positions count code points. Handlers may close the edit: after every
// handler call the edit checks that it still exists before it goes on.
#pragma once

#include <cstdint>
#include <string>

#include "script/object_ref.h"
#include "ui/gui/gui_control.h"
#include "ui/gui/gui_render_command.h"

class dxfont;

class GUIEdit : public GUIControl {
public:
    GUIEdit(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
            int32_t depth_pos, int32_t width, dxfont& font);

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void Click(LuaState* L, const GUIClickEvent& event) override;
    void Drag(LuaState* L, const GUIMoveEvent& event) override;
    bool Key(LuaState* L, int32_t code, bool shift, bool control) override;
    void Tick(float seconds) override;
    bool HoldsInput() const override { return true; }
    void GotFocus(LuaState* L) override;
    void LostFocus(LuaState* L) override;
    void PushSelf(LuaState* L) override;

    // Replaces the text through the span markup; caret, anchor and view back to the start.
    void SetText(const std::string& markup);
    // Bytes appended without markup; caret, anchor and view stay.
    void AppendText(const std::string& bytes);
    // False when the gate refused the character or a handler closed the edit.
    bool InsertChar(LuaState* L, uint32_t code);
    void DeleteForward();
    // False when a handler closed the edit.
    bool InsertText(LuaState* L, const std::string& utf8);
    void SetCaret(int32_t position);
    void ScrollToCaret();
    int32_t IndexAtPoint(int32_t x, int32_t y) const;
    void CopyToClipboard();
    void PasteFromClipboard(LuaState* L);
    void Backspace();
    // The key frame's questions (gui_edit_text.h): the arrows work while locked, and every typed
    // character is inserted.
    static bool WorksLocked(int32_t code);
    static bool OwnsKey(int32_t) { return false; }
    void OwnKey(LuaState* L, int32_t code, bool shift);

    int32_t Length() const { return static_cast<int32_t>(chars_.size()); }
    bool HasSelection() const { return caret != anchor; }
    // The text as drawn: itself, or one asterisk per character when Masked.
    std::string Shown() const;

    GUIColor background{};
    GUIColor border{};
    std::string text; // UTF-8, without markup
    GUIColorMap colours;
    GUIColor text_color{};
    dxfont* font;
    bool InputLocked = false;
    bool Masked = false;
    int32_t caret = 0;
    int32_t anchor = 0;
    int32_t first_visible = 0;
    float blink = 0.0f;
    CLuaObjectRef OnGotFocus;
    CLuaObjectRef OnLostFocus;
    CLuaObjectRef OnKeyPressed;

private:
    void Sync() { text = EncodedText(); }
    std::string EncodedText() const;
    void DeleteSelection();
    void MoveCaret(int32_t step, bool shift);
    int32_t Inner() const { return width - 8; }

    std::u32string chars_;
};
