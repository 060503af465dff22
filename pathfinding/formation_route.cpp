// Route helpers of the formation corridor: straight walks through given cells
// with their shortening, the subdivision of long legs, and the easing of the
// corridor widths along the route.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pathfinding/formation_path.h"
#include "pathfinding/pathmap.h"
#include "util/line_stepper.h"

namespace {

bool same_cell(cpath_cell a, cpath_cell b)
{
    return a.x == b.x && a.y == b.y;
}

// Appends the cells of the grid line from a to b, without b.
void walk_line(cpath_cell a, cpath_cell b, cpath_route& route)
{
    stx::math::line_stepper walk(a.x, a.y, b.x, b.y);
    const int32_t length = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    for (int32_t i = 0; i < length; ++i) {
        route.push_back({walk.x, walk.y});
        walk.step();
    }
}

// Line of sight on one level for one size class. A cell outside the grid
// sees nothing: the grid's line walk may not leave the grid.
class sight {
public:
    sight(const cpath_grid& grid, int32_t size_class) : grid_(grid), class_(size_class) {}

    bool inside(cpath_cell c) const
    {
        return static_cast<uint32_t>(c.x) < static_cast<uint32_t>(grid_.width) &&
               static_cast<uint32_t>(c.y) < static_cast<uint32_t>(grid_.height);
    }
    bool sees(cpath_cell a, cpath_cell b) const
    {
        return inside(a) && inside(b) && !grid_.line_clear(a, b, class_);
    }
    bool holds(cpath_cell c) const { return grid_.get(c) >= class_; }

private:
    const cpath_grid& grid_;
    int32_t class_;
};

// From the end: the middle of (far, middle, anchor) goes while the anchor sees
// the far cell.
void removal_pass(const sight& s, cpath_route& route)
{
    int64_t anchor = static_cast<int64_t>(route.size()) - 1;
    int64_t middle = anchor - 1;
    for (int64_t far = middle - 1; far >= 0; far = middle - 1) {
        if (s.sees(route[static_cast<size_t>(anchor)], route[static_cast<size_t>(far)])) {
            route.erase(route.begin() + middle);
            --anchor;
        } else {
            anchor = middle;
        }
        middle = far;
    }
}

// Triples (a, b, d) from the start: b walks toward d one cell at a time while
// a sees the position, the position admits the class and still sees d; when b
// reaches d it is dropped.
void slide_pass(const sight& s, cpath_route& route)
{
    size_t i = 0;
    while (i + 2 < route.size()) {
        const cpath_cell a = route[i];
        cpath_cell& b = route[i + 1];
        const cpath_cell d = route[i + 2];
        const int32_t length = std::max(std::abs(d.x - b.x), std::abs(d.y - b.y));
        stx::math::line_stepper walk(b.x, b.y, d.x, d.y);
        bool reached = true;
        for (int32_t k = 0; k < length; ++k) {
            walk.step();
            const cpath_cell position{walk.x, walk.y};
            if (!s.sees(a, position) || !s.holds(position) || !s.sees(position, d)) {
                reached = false;
                break;
            }
            b = position;
        }
        if (reached && same_cell(b, d))
            route.erase(route.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        else
            ++i;
    }
}

} // namespace

void cpathmap::route_through(cpath_cell p, cpath_cell q, cpath_cell start, cpath_cell end, int32_t level,
                             int32_t size_class, cpath_route& route) const
{
    walk_line(start, p, route);
    walk_line(p, q, route);
    walk_line(q, end, route);
    route.push_back(end);
    shorten_route(level, size_class, route);
}

void cpathmap::shorten_route(int32_t level, int32_t size_class, cpath_route& route) const
{
    if (static_cast<uint32_t>(level) > 1)
        return;
    const sight s(grids[level], size_class);
    if (route.size() >= 4 && s.sees(route.front(), route.back())) {
        route = {route.front(), route.back()};
        return;
    }
    if (route.size() > 2)
        removal_pass(s, route);
    if (route.size() > 2)
        slide_pass(s, route);
    if (route.size() > 2) {
        std::reverse(route.begin(), route.end());
        slide_pass(s, route);
        std::reverse(route.begin(), route.end());
    }
    if (route.size() > 2)
        slide_pass(s, route);
}

// A leg that ends at a teleport arrival stays whole, as does one that starts
// at one: its points lie on two ends of the map.
void cpathmap::split_long_segments(cpath_path& path)
{
    if (path.empty())
        return;
    cpath_path out;
    out.push_back(path.front());
    for (size_t i = 1; i < path.size(); ++i) {
        const cpath_point& r = path[i];
        const cpath_point e = out.back();
        const int32_t d = std::max(std::abs(r.x - e.x), std::abs(r.y - e.y));
        if (e.kind == cpath_teleport || r.kind == cpath_teleport || d < 17) {
            out.push_back(r);
            continue;
        }
        const int32_t pieces = (d + 15) / 16;
        const int32_t spacing = (d + 1) / pieces;
        stx::math::line_stepper walk(e.x, e.y, r.x, r.y);
        int32_t travelled = 0;
        for (int32_t piece = 1; piece < pieces; ++piece) {
            for (; travelled < piece * spacing; ++travelled)
                walk.step();
            out.push_back({walk.x, walk.y, e.level, cpath_walk, nullptr});
        }
        out.push_back(r);
    }
    path.swap(out);
}

void cpathmap::ease_segment_widths(std::vector<cseg_info>& segments)
{
    if (segments.size() <= 2)
        return;
    constexpr float open = 1.7014117e38f;
    float c1 = open, c2 = open;
    for (auto s = segments.rbegin(); s != segments.rend(); ++s) {
        s->end.half_width1 = std::min(s->end.half_width1, c1);
        s->end.half_width2 = std::min(s->end.half_width2, c2);
        s->start.half_width1 = std::min(s->start.half_width1, s->length / 2 + s->end.half_width1);
        s->start.half_width2 = std::min(s->start.half_width2, s->length / 2 + s->end.half_width2);
        c1 = s->start.half_width1;
        c2 = s->start.half_width2;
    }
    c1 = c2 = open;
    for (size_t i = 0; i < segments.size(); ++i) {
        cseg_info& s = segments[i];
        s.start.half_width1 = std::min(s.start.half_width1, c1);
        s.start.half_width2 = std::min(s.start.half_width2, c2);
        c1 = s.start.half_width1;
        c2 = s.start.half_width2;
        if (i + 1 == segments.size())
            continue;
        s.end.half_width1 = std::min(s.end.half_width1, s.length / 2 + c1);
        s.end.half_width2 = std::min(s.end.half_width2, s.length / 2 + c2);
        c1 = s.end.half_width1;
        c2 = s.end.half_width2;
    }
}
