// Ground picks on the main thread while a step places, removes and rebuilds
// walk meshes of the same path map: the quadtree is read only under the
// walk-mesh mutex (run it in the ThreadSanitizer build).
#include "view/picking.h"

#include "pathfinding/gpathmap.h"
#include "scene/map_scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A flat deck of 64 x 64 at height 40, counter-clockwise from above.
std::shared_ptr<gpath_mesh_real> Deck()
{
    auto mesh = std::make_shared<gpath_mesh_real>();
    mesh->vertices = {{-32, -32, 40}, {32, -32, 40}, {32, 32, 40}, {-32, 32, 40}};
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->bounds_min = {-32, -32, 40};
    mesh->bounds_max = {32, 32, 40};
    mesh->radius = 46;
    mesh->flat_radius = 46;
    return mesh;
}

TEST(PickingThreads, GroundPicksWhileTheStepChangesWalkMeshes)
{
    std::vector<int16_t> heights(33 * 33, 0);
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 2;
    shape.heights = &heights;
    shape.path_map = std::make_shared<gpathmap>(1024.0f, 1024.0f);
    GFXMapScene scene(shape);
    scene.ResetCellBounds();
    GFXCamera& camera = scene.camera;
    const float eye[3] = {512, 512, 600}, forward[3] = {0, 0, -1};
    std::copy(eye, eye + 3, camera.eye);
    std::copy(forward, forward + 3, camera.forward);
    camera.Update(1024, 768);

    gpathmap& paths = *shape.path_map;
    paths.pending.clear();
    std::atomic<bool> done{false};
    std::thread step([&] {
        const auto mesh = Deck();
        const gpath_transform at{{{1, 0, 0, 512}, {0, 1, 0, 512}, {0, 0, 1, 0}}};
        for (int i = 0; i < 40; ++i) {
            auto instance = paths.add_walk_mesh_object(9, at, at, 1, 0, mesh);
            paths.rebuild_front();
            paths.remove_walk_mesh_object(instance);
            paths.rebuild_front();
        }
        done = true;
    });
    int picks = 0;
    while (!done || picks == 0) {
        float out[3] = {0, 0, 0};
        PickGround(scene, 0.01f, 0.01f, false, out);
        EXPECT_TRUE(out[2] == 0.0f || out[2] == 1.0f);
        EXPECT_NEAR(out[0], 512, 8);
        EXPECT_NEAR(out[1], 512, 8);
        ++picks;
    }
    step.join();

    // Left placed and rebuilt: the deck is found.
    const gpath_transform at{{{1, 0, 0, 512}, {0, 1, 0, 512}, {0, 0, 1, 0}}};
    auto instance = paths.add_walk_mesh_object(9, at, at, 1, 0, Deck());
    paths.rebuild_front();
    float out[3] = {0, 0, 0};
    PickGround(scene, 0.01f, 0.01f, false, out);
    EXPECT_EQ(out[2], 1.0f);
    paths.remove_walk_mesh_object(instance);
    paths.rebuild_front();
    PickGround(scene, 0.01f, 0.01f, false, out);
    EXPECT_EQ(out[2], 0.0f);
}

} // namespace
