/*
 * Keeps an editable text wrapped into lines and turns keys, clicks, drags and script calls into
 * changes of it. The text is held twice: chars_ has the code points that positions index, and text
 * is its UTF-8 copy for the font and the drawing. An edit changes chars_ first, then runs Sync,
 * then Rewrap, and only then settles the caret and its line. caret and anchor bound the selection,
 * each with its line beside it, and first_line is the top row shown. Draw only reads this state.
 */
#include "ui/gui/gui_multiline_edit.h"

#include <algorithm>
#include <cmath>

#include "render/dxfont.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_edit_text.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/key_names.h"

namespace {

float F(int32_t v) { return static_cast<float>(v); }

constexpr int32_t line_feed = 10;

} // namespace

// Each row takes the font height plus one pixel, with 4 pixels kept above and below the text: five
// rows of a font 14 high give 5 * 15 + 8 = 83. The font is kept as a plain pointer and must
// outlive the edit.
GUIMultilineEdit::GUIMultilineEdit(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align,
                                   int32_t vertical_align, int32_t depth_pos, int32_t width, int32_t rows,
                                   dxfont& font)
    : GUIControl(window, x, y, horizontal_align, vertical_align, depth_pos, width,
                 rows * (static_cast<int32_t>(font.height) + 1) + 8),
      font(&font), rows(rows)
{
}

int32_t GUIMultilineEdit::RowHeight() const { return static_cast<int32_t>(font->height) + 1; }

// Must run after a change to chars_ and before Rewrap, which has the font measure text but takes
// the length from chars_. Out of step, the line starts would point at wrong characters.
void GUIMultilineEdit::Sync() { text = GUIEncodeUTF8(chars_); }

GUIScrollFractions GUIMultilineEdit::Fractions() const
{
    return GUIScrollFractionsOf(rows, first_line, LineCount());
}

std::string GUIMultilineEdit::LineText(int32_t line) const
{
    const Line& l = lines[static_cast<size_t>(line)];
    return GUIEncodeUTF8(chars_, static_cast<size_t>(l.start), static_cast<size_t>(l.length));
}

void GUIMultilineEdit::SetText(const std::string& markup)
{
    std::string plain;
    colours.clear();
    spans.clear();
    ParseSpanMarkup(markup, {text_color[0], text_color[1], text_color[2]}, plain, colours, spans);
    chars_ = GUIDecodeUTF8(plain);
    Sync();
    // Caret and anchor are left as they were and may lie past a shorter text, so the caller places
    // them afterwards.
    Rewrap(0);
}

void GUIMultilineEdit::AppendText(const std::string& markup)
{
    std::string all = text;
    ParseSpanMarkup(markup, {text_color[0], text_color[1], text_color[2]}, all, colours, spans);
    chars_ = GUIDecodeUTF8(all);
    Sync();
    // The old last line may have room for more, so wrapping resumes at its start. The caret
    // position and first_line stay, which keeps the reader's place.
    Rewrap(LineCount() - 1);
}

// Rebuilds the lines from from_line on and keeps those before it, so the start of from_line must
// still hold after the edit. Edits inside the text pass the line above the change, because a
// shortened word may now fit there.
void GUIMultilineEdit::Rewrap(int32_t from_line)
{
    from_line = std::clamp(from_line, 0, LineCount() - 1);
    int32_t p = lines[static_cast<size_t>(from_line)].start;
    lines.resize(static_cast<size_t>(from_line));
    const int32_t length = Length();
    // The body runs before the test so that an empty text gets a line too; the clamps in this
    // method need at least one.
    do {
        const auto [end, next] = font->line_break(text, width - 24, p);
        lines.push_back({p, end, end - p});
        p = next;
    } while (p < length);
    // A text that ends with a line feed gets the empty line the caret goes to after it.
    if (length > 0 && chars_.back() == static_cast<char32_t>(line_feed) && lines.back().start != length)
        lines.push_back({length, length, 0});
    caret_line = std::clamp(caret_line, 0, LineCount() - 1);
    anchor_line = std::clamp(anchor_line, 0, LineCount() - 1);
}

bool GUIMultilineEdit::HomeOf(int32_t line) const
{
    return line == 0 || lines[static_cast<size_t>(line - 1)].end != lines[static_cast<size_t>(line)].start;
}

int32_t GUIMultilineEdit::LineOf(int32_t position) const
{
    if (position <= 0)
        return 0;
    if (position >= Length())
        return LineCount() - 1;
    for (int32_t i = 0; i < LineCount(); ++i) {
        const Line& l = lines[static_cast<size_t>(i)];
        if ((l.start < position && position <= l.end) || (l.start == position && HomeOf(i)))
            return i;
    }
    return LineCount() - 1;
}

void GUIMultilineEdit::SetCaret(int32_t position)
{
    // An unchanged position skips LineOf, so code that rewraps without moving the caret sets
    // caret_line itself, as DeleteForward and DeleteSelection do.
    if (position != caret) {
        caret = std::clamp(position, 0, Length());
        caret_line = LineOf(caret);
    }
    EnsureCaretVisible();
}

void GUIMultilineEdit::EnsureCaretVisible()
{
    const int32_t m = std::max(LineCount() - rows, 0);
    if (caret_line < first_line)
        first_line = std::clamp(caret_line, 0, m);
    else if (caret_line >= first_line + rows)
        first_line = caret_line - rows + 1 < 0 ? 0 : std::min(caret_line - rows + 1, m);
}

void GUIMultilineEdit::ScrollToFraction(float fraction)
{
    const float shifted = F(LineCount()) * fraction;
    int32_t first = std::isfinite(shifted) ? static_cast<int32_t>(std::clamp(shifted, -1e9f, 1e9f)) : 0;
    first_line = std::clamp(first, 0, std::max(LineCount() - rows, 0));
}

void GUIMultilineEdit::DeleteSelection()
{
    const int32_t s = std::min(caret, anchor);
    const int32_t e = std::max(caret, anchor);
    const int32_t from = std::max(LineOf(s) - 1, 0);
    chars_.erase(static_cast<size_t>(s), static_cast<size_t>(e - s));
    Sync();
    Rewrap(from);
    caret = anchor = s;
    caret_line = anchor_line = LineOf(s);
}

bool GUIMultilineEdit::InsertChar(LuaState* L, uint32_t code)
{
    // Beyond ASCII the gate has no key name to ask with.
    if (!GUIAskKeyPressed(L, *this, OnKeyPressed, code < 128 ? static_cast<int32_t>(code) : -1))
        return false;
    if (HasSelection())
        DeleteSelection();
    // Read after the deletion, which moves the caret, and before the insertion.
    const int32_t from = std::max(caret_line - 1, 0);
    chars_.insert(chars_.begin() + caret, static_cast<char32_t>(code));
    Sync();
    Rewrap(from);
    SetCaret(caret + 1);
    anchor = caret;
    anchor_line = caret_line;
    blink = 0.0f;
    return true;
}

void GUIMultilineEdit::DeleteForward()
{
    if (HasSelection()) {
        DeleteSelection();
    } else if (caret < Length()) {
        chars_.erase(static_cast<size_t>(caret), 1);
        Sync();
        Rewrap(std::max(caret_line - 1, 0));
        caret_line = LineOf(caret);
    }
    anchor = caret;
    anchor_line = caret_line;
    blink = 0.0f;
}

void GUIMultilineEdit::Backspace()
{
    if (HasSelection()) {
        DeleteSelection();
    } else if (caret > 0) {
        chars_.erase(static_cast<size_t>(caret - 1), 1);
        Sync();
        Rewrap(std::max(caret_line - 1, 0));
        SetCaret(caret - 1);
    }
    anchor = caret;
    anchor_line = caret_line;
    blink = 0.0f;
}

void GUIMultilineEdit::Settle(bool shift)
{
    if (!shift) {
        anchor = caret;
        anchor_line = caret_line;
    }
    EnsureCaretVisible();
    blink = 0.0f;
}

void GUIMultilineEdit::MoveSideways(int32_t step, bool shift)
{
    caret = std::clamp(caret + step, 0, Length());
    caret_line = LineOf(caret);
    Settle(shift);
}

void GUIMultilineEdit::MoveVertically(int32_t step, bool shift)
{
    const int32_t target = caret_line + step;
    if (target < 0 || target >= LineCount())
        return;
    const Line& from = lines[static_cast<size_t>(caret_line)];
    // The horizontal place is measured afresh at each move, so passing through a short line loses
    // the old column.
    const int32_t px = font->width_of_prefix(LineText(caret_line), caret - from.start);
    const Line& to = lines[static_cast<size_t>(target)];
    const int32_t f = px > 0 ? font->index_at_x(LineText(target), px) : 0;
    caret = std::clamp(to.start + f, to.start, to.end);
    // Moving down from position 0 in a word broken at 4 would land on 4, which LineOf gives to the
    // line above, so 5 is taken. An empty line has no second position to offer.
    if (caret == to.start && !HomeOf(target) && to.end > to.start)
        caret = to.start + 1; // the end of the line above stands for this line's start
    caret_line = target;
    Settle(shift);
}

void GUIMultilineEdit::MoveUp(bool shift) { MoveVertically(-1, shift); }
void GUIMultilineEdit::MoveDown(bool shift) { MoveVertically(1, shift); }

int32_t GUIMultilineEdit::IndexAtPoint(int32_t x, int32_t y) const
{
    const int32_t r = (y - 4) / RowHeight() + first_line;
    const int32_t line = r < 0 ? 0 : std::min(r, LineCount() - 1);
    const Line& l = lines[static_cast<size_t>(line)];
    const int32_t i = font->index_at_point(LineText(line), 0, x - 4, y - 4 - (line - first_line) * RowHeight());
    if (i >= 0)
        return l.start + i;
    return x > 4 ? l.end : l.start;
}

bool GUIMultilineEdit::WorksLocked(int32_t code)
{
    return code == gui_key_left || code == gui_key_right || code == gui_key_up || code == gui_key_down;
}

void GUIMultilineEdit::OwnKey(LuaState* L, int32_t code, bool shift)
{
    switch (code) {
    case gui_key_enter:
        InsertChar(L, line_feed);
        break;
    case gui_key_left:
        MoveSideways(-1, shift);
        break;
    case gui_key_right:
        MoveSideways(1, shift);
        break;
    case gui_key_up:
        MoveUp(shift);
        break;
    case gui_key_down:
        MoveDown(shift);
        break;
    default:
        break;
    }
}

bool GUIMultilineEdit::Key(LuaState* L, int32_t code, bool shift, bool)
{
    GUIEditKey(*this, L, code, shift);
    return true;
}

void GUIMultilineEdit::CopyToClipboard()
{
    if (HasSelection()) {
        const int32_t s = std::min(caret, anchor);
        GUICopyToClipboard(GUIEncodeUTF8(chars_, static_cast<size_t>(s), static_cast<size_t>(std::abs(caret - anchor))));
    }
    blink = 0.0f;
}

void GUIMultilineEdit::PasteFromClipboard(LuaState* L)
{
    std::string bytes;
    if (GUIPasteBytesFromClipboard(bytes)) {
        if (HasSelection())
            DeleteSelection();
        // The bytes are UTF-8: taken one by one they would become Latin-1 characters.
        const uint32_t id = Id();
        for (char32_t c : GUIDecodeUTF8(bytes)) {
            // A refused character is skipped and the next one tried; only a closed edit ends the
            // paste. The id is taken beforehand because a closed edit cannot be asked for it.
            InsertChar(L, c);
            if (!GUIControlAlive(this, id))
                return;
        }
        anchor = caret;
        anchor_line = caret_line;
    }
    blink = 0.0f;
}

void GUIMultilineEdit::SetHeight(int32_t value)
{
    // Rounds down to whole rows, but at least one. With rows 15 high, 100 gives 92 / 15 = 6 rows
    // and a height of 98, while 3 gives one row and 23.
    rows = std::max((value - 8) / RowHeight(), 1);
    height = rows * RowHeight() + 8;
}

void GUIMultilineEdit::Click(LuaState* L, const GUIClickEvent& e)
{
    if (e.cursor_x < 0 || e.cursor_x >= width || e.cursor_y < 0 || e.cursor_y >= height)
        return;
    GUIClickEvent bar = e;
    bar.Offset(width - GUIScrollBar::width, 0);
    const GUIScrollBar::ClickAnswer answer = scroll_bar.Click(bar, height, Fractions());
    if (answer.hit) {
        if (answer.up_released && first_line > 0)
            --first_line;
        if (answer.down_released && first_line + rows < LineCount())
            ++first_line;
        return;
    }
    const int32_t p = IndexAtPoint(e.cursor_x, e.cursor_y);
    SetCaret(p);
    // Other clicks set the caret but leave the anchor, so a release keeps the selection a drag has
    // made, and a press with shift extends it.
    if (e.kind == GUIClick_LeftDown && !e.shift) {
        anchor = caret;
        anchor_line = caret_line;
    }
    // upper_bound finds the first span that starts after p, so the one before it is the last that
    // starts at or before p. A span from 5 with end 9 is hit at 9 but not at 10.
    auto span = spans.upper_bound(p);
    if (span == spans.begin())
        return;
    --span;
    if (p <= span->second.end)
        FireSpanClick(L, e, span->second.name);
}

void GUIMultilineEdit::FireSpanClick(LuaState* L, const GUIClickEvent& e, const std::string& name)
{
    GUICallHandler(L, OnSpanClick, "OnSpanClick", [this, &e, &name](LuaState* S) {
        PushSelf(S);
        GUIPushClickTable(S, e);
        S->PushString(name);
    });
}

void GUIMultilineEdit::MouseOver(LuaState* L, int32_t rx, int32_t ry)
{
    const uint32_t id = Id();
    GUIControl::MouseOver(L, rx, ry);
    // The base call may run a handler that closes the edit, so scroll_bar is touched only after
    // this check.
    if (GUIControlAlive(this, id))
        scroll_bar.MouseOver(rx - (width - GUIScrollBar::width), ry, height, Fractions());
}

void GUIMultilineEdit::MouseNotOver(LuaState* L)
{
    scroll_bar.ClearHover();
    GUIControl::MouseNotOver(L);
}

void GUIMultilineEdit::Drag(LuaState*, const GUIMoveEvent& e)
{
    if (scroll_bar.thumb_dragged) {
        ScrollToFraction(scroll_bar.DragFraction(e, height));
        return;
    }
    SetCaret(IndexAtPoint(e.cursor_x, e.cursor_y));
}

void GUIMultilineEdit::Tick(float seconds)
{
    GUIControl::Tick(seconds);
    // The cycle lasts two seconds and Draw shows the caret in the first, so setting blink to 0
    // makes it visible at once.
    blink = std::fmod(blink + seconds, 2.0f);
}

void GUIMultilineEdit::GotFocus(LuaState* L)
{
    GUICallHandler(L, OnGotFocus, "OnGotFocus", [this](LuaState* S) { PushSelf(S); });
}

void GUIMultilineEdit::LostFocus(LuaState* L)
{
    GUICallHandler(L, OnLostFocus, "OnLostFocus", [this](LuaState* S) { PushSelf(S); });
}

void GUIMultilineEdit::Draw(GUIRenderContext& context, int32_t x, int32_t y, int32_t depth, bool focus_hint)
{
    const int32_t h = static_cast<int32_t>(font->height);
    const auto row_y = [&](int32_t line) { return y + 4 + (line - first_line) * (h + 1); };
    // The depth offsets order the layers: background 0, outline and selection mark 1, text and
    // caret 2, selected text 3, scroll bar 4.
    context.AddColoredQuad(F(x), F(y), F(x + width), F(y + height), depth, background);
    context.AddOutline(F(x), F(y), F(x + width), F(y + height), depth + 1, border);
    const int32_t caret_row = caret_line - first_line;
    if (focus_hint && blink < 1.0f && caret_row >= 0 && caret_row < rows) {
        const Line& l = lines[static_cast<size_t>(caret_line)];
        const auto [cx, cy] = font->caret_position(LineText(caret_line), 0, caret - l.start);
        const int32_t top = y + 4 + cy + caret_row * (h + 1);
        context.AddColoredQuad(F(x + 4 + cx), F(top), F(x + 5 + cx), F(top + h), depth + 2, text_color);
    }
    if (chars_.empty())
        return;
    if (rows < LineCount())
        scroll_bar.Draw(context, x + width - 15, y, depth + 4, height, Fractions());
    const int32_t last = std::min(first_line + rows, LineCount());
    for (int32_t i = first_line; i < last; ++i) {
        const Line& l = lines[static_cast<size_t>(i)];
        context.AddTextRange(*font, text, l.start, l.length, F(x + 4), F(row_y(i)), depth + 2, colours, text_color[3]);
    }
    if (!HasSelection())
        return;
    const int32_t s = std::min(caret, anchor);
    const int32_t e = std::max(caret, anchor);
    const int32_t la = LineOf(s);
    const int32_t lb = LineOf(e);
    const GUIColor mark{0, 0, 0.25f, 1};
    const GUIColorMap inverse{{0, {1 - text_color[0], 1 - text_color[1], 1 - text_color[2]}}};
    const auto selected = [&](int32_t line, int32_t from, int32_t to, int32_t left, int32_t right, int32_t top) {
        if (line < first_line || line >= last)
            return;
        context.AddColoredQuad(F(left), F(top), F(right), F(top + h), depth + 1, mark);
        context.AddTextRange(*font, text, from, to - from, F(left), F(top), depth + 3, inverse, text_color[3]);
    };
    const auto at = [&](int32_t line, int32_t position) {
        return font->caret_position(text, lines[static_cast<size_t>(line)].start, position);
    };
    if (la == lb) {
        const auto p = at(la, s);
        const auto q = at(la, e);
        selected(la, s, e, x + 4 + p.first, x + 4 + q.first, row_y(la) + p.second);
        return;
    }
    // Over several lines the first is marked from s to the right margin, those between across the
    // full width, the last up to e. In "abc\ndef\nghi", selecting 1 to 9 marks 1..3, 4..7 and
    // 8..9.
    const auto p = at(la, s);
    selected(la, s, lines[static_cast<size_t>(la)].end, x + 4 + p.first, x + width - 4, row_y(la) + p.second);
    for (int32_t i = la + 1; i < lb; ++i) {
        const Line& l = lines[static_cast<size_t>(i)];
        selected(i, l.start, l.end, x + 4, x + width - 4, row_y(i));
    }
    const auto q = at(lb, e);
    const Line& b = lines[static_cast<size_t>(lb)];
    selected(lb, b.start, e, x + 4, x + 4 + q.first, row_y(lb));
}

void GUIMultilineEdit::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_multiline_edit_type); }
