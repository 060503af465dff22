#include "ui/gui/gui_edit.h"

#include <algorithm>
#include <cmath>

#include "render/dxfont.h"
#include "ui/gui/gui_edit_text.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_call.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/key_names.h"
#include "ui/gui/span_markup.h"
#include "util/log.h"

namespace {

float F(int32_t v) { return static_cast<float>(v); }

} // namespace

GUIEdit::GUIEdit(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align, int32_t vertical_align,
                 int32_t depth_pos, int32_t width, dxfont& font)
    : GUIControl(window, x, y, horizontal_align, vertical_align, depth_pos, width,
                 static_cast<int32_t>(font.height) + 8),
      font(&font)
{
}

std::string GUIEdit::EncodedText() const { return GUIEncodeUTF8(chars_); }

std::string GUIEdit::Shown() const { return Masked ? std::string(chars_.size(), '*') : text; }

void GUIEdit::SetText(const std::string& markup)
{
    std::string plain;
    GUINamedSpanMap spans; // an edit keeps colours only
    colours.clear();
    ParseSpanMarkup(markup, {text_color[0], text_color[1], text_color[2]}, plain, colours, spans);
    chars_ = GUIDecodeUTF8(plain);
    Sync();
    caret = anchor = first_visible = 0;
}

void GUIEdit::AppendText(const std::string& bytes)
{
    chars_ += GUIDecodeUTF8(bytes);
    Sync();
}

void GUIEdit::DeleteSelection()
{
    const int32_t a = std::min(caret, anchor);
    const int32_t b = std::max(caret, anchor);
    chars_.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    Sync();
    caret = anchor = a;
}

bool GUIEdit::InsertChar(LuaState* L, uint32_t code)
{
    // Beyond ASCII the gate has no key name to ask with (codes from 65536 would name keys).
    if (!GUIAskKeyPressed(L, *this, OnKeyPressed, code < 128 ? static_cast<int32_t>(code) : -1))
        return false;
    if (HasSelection())
        DeleteSelection();
    chars_.insert(chars_.begin() + caret, static_cast<char32_t>(code));
    Sync();
    caret = std::clamp(caret + 1, 0, Length());
    ScrollToCaret();
    anchor = caret;
    blink = 0.0f;
    return true;
}

void GUIEdit::DeleteForward()
{
    if (HasSelection()) {
        DeleteSelection();
    } else if (caret < Length()) {
        chars_.erase(static_cast<size_t>(caret), 1);
        Sync();
    }
    anchor = caret;
    blink = 0.0f;
}

void GUIEdit::Backspace()
{
    if (HasSelection()) {
        DeleteSelection();
    } else if (caret > 0) {
        chars_.erase(static_cast<size_t>(caret - 1), 1);
        Sync();
        SetCaret(caret - 1);
    }
    anchor = caret;
    blink = 0.0f;
}

bool GUIEdit::InsertText(LuaState* L, const std::string& utf8)
{
    if (HasSelection())
        DeleteSelection();
    const uint32_t id = Id();
    for (char32_t c : GUIDecodeUTF8(utf8)) {
        InsertChar(L, c);
        if (!GUIControlAlive(this, id))
            return false;
    }
    ScrollToCaret();
    anchor = caret;
    blink = 0.0f;
    return true;
}

void GUIEdit::SetCaret(int32_t position)
{
    if (position != caret)
        caret = std::clamp(position, 0, Length());
    ScrollToCaret();
}

void GUIEdit::ScrollToCaret()
{
    if (caret < first_visible) {
        first_visible = caret;
        return;
    }
    const std::string s = Shown();
    const int32_t n = font->fit_count(s, first_visible, Inner());
    if (first_visible + n < caret - 1)
        first_visible = font->first_visible(s, std::max(caret - 1, 0), Inner());
}

int32_t GUIEdit::IndexAtPoint(int32_t x, int32_t y) const
{
    const std::string s = Shown();
    const int32_t i = font->index_at_point(s, first_visible, x - 4, y - 4);
    if (i >= 0)
        return i;
    if (x <= 4)
        return first_visible;
    int32_t first = 0;
    int32_t end = 0;
    font->fit_width(s, first_visible, Inner(), first, end);
    return end >= Length() ? Length() : end - 1;
}

void GUIEdit::MoveCaret(int32_t step, bool shift)
{
    caret = std::clamp(caret + step, 0, Length());
    if (!shift)
        anchor = caret;
    ScrollToCaret();
    blink = 0.0f;
}

bool GUIEdit::WorksLocked(int32_t code) { return code == gui_key_left || code == gui_key_right; }

void GUIEdit::OwnKey(LuaState*, int32_t code, bool shift)
{
    if (code == gui_key_left || code == gui_key_right)
        MoveCaret(code == gui_key_left ? -1 : 1, shift);
}

bool GUIEdit::Key(LuaState* L, int32_t code, bool shift, bool)
{
    GUIEditKey(*this, L, code, shift);
    return true;
}

void GUIEdit::CopyToClipboard()
{
    if (!Masked && HasSelection()) {
        const int32_t a = std::min(caret, anchor);
        GUICopyToClipboard(GUIEncodeUTF8(chars_, static_cast<size_t>(a), static_cast<size_t>(std::abs(caret - anchor))));
    }
    blink = 0.0f;
}

void GUIEdit::PasteFromClipboard(LuaState* L)
{
    std::string pasted;
    if (GUIPasteFromClipboard(pasted)) {
        log_failure("paste " + std::to_string(GUIDecodeUTF8(pasted).size()));
        if (!InsertText(L, pasted))
            return;
    }
    blink = 0.0f;
}

void GUIEdit::Click(LuaState*, const GUIClickEvent& e)
{
    if (e.cursor_x < 0 || e.cursor_x >= width || e.cursor_y < 0 || e.cursor_y >= height)
        return;
    caret = std::clamp(IndexAtPoint(e.cursor_x, e.cursor_y), 0, Length());
    ScrollToCaret();
    if (e.kind == GUIClick_LeftDown && !e.shift)
        anchor = caret;
}

void GUIEdit::Drag(LuaState*, const GUIMoveEvent& e)
{
    caret = std::clamp(IndexAtPoint(e.cursor_x, e.cursor_y), 0, Length());
    ScrollToCaret();
}

void GUIEdit::Tick(float seconds)
{
    GUIControl::Tick(seconds);
    blink = std::fmod(blink + seconds, 2.0f);
}

void GUIEdit::GotFocus(LuaState* L)
{
    GUICallHandler(L, OnGotFocus, "OnGotFocus", [this](LuaState* S) { PushSelf(S); });
}

void GUIEdit::LostFocus(LuaState* L)
{
    GUICallHandler(L, OnLostFocus, "OnLostFocus", [this](LuaState* S) { PushSelf(S); });
}

void GUIEdit::Draw(GUIRenderContext& context, int32_t x, int32_t y, int32_t depth, bool focus_hint)
{
    const std::string s = Shown();
    const int32_t h = static_cast<int32_t>(font->height);
    const int32_t n = font->fit_count(s, first_visible, Inner());
    context.AddColoredQuad(F(x), F(y), F(x + width), F(y + height), depth, background);
    context.AddOutline(F(x), F(y), F(x + width), F(y + height), depth + 1, border);
    if (focus_hint && blink < 1.0f) {
        const auto [cx, cy] = font->caret_position(s, first_visible, caret);
        context.AddColoredQuad(F(x + 4 + cx), F(y + 4 + cy), F(x + 5 + cx), F(y + 4 + cy + h), depth + 2, text_color);
    }
    if (!s.empty())
        context.AddTextRange(*font, s, first_visible, n, F(x + 4), F(y + 4), depth + 2, colours, text_color[3]);
    if (!HasSelection())
        return;
    const int32_t a = std::max(std::min(caret, anchor), first_visible);
    const int32_t b = std::min(std::max(caret, anchor), first_visible + n);
    if (a >= b)
        return;
    const auto p = font->caret_position(s, first_visible, a);
    const auto q = font->caret_position(s, first_visible, b);
    context.AddColoredQuad(F(x + 4 + p.first), F(y + 4 + p.second), F(x + 4 + q.first), F(y + 4 + q.second + h),
                           depth + 1, GUIColor{0, 0, 0.25f, 1});
    const GUIColor inverse{1 - text_color[0], 1 - text_color[1], 1 - text_color[2], text_color[3]};
    const std::u32string shown = GUIDecodeUTF8(s);
    context.AddText(*font, GUIEncodeUTF8(shown, static_cast<size_t>(a), static_cast<size_t>(b - a)),
                    F(x + 4 + p.first), F(y + 4 + p.second), depth + 3, inverse);
}

void GUIEdit::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_edit_type); }
