/*
 * Builds formations for a template and turns one into the slots of a group move. Points come from
 * the default grid or from AddFormation, and GetRadius measures the lowest key's formation through
 * FormationBox. PlaceSlots works on its own fields, so the point array, the box and the facing
 * must be set before the call. It turns the points onto the destination and onto the start of the
 * route, then trades members between slots.
 */
#include "game/formation.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "script/handle_names.h"

namespace {

float distance(float ax, float ay, float bx, float by)
{
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
}

// The unit direction of a leg; (1, 0) when its ends coincide.
void leg_direction(const cpath_point& a, const cpath_point& b, float& dx, float& dy)
{
    const float x = static_cast<float>(b.x - a.x), y = static_cast<float>(b.y - a.y);
    const float length = std::sqrt(x * x + y * y);
    dx = length > 0.0f ? x / length : 1.0f;
    dy = length > 0.0f ? y / length : 0.0f;
}

// Decimal text of a count of pairs: 9, or 2.5 for five values.
std::string pair_count(size_t values)
{
    std::ostringstream out;
    out << static_cast<double>(values) / 2.0;
    return out.str();
}

} // namespace

GFormationBox FormationBox(const GFormation& points, size_t count)
{
    GFormationBox box;
    float max_x = -1e6f, max_y = -1e6f;
    for (size_t i = 0; i < std::min(count, points.size()); ++i) {
        box.min_x = std::min(box.min_x, points[i].x);
        box.min_y = std::min(box.min_y, points[i].y);
        max_x = std::max(max_x, points[i].x);
        max_y = std::max(max_y, points[i].y);
    }
    box.extent_x = max_x - box.min_x;
    box.extent_y = max_y - box.min_y;
    return box;
}

int GBattalionTemplate::PushScriptValue(LuaState* L)
{
    const int tag = LuaFindHandleTag(L, "BattalionTemplate");
    // An unregistered type gives nil, so exactly one value is pushed either way and the count is
    // 1.
    return (tag < 0 ? L->PushNil() : L->PushHandle(Serial(), tag)), 1;
}

// A positive FormationSpacing replaces the collision radius; the larger of the first two scales
// applies to both.
float GBattalionTemplate::MemberRadius() const
{
    const float scale = std::max(DefaultScale[0], DefaultScale[1]);
    return scale * (FormationSpacing > 0.0f ? FormationSpacing : CollisionRadius);
}

void GBattalionTemplate::BuildDefaultFormation()
{
    // Neighbours stand one member diameter plus 2 units apart, in both directions.
    const float u = 2.0f * MemberRadius() + 2.0f;
    const int32_t count = MaxMemberCap;
    // The grid is as near to square as the count allows. Five members give ceil(2.24) = 3 columns
    // and (5 + 2) / 3 = 2 rows, so the rows stand at x = u/2 and -u/2.
    const auto columns = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    const int32_t rows = (count + columns - 1) / columns;
    GFormation points;
    float x = rows < 2 ? 0.0f : static_cast<float>(rows - 1) * u / 2.0f;
    for (int32_t placed = 0; placed < count; placed += columns) {
        // The last row may be short and is centred on its own: two members left over stand at y =
        // -u/2 and u/2.
        const int32_t k = std::min(columns, count - placed);
        float y = k < 2 ? 0.0f : -static_cast<float>(k - 1) * u / 2.0f;
        for (int32_t i = 0; i < k; ++i, y += u)
            points.push_back({x, y});
        x -= u;
    }
    Formations[0] = std::move(points);
}

void GBattalionTemplate::EnsureFormations()
{
    if (Formations.empty()) {
        BuildDefaultFormation();
        return;
    }
    // Growing adds points at (0, 0), shrinking drops the last ones; the other points keep their
    // index.
    for (auto& [key, points] : Formations)
        points.resize(static_cast<size_t>(MaxMemberCap));
}

const GFormation* GBattalionTemplate::FirstFormation() const
{
    return Formations.empty() ? nullptr : &Formations.begin()->second;
}

const GFormation* GBattalionTemplate::FindFormation(int32_t key) const
{
    const auto found = Formations.find(key);
    return found == Formations.end() ? nullptr : &found->second;
}

float GBattalionTemplate::GetRadius() const
{
    // A const query that may still fill Formations: the first call on an empty template stores key
    // 0, and FirstFormation then cannot return null.
    if (Formations.empty())
        const_cast<GBattalionTemplate*>(this)->BuildDefaultFormation();
    const GFormation& first = *FirstFormation();
    const GFormationBox box = FormationBox(first, first.size());
    return std::sqrt(box.extent_x * box.extent_x + box.extent_y * box.extent_y) / 2.0f +
           CollisionRadius * std::max(DefaultScale[0], DefaultScale[1]);
}

std::string GBattalionTemplate::AddFormation(int32_t key, const std::vector<float>& values)
{
    // Checked before the key is looked up, so a rejected list neither creates a formation nor
    // alters an existing one. A cap of 9 needs 18 values.
    if (values.size() != 2 * static_cast<size_t>(MaxMemberCap))
        return "AddFormation has the wrong number of points for the set number of members wants " +
               std::to_string(MaxMemberCap) + " pairs got " + pair_count(values.size()) + " pairs";
    GFormation& points = Formations[key];
    points.clear();
    for (size_t i = 0; i + 1 < values.size(); i += 2)
        points.push_back({values[i], values[i + 1]});
    return {};
}

int32_t GBattalionTemplate::ClampMemberCap(double value)
{
    // Only NaN differs from itself. It would pass through the clamp, and its conversion to an
    // integer is undefined.
    if (!(value == value))
        return 1;
    // Clamping before the cast keeps infinities and huge values convertible: 0.9 gives 1 and 70.5
    // gives 64.
    return static_cast<int32_t>(std::clamp(std::trunc(value), 1.0, 64.0));
}

void cset_formation::PlaceSlots(float x, float y, int32_t level, const cpath_path& route,
                                std::vector<gpath_formation_slot>& slots)
{
    // A given facing is used as it is, without normalizing, so it must have length 1 or the
    // formation is stretched.
    float dx = facing_x, dy = facing_y;
    if (dx == 0.0f && dy == 0.0f) {
        if (route.size() < 2) {
            dx = 1.0f;
            dy = 0.0f;
        } else {
            leg_direction(route[route.size() - 2], route.back(), dx, dy);
        }
    }
    float sx = 0.0f, sy = 1.0f, start_x = x, start_y = y;
    if (route.size() >= 2) {
        leg_direction(route[0], route[1], sx, sy);
        // Route points are in cells of 8 world units. The start centre lies extent_y along the
        // first leg: from cell (10, 0) heading along x with extent_y 20, start_x is 80 + 20 = 100.
        start_x = static_cast<float>(route[0].x * 8) + sx * extent_y;
        start_y = static_cast<float>(route[0].y * 8) + sy * extent_y;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        gpath_formation_slot& s = slots[i];
        const GFormationPoint p = next_point && i < point_count ? next_point[i] : GFormationPoint{};
        s.point_x = p.x;
        s.point_y = p.y;
        // The point's place in the box as a fraction from 0 to 1; a box without depth or width
        // gives 0 instead of a division by zero.
        s.normal_x = extent_x > 0.0f ? (p.x - min_x) / extent_x : 0.0f;
        s.normal_y = extent_y > 0.0f ? (p.y - min_y) / extent_y : 0.0f;
        // Positive point x falls behind the centre and positive y goes along (-dy, dx). For
        // destination (100, 50), direction (1, 0) and point (10, 5) the slot is (90, 55).
        s.slot_x = x - p.x * dx - p.y * dy;
        s.slot_y = y - p.x * dy + p.y * dx;
        s.slot_level = level;
        s.start_slot_x = start_x - p.x * sx - p.y * sy;
        s.start_slot_y = start_y - p.x * sy + p.y * sx;
        s.start_distance = distance(s.x, s.y, s.start_slot_x, s.start_slot_y);
    }
    // Every swap strictly shortens the total, so the restarts end.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 0; i < slots.size() && !swapped; ++i) {
            for (size_t j = i + 1; j < slots.size() && !swapped; ++j) {
                gpath_formation_slot& a = slots[i];
                gpath_formation_slot& b = slots[j];
                const float ab = distance(b.x, b.y, a.start_slot_x, a.start_slot_y);
                const float ba = distance(a.x, a.y, b.start_slot_x, b.start_slot_y);
                // Compares the pair's total walk if they traded places. With members at 0 and 10
                // on a line and start slots at 10 and 0, the total drops from 20 to 0.
                if (ab + ba < a.start_distance + b.start_distance) {
                    // Only what belongs to the member moves; the points and slot positions stay
                    // with the index, so the crosswise distances become the new start distances.
                    std::swap(a.member, b.member);
                    std::swap(a.x, b.x);
                    std::swap(a.y, b.y);
                    std::swap(a.level, b.level);
                    std::swap(a.current, b.current);
                    std::swap(a.start, b.start);
                    a.start_distance = ab;
                    b.start_distance = ba;
                    swapped = true;
                }
            }
        }
    }
}
