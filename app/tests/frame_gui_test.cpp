// The interface in the frame loop: its windows draw over the map view in
// every frame of a running scenario, and alone on the loading screen.
#include <gtest/gtest.h>

#include "app/tests/frame_fixture.h"
#include "ui/gui/gui_manager.h"
#include "ui/gui/gui_window.h"
#include "ui/gui/tests/golden_image.h"

namespace {

using namespace frametest;

const float map_colour[4] = {0.1f, 0.5f, 0.4f, 1.0f};

// Stands in for the map view's drawing: the whole frame in one colour, with depth.
struct PaintedScene : GFXViewScene {
    using GFXViewScene::GFXViewScene;
    void Render(float fraction) override
    {
        GFXViewScene::Render(fraction);
        raster.DrawColoredRect(-1.0f, 1.0f, 1.0f, -1.0f, 0.1f, map_colour);
    }
};

struct PaintedScenes : GFXSceneFactory {
    GFXMapScene* NewScene(const GFXSceneShape& shape) override { return new PaintedScene(shape); }
    void DeleteScene(GFXMapScene* scene) override { delete scene; }
};

struct PaintingHost : GEngineSimHost {
    GFXSceneFactory* Scenes() override { return &scenes; }
    PaintedScenes scenes;
};

class GuiFrames : public Frames {
protected:
    // As shut-down does: the interface with its windows goes before the renderer and its textures.
    void TearDown() override
    {
        if (the_scenario)
            the_scenario->JoinStepThread();
        delete the_interface;
        the_interface = nullptr;
        Frames::TearDown();
    }

    void StartPaintedScenario()
    {
        the_scenario = new GScenario(painting);
        the_scenario->SetFileName("Levels/1/Base.vyrscn");
        the_scenario->SetCurrentMap(the_scenario->NewMap("Map1", 16, 16));
    }
    // A window of one colour with the default frame in the border colour, and one without.
    void AddWindows()
    {
        GUIManager& gui = the_interface->GUI();
        GUIWindow& framed = gui.AddWindow(
            std::make_unique<GUIWindow>(gui, 20, 16, GUIAlign_Near, GUIAlign_Near, 1, 80, 50, false));
        framed.InteriorColor = {0.8f, 0.3f, 0.2f, 1.0f};
        framed.BorderColor = {1.0f, 1.0f, 1.0f, 1.0f};
        GUIWindow& plain = gui.AddWindow(
            std::make_unique<GUIWindow>(gui, 70, 40, GUIAlign_Near, GUIAlign_Near, 2, 60, 40, false));
        plain.InteriorColor = {0.2f, 0.3f, 0.9f, 1.0f};
    }
    static guitest::rgb_image Crop(const guitest::rgb_image& frame, int w, int h)
    {
        guitest::rgb_image crop;
        crop.width = w;
        crop.height = h;
        for (int y = 0; y < h; ++y)
            crop.rgb.insert(crop.rgb.end(), frame.at(0, y), frame.at(w, y));
        return crop;
    }
    static std::array<int, 3> Pixel(const guitest::rgb_image& image, int x, int y)
    {
        const unsigned char* p = image.at(x, y);
        return {p[0], p[1], p[2]};
    }

    // The standard interface textures come from the sample data.
    testsupport::scoped_cwd in_data{std::string(BRX_SOURCE_DIR) + "/data"};
    PaintingHost painting;
};

TEST_F(GuiFrames, TheWindowsDrawOverTheMapViewInEveryFrame)
{
    StartPaintedScenario();
    AddWindows();
    EXPECT_FALSE(Frame(ms(100)));
    const guitest::rgb_image frame = guitest::ReadBackBuffer();
    EXPECT_EQ(Pixel(frame, 200, 200), (std::array<int, 3>{26, 128, 102})) << "the map view";
    EXPECT_EQ(Pixel(frame, 30, 30), (std::array<int, 3>{204, 76, 51})) << "the framed window";
    EXPECT_EQ(Pixel(frame, 90, 60), (std::array<int, 3>{51, 76, 230})) << "the nearer window over it";
    EXPECT_TRUE(guitest::MatchesGolden(Crop(frame, 160, 100), "interface_over_map", 2, "app/tests/golden"));
    // The next frame draws them again.
    EXPECT_FALSE(Frame(ms(100)));
    EXPECT_EQ(Pixel(guitest::ReadBackBuffer(), 30, 30), (std::array<int, 3>{204, 76, 51}));
}

TEST_F(GuiFrames, TheLoadingScreenShowsTheInterfaceAlone)
{
    StartPaintedScenario();
    AddWindows();
    EXPECT_FALSE(Frame(ms(100)));
    const size_t presents = Presents().size();
    the_interface->BreakForDrawing();
    EXPECT_EQ(Presents().size(), presents + 1);
    const guitest::rgb_image frame = guitest::ReadBackBuffer();
    EXPECT_EQ(Pixel(frame, 200, 200), (std::array<int, 3>{0, 0, 0})) << "no map behind the interface";
    EXPECT_EQ(Pixel(frame, 30, 30), (std::array<int, 3>{204, 76, 51}));
}

} // namespace
