#include "view/view_scene.h"

#include "audio/audio_system.h"
#include "render/raster.h"

void GFXViewScene::Render(float fraction)
{
    Trace("Render");
    // A paused scene shows the last step whole.
    if (paused)
        fraction = 1.0f;
    this->fraction = fraction;
    UpdateFrameCamera(fraction);
    // The cells the camera sees are interpolated, lit and sorted into batches.
    GatherFrame(*this, fraction, gathering);
}

void GFXViewScene::UpdateFrameCamera(float fraction)
{
    vertical_move_factor = fraction;
    // No swap chain (a run without a window): the camera takes a square view.
    const POINT size = raster.device && raster.device->swap_chain ? raster.GetBackBufferSize() : POINT{0, 0};
    GFXListener listener;
    if (cinematic)
        camera_blend.Apply(fraction, camera, size.x, size.y, listener);
    else
        view.UpdateCamera(*this, camera, size.x, size.y, listener);
    // Both calls leave the device alone while the listener stays where it was.
    GAudioSystem& audio = audio_system();
    audio.SetListenerPosition(listener.position[0], listener.position[1], listener.position[2]);
    audio.SetListenerOrientation(listener.front[0], listener.front[1], listener.front[2], listener.top[0],
                                 listener.top[1], listener.top[2]);
}

GFXViewSceneFactory& view_scene_factory()
{
    // Never destroyed: a scenario that ends during exit still gives its scenes back.
    static GFXViewSceneFactory* const factory = new GFXViewSceneFactory();
    return *factory;
}
