// Bounds of meshes, alone or posed by an animation, and exact ray tests.
#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <vector>

#include "render/animation.h"
#include "render/bounds_cache.h"
#include "render/mesh.h"
#include "util/log.h"

namespace {

using point = std::array<float, 3>;

// Positions of the bind pose, whichever vertex array the mesh has.
std::vector<point> bind_positions(const GMesh& mesh)
{
    std::vector<point> out(mesh.vertex_count);
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        const float* p = mesh.animated ? mesh.animated_vertices[i].position : mesh.static_vertices[i].position;
        out[i] = {p[0], p[1], p[2]};
    }
    return out;
}

// Marks the vertices that some index refers to, so that a stray vertex no triangle uses cannot
// stretch the bounds. An index at or beyond the vertex count is passed over instead of being
// written out of range.
std::vector<bool> used_vertices(const GMesh& mesh)
{
    std::vector<bool> used(mesh.vertex_count, false);
    for (uint32_t i = 0; i < mesh.indices.size(); ++i)
        if (mesh.indices[i] < used.size())
            used[mesh.indices[i]] = true;
    return used;
}

// The box starts inside out, so the first point given to widen_box sets both ends. That holds for
// coordinates within a million of zero. If no point follows, the box stays inverted and
// finish_record gives centre 0, radii 0 and kind 0, the box volume then being negative.
void start_box(GBoundsRecord& r)
{
    for (int k = 0; k < 3; ++k) {
        r.minimum[k] = 1000000.0f;
        r.maximum[k] = -1000000.0f;
    }
}

void widen_box(GBoundsRecord& r, const point& p)
{
    // Both ends are tested for each point, without an else, because the first point has to set
    // minimum and maximum alike. A NaN coordinate fails both comparisons and leaves the box as it
    // was.
    for (int k = 0; k < 3; ++k) {
        if (p[k] < r.minimum[k])
            r.minimum[k] = p[k];
        if (p[k] > r.maximum[k])
            r.maximum[k] = p[k];
    }
}

// Whether every end point of the column lies in the rounded caps.
bool capsule_fits(const GBoundsRecord& r, const std::vector<point>& positions, const std::vector<bool>& take)
{
    const float radius = r.horizontal_radius;
    // The capsule stands upright along the third coordinate, its cap centres one radius in from
    // each end. With heights 0 to 10 and radius 2 they lie at 2 and 8, and reach is 2.1 squared,
    // 4.41, which grants the points five percent of slack.
    const float bottom = r.minimum[2] + radius;
    const float top = r.maximum[2] - radius;
    const float reach = (1.05f * radius) * (1.05f * radius);
    for (size_t i = 0; i < positions.size(); ++i) {
        if (!take[i])
            continue;
        const point& p = positions[i];
        // Points between the two cap centres need no test: horizontal_radius is the largest
        // distance from the axis, so they lie within the straight part already.
        if (!(p[2] < bottom || p[2] > top))
            continue;
        const float dx = p[0] - r.centre[0], dy = p[1] - r.centre[1];
        const float db = p[2] - bottom, dt = p[2] - top;
        if (dx * dx + dy * dy + db * db <= reach)
            continue;
        if (dx * dx + dy * dy + dt * dt <= reach)
            continue;
        return false;
    }
    return true;
}

bool smallest(float v, float a, float b, float c)
{
    return v <= a && v <= b && v <= c;
}

// Centre, radii and shape kind of a record whose box is set, over the
// positions that take selects.
void finish_record(GBoundsRecord& r, const std::vector<point>& positions, const std::vector<bool>& take)
{
    // The order matters: the radii are measured from the centre, and capsule_fits reads both the
    // centre and horizontal_radius.
    for (int k = 0; k < 3; ++k)
        r.centre[k] = (r.minimum[k] + r.maximum[k]) / 2;
    r.radius = 0;
    r.horizontal_radius = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (!take[i])
            continue;
        const float dx = positions[i][0] - r.centre[0];
        const float dy = positions[i][1] - r.centre[1];
        const float dz = positions[i][2] - r.centre[2];
        r.radius = std::max(r.radius, std::sqrt(dx * dx + dy * dy + dz * dz));
        r.horizontal_radius = std::max(r.horizontal_radius, std::sqrt(dx * dx + dy * dy));
    }
    const float radius = r.horizontal_radius;
    const float height = r.maximum[2] - r.minimum[2];
    // A height above twice the radius keeps the lower cap centre below the upper one; a squatter
    // shape has no room for two caps.
    const bool capsule = height > 2 * radius && capsule_fits(r, positions, take);

    const float sphere_volume = 4.18879f * r.radius * r.radius * r.radius;
    const float box_volume =
        (r.maximum[0] - r.minimum[0]) * (r.maximum[1] - r.minimum[1]) * (r.maximum[2] - r.minimum[2]);
    const float cylinder_volume = height * 3.1415927f * radius * radius;
    // The capsule volume is a cylinder of height minus two radii plus one full sphere, which
    // reduces to the height less two thirds of the radius, times the circle. A ruled-out capsule
    // gets a volume no smaller than the other three, and since it is tested last it cannot win a
    // tie.
    const float capsule_volume =
        capsule ? (height - 0.6666666f * radius) * 3.1415927f * radius * radius
                : std::max(std::max(cylinder_volume, sphere_volume), box_volume) + 1;
    // The shape of least volume wins, and a tie goes to the earlier test. A cube from -1 to 1
    // gives sphere 21.8, box 8, cylinder 12.6 and capsule 22.8, hence kind 0. If a volume is NaN
    // no test passes and kind keeps its former value.
    if (smallest(sphere_volume, box_volume, cylinder_volume, capsule_volume))
        r.kind = 1;
    else if (smallest(box_volume, sphere_volume, cylinder_volume, capsule_volume))
        r.kind = 0;
    else if (smallest(cylinder_volume, sphere_volume, box_volume, capsule_volume))
        r.kind = 2;
    else if (smallest(capsule_volume, sphere_volume, box_volume, cylinder_volume))
        r.kind = 3;
}

bool finite_record(const GBoundsRecord& r)
{
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(r.minimum[k]) || !std::isfinite(r.maximum[k]) || !std::isfinite(r.centre[k]))
            return false;
    return std::isfinite(r.radius) && std::isfinite(r.horizontal_radius);
}

// A bad record is reported in the log and nothing more; the callers store and return it all the
// same.
void check_record(const GBoundsRecord& r, const GMesh& mesh, const GAnimation* animation)
{
    if (finite_record(r))
        return;
    lout& log = program_log();
    log << "Bad bounds for \"" << mesh.name << "\" " << mesh.time_stamp;
    if (animation)
        log << "and \"" << animation->name << "\" " << animation->time_stamp;
    log << std::endl;
    log << "{" << r.minimum[0] << "," << r.minimum[1] << "," << r.minimum[2] << "},{" << r.maximum[0]
        << "," << r.maximum[1] << "," << r.maximum[2] << "},{" << r.centre[0] << "," << r.centre[1]
        << "," << r.centre[2] << "}," << r.horizontal_radius << "," << r.radius << std::endl;
}

// The position of a vertex under the bones of one frame; false when a bone
// lies beyond the animation.
bool pose(const GMesh::GAnimatedVertex& v, const GAnimation& animation, uint32_t frame, point& out)
{
    // The matrices lie frame after frame, mesh_bone_count to a frame, and a stored id is divided
    // by three to get the bone. With 20 bones, id 15 in frame 2 means bone 5 and matrix 2 * 20 + 5
    // = 45.
    const uint32_t bones = animation.mesh_bone_count;
    const size_t first = static_cast<size_t>(frame) * bones;
    // All four ids must be valid, even those of zero weight. They are checked before out is
    // touched, so a failed call leaves the earlier position in place, which GetAnimatedBounds
    // relies on.
    for (int k = 0; k < 4; ++k)
        if (v.bone_ids[k] / 3u >= bones || first + v.bone_ids[k] / 3u >= animation.mesh_bone_matrices.size())
            return false;
    out = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const GMatrix34& m = animation.mesh_bone_matrices[static_cast<uint32_t>(first + v.bone_ids[k] / 3u)];
        // The weights are not normalised here: four bytes that add up to 255 give a full weight of
        // 1, and any other sum scales the position.
        const float w = v.bone_weights[k] / 255.0f;
        for (int row = 0; row < 3; ++row)
            out[row] += w * (m.rows[row][0] * v.position[0] + m.rows[row][1] * v.position[1] +
                             m.rows[row][2] * v.position[2] + m.rows[row][3]);
    }
    return true;
}

point transform(const float world[3][4], const point& p)
{
    point out;
    for (int row = 0; row < 3; ++row)
        out[row] = world[row][0] * p[0] + world[row][1] * p[1] + world[row][2] * p[2] + world[row][3];
    return out;
}

float dot(const point& a, const point& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

point minus(const point& a, const point& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Carries best_depth and hit in and out, so one pair can run through several meshes and keep the
// nearest hit. The caller sets the farthest depth allowed and clears hit first; nothing here
// clears it.
void intersect_triangles(const GMesh& mesh, const std::vector<point>& p, const float origin_in[3],
                         const float direction_in[3], const float plane[4], float& best_depth, bool& hit)
{
    const point origin{origin_in[0], origin_in[1], origin_in[2]};
    const point direction{direction_in[0], direction_in[1], direction_in[2]};
    for (uint32_t t = 0; t < mesh.triangle_count; ++t) {
        const point& p0 = p[mesh.indices[3 * t]];
        const point e1 = minus(p[mesh.indices[3 * t + 1]], p0);
        const point e2 = minus(p[mesh.indices[3 * t + 2]], p0);
        point n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float length = std::sqrt(dot(n, n));
        n = {n[0] / length, n[1] / length, n[2] / length};
        const float x = dot(n, direction);
        if (x == 0.0f)
            continue;
        // The step is counted against the direction. From height 10 looking straight down at a
        // triangle at height 0, x is -1 and along is -10, so h lands at 0. The sign is not tested,
        // so the whole line counts and the depth test below does the rejecting.
        const float along = (dot(n, origin) - dot(n, p0)) / x;
        const point h{origin[0] - along * direction[0], origin[1] - along * direction[1],
                      origin[2] - along * direction[2]};
        const float k = dot(e1, e1), z = dot(e2, e2), l = dot(e1, e2);
        // Solves w = u * e1 + s * e2. With e1 = (2,0,0), e2 = (0,4,0) and w = (1,1,0), m is 1/64,
        // s is 0.25 and u is 0.5; the sum 0.75 is below 1, so the point is inside.
        const float m = 1.0f / (k * z - l * l);
        if (m == 0.0f)
            continue;
        const point w = minus(h, p0);
        const float we1 = dot(w, e1), we2 = dot(w, e2);
        const float s = (k * we2 - we1 * l) * m;
        // The tests are written as negations so that NaN is rejected too: a triangle without area
        // has a zero-length normal, which turns h and then s into NaN. Points exactly on an edge
        // do not count.
        if (!(s > 0))
            continue;
        const float u = (z * we1 - we2 * l) * m;
        if (!(u > 0) || !(s + u < 1))
            continue;
        const float depth = plane[0] * h[0] + plane[1] * h[1] + plane[2] * h[2] + plane[3];
        // An equal depth is accepted, so of two triangles at the same depth the later one is kept.
        if (depth > 0 && depth <= best_depth) {
            best_depth = depth;
            hit = true;
        }
    }
}

} // namespace

const GBoundsRecord& GMesh::GetBounds()
{
    // The flag is read without the lock so that a settled mesh costs no locking. An animated mesh
    // gets its stored record as it stands.
    if (animated || !bounds_unsettled)
        return bounds;
    std::lock_guard<std::mutex> hold(static_bounds_lock());
    // Another thread may have settled the bounds while this one waited for the lock.
    if (!bounds_unsettled)
        return bounds;
    if (GraphicsBoundsCache::FindStatic(name, bounds)) {
        check_record(bounds, *this, nullptr);
    } else {
        const std::vector<point> positions = bind_positions(*this);
        const std::vector<bool> used = used_vertices(*this);
        start_box(bounds);
        for (size_t i = 0; i < positions.size(); ++i)
            if (used[i])
                widen_box(bounds, positions[i]);
        finish_record(bounds, positions, used);
        program_log() << "Calced bounds for \"" << name << "\" " << time_stamp << std::endl;
        GraphicsBoundsCache::SetStatic(name, time_stamp, bounds);
        check_record(bounds, *this, nullptr);
    }
    // Cleared last: a thread that sees the flag down skips the lock and reads bounds at once, so
    // the record must be complete by then.
    bounds_unsettled = false;
    return bounds;
}

const GBoundsRecord& GMesh::GetAnimatedBounds(const GAnimation& animation)
{
    if (!animated)
        return bounds;
    std::lock_guard<std::mutex> hold(animated_bounds_lock());
    auto known = animated_bounds.find(animation.id);
    // The reference outlives the lock. Later insertions into an unordered_map do not move its
    // elements, so it holds until the entry is erased.
    if (known != animated_bounds.end())
        return known->second;
    GBoundsRecord record;
    if (GraphicsBoundsCache::FindAnimated(name, animation.name, record)) {
        GBoundsRecord& entered = animated_bounds[animation.id] = record;
        check_record(entered, *this, &animation);
        return entered;
    }
    const std::vector<bool> used = used_vertices(*this);
    // Each frame overwrites latest while the box keeps growing, so finish_record takes the centre
    // from the whole run and the radii from the last pose of each vertex. Vertices that no frame
    // could pose are left out through posed.
    std::vector<point> latest(vertex_count);
    std::vector<bool> posed(vertex_count, false);
    start_box(record);
    for (uint32_t frame = 0; frame < animation.frame_count; ++frame)
        for (uint32_t i = 0; i < vertex_count; ++i)
            if (used[i] && pose(animated_vertices[i], animation, frame, latest[i])) {
                posed[i] = true;
                widen_box(record, latest[i]);
            }
    finish_record(record, latest, posed);
    program_log() << "Calced bounds for \"" << name << "\" " << time_stamp << " and \"" << animation.name
                  << "\" " << animation.time_stamp << std::endl;
    GraphicsBoundsCache::SetAnimated(name, time_stamp, animation.name, animation.time_stamp, record);
    GBoundsRecord& entered = animated_bounds[animation.id] = record;
    check_record(entered, *this, &animation);
    return entered;
}

void GMesh::IntersectRay(const float world[3][4], const float origin[3], const float direction[3],
                         const float depth_plane[4], float& best_depth, bool& hit) const
{
    std::vector<point> p = bind_positions(*this);
    // The vertices are moved into the world, in a copy, so origin, direction and depth_plane must
    // be given in world space as well.
    for (point& q : p)
        q = transform(world, q);
    intersect_triangles(*this, p, origin, direction, depth_plane, best_depth, hit);
}

void GMesh::IntersectRayAnimated(const GAnimation& animation, float time, const float world[3][4],
                                 const float origin[3], const float direction[3],
                                 const float depth_plane[4], float& best_depth, bool& hit) const
{
    // The mesh is posed by this one frame's matrices; nothing is blended between frames.
    const uint32_t frame = animation.FrameAt(time);
    std::vector<point> p(vertex_count);
    for (uint32_t i = 0; i < vertex_count; ++i) {
        // One vertex that cannot be posed ends the whole test, even if no triangle uses it, and
        // leaves best_depth and hit untouched. The bounds merely skip such a vertex.
        if (!animated || !pose(animated_vertices[i], animation, frame, p[i]))
            return;
        p[i] = transform(world, p[i]);
    }
    intersect_triangles(*this, p, origin, direction, depth_plane, best_depth, hit);
}
