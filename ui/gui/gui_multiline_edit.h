// The text box of GUI windows for text of several lines: chat logs,
// descriptions, notes. Its text is wrapped into lines at blanks and line
// feeds within its width less room for the scroll bar; it shows a fixed
// number of rows, a scroll bar while the lines do not fit, a caret and a
// selection across lines, and reports clicks on named spans to OnSpanClick.
//
// Positions count code points. Every position of the text has one line: a
// line holds the positions after its start up to its end, and also its start
// unless the line before ends right there (a wrap inside a word, where the
// end of the line above stands for it). So the caret after a line feed sits at
// the start of the next line.
//
// Handlers may close the edit: after every handler call the edit checks that
// it still exists before it goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/object_ref.h"
#include "ui/gui/gui_control.h"
#include "ui/gui/gui_edit_text.h"
#include "ui/gui/gui_render_command.h"
#include "ui/gui/gui_scroll_bar.h"
#include "ui/gui/span_markup.h"

class dxfont;

class GUIMultilineEdit : public GUIControl {
public:
    struct Line {
        int32_t start = 0;
        int32_t end = 0; // a line feed or the blank the line was wrapped at is not part of it
        int32_t length = 0;

        friend bool operator==(const Line&, const Line&) = default;
    };

    GUIMultilineEdit(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                     int32_t depth_pos, int32_t width, int32_t rows, dxfont& font);

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void Click(LuaState* L, const GUIClickEvent& event) override;
    void MouseOver(LuaState* L, int32_t rx, int32_t ry) override;
    void MouseNotOver(LuaState* L) override;
    void Drag(LuaState* L, const GUIMoveEvent& event) override;
    bool Key(LuaState* L, int32_t code, bool shift, bool control) override;
    void Tick(float seconds) override;
    bool HoldsInput() const override { return true; }
    void GotFocus(LuaState* L) override;
    void LostFocus(LuaState* L) override;
    void PushSelf(LuaState* L) override;

    void SetText(const std::string& markup);
    // Markup appended: its plain text at the end, its spans at their new places.
    void AppendText(const std::string& markup);
    void Rewrap(int32_t from_line);
    // False when the gate refused the character or a handler closed the edit.
    bool InsertChar(LuaState* L, uint32_t code);
    void DeleteForward();
    void SetCaret(int32_t position);
    void MoveUp(bool shift);
    void MoveDown(bool shift);
    void EnsureCaretVisible();
    void ScrollToFraction(float fraction);
    int32_t IndexAtPoint(int32_t x, int32_t y) const;
    void CopyToClipboard();
    void PasteFromClipboard(LuaState* L);
    void Backspace();
    // The key frame's questions (gui_edit_text.h): the four arrows work while locked; Enter is
    // its own key (the gate, then a line feed).
    static bool WorksLocked(int32_t code);
    static bool OwnsKey(int32_t code) { return code == gui_key_enter; }
    void OwnKey(LuaState* L, int32_t code, bool shift);
    // Rows from a height given by script; the height follows.
    void SetHeight(int32_t value);

    int32_t Length() const { return static_cast<int32_t>(chars_.size()); }
    int32_t LineCount() const { return static_cast<int32_t>(lines.size()); }
    bool HasSelection() const { return caret != anchor; }
    // The line that holds the position.
    int32_t LineOf(int32_t position) const;
    std::string LineText(int32_t line) const;

    GUIColor background{};
    GUIColor border{};
    std::string text; // UTF-8, without markup
    GUIColorMap colours;
    GUINamedSpanMap spans;
    GUIColor text_color{};
    dxfont* font;
    bool InputLocked = false;
    CLuaObjectRef OnGotFocus;
    CLuaObjectRef OnLostFocus;
    CLuaObjectRef OnKeyPressed;
    CLuaObjectRef OnSpanClick;
    GUIScrollBar scroll_bar;
    std::vector<Line> lines{Line{}};
    int32_t caret_line = 0;
    int32_t caret = 0;
    int32_t anchor = 0;
    int32_t anchor_line = 0;
    float blink = 0.0f;
    int32_t first_line = 0;
    int32_t rows;

private:
    void Sync();
    int32_t RowHeight() const;
    GUIScrollFractions Fractions() const;
    // Deletes the selection; caret and anchor at its start.
    void DeleteSelection();
    void MoveSideways(int32_t step, bool shift);
    void MoveVertically(int32_t step, bool shift);
    void Settle(bool shift);
    void FireSpanClick(LuaState* L, const GUIClickEvent& event, const std::string& name);
    bool HomeOf(int32_t line) const;

    std::u32string chars_;
};
