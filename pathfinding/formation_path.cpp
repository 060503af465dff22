/*
 * Turns a group move order into one world path per member. solve_formation_path settles the goal
 * and a common start cell, finds a single centre route, has the placer lay out the slots, then
 * picks between two ways of finishing. Short moves give members their own searches, while longer
 * ones build lanes in cpathmap::solve_segments and splice each member onto the lane keyed by its
 * normal_y. The order matters: the placer must run before lanes are created, and corridor widths
 * must be eased before corners, planes and side routes are derived from them.
 */
#include "pathfinding/formation_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "util/line_stepper.h"
#include "util/log.h"
#include "util/worker_pool.h"

namespace {

// Ends a solve through one independent path per member; never leaves the solve.
struct use_solve_group_simple {};

// Scales to length 1, so (3, 4) gives (0.6, 0.8). A zero vector gives (1, 0), which keeps
// direction and plane normals usable when two points coincide or two opposite directions cancel
// out.
cpath_fpoint unit(float x, float y)
{
    const float length = std::sqrt(x * x + y * y);
    if (length == 0.0f)
        return {1.0f, 0.0f};
    return {x / length, y / length};
}

float dot(cpath_fpoint a, float x, float y)
{
    return a.x * x + a.y * y;
}

// Compares cells only; level, kind and owner are ignored, so put_point also replaces a last point
// that differs in those.
bool same_xy(const cpath_point& a, const cpath_point& b)
{
    return a.x == b.x && a.y == b.y;
}

bool same_xy(const cpath_point& a, cpath_cell b)
{
    return a.x == b.x && a.y == b.y;
}

// a + (b - a) x f, each coordinate truncated to a cell.
cpath_cell lerp_cell(cpath_cell a, cpath_cell b, float f)
{
    return {cpath_trunc(static_cast<float>(a.x) + static_cast<float>(b.x - a.x) * f),
            cpath_trunc(static_cast<float>(a.y) + static_cast<float>(b.y - a.y) * f)};
}

// A NaN radius (a script's number) is the smallest class, as any below 1.
float clamp_class(float v)
{
    // Written as a negated comparison because NaN fails every comparison; v < 1.0f would let it
    // through to the truncation and the integer cast in the caller.
    if (!(v >= 1.0f))
        return 1.0f;
    // Whole classes from 1 to 4: 2.7 gives 2 and 9 gives 4.
    return std::min(std::trunc(v), 4.0f);
}

int32_t chebyshev(const cpath_level_cell& a, const cpath_level_cell& b)
{
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// Appends the point, replacing a last point of the same cell.
void put_point(cpath_path& lane, const cpath_point& p)
{
    if (!lane.empty() && same_xy(lane.back(), p))
        lane.back() = p;
    else
        lane.push_back(p);
}

// Appends a walk point unless the lane already ends on its cell.
void add_walk(cpath_path& lane, cpath_cell c, int32_t level)
{
    // Unlike put_point, the earlier point wins, so a lift or teleport point already on this cell
    // keeps its kind and owner.
    if (lane.empty() || !same_xy(lane.back(), c))
        lane.push_back({c.x, c.y, level, cpath_walk, nullptr});
}

bool within_start(const cseg_info& s, cpath_cell p)
{
    return dot(s.start_normal, static_cast<float>(p.x), static_cast<float>(p.y)) >= s.start_offset;
}

// Strict where within_start is inclusive: two legs meeting at a corner share one plane, and a
// point exactly on it belongs to the later leg only.
bool before_end(const cseg_info& s, cpath_cell p)
{
    return dot(s.end_normal, static_cast<float>(p.x), static_cast<float>(p.y)) < s.end_offset;
}

float progress(const cseg_info& s, cpath_cell c)
{
    return dot(s.direction, static_cast<float>(c.x), static_cast<float>(c.y));
}

// The point of the leg from route[i] to route[i + 1] at the given progress;
// the last point once the route has run out.
cpath_cell point_at(const cseg_info& s, const cpath_route& route, size_t i, float at)
{
    if (i + 1 >= route.size())
        return route[i];
    // With progress 2 at one end and 6 at the other, a request for 5 gives f = 0.75. The clamp
    // keeps the result on the leg when the other side has run ahead or behind, and equal progress
    // at both ends yields the first point instead of a division by zero.
    const float p0 = progress(s, route[i]), p1 = progress(s, route[i + 1]);
    const float f = p1 == p0 ? 0.0f : std::clamp((at - p0) / (p1 - p0), 0.0f, 1.0f);
    return lerp_cell(route[i], route[i + 1], f);
}

// The two side routes walked together by their progress along the leg.
std::vector<std::pair<cpath_cell, cpath_cell>> pair_sides(const cseg_info& s)
{
    // A merge of two ordered walks: the side whose next point has the smaller progress advances,
    // and the other side is interpolated at that progress. If the next points lie at 3 on the left
    // and 5 on the right, the left one is paired with the right side's point at 3. Equal progress
    // advances both.
    std::vector<std::pair<cpath_cell, cpath_cell>> pairs;
    const cpath_route& l = s.side1_route;
    const cpath_route& r = s.side2_route;
    if (l.empty() || r.empty())
        return pairs;
    size_t i = 0, j = 0;
    pairs.emplace_back(l[0], r[0]);
    while (i + 1 < l.size() || j + 1 < r.size()) {
        const bool left_ends = i + 1 >= l.size(), right_ends = j + 1 >= r.size();
        // The zero for a finished side is never compared, since the end flags are tested first.
        // The loop condition rules out both sides being finished here.
        const float pl = left_ends ? 0.0f : progress(s, l[i + 1]);
        const float pr = right_ends ? 0.0f : progress(s, r[j + 1]);
        if (right_ends || (!left_ends && pl < pr)) {
            ++i;
            pairs.emplace_back(l[i], point_at(s, r, j, pl));
        } else if (left_ends || pr < pl) {
            ++j;
            pairs.emplace_back(point_at(s, l, i, pr), r[j]);
        } else {
            ++i;
            ++j;
            pairs.emplace_back(l[i], r[j]);
        }
    }
    return pairs;
}

// The crossing of the line d-p with the segment's start plane; false when the
// line runs parallel to it.
bool start_crossing(const cseg_info& s, cpath_cell d, cpath_cell p, cpath_cell& out)
{
    const float ax = static_cast<float>(s.a.x), ay = static_cast<float>(s.a.y);
    const float ex = static_cast<float>(p.x - d.x), ey = static_cast<float>(p.y - d.y);
    const float along = dot(s.start_normal, ex, ey);
    if (along == 0.0f)
        return false;
    // Solves n . (d + e x t) = n . a, the plane running through the leg's first point. With n =
    // (1, 0), a.x = 10, d.x = 6 and p.x = 14, t is 4 / 8 and the crossing lies at x = 10.
    // lay_sides passes a d before the plane and a p on or beyond it, so t stays between 0 and 1.
    const float t = (dot(s.start_normal, ax, ay) -
                     dot(s.start_normal, static_cast<float>(d.x), static_cast<float>(d.y))) /
                    along;
    out = {cpath_trunc(static_cast<float>(d.x) + ex * t), cpath_trunc(static_cast<float>(d.y) + ey * t)};
    return true;
}

// One lane's progress through the legs. Fraction 0 follows side 1 and fraction 1 follows side 2;
// while deferred is set, the latest point fell before the leg's start plane and is held in
// deferred_point rather than laid.
struct lane_state {
    cpath_path* lane;
    float fraction;
    bool deferred = false;
    cpath_cell deferred_point;
};

// Lays the lane's point on the start corridor with the kind and owner of the leg's first point, so
// lift steps and teleport arrivals survive into the lane. A point before the start plane is held
// back for lay_sides; one past the end plane is dropped.
void lay_start(const cseg_info& s, std::vector<lane_state>& lanes)
{
    for (lane_state& l : lanes) {
        const cpath_cell p = lerp_cell(s.start.side1, s.start.side2, l.fraction);
        if (!within_start(s, p)) {
            l.deferred = true;
            l.deferred_point = p;
        } else if (before_end(s, p)) {
            put_point(*l.lane, {p.x, p.y, s.a.level, s.a.kind, s.a.owner});
        }
    }
}

// Interpolates each lane between the paired side points and keeps those between the leg's two
// planes. Without this cut, lanes on the inside of a turn would run past the corner and double
// back.
void lay_sides(const cseg_info& s, std::vector<lane_state>& lanes)
{
    for (const auto& [left, right] : pair_sides(s)) {
        for (lane_state& l : lanes) {
            const cpath_cell p = lerp_cell(left, right, l.fraction);
            if (!within_start(s, p)) {
                l.deferred = true;
                l.deferred_point = p;
                continue;
            }
            cpath_cell crossing;
            // On coming back inside, the lane first gets the point where it crosses the start
            // plane, so it enters the leg there instead of jumping to the next side point.
            if (l.deferred && start_crossing(s, l.deferred_point, p, crossing))
                put_point(*l.lane, {crossing.x, crossing.y, s.a.level, s.a.kind, s.a.owner});
            l.deferred = false;
            if (before_end(s, p))
                add_walk(*l.lane, p, s.a.level);
        }
    }
}

// Outer lanes swing out along the corner route, inner lanes cut it.
void lay_corner(const cseg_info& s, std::vector<lane_state>& lanes)
{
    const float w1 = s.end.half_width1, w2 = s.end.half_width2;
    for (lane_state& l : lanes) {
        // t is the lane's distance from the centre toward the outer side of the turn, which is
        // side 1 for a left turn and side 2 otherwise. With w1 = w2 = 4, a left turn and fraction
        // 0.25, t = 4 - 8 x 0.25 = 2 and k = 0.5, so the lane follows the corner route shrunk
        // halfway toward b. Lanes at or inside the centre have t <= 0 and add nothing.
        const float t = s.turns_left ? w1 - (w1 + w2) * l.fraction : (w1 + w2) * l.fraction - w1;
        if (t <= 0.0f)
            continue;
        const float across = s.turns_left ? w1 : w2;
        const float k = across == 0.0f ? 0.0f : t / across;
        const cpath_cell b{s.b.x, s.b.y};
        for (const cpath_cell& q : s.corner_route)
            add_walk(*l.lane, lerp_cell(b, q, k), s.b.level);
    }
}

// Walk step of a corridor measurement; false once the walk has stopped.
bool corridor_step(const cpath_grid& grid, int32_t size_class, stx::math::line_stepper& walk,
                   int32_t& left)
{
    // The budget in left bounds the walk even over open ground. The stepper has already moved when
    // a blocked cell is found, so a walk that returned false must not be resumed.
    if (left <= 0)
        return false;
    const int32_t x = walk.x, y = walk.y;
    walk.step();
    --left;
    if (grid.get(walk.x, walk.y) < size_class)
        return false;
    // A diagonal step also needs both cells beside it to admit the class; otherwise the corridor
    // would squeeze between two touching corners.
    if (walk.x != x && walk.y != y &&
        (grid.get(walk.x, y) < size_class || grid.get(x, walk.y) < size_class))
        return false;
    return true;
}

// Shrinks both widths by the same factor when together they reach the target, keeping their ratio:
// 6 and 4 with width 5 become 3 and 2. Narrower corridors stay as measured.
void scale_to(float& a, float& b, float width)
{
    const float sum = a + b;
    if (sum >= width && sum > 0.0f) {
        a *= width / sum;
        b *= width / sum;
    }
}

// The member's world path from its cell route; the last point takes the
// slot's exact place unless the slot's cell had to move.
void give_path(const gpathmap& map, const cpath_path& route, const cpath_level_cell& goal,
               const cpath_level_cell& slot_cell, gpath_formation_slot& m)
{
    // The exact slot place may only overwrite a point this call added; without the size check an
    // empty path would be dereferenced or an older point changed.
    const size_t before = m.path.size();
    map.to_world_path(route, m.path);
    const bool moved = goal.x != slot_cell.x || goal.y != slot_cell.y || goal.level != slot_cell.level;
    if (!moved && m.path.size() > before) {
        m.path.back().x = m.slot_x;
        m.path.back().y = m.slot_y;
    }
}

} // namespace

// Measures how far the corridor reaches to either side of a centre point, in cells, up to width in
// total. On a lift step the room comes from the lift's two ends; elsewhere two walks probe the
// level's grid outward.
void cpathmap::measure_corridor(const cpath_point& p, cpath_fpoint side, float width, int32_t size_class,
                                cseg_corridor& out) const
{
    const float px = static_cast<float>(p.x), py = static_cast<float>(p.y);
    out.half_width1 = out.half_width2 = 0.0f;
    out.side = side;
    const auto* lift = p.kind == cpath_lift_step ? dynamic_cast<const cpath_lift*>(p.owner.get()) : nullptr;
    if (lift) {
        const cpath_fpoint d = lift->direction;
        // The lift's own axis replaces the requested side, flipped where needed so that it still
        // points to the same half of the plane.
        out.side = dot(d, side.x, side.y) < 0.0f ? cpath_fpoint{-d.x, -d.y} : d;
        const float at = dot(d, px, py);
        out.half_width1 = std::min(std::fabs(dot(d, lift->second.x, lift->second.y) - at), width);
        out.half_width2 = std::min(std::fabs(dot(d, lift->first.x, lift->first.y) - at), width);
        scale_to(out.half_width1, out.half_width2, width);
        return;
    }
    // The unsigned cast folds negative levels into the same test. Levels other than 0 and 1 have
    // no grid here and keep zero widths, so both corners fall on the centre point.
    if (static_cast<uint32_t>(p.level) > 1)
        return;
    const cpath_grid& grid = grids[p.level];
    const int32_t ox = cpath_trunc(side.x * (width + 3.0f)), oy = cpath_trunc(side.y * (width + 3.0f));
    const float m = std::max(std::fabs(side.x), std::fabs(side.y));
    // Length of one grid step along this slope, since the walk advances one cell on the longer
    // axis: 1 for an axis-aligned side, about 1.41 for a diagonal, 1.25 for (0.6, 0.8).
    const float step = m == 0.0f ? 0.0f : std::sqrt((side.x / m) * (side.x / m) + (side.y / m) * (side.y / m));
    stx::math::line_stepper out1(p.x, p.y, p.x + ox, p.y + oy), out2(p.x, p.y, p.x - ox, p.y - oy);
    int32_t left1 = std::max(std::abs(ox), std::abs(oy)), left2 = left1;
    bool open1 = true, open2 = true;
    // The sides grow in turn until both are blocked or the total reaches width, so room missing on
    // one side is taken from the other. With width 6, unit steps and side 1 blocked after one
    // cell, the result is 1 and 5. The assignments inside the conditions close a blocked side for
    // good.
    while (open1 || open2) {
        if (open1 && (open1 = corridor_step(grid, size_class, out1, left1)))
            out.half_width1 += step;
        if (out.half_width1 + out.half_width2 >= width)
            break;
        if (open2 && (open2 = corridor_step(grid, size_class, out2, left2)))
            out.half_width2 += step;
        if (out.half_width1 + out.half_width2 >= width)
            break;
    }
    scale_to(out.half_width1, out.half_width2, width);
}

// Fills one side's route of every leg: from the start corner through both centre points to the end
// corner, then shortened. The side1 flag selects the only field written, which is what lets two
// calls share the vector.
void cpathmap::solve_segments_worker(int32_t size_class, bool side1, std::vector<cseg_info>& segments) const
{
    for (cseg_info& s : segments) {
        // Nothing is walked between the two ends of a teleport, so that leg keeps empty side
        // routes.
        if (s.b.kind == cpath_teleport)
            continue;
        const cpath_cell a{s.a.x, s.a.y}, b{s.b.x, s.b.y};
        if (side1)
            route_through(a, b, s.start.side1, s.end.side1, s.a.level, size_class, s.side1_route);
        else
            route_through(a, b, s.start.side2, s.end.side2, s.a.level, size_class, s.side2_route);
    }
}

void cpathmap::solve_segments(int32_t size_class, cpath_path& route, cpath_lanes& lanes, float width) const
{
    // Changes the caller's route. Legs of 17 cells or more get extra walk points so the corridor
    // is measured more often: 40 cells become 3 pieces, with points after 13 and 26 steps.
    split_long_segments(route);
    std::vector<cseg_info> segments;
    for (size_t i = 0; i + 1 < route.size(); ++i) {
        cseg_info s;
        s.a = route[i];
        s.b = route[i + 1];
        const float dx = static_cast<float>(s.b.x - s.a.x), dy = static_cast<float>(s.b.y - s.a.y);
        s.length = std::sqrt(dx * dx + dy * dy);
        s.direction = unit(dx, dy);
        s.start_normal = s.end_normal = s.direction;
        // The direction turned by a quarter; a leg along (1, 0) has side 1 toward (0, -1).
        const cpath_fpoint side{s.direction.y, -s.direction.x};
        if (s.a.kind == cpath_teleport || s.b.kind == cpath_teleport)
            s.start.side = side;
        else
            measure_corridor(s.a, side, width, size_class, s.start);
        // A point from which the next leg teleports gets zero widths, as does the arrival, so all
        // lanes converge on the one cell before the jump and fan out after it.
        const bool after_teleport = i + 2 < route.size() && route[i + 2].kind == cpath_teleport;
        if (s.b.kind == cpath_teleport || after_teleport)
            s.end.side = side;
        else
            measure_corridor(s.b, side, width, size_class, s.end);
        segments.push_back(std::move(s));
    }
    // Limits how fast the corridor may widen or narrow to half the leg's length: over a leg of 8,
    // a start width of 10 before an end width of 3 is cut to 7. Must come before the corners are
    // computed from the widths.
    ease_segment_widths(segments);
    for (cseg_info& s : segments) {
        // For a point (20, 20) with side (0, -1) and half widths 3 and 2, the corners are (20, 17)
        // and (20, 22).
        for (auto [end, at] : {std::pair{&s.start, &s.a}, std::pair{&s.end, &s.b}}) {
            const float x = static_cast<float>(at->x), y = static_cast<float>(at->y);
            end->side1 = {cpath_trunc(x + end->side.x * end->half_width1),
                          cpath_trunc(y + end->side.y * end->half_width1)};
            end->side2 = {cpath_trunc(x - end->side.x * end->half_width2),
                          cpath_trunc(y - end->side.y * end->half_width2)};
        }
    }

    // The two sides' solves and the corner routes run side by side; each
    // writes fields of the segments the others leave alone.
    auto corners = [&] {
        for (size_t i = 0; i + 1 < segments.size(); ++i) {
            cseg_info& s = segments[i];
            cseg_info& t = segments[i + 1];
            // The sign of the cross product of the two directions. It also names the outer side,
            // the only one that gets a corner route.
            s.turns_left = s.direction.x * t.direction.y - s.direction.y * t.direction.x > 0.0f;
            if (s.b.kind != cpath_walk || t.b.kind == cpath_teleport)
                continue;
            // The plane through the corner halves the turn: legs along (1, 0) and (0, 1) share the
            // normal (0.71, 0.71). Joints at lifts and teleports skip this and keep the default
            // offsets, which leave their legs uncut.
            const cpath_fpoint n = unit(s.direction.x + t.direction.x, s.direction.y + t.direction.y);
            const float offset = dot(n, static_cast<float>(s.b.x), static_cast<float>(s.b.y));
            s.end_normal = t.start_normal = n;
            s.end_offset = t.start_offset = offset;
            const cpath_cell b{s.b.x, s.b.y};
            if (s.turns_left)
                route_through(b, b, s.end.side1, t.start.side1, s.b.level, size_class, s.corner_route);
            else
                route_through(b, b, s.end.side2, t.start.side2, s.b.level, size_class, s.corner_route);
            // A single cell means both corners lie on b itself, so there is nothing to swing
            // around; an empty route makes the laying loop skip the corner.
            if (s.corner_route.size() == 1)
                s.corner_route.clear();
        }
    };
    // All three parts read the leg ends and corridor corners, which must be final by now. Laying
    // the lanes has to wait for the whole run, as it needs the routes and the planes together.
    stx::worker_pool::shared().run(3, [&](size_t part) {
        if (part < 2)
            solve_segments_worker(size_class, part == 0, segments);
        else
            corners();
    });

    std::vector<lane_state> states;
    for (auto& [fraction, lane] : lanes)
        states.push_back({&lane, fraction, false, {}});
    for (const cseg_info& s : segments) {
        // Every lane takes the exact departure point with its kind and owner, replacing a point
        // already on that cell. The arrival is not added here; it comes from the next leg's start
        // or from the closing step below.
        if (s.b.kind == cpath_teleport) {
            for (lane_state& l : states) {
                if (!l.lane->empty() && same_xy(l.lane->back(), s.a))
                    l.lane->pop_back();
                l.lane->push_back(s.a);
            }
            continue;
        }
        lay_start(s, states);
        lay_sides(s, states);
        if (s.b.kind == cpath_walk && !s.corner_route.empty())
            lay_corner(s, states);
        // A held-back point refers to this leg's start plane and means nothing against the next
        // leg's.
        for (lane_state& l : states)
            l.deferred = false;
    }
    // A route of fewer than two points leaves the lanes empty, which the caller detects by their
    // size.
    if (segments.empty())
        return;
    // Ends every lane on its own fraction of the last corridor and restores the final point's kind
    // and owner, which the walk points from lay_sides do not carry.
    const cseg_info& last = segments.back();
    for (lane_state& l : states) {
        const cpath_cell p = lerp_cell(last.end.side1, last.end.side2, l.fraction);
        if (!l.lane->empty() && same_xy(l.lane->back(), p))
            l.lane->pop_back();
        l.lane->push_back({p.x, p.y, last.b.level, last.b.kind, last.b.owner});
    }
}

// Fills each member's current and start cells and picks a common start for the centre route. It
// fails when a member finds no passable cell nearby or when no numbered area is found, since one
// route could not then serve the whole group.
bool gpathmap::group_start(int32_t size_class, std::vector<gpath_formation_slot>& members,
                           cpath_level_cell& start) const
{
    int32_t on_ground = 0, raised = 0;
    for (gpath_formation_slot& m : members) {
        m.current = {to_cell(m.x), to_cell(m.y), m.level};
        if (m.level == 0)
            ++on_ground;
        else if (m.level == 1)
            ++raised;
    }
    // The level holding more members wins and a tie goes to level 0; everyone's start cell is then
    // sought on that level.
    const int32_t level = on_ground < raised ? 1 : 0;
    std::map<uint16_t, int32_t> counts;
    uint16_t best = 0;
    int32_t best_count = 0;
    for (gpath_formation_slot& m : members) {
        m.start = {m.current.x, m.current.y, level};
        if (!core.find_nearest_passable(m.start, size_class, 256))
            return false;
        const uint16_t id = core.areas.area_of(size_class, m.start);
        const int32_t count = ++counts[id];
        // Area 0 never wins, and the strict comparison leaves a tie with the area that reached the
        // count first: ids 3, 5, 5, 3 choose 5.
        if (id != 0 && count > best_count) {
            best = id;
            best_count = count;
        }
    }
    if (best == 0)
        return false;
    int64_t sum_x = 0, sum_y = 0;
    for (gpath_formation_slot& m : members) {
        if (!core.areas.find_nearest_in_area(m.start, size_class, best, 256))
            return false;
        sum_x += m.start.x;
        sum_y += m.start.y;
    }
    // The caller has already refused an empty group, so n is not zero. The mean cell may fall on
    // an obstacle or in another area, hence the final search.
    const auto n = static_cast<int64_t>(members.size());
    start = {static_cast<int32_t>(sum_x / n), static_cast<int32_t>(sum_y / n), level};
    return core.areas.find_nearest_in_area(start, size_class, best, 256);
}

// Searches one path per member from its start cell to its slot. A member without a path is skipped
// and its path stays as it was, with no failure reported.
void gpathmap::solve_group_simple(const cpath_level_cell& goal, int32_t size_class, uint32_t mask_low,
                                  uint32_t mask_high, std::vector<gpath_formation_slot>& members) const
{
    const uint16_t goal_area = core.areas.area_of(size_class, goal);
    for (gpath_formation_slot& m : members) {
        cpath_level_cell g{to_cell(m.slot_x), to_cell(m.slot_y), m.slot_level};
        const cpath_level_cell slot_cell = g;
        // The limit is just large enough to reach the goal cell, which defines the wanted area.
        core.areas.find_nearest_in_area(g, size_class, goal_area, chebyshev(goal, g) + 1);
        cpath_path path;
        core.find_path(m.start, g, static_cast<uint8_t>(size_class), mask_low, mask_high, 0, path);
        if (path.empty())
            continue;
        // Drops the first point only when the member already stands on it; if its start cell was
        // moved, it still has to walk there.
        const cpath_point& first = path.front();
        if (first.x == m.current.x && first.y == m.current.y && first.level == m.current.level)
            path.erase(path.begin());
        give_path(*this, path, g, slot_cell, m);
    }
}

// Builds the member's route up to a point on the lane, then appends the rest of the lane. Expects
// a lane of at least two points, which the caller checks.
cpath_path gpathmap::join_lane_start(const cpath_level_cell& current, const cpath_level_cell& s,
                                     const cpath_path& lane, int32_t size_class, uint32_t mask_low,
                                     uint32_t mask_high) const
{
    cpath_point j = lane.front();
    size_t next = 1;  // the first lane point after the join point
    if (j.kind == cpath_walk) {
        const cpath_path::direction u = lane.start_direction();
        const float ex = static_cast<float>(s.x - j.x), ey = static_cast<float>(s.y - j.y);
        // Distance along the lane to the join point: how far the member stands ahead of the lane's
        // start plus its sideways offset, so it merges at about 45 degrees. Three cells ahead and
        // four aside join 7 cells in. A member well behind gets d <= 0 and joins at the first
        // point.
        int32_t d = cpath_trunc(ex * u.x + ey * u.y + std::fabs(ex * u.y - ey * u.x));
        size_t k = 0;
        // Stops at the first point that is not a walk point and before a teleport, so no member
        // skips a lift or a jump.
        while (d > 0 && lane[k].kind == cpath_walk && k + 1 < lane.size() &&
               lane[k + 1].kind != cpath_teleport) {
            const cpath_point& a = lane[k];
            const cpath_point& b = lane[k + 1];
            const float len = std::sqrt(static_cast<float>((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y)));
            if (static_cast<float>(d) < len) {
                const cpath_cell c = lerp_cell({a.x, a.y}, {b.x, b.y}, static_cast<float>(d) / len);
                cpath_level_cell placed{c.x, c.y, a.level};
                // The interpolated cell may be blocked, so it is moved to the nearest one in the
                // same area as the leg's first point.
                core.areas.find_nearest_in_area(placed, size_class, core.areas.area_of(size_class, a.x, a.y, a.level),
                                                256);
                j = {placed.x, placed.y, placed.level, cpath_walk, nullptr};
                next = k + 1;
                break;
            }
            j = b;
            next = k + 2;
            d -= cpath_trunc(len);
            ++k;
        }
    }
    const cpath_level_cell target{j.x, j.y, j.level};
    cpath_path route;
    core.find_path(s, target, static_cast<uint8_t>(size_class), mask_low, mask_high, 0, route);
    if (route.empty() && (s.x != j.x || s.y != j.y)) {
        log_failure("solve_start failed");
        core.find_path(s, target, static_cast<uint8_t>(size_class), mask_low, mask_high, 0, route);
    }
    if (!route.empty() && current.x == s.x && current.y == s.y && current.level == s.level)
        route.erase(route.begin());
    if (route.empty() || !same_xy(route.back(), j))
        route.push_back(j);
    route.insert(route.end(), lane.begin() + static_cast<std::ptrdiff_t>(std::min(next, lane.size())), lane.end());
    return route;
}

// Mirror of join_lane_start: cuts the lane's tail and leads off to the slot cell g, which becomes
// the last point in every case.
void gpathmap::join_lane_end(const cpath_level_cell& g, cpath_path& r)
{
    if (r.empty()) {
        r.push_back({g.x, g.y, g.level, cpath_walk, nullptr});
        return;
    }
    const cpath_point e = r.back();
    cpath_point j = e;
    bool walked = false;
    if (e.kind == cpath_walk && r.size() >= 2) {
        const cpath_path::direction dir = r.end_direction();
        // For a lane ending at (20, 0) along (1, 0) and a slot at (14, 3), d = 6 + 3 = 9, so the
        // member leaves at x = 11, three cells short of a slot three cells aside. With d <= 0 the
        // slot lies far enough ahead and the whole lane is kept.
        const float ex = static_cast<float>(e.x - g.x), ey = static_cast<float>(e.y - g.y);
        // (E - G) . e + |(G - E) . (-e.y, e.x)|
        float d = ex * dir.x + ey * dir.y + std::fabs(ex * dir.y - ey * dir.x);
        if (d > 0.0f) {
            walked = true;
            size_t k = r.size() - 1;
            for (;;) {
                const cpath_point& cur = r[k];
                const cpath_point& prev = r[k - 1];
                const float len = std::sqrt(
                    static_cast<float>((prev.x - cur.x) * (prev.x - cur.x) + (prev.y - cur.y) * (prev.y - cur.y)));
                if (d < len) {
                    const cpath_cell c = lerp_cell({cur.x, cur.y}, {prev.x, prev.y}, d / len);
                    // The new point must be built before the resize, which destroys the element
                    // cur refers to.
                    j = {c.x, c.y, cur.level, cpath_walk, nullptr};
                    r.resize(k);
                    break;
                }
                --k;
                d -= static_cast<float>(cpath_trunc(len));
                // Cutting back ends at the first point or at one that is not a walk point, keeping
                // lifts and jumps in the path. It also guarantees a previous point for the next
                // round.
                if (k == 0 || r[k].kind != cpath_walk) {
                    j = r[k];
                    r.resize(k + 1);
                    break;
                }
            }
        }
    }
    // The end point was not cut, and j still holds it; removing it here lets the check below put
    // it back without doubling a cell.
    if (!walked)
        r.pop_back();
    if (r.empty() || !same_xy(r.back(), j))
        r.push_back(j);
    r.push_back({g.x, g.y, g.level, cpath_walk, nullptr});
}

bool gpathmap::solve_formation_path(float x, float y, int32_t level, uint32_t mask_low, uint32_t mask_high,
                                    float breadth, float length, cset_formation& placer,
                                    std::vector<gpath_formation_slot>& members, float radius) const
{
    if (members.empty())
        return false;
    // World units become cells of 8: a radius of 20 gives 2.5 and so class 2.
    const auto unit_class = static_cast<int32_t>(clamp_class(radius / 8.0f));
    const auto formation_class = static_cast<int32_t>(clamp_class(std::max(breadth, length) * 0.5f / 8.0f));
    cpath_level_cell goal{to_cell(x), to_cell(y), level};
    const cpath_level_cell asked = goal;
    if (!core.find_nearest_passable(goal, unit_class, 256))
        return false;
    // Tries to move the goal to a nearby cell with room for the formation. The result is not
    // checked, because a goal that fits single units is enough to go on.
    core.find_nearest_passable(goal, formation_class, 5);
    // The exact requested position survives unless its cell had to change; then the new cell's
    // coordinates times 8 take over.
    if (goal.x != asked.x || goal.y != asked.y) {
        x = static_cast<float>(goal.x * 8);
        y = static_cast<float>(goal.y * 8);
    }
    cpath_level_cell start;
    if (!group_start(unit_class, members, start))
        return false;
    cpath_path route;
    if (start.x != goal.x || start.y != goal.y) {
        core.find_path(start, goal, static_cast<uint8_t>(unit_class), mask_low, mask_high, 0, route);
        if (route.empty())
            return false;
    }
    // Must precede everything below: the lanes are keyed by normal_y and the paths end at the
    // slots set here. The route is empty when the start and goal cells coincide.
    placer.PlaceSlots(x, y, level, route, members);

    try {
        float max_x = 1.1754944e-38f, max_y = 1.1754944e-38f, min_x = 3.4028235e38f, min_y = 3.4028235e38f;
        for (const gpath_formation_slot& m : members) {
            max_x = std::max(max_x, m.x);
            max_y = std::max(max_y, m.y);
            min_x = std::min(min_x, m.x);
            min_y = std::min(min_y, m.y);
        }
        const float cx = (min_x + max_x) * 0.5f, cy = (min_y + max_y) * 0.5f;
        float spread = 0.0f;
        for (const gpath_formation_slot& m : members)
            spread = std::max(spread, (m.x - cx) * (m.x - cx) + (m.y - cy) * (m.y - cy));
        // Squared distances from the centre of the group's bounding box. For members at (100, 100)
        // and (180, 100) the limit is 1600, and a goal at (170, 100) gives 900, so it lies within
        // the group and lanes would be pointless.
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= spread)
            throw use_solve_group_simple{};
        float travelled = 0.0f;
        for (size_t i = 1; i < route.size(); ++i) {
            const float dx = static_cast<float>(route[i].x - route[0].x);
            const float dy = static_cast<float>(route[i].y - route[0].y);
            travelled += std::sqrt(dx * dx + dy * dy);
        }
        if (travelled <= length * 0.125f * 3.0f)
            throw use_solve_group_simple{};
    } catch (const use_solve_group_simple&) {
        solve_group_simple(goal, unit_class, mask_low, mask_high, members);
        return true;
    }

    cpath_lanes lanes;
    // Indexing creates an empty lane per distinct fraction, so members with equal normal_y share
    // one. The later lookup relies on the same float value, so normal_y must not change in
    // between.
    for (const gpath_formation_slot& m : members)
        lanes[m.normal_y];
    lanes[0.0f];
    lanes[1.0f];
    core.solve_segments(unit_class, route, lanes, breadth * 0.125f);
    const uint16_t goal_area = core.areas.area_of(unit_class, goal);
    for (gpath_formation_slot& m : members) {
        const cpath_path& lane = lanes[m.normal_y];
        // join_lane_start takes a direction from the lane, which needs two points.
        if (lane.size() < 2)
            return false;
        cpath_path r = join_lane_start(m.current, m.start, lane, unit_class, mask_low, mask_high);
        cpath_level_cell g{to_cell(m.slot_x), to_cell(m.slot_y), m.slot_level};
        const cpath_level_cell slot_cell = g;
        core.areas.find_nearest_in_area(g, unit_class, goal_area,
                                        std::max(std::abs(goal.x - g.x), std::abs(goal.y - g.y)) + 1);
        join_lane_end(g, r);
        give_path(*this, r, g, slot_cell, m);
    }
    return true;
}
