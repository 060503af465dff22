#include "view/view_scene.h"

void GFXViewScene::Render(float fraction) { Trace("Render"); }

GFXViewSceneFactory& view_scene_factory()
{
    // Never destroyed: a scenario that ends during exit still gives its scenes back.
    static GFXViewSceneFactory* const factory = new GFXViewSceneFactory();
    return *factory;
}
