/*
 * Places walk meshes in the world and answers height and picking queries over them through a
 * quadtree of 256-unit leaves. An instance stands in the one leaf its caller names, even if its
 * mesh overhangs that leaf. Queries therefore follow the bounding boxes that update_bounds gathers
 * from instances up to the root, not the leaf ranges. After an insert, update_bounds has to run
 * before queries can rely on finding the instance. The tree methods take no lock themselves.
 */
#include "pathfinding/path_mesh_quadtree.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>

#include "pathfinding/path_grid.h"

namespace {

// Start value for empty boxes: with the minimum at +float_max and the maximum at -float_max, the
// first point grown in sets both.
constexpr float float_max = 3.4028235e38f;

void grow(cpath_vec3& lo, cpath_vec3& hi, const cpath_vec3& v)
{
    lo = {v.x < lo.x ? v.x : lo.x, v.y < lo.y ? v.y : lo.y, v.z < lo.z ? v.z : lo.z};
    hi = {v.x > hi.x ? v.x : hi.x, v.y > hi.y ? v.y : hi.y, v.z > hi.z ? v.z : hi.z};
}

// Half-open in x and y.
bool holds_point(const cpath_vec3& lo, const cpath_vec3& hi, float x, float y)
{
    return x >= lo.x && y >= lo.y && x < hi.x && y < hi.y;
}

cpath_vec3 sub(const cpath_vec3& a, const cpath_vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float dot(const cpath_vec3& a, const cpath_vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A triangle without area has length 0 and yields NaN components, so callers must cope with those
// or rule such triangles out.
cpath_vec3 unit_normal(const cpath_vec3& a, const cpath_vec3& b, const cpath_vec3& c)
{
    const cpath_vec3 u = sub(b, a), v = sub(c, a);
    const cpath_vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float length = std::sqrt(dot(n, n));
    return {n.x / length, n.y / length, n.z / length};
}

// (b - a) x (p - a) > 0: p lies strictly left of the edge from a to b.
bool left_of(float ax, float ay, float bx, float by, float px, float py)
{
    // The test is strict, so a point exactly on an edge counts as outside.
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax) > 0.0f;
}

} // namespace

std::mutex& gpath_walk_mesh_mutex()
{
    static std::mutex m;
    return m;
}

// Tests the whole line through o, backwards as well as forwards. The point is relative to o and
// comes from the first face that fits in the fixed order, not the nearest. Box (0,0,0) to
// (10,10,10), o = (5,5,20), v = (0,0,-1): the face z = f has offset -20, s is 20 and the point is
// (0,0,-20), on the bottom of the box.
bool IntersectRayBox(const cpath_vec3& lo, const cpath_vec3& hi, const cpath_vec3& o,
                     const cpath_vec3& v, cpath_vec3& point)
{
    // An inverted box is an empty one. This is what ends a pick at a tree node without instances.
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z)
        return false;
    const float a = lo.x - o.x, b = hi.x - o.x, c = lo.y - o.y, e = hi.y - o.y, f = lo.z - o.z,
                g = hi.z - o.z;
    // Faces z = f, x = a, y = c, z = g, x = b, y = e.
    struct face {
        int axis;
        float offset;
    };
    const face faces[6] = {{2, f}, {0, a}, {1, c}, {2, g}, {0, b}, {1, e}};
    const float dir[3] = {v.x, v.y, v.z};
    for (const face& fc : faces) {
        // The line runs parallel to this face, and the division below would be by zero.
        if (dir[fc.axis] == 0.0f)
            continue;
        const float s = fc.offset / dir[fc.axis];
        const cpath_vec3 p{v.x * s, v.y * s, v.z * s};
        const bool in_x = fc.axis == 0 || (a < p.x && p.x < b);
        const bool in_y = fc.axis == 1 || (c < p.y && p.y < e);
        const bool in_z = fc.axis == 2 || (f < p.z && p.z < g);
        if (in_x && in_y && in_z) {
            point = p;
            return true;
        }
    }
    return false;
}

namespace {
// Atomic, so that instances constructed on different threads at once still draw different serials.
std::atomic<uint64_t> next_instance_serial{0};
}

gpath_mesh_instance::gpath_mesh_instance(uint32_t id, std::shared_ptr<gpath_mesh_real> m,
                                         const gpath_transform& t, const gpath_transform& inv,
                                         uint32_t low, uint32_t high)
    : object_id(id), mesh(std::move(m)), transform(t), inverse(inv), mask_low(low), mask_high(high),
      serial(next_instance_serial++)
{
    // Reads the member, since the parameter m has been moved from. The mesh must not be null.
    const cpath_vec3& lo = mesh->bounds_min;
    const cpath_vec3& hi = mesh->bounds_max;
    world_min = world_max = to_world(lo);
    // The bits of corner choose low or high per axis: 5 is high x, low y, high z. An affine
    // transform keeps every point of the mesh box inside the box around its eight moved corners,
    // though that box may be looser than the mesh.
    for (int corner = 1; corner < 8; ++corner)
        grow(world_min, world_max,
             to_world({corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z}));
}

// The transform is indexed row first, with the translation in column 3.
cpath_vec3 gpath_mesh_instance::to_world(const cpath_vec3& v) const
{
    const auto& m = transform;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]};
}

// Gives the height on the first triangle in index order that lies over the point, which need not
// be the highest one. NaN means that no triangle covers the point, even though the world box may.
float gpath_mesh_instance::surface_height(float x, float y) const
{
    std::vector<cpath_vec3> world(mesh->vertices.size());
    for (size_t i = 0; i < world.size(); ++i)
        world[i] = to_world(mesh->vertices[i]);
    const auto& idx = mesh->indices;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const cpath_vec3& a = world[idx[t]];
        const cpath_vec3& b = world[idx[t + 1]];
        const cpath_vec3& c = world[idx[t + 2]];
        // Only triangles still counter-clockwise from above after the transform count. One that
        // the transform has turned over or stood on edge is no ground to stand on.
        if (!((b.y - a.y) * (c.x - a.x) - (c.y - a.y) * (b.x - a.x) < 0.0f))
            continue;
        if (!left_of(a.x, a.y, b.x, b.y, x, y) || !left_of(b.x, b.y, c.x, c.y, x, y) ||
            !left_of(c.x, c.y, a.x, a.y, x, y))
            continue;
        const cpath_vec3 n = unit_normal(a, b, c);
        if (n.z == 0.0f)
            continue;
        // Solves the plane through a for z. With a = (0,0,0), b = (8,0,0), c = (0,8,8), the normal
        // is about (0, -0.707, 0.707), so at (2,3) the height is 0 + 0.707 * 3 / 0.707 = 3.
        return a.z - (n.x * (x - a.x) + n.y * (y - a.y)) / n.z;
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// The rectangle, in world units, only decides whether the instance is drawn at all. Its triangles
// are then filled whole, so holding the writes to an area is left to the grid's clip rectangle,
// which the caller sets beforehand.
void gpath_mesh_instance::rasterise_footprint(uint8_t value, float x0, float y0, float x1, float y1,
                                              cpath_grid& level1) const
{
    if (!(world_min.x < x1 && x0 < world_max.x && world_min.y < y1 && y0 < world_max.y))
        return;
    std::vector<cpath_fpoint> cells(mesh->vertices.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        const cpath_vec3 w = to_world(mesh->vertices[i]);
        // World units to cell units, 8 to a cell: 100 becomes 12.5.
        cells[i] = {w.x * 0.125f, w.y * 0.125f};
    }
    const auto& idx = mesh->indices;
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        level1.fill_triangle(cells[idx[t]], cells[idx[t + 1]], cells[idx[t + 2]], value);
}

// best_distance and hit carry over from one instance to the next, so the caller starts
// best_distance above any distance it would accept. Triangles are chosen on the screen, then the
// exact point is found in the world.
void gpath_mesh_instance::pick(const gpath_ray& ray, const gpath_pick_camera& camera,
                               float& best_distance, cpath_vec3& hit) const
{
    cpath_vec3 box_point;
    if (!IntersectRayBox(world_min, world_max, ray.origin, ray.direction, box_point))
        return;
    // M = view-projection x transform (the transform's fourth row is 0 0 0 1).
    float m[4][4];
    // Combining the matrices once leaves a single multiplication per vertex in the loop below.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += camera.view_projection[i][k] * transform[k][j];
            if (j == 3)
                sum += camera.view_projection[i][3];
            m[i][j] = sum;
        }
    const auto& verts = mesh->vertices;
    std::vector<cpath_vec3> projected(verts.size());
    for (size_t i = 0; i < verts.size(); ++i) {
        const cpath_vec3& v = verts[i];
        float r[4];
        for (int row = 0; row < 4; ++row)
            r[row] = m[row][0] * v.x + m[row][1] * v.y + m[row][2] * v.z + m[row][3];
        // After the division by r[3] the vertices are in the space that screen_x and screen_y must
        // also use.
        projected[i] = {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
    }
    const float sx = camera.screen_x, sy = camera.screen_y;
    const auto& idx = mesh->indices;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const cpath_vec3& q0 = projected[idx[t]];
        const cpath_vec3& q1 = projected[idx[t + 1]];
        const cpath_vec3& q2 = projected[idx[t + 2]];
        // Hit when (q2, q1, q0) winds counter-clockwise around the screen point.
        if (!left_of(q2.x, q2.y, q1.x, q1.y, q0.x, q0.y))
            continue;
        if (!left_of(q2.x, q2.y, q1.x, q1.y, sx, sy) || !left_of(q1.x, q1.y, q0.x, q0.y, sx, sy) ||
            !left_of(q0.x, q0.y, q2.x, q2.y, sx, sy))
            continue;
        const cpath_vec3 w0 = to_world(verts[idx[t]]);
        const cpath_vec3 n = unit_normal(w0, to_world(verts[idx[t + 1]]), to_world(verts[idx[t + 2]]));
        const float q = dot(ray.direction, n);
        // The ray runs parallel to the triangle's plane and has no single meeting point with it.
        if (q == 0.0f)
            continue;
        // Since s is subtracted along the ray, it is negative for points ahead. Origin z = 10,
        // direction z = -2 and a plane at z = 4 with normal (0,0,1) give q = -2, s = 6 / -2 = -3
        // and h.z = 10 - 6 = 4.
        const float s = (dot(ray.origin, n) - dot(w0, n)) / q;
        const cpath_vec3 h{ray.origin.x - s * ray.direction.x, ray.origin.y - s * ray.direction.y,
                           ray.origin.z - s * ray.direction.z};
        const float* e = camera.eye_plane;
        const float distance = e[0] * h.x + e[1] * h.y + e[2] * h.z + e[3];
        // Drops points on or behind the eye plane, which the box test lets through. At equal
        // distance the earlier hit stays. A NaN distance fails both comparisons.
        if (distance > 0.0f && distance < best_distance) {
            best_distance = distance;
            hit = h;
        }
    }
}

gpath_mesh_quadtree_leaf::gpath_mesh_quadtree_leaf()
    : bounds_min{float_max, float_max, float_max}, bounds_max{-float_max, -float_max, -float_max}
{
}

// Has to divide exactly as split does: build sizes the node array by this count, and split takes
// nodes from it without a bounds check. A 3 x 2 range divides at column 2 and row 1 and gives 9
// nodes, 6 of them leaves.
int32_t gpath_mesh_quadtree::count_nodes(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
{
    if (x1 - x0 <= 1 && y1 - y0 <= 1)
        return 1;
    int32_t dx = (x1 - x0 + 1) / 2, dy = (y1 - y0 + 1) / 2;
    // Takes effect only when a side of the range is empty. The step of one then makes children
    // that reach outside the range, which split keeps out of the leaf table.
    if (dx <= 0 || (dx <= 1 && y1 - y0 + 1 < 2))
        dx = dy = 1;
    const int32_t mx = x0 + dx, my = y0 + dy;
    int32_t count = 1 + count_nodes(x0, y0, mx, my);
    if (mx < x1)
        count += count_nodes(mx, y0, x1, my);
    if (my < y1)
        count += count_nodes(x0, my, mx, y1);
    if (mx < x1 && my < y1)
        count += count_nodes(mx, my, x1, y1);
    return count;
}

// Numbers the nodes depth first through the shared counter next. Children are raw pointers into
// the node array, so that array must not be reallocated while the tree is in use.
void gpath_mesh_quadtree::split(gpath_mesh_quadtree_leaf* node, int32_t& next)
{
    const int32_t x0 = node->x0, y0 = node->y0, x1 = node->x1, y1 = node->y1;
    if (x1 - x0 <= 1 && y1 - y0 <= 1) {
        // Row by row, one entry per leaf. The check matters for a map with no full leaf along one
        // side, where the table has no room for the node.
        if (x0 < leaves_across && y0 < leaves_down)
            leaf_table[static_cast<size_t>(leaves_across) * y0 + x0] = node;
        return;
    }
    int32_t dx = (x1 - x0 + 1) / 2, dy = (y1 - y0 + 1) / 2;
    if (dx <= 0 || (dx <= 1 && y1 - y0 + 1 < 2))
        dx = dy = 1;
    const int32_t mx = x0 + dx, my = y0 + dy;
    auto make = [&](int slot, int32_t cx0, int32_t cy0, int32_t cx1, int32_t cy1) {
        gpath_mesh_quadtree_leaf* child = &nodes[next++];
        child->x0 = cx0;
        child->y0 = cy0;
        child->x1 = cx1;
        child->y1 = cy1;
        node->children[slot] = child;
        split(child, next);
    };
    // Slot 0 always exists. Slot 1 lies at higher columns, slot 2 at higher rows and slot 3 at
    // both, each made only if the range extends past the dividing line.
    make(0, x0, y0, mx, my);
    if (mx < x1)
        make(1, mx, y0, x1, my);
    if (my < y1)
        make(2, x0, my, mx, y1);
    if (mx < x1 && my < y1)
        make(3, mx, my, x1, y1);
}

// Starts afresh with nodes that hold no instances. The leaf table must be sized before split
// writes to it.
void gpath_mesh_quadtree::build(float world_width, float world_height)
{
    leaf_size = 256;
    // Only whole leaves count: a width of 1000 gives 3 columns, and a column of 3 or more is then
    // refused by insert and remove.
    leaves_across = static_cast<int32_t>(world_width) / leaf_size;
    leaves_down = static_cast<int32_t>(world_height) / leaf_size;
    leaf_table.assign(static_cast<size_t>(leaves_across) * static_cast<size_t>(leaves_down), nullptr);
    node_count = count_nodes(0, 0, leaves_across, leaves_down);
    nodes = std::shared_ptr<gpath_mesh_quadtree_leaf[]>(new gpath_mesh_quadtree_leaf[node_count]);
    gpath_mesh_quadtree_leaf* r = &nodes[0];
    r->x0 = 0;
    r->y0 = 0;
    r->x1 = leaves_across;
    r->y1 = leaves_down;
    // Node 0 is the root, already filled in above.
    int32_t next = 1;
    split(r, next);
}

// Walks down to the deepest node holding the cell. Null means the cell lies outside the tree or
// nothing has been built.
gpath_mesh_quadtree_leaf* gpath_mesh_quadtree::leaf_for(int32_t column, int32_t row) const
{
    gpath_mesh_quadtree_leaf* node = root();
    if (!node || !node->holds(column, row))
        return nullptr;
    for (;;) {
        gpath_mesh_quadtree_leaf* taker = nullptr;
        for (gpath_mesh_quadtree_leaf* child : node->children)
            if (child && child->holds(column, row)) {
                taker = child;
                break;
            }
        if (!taker)
            return node;
        node = taker;
    }
}

// True means that the cell has a leaf, even if the instance was already in it. Node boxes are not
// touched here.
bool gpath_mesh_quadtree::insert(const std::shared_ptr<gpath_mesh_instance>& instance,
                                 int32_t column, int32_t row)
{
    gpath_mesh_quadtree_leaf* leaf = leaf_for(column, row);
    if (!leaf)
        return false;
    leaf->instances.insert(instance);
    return true;
}

// Needs the same column and row as the insert, as no other leaf is searched. The result only says
// that the leaf exists; erased tells whether the instance was in it. Node boxes stay too large
// until update_bounds runs, which costs queries time but no correctness.
bool gpath_mesh_quadtree::remove(const std::shared_ptr<gpath_mesh_instance>& instance,
                                 int32_t column, int32_t row, bool* erased)
{
    gpath_mesh_quadtree_leaf* leaf = leaf_for(column, row);
    if (erased)
        *erased = false;
    if (!leaf)
        return false;
    const auto found = leaf->instances.find(instance);
    // The set finds by its own ordering, so the pointer comparison makes sure that this very
    // instance is erased and not one that merely ranks equal.
    if (found != leaf->instances.end() && *found == instance) {
        leaf->instances.erase(found);
        if (erased)
            *erased = true;
    }
    return true;
}

void gpath_mesh_quadtree::update_bounds(gpath_mesh_quadtree_leaf* node)
{
    if (!node)
        return;
    // Reset first, so that a box can also shrink after a removal.
    node->bounds_min = {float_max, float_max, float_max};
    node->bounds_max = {-float_max, -float_max, -float_max};
    for (const auto& instance : node->instances) {
        grow(node->bounds_min, node->bounds_max, instance->world_min);
        grow(node->bounds_min, node->bounds_max, instance->world_max);
    }
    for (gpath_mesh_quadtree_leaf* child : node->children) {
        if (!child)
            continue;
        update_bounds(child);
        // A child without instances still has its inverted box. Growing by that would stretch this
        // node's box to the whole float range. One axis is enough to test, since all three are
        // filled together.
        if (child->bounds_min.x <= child->bounds_max.x) {
            grow(node->bounds_min, node->bounds_max, child->bounds_min);
            grow(node->bounds_min, node->bounds_max, child->bounds_max);
        }
    }
}

// Raises best to the highest surface over the point, so the caller starts it below any height that
// should count. The instance passed as skip is left out.
void gpath_mesh_quadtree::surface_height(const gpath_mesh_quadtree_leaf* node, float& best,
                                         uint32_t& best_id, const gpath_mesh_instance* skip, float x,
                                         float y) const
{
    if (!node || !holds_point(node->bounds_min, node->bounds_max, x, y))
        return;
    for (const gpath_mesh_quadtree_leaf* child : node->children)
        surface_height(child, best, best_id, skip, x, y);
    for (const auto& instance : node->instances) {
        if (instance.get() == skip || !holds_point(instance->world_min, instance->world_max, x, y))
            continue;
        const float h = instance->surface_height(x, y);
        // The point lies in the instance's box but over none of its upward triangles.
        if (std::isnan(h))
            continue;
        if (h > best) {
            best = h;
            best_id = instance->object_id;
        } else if (h == best && best_id < instance->object_id) {
            // Equal heights go to the larger object id, which keeps the answer independent of the
            // order of the visits.
            best_id = instance->object_id;
        }
    }
}

void gpath_mesh_quadtree::pick(const gpath_mesh_quadtree_leaf* node, const gpath_ray& ray,
                               const gpath_pick_camera& camera, float& best_distance,
                               cpath_vec3& hit) const
{
    cpath_vec3 point;
    // Null children end here too, so the loop below can pass them on unchecked.
    if (!node || !IntersectRayBox(node->bounds_min, node->bounds_max, ray.origin, ray.direction, point))
        return;
    for (const gpath_mesh_quadtree_leaf* child : node->children)
        pick(child, ray, camera, best_distance, hit);
    // Children and instances are visited in no order of depth; the shared best_distance leaves the
    // nearest hit at the end.
    for (const auto& instance : node->instances)
        instance->pick(ray, camera, best_distance, hit);
}
