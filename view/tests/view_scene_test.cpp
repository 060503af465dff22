// The view's factory makes the scenes the frame draws: view scenes of the
// shape asked for, whose frames name themselves at their buffer's trace point.
#include "view/view_scene.h"

#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "scene/twin_movement.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Each frame moves the twins of the cells it sees to the frame's fraction; a
// paused scene shows the last step whole.
TEST(ViewScenes, FramesInterpolateTheTwinsAndAPausedSceneShowsTheLastStep)
{
    GFXViewScene scene(GFXSceneShape{0, 0, 2, 2});
    scene.view.target[0] = 300; // the view looks at the twins' cell
    scene.view.target[1] = 500;
    GFXModeledObject twin(1, nullptr, 0);
    const float from[3] = {100, 100, 0}, to[3] = {300, 500, 20};
    twin.SetStraitMovement(from, to);
    twin.PlaceInSector(&scene, 300, 500);
    GFXModeledObject hidden(2, nullptr, 0);
    hidden.SetStraitMovement(from, to);
    hidden.PlaceInSector(&scene, 300, 500);
    hidden.flags |= GFXMapObjectBase::Hidden;
    scene.UpdateCellBounds(); // as the step's fill ends
    scene.Render(0.5f);
    EXPECT_EQ(std::vector<float>({twin.world[0][3], twin.world[1][3], twin.world[2][3]}),
              std::vector<float>({200, 300, 10}));
    EXPECT_EQ(scene.fraction, 0.5f);
    EXPECT_EQ(hidden.world[0][3], 0.0f) << "hidden twins are not moved";
    scene.paused = true;
    scene.Render(0.25f);
    EXPECT_EQ(twin.world[1][3], 500.0f);
}

// The frame runs the timed highlights down by its time, not while paused, and
// a cinematic frame draws none.
TEST(ViewScenes, FramesRunTheTimedHighlightsDown)
{
    GFXViewScene scene(GFXSceneShape{0, 0, 2, 2});
    engine().frame_delta = 1 << 18; // a quarter second
    scene.HighlightTaskTarget(12);
    scene.Render(0.5f);
    ASSERT_NE(scene.FindTimedHighlight(12), nullptr);
    EXPECT_EQ(scene.FindTimedHighlight(12)->timer, 0.25f);
    EXPECT_TRUE(scene.gathering.highlights);
    scene.paused = true;
    scene.Render(0.5f);
    EXPECT_EQ(scene.FindTimedHighlight(12)->timer, 0.25f) << "paused: no time passes";
    scene.paused = false;
    scene.cinematic = true;
    scene.Render(0.5f);
    ASSERT_NE(scene.FindTimedHighlight(12), nullptr) << "still lit at 0";
    EXPECT_FALSE(scene.gathering.highlights) << "a cinematic draws no highlights";
    scene.Render(0.5f);
    EXPECT_EQ(scene.FindTimedHighlight(12), nullptr) << "run out below 0";
    scene.Render(0.5f);
    scene.Render(0.5f);
    EXPECT_EQ(scene.timed_highlights.size(), 1u) << "kept at -0.75";
    scene.Render(0.5f);
    EXPECT_TRUE(scene.timed_highlights.empty()) << "gone at -1";
    engine().frame_delta = 0;
}

// The swap hands the HDR stage the map's values with the two settings, and
// the shadow light the map's sun.
TEST(ViewScenes, TheSwapGivesTheHDRStageAndTheShadowLightTheMapsValues)
{
    GFXViewScene drawn(GFXSceneShape{0, 0, 2, 2}), filled(GFXSceneShape{1, 0, 2, 2});
    GFXMapState state;
    state.hdr.HDRMiddleGray = 2.5f;
    state.hdr.HDRBloomScale = 0.5f;
    state.hdr.HDREnableToneMaping = false;
    state.shadow_intensity = 0.4f;
    state.sun_pitch = 20.0f; // the softened elevation meets the plain one here
    clocal_saved_data& saved = main_local_saved_data();
    saved.set_bool("Bloom", true);
    saved.set_bool("ToneMaping", true);
    filled.CopyFromMap(state, drawn);
    EXPECT_EQ(filled.hdr_stage.gray_middle, 2.5f);
    EXPECT_EQ(filled.hdr_stage.bloom_scale, 0.5f);
    EXPECT_TRUE(filled.hdr_stage.bloom);
    EXPECT_FALSE(filled.hdr_stage.tone_mapping) << "the map turned it off";
    EXPECT_EQ(filled.shadow_light.intensity, 0.4f);
    EXPECT_NEAR(filled.shadow_light.direction[2], -std::sin(20.0f * 0.017453292f), 1e-6f);

    saved.set_bool("Bloom", false);
    drawn.CopyFromMap(state, filled);
    EXPECT_FALSE(drawn.hdr_stage.Active()) << "no bloom and no tone mapping: no HDR chain";
    saved.set_bool("Bloom", true);
}

} // namespace
