// The view's factory makes the scenes the frame draws: view scenes of the
// shape asked for, whose frames name themselves at their buffer's trace point.
#include "view/view_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/call_log.h"

namespace {

TEST(ViewScenes, TheFactoryMakesDrawnScenesOfTheShapeAskedFor)
{
    testsupport::call_log log;
    GFXSceneFactory& factory = view_scene_factory();
    GFXMapScene* scene = factory.NewScene(GFXSceneShape{1, 3, 2, 5});
    ASSERT_NE(dynamic_cast<GFXViewScene*>(scene), nullptr);
    EXPECT_EQ(scene->buffer, 1);
    EXPECT_EQ(scene->map_index, 3);
    EXPECT_EQ(scene->WorldWidth(), 1024.0f);
    EXPECT_EQ(scene->WorldHeight(), 2560.0f);
    scene->Render(0.5f);
    scene->FlushPendingDeletes();
    EXPECT_EQ(log.of("map scene 1"), (std::vector<std::string>{"Render", "FlushPendingDeletes"}));
    EXPECT_TRUE(log.of("map scene 0").empty());
    factory.DeleteScene(scene);
}

} // namespace
