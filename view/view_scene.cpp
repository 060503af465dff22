#include "view/view_scene.h"

void GFXViewScene::Render(float fraction)
{
    Trace("Render");
    // A paused scene shows the last step whole.
    if (paused)
        fraction = 1.0f;
    this->fraction = fraction;
    // The cells the camera sees are interpolated, lit and sorted into batches.
    GatherFrame(*this, fraction, gathering);
}

GFXViewSceneFactory& view_scene_factory()
{
    // Never destroyed: a scenario that ends during exit still gives its scenes back.
    static GFXViewSceneFactory* const factory = new GFXViewSceneFactory();
    return *factory;
}
