#include "scene/visibility.h"

#include "scene/batch_tables.h"
#include "scene/camera.h"
#include "scene/map_scene.h"
#include "util/vec3.h"

#include <algorithm>
#include <limits>

namespace {

using vec3::Dot;

} // namespace

void GFXMapScene::CollectVisible(float frame_fraction, const GFXFrameSettings& settings, GFXVisibleSet& visible,
                                 GFXORMFrameBatches& batches)
{
    water_visible = false;
    visible.Clear();
    visible.terrainVertices = terrain_vertices;
    batches.Reset(settings.normalMapUnits);
    GFXReflectionRegion& region = visible.reflection;
    std::copy(camera.eye, camera.eye + 3, region.eye);
    GFXFrameGather frame{*this, camera, visible, batches, settings, frame_fraction};

    // The main view; the depth and height ranges of the cells it sees.
    float depth_min = 1000000.0f, depth_max = 1.0f;
    float low = std::numeric_limits<float>::max(), high = -std::numeric_limits<float>::max();
    const float eye_depth = Dot(camera.forward, camera.eye);
    for (int32_t i = 0; i < CellCount(); ++i) {
        GFXMapSector& cell = cells_[i];
        cell.tick = true;
        if (!cell.GatherVisible(frame))
            continue;
        for (int c = 0; c < 8; ++c) {
            const float x = (c & 1) ? cell.boxMax[0] : cell.boxMin[0];
            const float y = (c & 2) ? cell.boxMax[1] : cell.boxMin[1];
            const float z = (c & 4) ? cell.boxMax[2] : cell.boxMin[2];
            const float depth = camera.forward[0] * x + camera.forward[1] * y + camera.forward[2] * z - eye_depth;
            depth_min = std::min(depth_min, depth);
            depth_max = std::max(depth_max, depth);
        }
        low = std::min(low, static_cast<float>(cell.TerrainMin));
        high = std::max(high, cell.boxMax[2]);
        if (cell.WaterFlags & 0x1) {
            water_visible = true;
            if (settings.localReflections)
                region.AddWaterCell(cell.WaterBoxMin[0], cell.WaterBoxMin[1], cell.WaterBoxMax[0],
                                    cell.WaterBoxMax[1], cell.WaterHeight);
        }
    }

    // The reflection, seen from the eye mirrored in the mean water level.
    if (settings.localReflections && region.cells > 0) {
        region.Finish(camera.forward, camera.nearPlane);
        for (int32_t i = 0; i < CellCount(); ++i)
            cells_[i].GatherReflection(frame);
    }

    // The depth range covers what is drawn, within the far plane the frame's camera
    // started with (the view's, or the cinematic blend's); the near plane stays at 64 or beyond.
    if (depth_max < depth_min) {
        depth_min = 8.0f;
        depth_max = settings.zoomedOutFarPlane;
    }
    camera.SetDepthRange(std::max(depth_min, 64.0f), std::min(camera.farPlane, depth_max));

    if (low > high) // no cell seen: the box around the ground plane
        low = high = 0.0f;
    shadow_light.Fit(camera, low, high);
    for (int32_t i = 0; i < CellCount(); ++i)
        cells_[i].GatherShadowCasters(frame);

    batches.Settle();
}
