// One level of the path map: a clearance byte per 8 x 8-unit cell.
// 0 is blocked; 1 to 4 is the largest unit size class whose centre may stand in
// the cell. Between a fill and compute_clearance a cell only means blocked (0)
// or open (non-zero).
//
// A grid has no lock: it is written on the step thread and read by the searches
// and the area flood threads while no write runs. The shape fills honour the
// clip rectangle; fill_rect and the clearance passes do not.
#pragma once

#include <cstdint>
#include <memory>

struct cpath_cell {
    int32_t x = 0, y = 0;
};

// A cell rectangle [x0, x1) x [y0, y1).
struct cpath_rect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    cpath_rect clamped(int32_t width, int32_t height) const
    {
        return {x0 < 0 ? 0 : x0, y0 < 0 ? 0 : y0, x1 > width ? width : x1, y1 > height ? height : y1};
    }
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// A point in cell units (world units / 8).
struct cpath_fpoint {
    float x = 0.0f, y = 0.0f;
};

// Cell coordinates beyond every map: far enough out that no map reaches them,
// near enough that sums of a few of them still fit an int32_t.
constexpr int32_t cpath_cell_limit = 1 << 28;

// trunc(v) for a coordinate that comes from content (object positions, walk
// meshes, script numbers): held to +-cpath_cell_limit, NaN at -cpath_cell_limit,
// so that no conversion is undefined and every result lies outside the map
// when v does.
inline int32_t cpath_trunc(float v)
{
    if (!(v > -static_cast<float>(cpath_cell_limit)))
        return -cpath_cell_limit;
    if (v >= static_cast<float>(cpath_cell_limit))
        return cpath_cell_limit;
    return static_cast<int32_t>(v);
}

class cpath_grid {
public:
    uint32_t level = 0;
    int32_t width = 0, height = 0;
    int32_t blocks_across = 0, blocks_down = 0;  // macro blocks of 16 x 16 cells
    std::shared_ptr<uint8_t[]> cells;
    int32_t cell_count = 0;
    int32_t clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0;

    void init(uint32_t level, int32_t width, int32_t height, uint8_t fill);

    // Outside the grid a read gives 0 (blocked) and a write does nothing.
    uint8_t get(int32_t x, int32_t y) const
    {
        if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(width) ||
            static_cast<uint32_t>(y) >= static_cast<uint32_t>(height))
            return 0;
        return cells[y * width + x];
    }
    uint8_t get(cpath_cell c) const { return get(c.x, c.y); }
    void set(int32_t x, int32_t y, uint8_t value)
    {
        if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(width) ||
            static_cast<uint32_t>(y) >= static_cast<uint32_t>(height))
            return;
        cells[y * width + x] = value;
    }
    void set(cpath_cell c, uint8_t value) { set(c.x, c.y, value); }

    void set_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        clip_x0 = x0;
        clip_y0 = y0;
        clip_x1 = x1;
        clip_y1 = y1;
    }

    // [x0, x1) x [y0, y1), clamped to the grid; ignores the clip rectangle.
    void fill_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t value);
    void fill_triangle(cpath_fpoint a, cpath_fpoint b, cpath_fpoint c, uint8_t value);
    // Corners in order around the quadrilateral; covered cells become 0.
    void fill_quad(cpath_fpoint a, cpath_fpoint b, cpath_fpoint c, cpath_fpoint d);
    void fill_disc(cpath_fpoint centre, float radius, uint8_t value);

    void block_border();
    // Non-zero cells of the clamped rectangle become 4.
    void reset_clearance(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void compute_clearance(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    // True when the straight line from a to b is blocked for the size class.
    // Both cells must lie inside the grid: the walk reads without bounds checks.
    bool line_clear(cpath_cell a, cpath_cell b, int32_t size_class) const;

private:
    void fill_polygon(const cpath_fpoint* corners, int count, uint8_t value);
    bool line_walk_blocked(cpath_cell origin, int32_t dx, int32_t dy, int32_t size_class) const;
};
