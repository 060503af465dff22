/*
 * Loads a bitmap font from one stream, then measures, breaks, hit-tests and draws UTF-8 text with
 * it. The constructor fills the glyph table and makes a texture from the sheet; afterwards the
 * text methods decode their input through code_points, look glyphs up with glyph and move a pen by
 * their metrics. Two sums are in use: text_width, width_of_prefix and caret_position leave out the
 * first glyph's before, while the hit tests and the fitting and breaking methods add the full
 * advance. draw needs owner set first, because the device, buffers and effect come from it.
 */
#include "render/dxfont.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/raster.h"

#include "render/resource_gpu.h"
#include "util/dds.h"
#include "util/exception.h"
#include "util/string_utf8.h"

namespace {

// Combines the bytes as little-endian whatever the host's byte order. Each byte is widened before
// its shift, since b[3] << 24 in plain int could reach the sign bit.
uint32_t read_u32(stx::abstract_reader& reader)
{
    unsigned char b[4];
    reader.read(b, 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// A position that is negative or past the end gives 0, so the subtraction cannot wrap to a huge
// count that would let a bad length through.
uint32_t bytes_left(stx::abstract_reader& reader)
{
    const int32_t at = reader.tell();
    const uint32_t size = reader.size();
    return at < 0 || static_cast<uint32_t>(at) > size ? 0 : size - static_cast<uint32_t>(at);
}

// Malformed UTF-8 raises encoding_error here, before anything is measured.
std::vector<uint32_t> code_points(const std::string& text)
{
    std::vector<uint32_t> out;
    const char* end = text.data() + text.size();
    for (stx::string_utf8::iterator i(text, 0); i.position() < end; ++i)
        out.push_back(*i);
    return out;
}

// Glyph metrics and the height in pixels lie within this: the measuring sums
// of long texts then stay far inside int32_t.
constexpr int32_t max_metric = 4096;

bool is_line_end(uint32_t c) { return c == 10; }
bool moves_no_pen(uint32_t c) { return c == 10 || c == 13; }
bool is_break(uint32_t c) { return c == 32 || c == 9 || c == 11 || c == 12; }

} // namespace

// The reads share one stream position and follow the file's layout, so their order must stay as it
// is, with the DDS sheet first and the font data right behind it. A failed check throws out of the
// constructor, so no half-filled font is left.
dxfont::dxfont(stx::abstract_reader& reader)
{
    const std::shared_ptr<stx::image::file_contents> sheet = stx::image::read_dds(reader);
    char id[6];
    reader.read(id, 6);
    if (std::string(id, 6) != "dxfont")
        throw stx::critical_exception() << "id!=\"dxfont\"";
    uint8_t version = 0;
    reader.read(&version, 1);
    if (version != 1)
        throw stx::critical_exception() << "version!=1";
    const uint32_t name_length = read_u32(reader);
    // Checked before the resize, so a corrupt length is refused instead of causing an allocation
    // of up to 4 GB.
    if (name_length > bytes_left(reader))
        throw stx::critical_exception() << "font name longer than the file";
    name.resize(name_length);
    if (name_length > 0)
        reader.read(name.data(), name_length);
    value1 = read_u32(reader);
    value2 = read_u32(reader);
    reader.read(bytes, 3);
    height = read_u32(reader);
    default_code = read_u32(reader);
    // The comparison is unsigned, so values with the top bit set are refused too, and the later
    // casts of height to int32_t keep its value.
    if (height > static_cast<uint32_t>(max_metric))
        throw stx::critical_exception() << "font height " << height << " beyond " << max_metric;
    const uint32_t count = read_u32(reader);
    // A record is six 4-byte values, 24 bytes. Dividing the bytes left avoids the overflow that
    // count * 24 could have; with 50 bytes left, at most 2 records pass.
    if (count > bytes_left(reader) / 24)
        throw stx::critical_exception() << "glyph count beyond the file";
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t code = read_u32(reader);
        glyph_record g;
        g.texture_x = read_u32(reader);
        g.texture_y = read_u32(reader);
        // The casts turn the stored bits into signed metrics: 0xFFFFFFFF becomes -1, which pulls
        // neighbouring glyphs together.
        g.before = static_cast<int32_t>(read_u32(reader));
        g.width = static_cast<int32_t>(read_u32(reader));
        g.after = static_cast<int32_t>(read_u32(reader));
        for (const int32_t metric : {g.before, g.width, g.after})
            if (metric < -max_metric || metric > max_metric)
                throw stx::critical_exception() << "glyph " << code << " metric " << metric << " beyond "
                                                << max_metric;
        glyphs[code] = g; // a repeated code point keeps the later record
    }
    if (!sheet || sheet->images.empty())
        throw stx::critical_exception() << "font without glyph sheet";
    auto first = std::make_shared<stx::image::file_contents_mip_maps>();
    // Just the sheet's first image goes into the texture; further images, such as smaller mip
    // levels, are left out. Its size is kept because draw scales texel coordinates by it.
    first->images.push_back(sheet->images.front());
    sheet_width = first->images.front()->width;
    sheet_height = first->images.front()->height;
    texture = resource_gpu_layer().make_texture(first);
}

const dxfont::glyph_record& dxfont::glyph(uint32_t code_point) const
{
    // Static because a reference to it is returned and has to outlive the call.
    static const glyph_record empty;
    auto found = glyphs.find(code_point);
    if (found == glyphs.end())
        found = glyphs.find(default_code);
    return found == glyphs.end() ? empty : found->second;
}

// Returns the widest line, 0 for an empty text. With before 1, width 5 and after 1, two glyphs
// measure 6 + 7 = 13, not 14, because the first one's before is left out. Code point 13 is skipped
// without starting a new line.
int32_t dxfont::text_width(const std::string& text) const
{
    int32_t widest = 0, line = 0;
    bool first = true;
    for (uint32_t c : code_points(text)) {
        if (is_line_end(c)) {
            line = 0;
            first = true;
            continue;
        }
        if (c == 13)
            continue;
        const glyph_record& g = glyph(c);
        line += g.width + g.after + (first ? 0 : g.before);
        first = false;
        widest = std::max(widest, line);
    }
    return widest;
}

// An empty text is still one line high. Further lines add one pixel of spacing: at height 16, two
// line ends give 16 + 2 * 17 = 50.
int32_t dxfont::text_height(const std::string& text) const
{
    int32_t ends = 0;
    for (uint32_t c : code_points(text))
        ends += is_line_end(c) ? 1 : 0;
    return static_cast<int32_t>(height) + ends * static_cast<int32_t>(height + 1);
}

// Line ends are skipped and do not reset the width, so a prefix that spans lines is measured as
// one run. An n past the end stops at the end; zero or less gives 0.
int32_t dxfont::width_of_prefix(const std::string& text, int32_t n) const
{
    const std::vector<uint32_t> cps = code_points(text);
    int32_t width = 0;
    bool first = true;
    for (int32_t i = 0; i < n && i < static_cast<int32_t>(cps.size()); ++i) {
        if (moves_no_pen(cps[i]))
            continue;
        const glyph_record& g = glyph(cps[i]);
        width += g.width + g.after + (first ? 0 : g.before);
        first = false;
    }
    return width;
}

// Walks from the pen origin at from up to, but not including, to. At height 16, going from 0 to 2
// in "a\nb" passes the line end and gives (0, 17).
std::pair<int32_t, int32_t> dxfont::caret_position(const std::string& text, int32_t from,
                                                   int32_t to) const
{
    const std::vector<uint32_t> cps = code_points(text);
    const int32_t length = static_cast<int32_t>(cps.size());
    // Also keeps cps[i] below in range, since the loop runs up to to without testing the length.
    if (from > length || to > length)
        return {0, 0};
    int32_t x = 0, y = 0;
    bool first = true;
    for (int32_t i = std::max(from, 0); i < to; ++i) {
        if (is_line_end(cps[i])) {
            y += static_cast<int32_t>(height + 1);
            x = 0;
            first = true;
            continue;
        }
        if (cps[i] == 13)
            continue;
        const glyph_record& g = glyph(cps[i]);
        x += g.width + g.after + (first ? 0 : g.before);
        first = false;
    }
    return {x, y};
}

// Finds the glyph whose span holds x and returns the caret index nearer to x. With advance 7 and
// the pen at 0, x = 3 gives i and x = 4 gives i + 1. An x in no glyph's span gives the length.
int32_t dxfont::index_at_x(const std::string& line, int32_t x) const
{
    const std::vector<uint32_t> cps = code_points(line);
    int32_t pen = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        const int32_t advance = glyph(cps[i]).advance();
        if (x >= pen && x < pen + advance)
            return static_cast<int32_t>(i) + (x > pen + advance / 2 ? 1 : 0);
        if (!moves_no_pen(cps[i]))
            pen += advance;
    }
    return static_cast<int32_t>(cps.size());
}

// Like index_at_x but over several lines, with the glyph at from placed at the origin; -1 means
// that nothing was hit.
int32_t dxfont::index_at_point(const std::string& text, int32_t from, int32_t x, int32_t y) const
{
    const std::vector<uint32_t> cps = code_points(text);
    int32_t pen = 0, top = 0;
    const int32_t h = static_cast<int32_t>(height);
    for (int32_t i = std::max(from, 0); i < static_cast<int32_t>(cps.size()); ++i) {
        const int32_t advance = glyph(cps[i]).advance();
        // The band reaches 4 pixels beyond the line on both sides, so bands of neighbouring lines
        // overlap and the earlier glyph wins. At height 16 the first line takes y from -4 to 20
        // and the second from 13 to 37.
        if (x >= pen && x < pen + advance && y >= top - 4 && y < top + h + 1 + 4)
            return i + (x > pen + advance / 2 ? 1 : 0);
        if (is_line_end(cps[i])) {
            top += h + 1;
            pen = 0;
        } else if (cps[i] != 13) {
            pen += advance;
        }
    }
    return -1;
}

int32_t dxfont::fit_count(const std::string& text, int32_t start, int32_t width) const
{
    const std::vector<uint32_t> cps = code_points(text);
    const int32_t length = static_cast<int32_t>(cps.size());
    if (start >= length)
        return 0;
    int32_t sum = 0, walked = 0;
    for (int32_t i = std::max(start, 0); i < length; ++i) {
        // Code points 10 and 13 add no width but are still counted in walked.
        if (!moves_no_pen(cps[i]))
            sum += glyph(cps[i]).advance();
        if (sum > width)
            return walked - 1;
        ++walked;
    }
    return walked;
}

// Takes whole glyphs while their advances stay within width; end lies one past the last taken.
// With advance 7 and width 20 it returns 14 and end = first + 2. A line end adds nothing and does
// not stop the walk.
int32_t dxfont::fit_width(const std::string& text, int32_t start, int32_t width, int32_t& first,
                          int32_t& end) const
{
    const std::vector<uint32_t> cps = code_points(text);
    const int32_t length = static_cast<int32_t>(cps.size());
    if (start >= length) {
        first = end = length;
        return 0;
    }
    first = end = std::max(start, 0);
    int32_t sum = 0;
    for (int32_t i = first; i < length; ++i) {
        const int32_t advance = moves_no_pen(cps[i]) ? 0 : glyph(cps[i]).advance();
        if (sum + advance > width)
            return sum;
        sum += advance;
        end = i + 1;
    }
    return sum;
}

// Walks backwards from index, adding advances until they exceed width, and returns the position
// after the glyph that no longer fitted. With advance 7, width 20 and index 5 in a longer text,
// glyphs 5, 4 and 3 sum to 21, so the answer is 4.
int32_t dxfont::first_visible(const std::string& text, int32_t index, int32_t width) const
{
    const std::vector<uint32_t> cps = code_points(text);
    const int32_t length = static_cast<int32_t>(cps.size());
    index = std::min(index, length);
    int32_t sum = 0;
    for (int32_t i = index; i > 0; --i) {
        // An index at the end of the text has no glyph of its own, so nothing is added or read
        // there.
        if (i < length && !moves_no_pen(cps[i]))
            sum += glyph(cps[i]).advance();
        if (sum > width)
            return std::min(i + 1, length);
    }
    return 0;
}

// A break opportunity ends the line and the next one starts behind it, so the space belongs to
// neither. With advance 7 and width 30, "ab cd" overflows at index 4 and gives (2, 3). When the
// rest fits, both values are the length.
std::pair<int32_t, int32_t> dxfont::line_break(const std::string& text, int32_t width,
                                               int32_t start) const
{
    const std::vector<uint32_t> cps = code_points(text);
    const int32_t length = static_cast<int32_t>(cps.size());
    int32_t sum = 0;
    std::pair<int32_t, int32_t> recorded{-1, -1};
    for (int32_t k = std::max(start, 0); k < length; ++k) {
        if (is_line_end(cps[k]))
            return {k, k + 1};
        // Recorded before its width is added, so a space that itself overflows the line can still
        // be the break.
        if (is_break(cps[k]))
            recorded = {k, k + 1};
        if (cps[k] != 13)
            sum += glyph(cps[k]).advance();
        if (sum > width) {
            // A break at start itself is not taken, as it would give an empty line.
            if (recorded.first > start)
                return recorded;
            // Always advance, so that a caller repeating from the next start ends.
            if (k - 1 <= start)
                return {start + 1, start + 1};
            return {k - 1, k - 1};
        }
    }
    return {length, length};
}

// Returns just the line end and, unlike line_break, lets a long word run on to the next break.
// With advance 7 and width 20, "abcdef gh" overflows at index 2 and gives 6.
int32_t dxfont::line_break_at(const std::string& text, int32_t width, int32_t start) const
{
    const std::vector<uint32_t> cps = code_points(text);
    const int32_t length = static_cast<int32_t>(cps.size());
    int32_t sum = 0;
    int32_t recorded = -1;
    bool overflowed = false;
    for (int32_t k = std::max(start, 0); k < length; ++k) {
        if (is_line_end(cps[k]))
            return k;
        if (is_break(cps[k])) {
            if (overflowed)
                return recorded > start ? recorded : k;
            recorded = k;
        }
        if (cps[k] != 13)
            sum += glyph(cps[k]).advance();
        if (sum > width && !overflowed) {
            if (recorded > start)
                return recorded;
            overflowed = true; // a word wider than the line is not split
        }
    }
    return length;
}

namespace {

// The owner's buffers must hold a full batch: 512 quads are 2048 vertices and 3072 indices.
constexpr int32_t glyphs_per_draw = 512;

// Width of the line from index begin up to the next 10 or 13 or end.
int32_t line_width(const dxfont& font, const std::vector<uint32_t>& cps, int32_t begin, int32_t end)
{
    // Leaves out before of the glyph at begin, as text_width does; a line that is empty gives 0,
    // so centring does not move it.
    int32_t width = 0;
    for (int32_t i = begin; i < end && !moves_no_pen(cps[static_cast<size_t>(i)]); ++i) {
        const dxfont::glyph_record& g = font.glyph(cps[static_cast<size_t>(i)]);
        width += g.width + g.after + (i == begin ? 0 : g.before);
    }
    return width;
}

} // namespace

void dxfont::draw(const std::string& text, int32_t first, int32_t count, float depth,
                  const colour_runs& colours, bool centred, float x, float y) const
{
    const std::vector<uint32_t> cps = code_points(text);
    const int32_t begin = std::clamp(first, 0, static_cast<int32_t>(cps.size()));
    const int32_t end = std::clamp(begin + std::max(count, 0), begin, static_cast<int32_t>(cps.size()));
    Raster& r = *owner;
    dxdevice& device = *r.device;
    device.set_vertex_buffer(0, r.text_vertex_buffer.get());
    device.context->IASetIndexBuffer(r.text_index_buffer->buffer.get(), DXGI_FORMAT_R16_UINT, 0);
    device.set_input_layout(*r.text_layout);
    // Has to come before apply_pass, which binds the shader's texture table as it stands at that
    // moment.
    r.text_effect->set_ps_texture("ps", 0, texture);
    device.apply_pass(r.text_effect->render->front());

    const POINT size = r.GetBackBufferSize();
    float* cb = device.map_constant_buffer(*r.text_effect->cb_per_call);
    // Clip space spans two units per axis, so this is the size of one pixel in it. The y scale is
    // negative because rows count downwards while clip space points up.
    cb[0] = 2.0f / static_cast<float>(size.x);
    cb[1] = -2.0f / static_cast<float>(size.y);
    cb[2] = x;
    cb[3] = y;
    // Vertices carry texel positions; these factors bring them into the range 0 to 1.
    cb[4] = 1.0f / static_cast<float>(sheet_width);
    cb[5] = 1.0f / static_cast<float>(sheet_height);
    cb[6] = depth;
    device.unmap_buffer(*r.text_effect->cb_per_call);

    std::array<float, 3> colour{1, 1, 1};
    // upper_bound gives the first run after begin, so the one before it covers begin. With runs at
    // 0 and 5 and begin 3, the run at 0 applies; without an earlier run the text starts white.
    auto run = colours.upper_bound(begin);
    if (run != colours.begin())
        colour = std::prev(run)->second;
    int32_t pen = centred ? -(line_width(*this, cps, begin, end) / 2) : 0;
    int32_t top = 0;
    const float tab = 8.0f * static_cast<float>(glyph(32).width);

    float* vertices = nullptr;
    int32_t quads = 0;
    // Ends a batch. The buffer must be unmapped before the draw call reads it, and clearing
    // vertices makes the next visible glyph map it again. With nothing mapped it does nothing.
    auto flush = [&] {
        if (!vertices)
            return;
        device.unmap_buffer(*r.text_vertex_buffer);
        vertices = nullptr;
        if (quads > 0)
            device.context->DrawIndexed(static_cast<UINT>(6 * quads), 0, 0);
        quads = 0;
    };
    for (int32_t i = begin; i < end; ++i) {
        const uint32_t c = cps[static_cast<size_t>(i)];
        if (c == 10) {
            top += static_cast<int32_t>(height + 1);
            pen = centred ? -(line_width(*this, cps, i + 1, end) / 2) : 0;
        } else if (c == 9) {
            // A space glyph of width 0 would make the division below divide by zero, so the tab
            // then has no effect.
            if (tab > 0)
                pen = static_cast<int32_t>(
                    x + (std::floor((static_cast<float>(pen) - x) / tab) + 1) * tab);
        } else {
            const glyph_record& g = glyph(c);
            const float left = static_cast<float>(pen + g.before);
            const float right = left + static_cast<float>(g.width);
            // A space moves the pen but takes no quad; as mapping waits for the first visible
            // glyph, a text of spaces maps and draws nothing.
            if (c != 32) {
                if (!vertices)
                    vertices = static_cast<float*>(device.map_vertex_buffer(true, *r.text_vertex_buffer));
                const float t = static_cast<float>(top), b = t + static_cast<float>(height);
                const float u0 = static_cast<float>(g.texture_x), v0 = static_cast<float>(g.texture_y);
                const float u1 = u0 + static_cast<float>(g.width), v1 = v0 + static_cast<float>(height);
                const float corners[4][4] = {{left, t, u0, v0}, {right, t, u1, v0},
                                             {right, b, u1, v1}, {left, b, u0, v1}};
                // A quad is 4 corners of 7 floats (position, texel, colour), so quad 3 starts at
                // float 84.
                float* out = vertices + 28 * quads;
                for (const auto& corner : corners) {
                    std::copy(std::begin(corner), std::end(corner), out);
                    std::copy(colour.begin(), colour.end(), out + 4);
                    out += 7;
                }
                if (++quads == glyphs_per_draw)
                    flush();
            }
            pen = static_cast<int32_t>(right) + g.after;
        }
        // Looked up after every code point, line ends and spaces included, so a run that starts on
        // one of them still takes effect.
        const auto next = colours.find(i + 1);
        if (next != colours.end())
            colour = next->second;
    }
    flush();
}
