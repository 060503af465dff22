// Shared by the scene tests: the built-in resources set up once per program
// (in memory, no device), loading deferred so that resources made by a test
// are only counted, and meshes made in code with their bounds settled.
#pragma once

#include "render/animation.h"
#include "render/mesh.h"
#include "render/resources.h"
#include "render/texture.h"

#include <gtest/gtest.h>

namespace scene_test {

class BuiltIns : public ::testing::Environment {
public:
    void SetUp() override
    {
        GRenderResources& r = render_resources();
        r.TextureManager.SetLoadingDeferred();
        r.MeshManager.SetLoadingDeferred();
        r.AnimationManager.SetLoadingDeferred();
        r.SetUp_BuiltIns();
    }
    void TearDown() override
    {
        render_resources().TakeDown_BuiltIns();
        render_resources().Clear();
    }
};

// A mesh with a box from -half to +half on every axis (animated meshes get
// the same box for the default animation).
inline void ShapeMesh(GMesh& mesh, float half, bool animated = false)
{
    mesh.animated = animated;
    mesh.vertex_count = 1;
    for (int i = 0; i < 3; ++i) {
        mesh.bounds.minimum[i] = -half;
        mesh.bounds.maximum[i] = half;
        mesh.bounds.centre[i] = 0.0f;
    }
    mesh.bounds.radius = half * 1.7320508f;
    mesh.bounds_unsettled = false;
    if (animated && render_resources().default_animation)
        mesh.animated_bounds[render_resources().default_animation->id] = mesh.bounds;
}

// Places a twin at (x, y, z) with identity axes.
inline void Stand(float world[3][4], float x, float y, float z)
{
    const float m[3][4] = {{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            world[r][c] = m[r][c];
}

} // namespace scene_test
