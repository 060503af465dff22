// The list of GUI windows: a column of text rows, one entry each (a text with
// span colours and an optional script value), one selected row, a scroll bar
// when there are more entries than rows, selection by mouse, drag, keys and
// scripts, and a handler called whenever the selection is set.
//
// The selected index and the first row are kept as they are when entries go
// or are sorted, so the selection may point past the last entry; every read
// of the selected entry checks it. The scroll bar is shown exactly when the
// last AddEntry or RemoveEntry found more entries than rows.
//
// A list may belong to a drop box (its owner, named by control id): it then
// starts hidden and hides itself after a choice and whenever it loses the
// focus. OnSelectionChanged may close the list or its window: nothing of the
// list is touched after the handler unless the list is still there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/object_ref.h"
#include "ui/gui/gui_control.h"
#include "ui/gui/gui_render_command.h"
#include "ui/gui/gui_scroll_bar.h"

class dxfont;
class LuaTable;

struct GUIListEntry {
    std::string text; // without the markup
    CLuaObjectRef data;
    GUIColorMap colours;
    bool drawable = true; // false for a text that is not UTF-8, which the font can neither fit nor draw
};

class GUIList : public GUIControl {
public:
    // Keys of the Key operation.
    static constexpr int32_t key_enter = 13;
    static constexpr int32_t key_up = 65574;
    static constexpr int32_t key_down = 65576;

    // With a font of height h the height becomes the rows that fit times h + 1, plus 8.
    GUIList(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
            int32_t depth_pos, int32_t width, int32_t height, const GUIColor& background, const GUIColor& border,
            const GUIColor& scroll_bar_color, const GUIColor& text_color, dxfont* font);

    void Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool focus_hint) override;
    void Click(LuaState* L, const GUIClickEvent& event) override;
    // The scroll bar's hover only: lists call no hover handlers.
    void MouseOver(LuaState* L, int32_t rx, int32_t ry) override;
    void MouseNotOver(LuaState* L) override { scroll_bar.ClearHover(); }
    void Drag(LuaState* L, const GUIMoveEvent& event) override;
    bool Key(LuaState* L, int32_t code, bool shift, bool control) override;
    bool HoldsInput() const override { return true; }
    void LostFocus(LuaState* L) override;
    void PushSelf(LuaState* L) override;

    void AddEntry(const std::string& markup, CLuaObjectRef data);
    // index from 0; outside the entries nothing happens.
    void RemoveEntry(int32_t index);
    void Clear();
    // By text, bytes compared unsigned, a prefix first.
    void Sort();
    // The selected entry, null when the selection lies outside the entries.
    const GUIListEntry* SelectedEntry() const;
    // Selects the first entry of exactly that text, without a handler call.
    bool SelectByText(const std::string& text);
    // One entry per pair of the table, in its traversal order: the key's text, the value as data.
    void FillFromTable(LuaState* L, const LuaTable& table);
    // The files (not folders) the pattern finds in the working folder and the packs, then the
    // whole list sorted. A pattern that could reach outside them finds nothing.
    void FillFromFileSearch(LuaState* L, const std::string& pattern);
    // The display sizes of at least 480 pixels height, largest first, the current one selected.
    void FillFromResolutions(LuaState* L);
    // Moves the selection by n, held to the entries, and calls the handler.
    void SimulateScroll(LuaState* L, int32_t n);
    void FireSelectionChanged(LuaState* L);
    // n below 2 gives one row.
    void SetHeightInLines(int32_t n);

    int32_t RowHeight() const;
    int32_t EntryCount() const { return static_cast<int32_t>(entries.size()); }
    GUIScrollFractions Fractions() const;

    GUIColor background_color{};
    GUIColor border_color{};
    std::vector<GUIListEntry> entries;
    GUIColor text_color{}; // r, g, b: the markup's default colour; a: every row's opacity
    dxfont* font = nullptr;
    int32_t selected = 0;
    int32_t first_row = 0;
    int32_t rows = 0;
    bool scroll_bar_shown = false;
    GUIScrollBar scroll_bar;
    CLuaObjectRef OnSelectionChanged;
    uint32_t owner_drop_box = 0; // control id; 0 for a list of its own

private:
    // Selects first row + k, calling the handler when always or when it changes; false when the
    // handler took the list away.
    bool SelectRow(LuaState* L, int32_t k, bool always);
    // The visible row under y relative to the control, -1 for none.
    int32_t RowAt(int32_t y) const;
    bool StillHere(GUIWindow& window, uint32_t id) const;
    void GiveFocusToOwner(LuaState* L);
};

// Whether the font can read the text: every byte sequence is UTF-8.
bool DecodesAsUtf8(const std::string& text);

// Whether a file search pattern from a script stays inside the working folder and the packs:
// no drive, no leading separator, no ".." component.
bool GUIIsSearchPatternInside(const std::string& pattern);
