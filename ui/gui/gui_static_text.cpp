#include "ui/gui/gui_static_text.h"

#include "render/dxfont.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_script.h"
#include "util/string_utf8.h"

namespace {

// The text with every byte at which no code point can be read replaced by "?", so that
// measuring and drawing it never fail.
std::string Readable(const std::string& text)
{
    namespace utf8 = stx::string_utf8;
    std::string out;
    out.reserve(text.size());
    const char* end = text.data() + text.size();
    for (size_t at = 0; at < text.size();) {
        try {
            utf8::decode(text.data() + at, end);
        } catch (const utf8::encoding_error&) {
            out += '?';
            ++at;
            continue;
        }
        const size_t next = utf8::advance(text, at, 1);
        out.append(text, at, next - at);
        at = next;
    }
    return out;
}

int32_t LineFeeds(const std::string& text)
{
    int32_t count = 0;
    for (const char c : text)
        count += c == '\n' ? 1 : 0;
    return count;
}

} // namespace

GUIStaticText::GUIStaticText(GUIWindow& window, int32_t x, int32_t y, int32_t horizontal_align,
                             int32_t vertical_align, int32_t depth_pos, int32_t width, const std::string& markup,
                             const std::array<float, 4>& color, dxfont& font)
    : GUIControl(window, x, y, horizontal_align, vertical_align, depth_pos, width, 0), Color(color), font(font)
{
    SetText(markup);
}

void GUIStaticText::SetText(const std::string& markup)
{
    lines.clear();
    text.clear();
    colours.clear();
    spans.clear();
    ParseSpanMarkup(Readable(markup), {Color[0], Color[1], Color[2]}, text, colours, spans);
    laid_out_wrapped_ = Wrap;
    const int32_t line_height = static_cast<int32_t>(font.height) + 1;
    height = line_height;
    if (text.empty())
        return;
    if (Wrap)
        WrapLines();
    else
        height = line_height * (LineFeeds(text) + 1);
}

void GUIStaticText::WrapLines()
{
    const int32_t line_height = static_cast<int32_t>(font.height) + 1;
    const int32_t length = static_cast<int32_t>(stx::string_utf8::length(text));
    for (int32_t c = 0;;) {
        // Ends at the last blank that fits (left at the start of the next line), at a line feed
        // or at the text's end; a word wider than the control runs on to the next blank.
        int32_t e = font.line_break_at(text, width, c);
        lines.emplace_back(c, e);
        if (e >= length)
            return;
        height += line_height;
        if (stx::string_utf8::at(text, static_cast<size_t>(e)) == '\n')
            ++e;
        c = e;
    }
}

GUIColor GUIStaticText::ShadowColor() const
{
    // Blue alone is divided by three: kept as the labels have always shown it.
    const float shade = Color[0] + Color[1] + Color[2] / 3.0f;
    const float v = shade < 0.5f ? 1.0f : 0.0f;
    return {v, v, v, Color[3]};
}

void GUIStaticText::Draw(GUIRenderContext& context, int32_t sx, int32_t sy, int32_t depth, bool)
{
    if (text.empty())
        return;
    const float x = static_cast<float>(sx), y = static_cast<float>(sy);
    const float alpha = Color[3];
    if (!laid_out_wrapped_) {
        if (ShadowText)
            context.AddText(font, text, x + 1.0f, y + 1.0f, depth, ShadowColor());
        context.AddColoredText(font, text, x, y, depth + 1, colours, alpha);
        return;
    }
    const float line_height = static_cast<float>(font.height + 1);
    if (ShadowText) {
        const GUIColor shadow = ShadowColor();
        const GUIColorMap shadow_colours{{0, {shadow[0], shadow[1], shadow[2]}}};
        for (size_t i = 0; i < lines.size(); ++i)
            context.AddTextRange(font, text, lines[i].first, lines[i].second - lines[i].first, x + 1.0f,
                                 y + 1.0f + static_cast<float>(i) * line_height, depth, shadow_colours, alpha);
    }
    for (size_t i = 0; i < lines.size(); ++i)
        context.AddTextRange(font, text, lines[i].first, lines[i].second - lines[i].first, x,
                             y + static_cast<float>(i) * line_height, depth + 1, colours, alpha);
}

void GUIStaticText::PushSelf(LuaState* L) { GUIPushControl(L, *this, gui_static_text_type); }
