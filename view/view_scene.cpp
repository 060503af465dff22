#include "view/view_scene.h"

void GFXViewScene::Render(float fraction)
{
    Trace("Render");
    // A paused scene shows the last step whole.
    TickCells(paused ? 1.0f : fraction);
}

GFXViewSceneFactory& view_scene_factory()
{
    // Never destroyed: a scenario that ends during exit still gives its scenes back.
    static GFXViewSceneFactory* const factory = new GFXViewSceneFactory();
    return *factory;
}
