// The camera of each frame: built from the view outside cinematics and from
// the blend in them, with the 3-D listener set only when it moved.
#include "view/view_scene.h"

#include "audio/audio_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts what reaches the device.
class CountingListener : public IDirectSound3DListener {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The fixture owns the listener as a plain member, so the counts are constant and a Release
    // never frees it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetAllParameters(DS3DLISTENER*) override { return DS_OK; }
    HRESULT SetAllParameters(const DS3DLISTENER*, DWORD) override { return DS_OK; }
    // The apply flag is ignored, so deferred and immediate calls are recorded alike.
    HRESULT SetPosition(float x, float y, float z, DWORD) override
    {
        positions.push_back({x, y, z});
        return DS_OK;
    }
    HRESULT SetOrientation(float, float, float, float, float, float, DWORD) override
    {
        ++orientations;
        return DS_OK;
    }
    std::vector<std::vector<float>> positions;
    int orientations = 0;
};

GFXSceneShape Shape()
{
    GFXSceneShape shape;
    shape.cells_across = shape.cells_down = 2;
    return shape;
}

class FrameCamera : public ::testing::Test {
protected:
    FrameCamera()
    {
        saved = audio_system().listener;
        // The listener is global to the process, so the previous one is kept and each test starts
        // with empty counts.
        audio_system().listener = &counting;
    }
    // This body runs before the member listener is destroyed, so the global pointer never outlives
    // what it points to.
    ~FrameCamera() override { audio_system().listener = saved; }

    CountingListener counting;
    IDirectSound3DListener* saved = nullptr;
};

TEST_F(FrameCamera, AnUnchangedCameraSetsTheListenerOnce)
{
    GFXViewScene scene(Shape());
    scene.view.target[0] = scene.view.target[1] = 512;
    scene.Render(0.5f);
    // Only the fraction differs from the first frame; it reaches vertical_move_factor but leaves
    // the listener where it was.
    scene.Render(0.75f);
    ASSERT_EQ(counting.positions.size(), 1u);
    EXPECT_EQ(counting.orientations, 1);
    EXPECT_FALSE(scene.view.moved);
    EXPECT_EQ(scene.vertical_move_factor, 0.75f);
    // Hover changes the view, so moved turns true, yet the listener's position and orientation
    // stay the same and neither is sent again.
    scene.view.hover = 900;
    scene.Render(0.75f);
    EXPECT_EQ(counting.positions.size(), 1u) << "the listener stays 64 units from the target";
    EXPECT_TRUE(scene.view.moved);
    // Turning the view changes the listener's direction and swings its position around the target,
    // so both are sent.
    scene.view.angle += 10;
    scene.Render(0.75f);
    EXPECT_EQ(counting.orientations, 2);
    EXPECT_EQ(counting.positions.size(), 2u);
}

TEST_F(FrameCamera, ACinematicFrameTakesTheBlend)
{
    GFXViewScene scene(Shape());
    scene.cinematic = true;
    scene.camera_blend.positions[0][2] = 100;
    scene.camera_blend.positions[1][2] = 200;
    scene.camera_blend.farPlane = 3000;
    // At a quarter of the step the eye's height is 100 + 0.25 * (200 - 100) = 125.
    scene.UpdateFrameCamera(0.25f);
    EXPECT_EQ(scene.camera.eye[2], 125.0f);
    EXPECT_EQ(scene.camera.farPlane, 3000.0f) << "the gather narrows it to what is seen afterwards";
    ASSERT_EQ(counting.positions.size(), 1u);
    // In a cinematic the listener sits at the blended eye itself.
    EXPECT_EQ(counting.positions[0], (std::vector<float>{0, 0, 125}));
    // Pausing replaces the passed 0.25 with a fraction of 1, which selects the second position,
    // 200.
    scene.paused = true;
    scene.Render(0.25f);
    EXPECT_EQ(scene.camera.eye[2], 200.0f) << "a paused scene shows the last step whole";
}

} // namespace
