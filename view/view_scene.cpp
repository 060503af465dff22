#include "view/view_scene.h"

void GFXViewScene::Render(float fraction) { Trace("Render"); }

GFXViewSceneFactory& view_scene_factory()
{
    static GFXViewSceneFactory factory;
    return factory;
}
