/*
 * Setters record how a twin moves over a step, and Interpolate later turns a fraction into its 3 x
 * 4 world matrix: forward, side and up in columns 0 to 2, position in column 3. The turning
 * movement extends the straight one, the arc derives its whole frame from launch data, and a child
 * resolves its parent at the same fraction first. Movement objects are reused from step to step,
 * so the setters overwrite every field.
 */
#include "scene/twin_movement.h"

#include "render/animation.h"
#include "scene/map_scene.h"
#include "util/vec3.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace {

// Exact comparison: a NaN is never equal.
bool Same(const float a[3], const float b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

void Copy3(const float* from, float* to) { std::copy(from, from + 3, to); }

using vec3::Cross;
using vec3::Length;
using vec3::Normalize;

// The twin's movement when it is exactly of kind M, else a new one in its place.
template <class M>
M& Reuse(std::shared_ptr<GFXMapObjectMovement>& movement)
{
    // The exact type matters because the turning class derives from the straight one: a
    // dynamic_cast to the straight class would accept a turning object and keep its old turn
    // alive.
    if (movement && typeid(*movement) == typeid(M))
        return static_cast<M&>(*movement);
    auto made = std::make_shared<M>();
    M& m = *made;
    movement = std::move(made);
    return m;
}

// r = a x b for 3 x 4 matrices with an implied last row (0, 0, 0, 1).
void Multiply(const float a[3][4], const float b[3][4], float r[3][4])
{
    // Built apart from r because r may also be an input: the child movement multiplies local into
    // itself.
    float out[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        out[i][3] += a[i][3];
    }
    std::copy(&out[0][0], &out[0][0] + 12, &r[0][0]);
}

} // namespace

// --- setters ---

void GFXMapObjectBase::SetStraitMovement(const float from[3], const float to[3])
{
    if (Same(from, to)) {
        movement.reset();
        return;
    }
    auto& m = Reuse<GFXMapObjectMovement_Strait>(movement);
    Copy3(from, m.from);
    Copy3(to, m.to);
}

void GFXMapObjectBase::SetStraitAndTurningMovement(const float from[3], const float to[3], const float from_forward[3],
                                                   const float to_forward[3])
{
    // Positions are compared only when the forwards match, so a twin that turns on the spot still
    // gets a movement.
    if (Same(from_forward, to_forward)) {
        SetStraitMovement(from, to); // drops it too when the positions are equal
        return;
    }
    auto& m = Reuse<GFXMapObjectMovement_StraitAndTurning>(movement);
    Copy3(from, m.from);
    Copy3(to, m.to);
    Copy3(from_forward, m.fromForward);
    Copy3(to_forward, m.toForward);
}

void GFXMapObjectBase::SetArcMovement(const float velocity[3], const float launch[3], int32_t steps_flown,
                                      float flight_steps, float gravity)
{
    auto& m = Reuse<GFXMapObjectMovement_Arc>(movement);
    Copy3(velocity, m.velocity);
    Copy3(launch, m.launch);
    m.stepsFlown = steps_flown;
    m.flightSteps = flight_steps;
    m.gravity = gravity;
}

void GFXMapObjectBase::SetChildMovement(GFXMapObjectBase* parent, int32_t bone, const float offset[3],
                                        const float forward[3], const float up[3])
{
    auto& m = Reuse<GFXMapObjectMovement_Child>(movement);
    // Held as a plain pointer without ownership: the parent must outlive each Interpolate call on
    // this movement.
    m.parent = parent;
    m.bone = bone;
    Copy3(offset, m.offset);
    Copy3(forward, m.forward);
    Copy3(up, m.up);
}

// --- interpolation ---

void GFXInterpolateDirection(const float a[3], const float b[3], float t, float out[3])
{
    const float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // For unit vectors d is the cosine of the angle, so this takes turns of up to about 5 degrees,
    // where a x b is too short for a good axis and a blend stays close to the arc. Equal
    // directions must leave here, or their zero axis would pass for a half turn below.
    if (d >= 0.99609375f) {
        float v[3] = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
        if (!Normalize(v))
            Copy3(a, v);
        Copy3(v, out);
        return;
    }
    float axis[3];
    Cross(a, b, axis);
    if (!Normalize(axis)) {
        // Opposite directions: the turn goes about the vertical, or about x
        // for steep directions, each made square to a.
        float ref[3] = {0.0f, 0.0f, 1.0f};
        // A reference almost parallel to a would nearly vanish once its part along a is removed.
        // Turning (1, 0, 0) to (-1, 0, 0) uses the vertical, and t = 0.5 gives (0, 1, 0).
        if (std::fabs(a[2]) >= 0.9f)
            ref[0] = 1.0f, ref[2] = 0.0f;
        const float along = ref[0] * a[0] + ref[1] * a[1] + ref[2] * a[2];
        for (int i = 0; i < 3; ++i)
            axis[i] = ref[i] - along * a[i];
        if (!Normalize(axis))
            axis[0] = 0.0f, axis[1] = 0.0f, axis[2] = 1.0f;
    }
    // Rounding can push d just below -1, where acos gives NaN. Scaling the angle keeps the turning
    // rate even: a right angle at t = 0.5 has turned 45 degrees.
    const float angle = std::acos(std::clamp(d, -1.0f, 1.0f)) * t;
    const float s = std::sin(angle * 0.5f), w = std::cos(angle * 0.5f);
    const float q[3] = {axis[0] * s, axis[1] * s, axis[2] * s};
    // v' = v + 2w (q x v) + 2 q x (q x v)
    float qv[3], qqv[3];
    Cross(q, a, qv);
    Cross(q, qv, qqv);
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + 2.0f * w * qv[i] + 2.0f * qqv[i];
}

void GFXMapObjectMovement_Strait::Interpolate(float fraction, const float[3], float world[3][4], float&) const
{
    // Only the position column is written; the axes stay as the caller passed them. From 10 to 14
    // at fraction 0.25 gives 11.
    for (int i = 0; i < 3; ++i)
        world[i][3] = from[i] + (to[i] - from[i]) * fraction;
}

void GFXMapObjectMovement_Strait::ExtendBounds(GFXListBounds& bounds, const float world[3][4], const float[3],
                                               const float box_min[3], const float box_max[3]) const
{
    bounds.GrowBox(world, from, box_min, box_max);
    bounds.GrowBox(world, to, box_min, box_max);
}

void GFXMapObjectMovement_StraitAndTurning::Interpolate(float fraction, const float scale[3], float world[3][4],
                                                        float& alpha) const
{
    GFXMapObjectMovement_Strait::Interpolate(fraction, scale, world, alpha);
    float f[3];
    GFXInterpolateDirection(fromForward, toForward, fraction, f);
    float u[3] = {world[0][2], world[1][2], world[2][2]};
    if (!Normalize(u))
        u[0] = u[1] = 0.0f, u[2] = 1.0f;
    float s[3];
    Cross(u, f, s);
    for (int i = 0; i < 3; ++i) {
        world[i][0] = f[i] * scale[i];
        world[i][1] = s[i] * scale[i];
    }
}

void GFXMapObjectMovement_Arc::Place(float steps, const float scale[3], float world[3][4]) const
{
    // A step is a quarter of a second, and time stops at impact: with flightSteps 10, step 6 gives
    // 1.5 seconds but step 12 gives 2.5.
    const float t = (steps >= flightSteps ? flightSteps : steps) * 0.25f;
    world[0][3] = launch[0] + velocity[0] * t;
    world[1][3] = launch[1] + velocity[1] * t;
    world[2][3] = launch[2] + velocity[2] * t - 0.5f * gravity * t * t;
    float f[3] = {velocity[0], velocity[1], velocity[2] - gravity * t};
    if (!Normalize(f))
        f[0] = 1.0f, f[1] = f[2] = 0.0f;
    // Gravity changes only the vertical speed, so the side axis stays level for the whole flight:
    // the horizontal heading turned by a right angle. Velocity (3, 4, z) gives (-0.8, 0.6, 0).
    const float horizontal = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
    float s[3] = {0.0f, 1.0f, 0.0f}; // a vertical shot: no side of its own
    if (horizontal > 0.0f) {
        s[0] = -velocity[1] / horizontal;
        s[1] = velocity[0] / horizontal;
    }
    float u[3];
    Cross(f, s, u);
    if (!Normalize(u))
        u[0] = u[1] = 0.0f, u[2] = 1.0f;
    for (int i = 0; i < 3; ++i) {
        world[i][0] = f[i] * scale[0];
        world[i][1] = s[i] * scale[1];
        world[i][2] = u[i] * scale[2];
    }
}

void GFXMapObjectMovement_Arc::Interpolate(float fraction, const float scale[3], float world[3][4],
                                           float& alpha) const
{
    const float s = static_cast<float>(stepsFlown) + fraction;
    // Past the impact the shot fades by 0.05 a step: 0.8 after 4 steps, 0 after 20. Before it,
    // alpha stays as the caller set it.
    if (s >= flightSteps)
        alpha = std::max(0.0f, 1.0f - (s - flightSteps) * 0.05f);
    Place(s, scale, world);
}

void GFXMapObjectMovement_Arc::ExtendBounds(GFXListBounds& bounds, const float[3][4], const float scale[3],
                                            const float box_min[3], const float box_max[3]) const
{
    for (int end = 0; end < 2; ++end) {
        float w[3][4];
        Place(static_cast<float>(stepsFlown + end), scale, w);
        const float position[3] = {w[0][3], w[1][3], w[2][3]};
        bounds.GrowBox(w, position, box_min, box_max);
    }
}

void GFXMapObjectMovement_Child::Interpolate(float fraction, const float scale[3], float world[3][4],
                                             float& alpha) const
{
    float side[3];
    Cross(up, forward, side);
    if (!Normalize(side))
        side[0] = 0.0f, side[1] = 1.0f, side[2] = 0.0f;
    float local[3][4];
    for (int i = 0; i < 3; ++i) {
        local[i][0] = forward[i];
        local[i][1] = side[i];
        local[i][2] = up[i];
        local[i][3] = offset[i];
    }
    // A null parent, or one that is not a modeled object, leaves p null; frame then stays the
    // identity and offset counts from the world origin.
    const auto* p = dynamic_cast<const GFXModeledObject*>(parent);
    if (const auto* animated = dynamic_cast<const GFXModeledObject_Ani*>(parent);
        animated && animated->animation && bone != 0) {
        const GMatrix34 b = animated->animation->GetBoneTransform(bone, animated->animationTime + fraction * 0.25f);
        Multiply(local, b.rows, local);
    }
    float frame[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    if (p) {
        std::copy(&p->world[0][0], &p->world[0][0] + 12, &frame[0][0]);
        // Running the parent's own movement at the same fraction keeps the child attached between
        // steps. A parent that is itself a child recurses here, so a chain of parents must not
        // loop. The scratch alpha keeps the parent's fade away from the child.
        if (p->movement) {
            float scratch = 1.0f;
            p->movement->Interpolate(fraction, p->scale, frame, scratch);
        }
        if ((p->flags & GFXMapObjectBase::FaceCamera) && p->sector && p->sector->scene) {
            const float* view = p->sector->scene->camera.forward;
            float a[3] = {-view[0], -view[1], 0.0f};
            if (!Normalize(a))
                a[0] = 1.0f, a[1] = 0.0f;
            const float z[3] = {0.0f, 0.0f, 1.0f};
            float y[3];
            Cross(z, a, y);
            for (int i = 0; i < 3; ++i) {
                frame[i][0] = a[i];
                frame[i][1] = y[i];
                frame[i][2] = z[i];
            }
        }
    }
    Multiply(frame, local, world);
    // The product carries the parent's scale in its axes, so each is brought back to unit length
    // and given the child's own scale. The position is left alone: under a parent scaled by 2, an
    // offset of 10 lands 20 away.
    for (int c = 0; c < 3; ++c) {
        float axis[3] = {world[0][c], world[1][c], world[2][c]};
        Normalize(axis);
        for (int i = 0; i < 3; ++i)
            world[i][c] = axis[i] * scale[c];
    }
    alpha = 1.0f;
}

void GFXMapObjectMovement_Child::ExtendBounds(GFXListBounds& bounds, const float world[3][4], const float[3],
                                              const float box_min[3], const float box_max[3]) const
{
    const float position[3] = {world[0][3], world[1][3], world[2][3]};
    bounds.GrowBox(world, position, box_min, box_max);
}
