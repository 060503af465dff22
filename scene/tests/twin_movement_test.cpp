// The movements a twin is given per step (dropped when nothing moves or
// turns, reused while the exact kind stays) and the masked get-or-create
// that creatures use (kept while the kind matches, whatever the flags).
#include "scene/twin_movement.h"

#include "render/mesh.h"
#include "render/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>

namespace {

const float here[3] = {1, 2, 3}, there[3] = {1, 6, 3};
const float east[3] = {1, 0, 0}, north[3] = {0, 1, 0};

TEST(TwinMovement, KindsAndDrops)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float lost[3] = {nan, 2, 3};
    const struct {
        const char* what;
        const float *from, *to, *from_forward, *to_forward; // null forwards: a straight movement
        const std::type_info* kind;                         // null: dropped
    } cases[] = {
        {"standing still", here, here, nullptr, nullptr, nullptr},
        {"a straight move", here, there, nullptr, nullptr, &typeid(GFXMapObjectMovement_Strait)},
        {"a NaN is never equal", lost, lost, nullptr, nullptr, &typeid(GFXMapObjectMovement_Strait)},
        {"standing and facing the same way", here, here, east, east, nullptr},
        {"moving without turning", here, there, east, east, &typeid(GFXMapObjectMovement_Strait)},
        {"turning on the spot", here, here, east, north, &typeid(GFXMapObjectMovement_StraitAndTurning)},
    };
    for (const auto& k : cases) {
        GFXModeledObject twin(1, nullptr, 100);
        twin.SetStraitAndTurningMovement(there, here, north, east); // something to replace
        if (k.from_forward)
            twin.SetStraitAndTurningMovement(k.from, k.to, k.from_forward, k.to_forward);
        else
            twin.SetStraitMovement(k.from, k.to);
        if (!k.kind) {
            EXPECT_EQ(twin.movement, nullptr) << k.what;
            continue;
        }
        ASSERT_NE(twin.movement, nullptr) << k.what;
        EXPECT_EQ(typeid(*twin.movement), *k.kind) << k.what;
        const auto& m = static_cast<const GFXMapObjectMovement_Strait&>(*twin.movement);
        EXPECT_EQ(m.to[1], k.to[1]) << k.what;
    }
}

TEST(TwinMovement, TheSameKindIsReusedInPlace)
{
    GFXModeledObject twin(1, nullptr, 100);
    twin.SetStraitAndTurningMovement(here, there, east, north);
    const GFXMapObjectMovement* first = twin.movement.get();
    twin.SetStraitAndTurningMovement(there, here, north, east);
    EXPECT_EQ(twin.movement.get(), first);
    const auto& turn = static_cast<const GFXMapObjectMovement_StraitAndTurning&>(*twin.movement);
    EXPECT_EQ(turn.from[1], 6.0f);
    EXPECT_EQ(turn.toForward[0], 1.0f);
    twin.SetStraitMovement(here, there);
    EXPECT_NE(twin.movement.get(), first) << "a turning movement is not a straight one";
}

TEST(MaskedTwins, TheKindFollowsTheMeshAndTheMask)
{
    static GMesh plain, skinned;
    skinned.animated = true;
    static GTexture mask;
    const struct {
        const char* what;
        GMesh* mesh;
        GTexture* mask;
        bool animated, masked;
    } cases[] = {
        {"static", &plain, nullptr, false, false},
        {"static, masked", &plain, &mask, false, true},
        {"animated", &skinned, nullptr, true, false},
        {"animated, masked", &skinned, &mask, true, true},
    };
    GFXTwin<GFXModeledObject> twins;
    for (const auto& k : cases) {
        GFXModeledObject* twin = twins.GetOrCreateMasked(0, 7, nullptr, k.mesh, k.mask, 100);
        EXPECT_EQ(twin->IsAnimated(), k.animated) << k.what;
        EXPECT_EQ(twin->IsMasked(), k.masked) << k.what;
        twin->flags |= GFXMapObjectBase::Creature | GFXMapObjectBase::Hidden;
        EXPECT_EQ(twins.GetOrCreateMasked(0, 7, nullptr, k.mesh, k.mask, 100), twin) << k.what << ": kept";
        EXPECT_FALSE(twin->flags & GFXMapObjectBase::Hidden) << k.what;
    }
    twins.Release();
}

} // namespace
