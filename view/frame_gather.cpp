/*
 * Fills a frame's gathering in two steps: the settings are read first, because the scene's
 * collection takes them as input when it computes the visible set and the batches.
 */
#include "view/frame_gather.h"

#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "scene/map_scene.h"

#include <string>

GFXFrameSettings ReadFrameSettings()
{
    // Made once: a key longer than the short-string room would allocate every frame.
    static const std::string normal_map_units = "NormalMapUnits", point_lights = "PointLights",
                             local_reflections = "LocalReflections";
    GFXFrameSettings settings;
    clocal_saved_data& saved = main_local_saved_data();
    saved.get_bool(normal_map_units, settings.normalMapUnits);
    saved.get_bool(point_lights, settings.pointLights);
    saved.get_bool(local_reflections, settings.localReflections);
    settings.zoomedOutFarPlane = quendral_setting().ViewZoomedOutFarPlane;
    return settings;
}

void GatherFrame(GFXMapScene& scene, float fraction, GFXFrameGathering& frame)
{
    // Read anew at each gathering, so a changed setting takes effect with the next frame and stays
    // the same within one.
    frame.settings = ReadFrameSettings();
    scene.CollectVisible(fraction, frame.settings, frame.visible, frame.batches);
}
