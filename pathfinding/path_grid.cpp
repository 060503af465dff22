#include "pathfinding/path_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

cpath_rect clamp_to(const cpath_grid& g, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return cpath_rect{x0, y0, x1, y1}.clamped(g.width, g.height);
}

} // namespace

void cpath_grid::init(uint32_t level_, int32_t width_, int32_t height_, uint8_t fill)
{
    level = level_;
    width = width_;
    height = height_;
    blocks_across = width / 16;
    blocks_down = height / 16;
    cell_count = width * height;
    cells = std::shared_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(cell_count)]);
    std::memset(cells.get(), fill, static_cast<size_t>(cell_count));
    set_clip(0, 0, 0, 0);
}

void cpath_grid::fill_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t value)
{
    const cpath_rect r = clamp_to(*this, x0, y0, x1, y1);
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x)
            cells[y * width + x] = value;
}

void cpath_grid::fill_triangle(cpath_fpoint a, cpath_fpoint b, cpath_fpoint c, uint8_t value)
{
    const cpath_fpoint corners[3] = {a, b, c};
    fill_polygon(corners, 3, value);
}

void cpath_grid::fill_quad(cpath_fpoint a, cpath_fpoint b, cpath_fpoint c, cpath_fpoint d)
{
    const cpath_fpoint corners[4] = {a, b, c, d};
    fill_polygon(corners, 4, 0);
}

// Each row's span runs from the leftmost to the rightmost edge crossing at the
// row centre; the span's right end is inclusive, so clip_x1 may be written.
// The span of a row is computed when the row is drawn instead of kept in arrays.
void cpath_grid::fill_polygon(const cpath_fpoint* corners, int count, uint8_t value)
{
    float slope[4];
    float low = corners[0].y, high = corners[0].y;
    for (int i = 0; i < count; ++i) {
        const cpath_fpoint p = corners[i], q = corners[(i + 1) % count];
        slope[i] = (q.x - p.x) / (q.y - p.y);
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    const int32_t ystart = cpath_trunc(low);
    const int32_t yend = cpath_trunc(high) + 1;
    const int32_t row_first = std::max(ystart, clip_y0);
    const int32_t row_end = std::min(yend, clip_y1);
    for (int32_t y = row_first; y < row_end; ++y) {
        const float yc = static_cast<float>(y) + 0.5f;
        int32_t lo = width, hi = 0;
        for (int i = 0; i < count; ++i) {
            if (!std::isfinite(slope[i]))
                continue;
            const cpath_fpoint p = corners[i], q = corners[(i + 1) % count];
            if (yc < std::min(p.y, q.y) || yc > std::max(p.y, q.y))
                continue;
            const int32_t x = cpath_trunc((yc - p.y) * slope[i] + p.x);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        lo = std::max(lo, clip_x0);
        hi = std::min(hi, clip_x1);
        for (int32_t x = lo; x <= hi; ++x)
            set(x, y, value);
    }
}

// The centre cell is marked whatever the clip, so that a disc too small to
// cover a row centre still marks its own cell. Here clip_x1 is exclusive.
void cpath_grid::fill_disc(cpath_fpoint centre, float radius, uint8_t value)
{
    set(cpath_trunc(centre.x), cpath_trunc(centre.y), value);
    const int32_t row_first = std::max(cpath_trunc(centre.y - radius), clip_y0);
    const int32_t row_end = std::min(cpath_trunc(centre.y + radius) + 1, clip_y1);
    float dy = static_cast<float>(row_first) + 0.5f - centre.y;
    for (int32_t y = row_first; y < row_end; ++y, dy += 1.0f) {
        const float h = radius * radius - dy * dy;
        if (h < 0.0f)
            continue;
        const float w = std::sqrt(h);
        const int32_t col_first = std::max(cpath_trunc(centre.x - w), clip_x0);
        const int32_t col_end = std::min(cpath_trunc(centre.x + w) + 1, clip_x1);
        for (int32_t x = col_first; x < col_end; ++x)
            set(x, y, value);
    }
}

void cpath_grid::block_border()
{
    for (int32_t x = 0; x < width; ++x) {
        set(x, 0, 0);
        set(x, height - 1, 0);
    }
    for (int32_t y = 0; y < height; ++y) {
        set(0, y, 0);
        set(width - 1, y, 0);
    }
}

void cpath_grid::reset_clearance(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const cpath_rect r = clamp_to(*this, x0, y0, x1, y1);
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x)
            if (cells[y * width + x] != 0)
                cells[y * width + x] = 4;
}

namespace {

// Lowers a neighbour to min(c + 1, 4) when the current value c is below it.
inline void relax(uint8_t c, uint8_t& n)
{
    if (c < n)
        n = static_cast<uint8_t>(std::min(c + 1, 4));
}

} // namespace

// Four sweeps of a chessboard distance transform capped at 4. A neighbour just
// outside the rectangle but inside the grid may be lowered. Each sweep visits
// the cells in a fixed order and a lowered cell feeds the cells after it, so
// the orders below are part of the result.
void cpath_grid::compute_clearance(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const cpath_rect r = clamp_to(*this, x0, y0, x1, y1);
    if (r.empty())
        return;
    uint8_t* const base = cells.get();
    auto row = [&](int32_t y) { return base + static_cast<size_t>(y) * static_cast<size_t>(width); };
    for (int32_t y = r.y0; y < r.y1; ++y) {
        uint8_t* here = row(y);
        uint8_t* below = y + 1 < height ? row(y + 1) : nullptr;
        for (int32_t x = r.x0; x < r.x1; ++x) {
            const uint8_t c = here[x];
            const bool right = x + 1 < width;
            if (right)
                relax(c, here[x + 1]);
            if (below) {
                relax(c, below[x]);
                if (right)
                    relax(c, below[x + 1]);
            }
        }
    }
    for (int32_t y = r.y1 - 1; y >= r.y0; --y) {
        uint8_t* here = row(y);
        uint8_t* above = y > 0 ? row(y - 1) : nullptr;
        for (int32_t x = r.x1 - 1; x >= r.x0; --x) {
            const uint8_t c = here[x];
            const bool left = x > 0;
            if (left)
                relax(c, here[x - 1]);
            if (above) {
                relax(c, above[x]);
                if (left)
                    relax(c, above[x - 1]);
            }
        }
    }
    for (int32_t y = r.y1 - 1; y >= r.y0 && y > 0; --y) {
        const uint8_t* here = row(y);
        uint8_t* above = row(y - 1);
        for (int32_t x = r.x0; x < r.x1 && x + 1 < width; ++x)
            relax(here[x], above[x + 1]);
    }
    for (int32_t y = r.y0; y < r.y1 && y + 1 < height; ++y) {
        const uint8_t* here = row(y);
        uint8_t* below = row(y + 1);
        for (int32_t x = r.x1 - 1; x >= r.x0 && x > 0; --x)
            relax(here[x], below[x - 1]);
    }
}

// The line is walked from both ends: the two walks round the minor coordinate
// from opposite sides and so test the cells on both sides of the exact line.
bool cpath_grid::line_clear(cpath_cell a, cpath_cell b, int32_t size_class) const
{
    const int32_t dx = b.x - a.x, dy = b.y - a.y;
    if (dx == 0 && dy == 0)
        return false;
    return line_walk_blocked(a, dx, dy, size_class) || line_walk_blocked(b, -dx, -dy, size_class);
}

// One walk from the origin; the end cells are never tested. A move that
// changes the minor coordinate needs one of the two cells beside it.
//
// The minor offset at step k is minor * k / major truncated toward zero, that
// is sign(minor) * floor(|minor| * |k| / |major|): it is kept as a quotient
// and remainder so that the walk divides nothing.
bool cpath_grid::line_walk_blocked(cpath_cell o, int32_t dx, int32_t dy, int32_t s) const
{
    const bool along_x = std::abs(dx) > std::abs(dy);
    const int32_t major = along_x ? dx : dy;
    const int32_t minor = along_x ? dy : dx;
    const int32_t t = major > 0 ? 1 : -1;
    const int32_t u = minor > 0 ? 1 : -1;
    // Index steps of one unit along the major axis and along the minor axis.
    const int32_t major_step = along_x ? t : t * width;
    const int32_t minor_step = along_x ? u * width : u;
    const int32_t length = std::abs(major), rise = std::abs(minor);
    const uint8_t* cell = cells.get() + (o.y * width + o.x);
    int32_t remainder = 0;  // rise * k - length * quotient
    for (int32_t k = 1; k < length; ++k) {
        cell += major_step;
        remainder += rise;
        if (remainder >= length) {
            remainder -= length;
            cell += minor_step;
        }
        if (*cell < s)
            return true;
        if (remainder + rise >= length && cell[minor_step] < s && cell[major_step] < s)
            return true;
    }
    return false;
}
