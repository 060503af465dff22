// Per-twin visibility and pick tests. The cheap tests run first in a fixed
// order (draw distance, bounding sphere, then the shape's points); cylinders
// and capsules are tested by a quad of four points that faces the viewer
// instead of a full hull. Nothing here allocates.
#include "render/animation.h"
#include "render/bounds.h"
#include "render/mesh.h"
#include "scene/camera.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/pick_types.h"
#include "scene/shadow_light.h"
#include "scene/visibility.h"
#include "util/vec3.h"

#include <algorithm>
#include <cmath>

namespace {

using vec3::Cross;
using vec3::Dot;
using vec3::Normalize;

float Distance(const float a[3], const float b[3])
{
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(Dot(d, d));
}

void Transform(const float w[3][4], const float p[3], float out[3])
{
    for (int r = 0; r < 3; ++r)
        out[r] = w[r][0] * p[0] + w[r][1] * p[1] + w[r][2] * p[2] + w[r][3];
}

// The shape of a model twin in world space.
struct Shape {
    // Selects the test after the bounding sphere: 0 checks eight box corners, 1 needs nothing
    // more, 2 (cylinder) checks a quad, and 3 (capsule) also checks a sphere at each end. The
    // visibility tests reject other values.
    uint32_t kind = 0;
    float centre[3] = {0.0f, 0.0f, 0.0f}; // c
    float radius = 0.0f;                  // R
    float shapeRadius = 0.0f;             // r'
    float bottom[3] = {0.0f, 0.0f, 0.0f}; // B, or B3 for capsules
    float top[3] = {0.0f, 0.0f, 0.0f};    // T, or T3
    float corners[8][3] = {};             // kind 0 only
};

Shape ShapeOf(GFXModeledObject& twin)
{
    const GBoundsRecord& b = twin.ShapeBounds();
    Shape s;
    s.kind = b.kind;
    const float* sc = twin.scale;
    Transform(twin.world, b.centre, s.centre);
    // The largest scale keeps the sphere around the model when the axes are scaled unevenly:
    // radius 5 under scale (1, 2, 1) becomes 10. The next radius ignores the z scale because it is
    // measured across the upright axis.
    s.radius = std::max({sc[0], sc[1], sc[2]}) * b.radius;
    s.shapeRadius = b.horizontal_radius * std::max(sc[0], sc[1]);
    // A capsule's end points move inwards by its radius to become the centres of its end spheres.
    // With heights 0 to 20 and radius 4 they lie at 4 and 16, before the world transform.
    const float inset = b.kind == 3 ? b.horizontal_radius : 0.0f;
    const float low[3] = {b.centre[0], b.centre[1], b.minimum[2] + inset};
    const float high[3] = {b.centre[0], b.centre[1], b.maximum[2] - inset};
    Transform(twin.world, low, s.bottom);
    Transform(twin.world, high, s.top);
    if (b.kind == 0)
        for (int c = 0; c < 8; ++c) {
            // Bits 0, 1 and 2 of c pick the maximum in x, y and z, so c = 5 is maximum x, minimum
            // y, maximum z.
            const float p[3] = {(c & 1) ? b.maximum[0] : b.minimum[0], (c & 2) ? b.maximum[1] : b.minimum[1],
                                (c & 4) ? b.maximum[2] : b.minimum[2]};
            Transform(twin.world, p, s.corners[c]);
        }
    return s;
}

// T + side r', T - side r', B + side r', B - side r'.
void Quad(const float top[3], const float bottom[3], const float side[3], float r, float out[4][3])
{
    for (int i = 0; i < 3; ++i) {
        out[0][i] = top[i] + side[i] * r;
        out[1][i] = top[i] - side[i] * r;
        out[2][i] = bottom[i] + side[i] * r;
        out[3][i] = bottom[i] - side[i] * r;
    }
}

// The quad across the line of sight from the eye.
void FacingQuad(const Shape& s, const float eye[3], float out[4][3])
{
    // The cross product of the two directions to the eye is square to the plane through the eye
    // and the shape's axis. Widening the axis along it gives the quad that shows its full width to
    // the viewer.
    float u1[3] = {eye[0] - s.top[0], eye[1] - s.top[1], eye[2] - s.top[2]};
    float u2[3] = {eye[0] - s.bottom[0], eye[1] - s.bottom[1], eye[2] - s.bottom[2]};
    Normalize(u1);
    Normalize(u2);
    float side[3];
    Cross(u1, u2, side);
    Normalize(side);
    Quad(s.top, s.bottom, side, s.shapeRadius, out);
}

void HeightRange(const float (*points)[3], int count, float& low, float& high)
{
    // Starts from the first point, so count must be at least 1.
    low = high = points[0][2];
    for (int i = 1; i < count; ++i) {
        low = std::min(low, points[i][2]);
        high = std::max(high, points[i][2]);
    }
}

float WaterHeightUnder(const GFXMapScene& scene, float x, float y)
{
    return static_cast<float>(scene.WaterAt(x, y).Height);
}

int32_t LevelOf(const GFXMapObjectBase& twin) { return (twin.flags & GFXMapObjectBase::MapLevel1) ? 1 : 0; }

// Accepts a hit at p when its depth lies in (0, depth], lowering depth.
bool TakeDepth(const GFXPickRay& ray, const float p[3], float& depth)
{
    const float d = ray.Depth(p);
    // Written as a negated range so that a NaN depth is rejected. With depth at 50, a hit at 30
    // lowers it to 30 and a later one at 40 fails.
    if (!(d > 0.0f && d <= depth))
        return false;
    depth = d;
    return true;
}

} // namespace

const GBoundsRecord& GFXModeledObject::ShapeBounds()
{
    // Static, so the returned reference stays valid after the call when there is no mesh.
    static const GBoundsRecord none{};
    return mesh ? mesh->GetBounds() : none;
}

const GBoundsRecord& GFXModeledObject_Ani::ShapeBounds()
{
    if (!mesh || !animation)
        return GFXModeledObject::ShapeBounds();
    return mesh->GetAnimatedBounds(*animation);
}

// The outputs above and below are written only when the result is true. With skip_frustum set the
// camera's plane tests are left out, but the draw distance and the shape kind can still reject the
// twin.
bool GFXModeledObject::TestMainView(const GFXCamera& camera, bool skip_frustum, const GFXMapScene& scene,
                                    bool& above, bool& below)
{
    const Shape s = ShapeOf(*this);
    if (Distance(camera.eye, s.centre) > drawDistance)
        return false;
    if (!skip_frustum && !camera.TestSphere(s.centre, s.radius))
        return false;
    float low = 0.0f, high = 0.0f;
    switch (s.kind) {
    case 1:
        low = s.centre[2] - s.radius;
        high = s.centre[2] + s.radius;
        break;
    case 0:
        if (!skip_frustum && !camera.TestPoints(s.corners, 8))
            return false;
        HeightRange(s.corners, 8, low, high);
        break;
    case 2: {
        float quad[4][3];
        FacingQuad(s, camera.eye, quad);
        if (!skip_frustum && !camera.TestPoints(quad, 4))
            return false;
        HeightRange(quad, 4, low, high);
        break;
    }
    case 3: {
        float points[6][3];
        FacingQuad(s, camera.eye, points);
        std::copy(s.top, s.top + 3, points[4]);
        std::copy(s.bottom, s.bottom + 3, points[5]);
        // The quad ends at the sphere centres, so a capsule with only a rounded end in view is
        // caught by the sphere tests. It is rejected only when all three tests fail.
        if (!skip_frustum && !camera.TestPoints(points, 6) && !camera.TestSphere(s.bottom, s.shapeRadius) &&
            !camera.TestSphere(s.top, s.shapeRadius))
            return false;
        HeightRange(points, 6, low, high);
        break;
    }
    default:
        return false;
    }
    // Water is sampled at the twin's origin, not at its shape's centre. Both flags can be set: a
    // shape from -5 to 10 over water at 0 is above and below at once.
    const float h = WaterHeightUnder(scene, world[0][3], world[1][3]);
    above = high > h;
    below = low < h;
    return true;
}

bool GFXModeledObject::TestShadowCaster(const float eye[3], const GFXShadowLight& light)
{
    const Shape s = ShapeOf(*this);
    if (Distance(eye, s.centre) > drawDistance)
        return false;
    if (!light.TestSphere(s.centre, s.radius))
        return false;
    switch (s.kind) {
    case 1:
        return true;
    case 0:
        return light.TestPoints(s.corners, 8);
    case 2:
    case 3: {
        // The quad lies along the model's own side axis instead of turning towards a viewer.
        // Normalising removes the scale, which shapeRadius already contains.
        float across[3] = {world[0][1], world[1][1], world[2][1]}; // the model's side axis
        Normalize(across);
        float quad[4][3];
        Quad(s.top, s.bottom, across, s.shapeRadius, quad);
        if (light.TestPoints(quad, 4))
            return true;
        return s.kind == 3 && (light.TestSphere(s.top, s.shapeRadius) || light.TestSphere(s.bottom, s.shapeRadius));
    }
    default:
        return false;
    }
}

bool GFXModeledObject::TestReflection(const float eye[3], const GFXReflectionRegion& region)
{
    if (flags & NoReflection)
        return false;
    const Shape s = ShapeOf(*this);
    if (Distance(eye, s.centre) > drawDistance)
        return false;
    if (!region.TestSphere(s.centre, s.radius))
        return false;
    switch (s.kind) {
    case 1:
        return true;
    case 0:
        return region.TestPoints(s.corners, 8);
    case 2:
    case 3: {
        float quad[4][3];
        // The quad faces the region's own eye, while the draw distance above is measured from the
        // eye passed in.
        FacingQuad(s, region.eye, quad);
        if (region.TestPoints(quad, 4))
            return true;
        return s.kind == 3 &&
               (region.TestSphere(s.top, s.shapeRadius) || region.TestSphere(s.bottom, s.shapeRadius));
    }
    default:
        return false;
    }
}

bool GFXTextObject::TestTextView(const GFXCamera& camera, bool skip_frustum, const GFXMapScene& scene, bool& above,
                                 bool& below) const
{
    const float d = Distance(camera.eye, position);
    // The far plane limits text even when skip_frustum leaves out the plane test below.
    if (d > drawDistance || d > camera.farPlane)
        return false;
    // A sphere of radius 0 passes only strictly inside every plane.
    if (!skip_frustum && !camera.TestSphere(position, 0.0f))
        return false;
    if (flags & Hidden)
        return false;
    const float h = WaterHeightUnder(scene, position[0], position[1]);
    // Text counts as a single point, so at most one flag is set, and neither is when it lies
    // exactly at water level.
    above = position[2] > h;
    below = position[2] < h;
    return true;
}

// --- picks ---

bool GFXModeledObject::RayHit(const GFXPickRay& ray, float& depth)
{
    const Shape s = ShapeOf(*this);
    const float* o = ray.origin;
    const float* d = ray.direction;
    const float v[3] = {s.centre[0] - o[0], s.centre[1] - o[1], s.centre[2] - o[2]};
    // The direction must have unit length for t to be the distance to the point nearest the
    // centre. With the centre at (10, 3, 0) from the origin and direction (1, 0, 0), t is 10 and
    // the miss is 3, so radius 4 goes on to the mesh test.
    const float t = Dot(v, d);
    const float miss[3] = {t * d[0] - v[0], t * d[1] - v[1], t * d[2] - v[2]};
    if (!(s.radius * s.radius >= Dot(miss, miss)) || !mesh)
        return false;
    bool hit = false;
    if (IsAnimated() && static_cast<GFXModeledObject_Ani*>(this)->animation) {
        const auto& ani = *static_cast<GFXModeledObject_Ani*>(this);
        // Clamping the time to animationEnd tests the pose at the end once the animation has run
        // past it.
        mesh->IntersectRayAnimated(*ani.animation, std::min(ani.animationTime, ani.animationEnd), world, o, d,
                                   ray.depthPlane, depth, hit);
    } else {
        mesh->IntersectRay(world, o, d, ray.depthPlane, depth, hit);
    }
    return hit;
}

bool GFXSphereIcon::RayHit(const GFXPickRay& ray, float& depth)
{
    const float* o = ray.origin;
    const float* d = ray.direction;
    const float oc[3] = {o[0] - center[0], o[1] - center[1], o[2] - center[2]};
    // Solves s * s + k * s + c = 0, which assumes a unit direction, and takes the nearer root.
    // From 10 units away, aimed at the centre of a sphere of radius 2, k is -20, disc is 16 and s
    // is 8.
    const float k = 2.0f * Dot(d, oc);
    const float disc = k * k - 4.0f * (Dot(oc, oc) - radius * radius);
    if (!(disc >= 0.0f))
        return false;
    const float s = (-k - std::sqrt(disc)) / 2.0f;
    const float p[3] = {o[0] + s * d[0], o[1] + s * d[1], o[2] + s * d[2]};
    return TakeDepth(ray, p, depth);
}

bool GFXModeledObject::PickTest(const GFXPickRay& ray, float ground_point[3], float radius, float& depth)
{
    const GFXMapScene* scene = ray.scene ? ray.scene : (sector ? sector->scene : nullptr);
    const GFXTemplateTraits traits = TraitsOf(scene, *this);
    // For these twins the half egg replaces both the footprint and the mesh test; a missing
    // intersect function means no hit. MeshPickOnly sends them down the ordinary path.
    if (traits.bareInteractive && traits.halfEggPicking && !(flags & MeshPickOnly)) {
        if (!traits.intersectHalfEgg)
            return false;
        const float position[3] = {world[0][3], world[1][3], world[2][3]};
        float s = 0.0f;
        if (!traits.intersectHalfEgg(s, traits.halfEggRadius, ShapeBounds().maximum[2], position, ray.direction,
                                     ray.origin, 100000.0f))
            return false;
        const float p[3] = {ray.origin[0] + s * ray.direction[0], ray.origin[1] + s * ray.direction[1],
                            ray.origin[2] + s * ray.direction[2]};
        return TakeDepth(ray, p, depth);
    }
    bool result = !(flags & NoFootprintPick) && FootprintHit(ray, ground_point, radius, depth);
    // Runs even after a footprint hit, because the mesh may be hit nearer and depth is shared by
    // both tests. Joining the calls with || would skip it.
    if (RayHit(ray, depth))
        result = true;
    return result;
}

bool GFXModeledObject::FootprintHit(const GFXPickRay& ray, float ground_point[3], float radius, float& depth)
{
    const GFXMapScene* scene = ray.scene ? ray.scene : (sector ? sector->scene : nullptr);
    const GFXTemplateTraits traits = TraitsOf(scene, *this);
    // The third component of ground_point is a map level, not a height: 1 matches only twins
    // flagged MapLevel1.
    if (static_cast<int32_t>(ground_point[2]) != LevelOf(*this) || !traits.unit)
        return false;
    const float p[2] = {ground_point[0], ground_point[1]};
    bool hit = false;
    if (flags & RectFootprint) {
        // The forward axis flattened onto the ground; dividing by its length removes scale and
        // tilt. A vertical forward has no heading, so it gives no hit.
        float f[2] = {world[0][0], world[1][0]};
        const float l = std::sqrt(f[0] * f[0] + f[1] * f[1]);
        if (!(l > 0.0f))
            return false;
        f[0] /= l;
        f[1] /= l;
        const float side[2] = {-f[1], f[0]};
        // These are half extents, hw along the forward axis and hl along the side. The floor of 8
        // keeps small twins pickable: a scaled width of 5 still reaches 8 each way.
        const float hw = std::max(traits.collisionWidth * scale[0], 8.0f);
        const float hl = std::max(traits.collisionLength * scale[1], 8.0f);
        const float along = traits.collisionOffset[0] * scale[0], across = traits.collisionOffset[1] * scale[1];
        const float centre[2] = {world[0][3] + f[0] * along + side[0] * across,
                                 world[1][3] + f[1] * along + side[1] * across};
        const float q[2] = {p[0] - centre[0], p[1] - centre[1]};
        hit = std::fabs(f[0] * q[0] + f[1] * q[1]) <= hw && std::fabs(side[0] * q[0] + side[1] * q[1]) <= hl;
    } else {
        const float dx = p[0] - world[0][3], dy = p[1] - world[1][3];
        // Only the circle uses the radius argument, which must arrive already scaled; the
        // rectangle takes its size from the traits.
        const float reach = std::max(radius, 8.0f);
        hit = dx * dx + dy * dy <= reach * reach;
    }
    if (!hit)
        return false;
    // Depth is taken at terrain height under the point, since ground_point carries no height;
    // without a scene the height is 0.
    const float raised[3] = {p[0], p[1], scene ? scene->GetTerrainHeight(p[0], p[1]) : 0.0f};
    return TakeDepth(ray, raised, depth);
}

bool GFXModeledObject::TestTaskTarget(const GFXSelectionSummary& summary, const GFXPickRay& ray,
                                      float ground_point[3], float& depth)
{
    if (!(flags & Targetable))
        return false;
    const GFXMapScene* scene = ray.scene ? ray.scene : (sector ? sector->scene : nullptr);
    const GFXTemplateTraits traits = TraitsOf(scene, *this);
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so only 0 to 31
    // may pass.
    if (traits.classBit < 0 || traits.classBit > 31)
        return false;
    const uint32_t bit = 1u << traits.classBit;
    const bool marked = player >= 0 && player < gfx_players && summary.Ally[player];
    // Twins of marked players need their class bit in IncludeSubTypes; the others pass unless it
    // is in ExcludeSubTypes. Class bit 3 tests the mask 8. The range check on player comes first
    // because it guards the array index.
    if (marked ? !(summary.IncludeSubTypes & bit) : (summary.ExcludeSubTypes & bit) != 0)
        return false;
    const float base = traits.bareInteractive ? traits.targetingBaseRadius : traits.collisionQuickRadius;
    return PickTest(ray, ground_point, base * std::max(scale[0], scale[1]), depth);
}

bool GFXModeledObject::TestFrustumSelect(const GFXSelectionFrustum& frustum,
                                         const GMapObjectBaseTemplate* object_template)
{
    if (!(flags & Selectable) || (object_template && object_template != objectTemplate))
        return false;
    const GBoundsRecord& b = ShapeBounds();
    const float foot[3] = {b.centre[0], b.centre[1], b.minimum[2]};
    const float head[3] = {b.centre[0], b.centre[1], b.maximum[2]};
    float p[3];
    Transform(world, foot, p);
    // The foot point is enough by itself and needs only the SidesContain test. The head is tried
    // when the foot fails, and must pass Contains.
    if (frustum.SidesContain(p))
        return true;
    Transform(world, head, p);
    return frustum.Contains(p);
}
