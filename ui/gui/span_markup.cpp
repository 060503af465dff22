#include "ui/gui/span_markup.h"

#include "util/string_utf8.h"

namespace {

namespace utf8 = stx::string_utf8;

constexpr std::string_view kOpen = "<span ";
constexpr std::string_view kClose = "</span>";
constexpr std::string_view kColor = "color='";
constexpr std::string_view kName = "name='";

bool ContinuesWith(const std::string& markup, size_t at, std::string_view word)
{
    return markup.compare(at, word.size(), word) == 0;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text grows only at its end, so its length in code points is kept
// rather than counted again at every span.
class PlainText {
public:
    explicit PlainText(std::string& text) : text_(text), length_(static_cast<int32_t>(utf8::length(text))) {}

    void Append(const std::string& markup, size_t from, size_t to)
    {
        std::string piece = markup.substr(from, to - from);
        length_ += static_cast<int32_t>(utf8::length(piece));
        text_ += piece;
    }
    int32_t Length() const { return length_; }

private:
    std::string& text_;
    int32_t length_;
};

// One attribute list from a (just after "<span ") to g (the first '>').
// Answers false when the tag is malformed.
// A colour enters the map at start as soon as it is read, so a tag that
// turns out malformed later keeps it (at the end of the text, where it
// colours nothing shown).
bool ReadAttributes(const std::string& markup, size_t a, size_t g, int32_t start, dxfont::colour_runs& colours,
                    bool& has_colour, std::string& name)
{
    for (;;) {
        if (ContinuesWith(markup, a, kColor)) {
            // Six characters, then the closing quote, all before the '>'.
            size_t value = a + kColor.size();
            size_t quote = utf8::advance(markup, value, 6);
            if (quote >= g || markup[quote] != '\'')
                return false;
            uint32_t v = 0;
            for (size_t i = value; i < quote; ++i) {
                int digit = HexDigit(markup[i]);
                if (digit < 0)
                    break;
                v = v * 16 + static_cast<uint32_t>(digit);
            }
            colours[start] = {static_cast<float>((v >> 16) & 255) / 255.0f, static_cast<float>((v >> 8) & 255) / 255.0f,
                      static_cast<float>(v & 255) / 255.0f};
            has_colour = true;
            a = quote + 1;
        } else if (ContinuesWith(markup, a, kName)) {
            size_t value = a + kName.size();
            size_t quote = markup.find('\'', value);
            if (quote == std::string::npos || quote > g)
                return false;
            name = markup.substr(value, quote - value);
            a = quote + 1;
        }
        if (a < markup.size() && markup[a] == ' ')
            ++a;
        else
            break;
    }
    return a == g;
}

} // namespace

void ParseSpanMarkup(const std::string& markup, const GUISpanColor& default_colour, std::string& text,
                     dxfont::colour_runs& colours, GUINamedSpanMap& spans)
{
    if (colours.empty())
        colours[0] = default_colour;
    PlainText out(text);
    size_t p = 0;
    for (;;) {
        size_t open = markup.find(kOpen, p);
        if (open == std::string::npos) {
            out.Append(markup, p, markup.size());
            return;
        }
        out.Append(markup, p, open);
        size_t a = open + kOpen.size();
        size_t g = markup.find('>', a);
        if (g == std::string::npos)
            return;
        int32_t start = out.Length();
        bool has_colour = false;
        std::string name;
        if (!ReadAttributes(markup, a, g, start, colours, has_colour, name))
            return;
        size_t close = markup.find(kClose, g + 1);
        if (close == std::string::npos)
            return;
        out.Append(markup, g + 1, close);
        p = close + kClose.size();
        if (has_colour && p < markup.size())
            colours[out.Length()] = default_colour;
        if (!name.empty())
            spans[start] = GUINamedSpan{out.Length(), name};
    }
}
