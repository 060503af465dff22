#include "scene/visibility.h"

#include "scene/batch_tables.h"
#include "scene/camera.h"
#include "scene/map_scene.h"

#include <algorithm>
#include <limits>

namespace {

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The near and far distances, their planes and the depth row of the
// projection for the depth range of what is drawn; nothing else of the
// camera changes. A far distance not beyond the near one goes one unit past it.
void FitDepthRange(GFXCamera& camera, float near_distance, float far_distance)
{
    if (!(far_distance > near_distance))
        far_distance = near_distance + 1.0f;
    camera.nearPlane = near_distance;
    camera.farPlane = far_distance;
    const float* f = camera.forward;
    const float* e = camera.eye;
    const float along = Dot(f, e);
    const float k = far_distance / (far_distance - near_distance);
    float* z = camera.viewProjection[2];
    z[0] = k * f[0];
    z[1] = k * f[1];
    z[2] = k * f[2];
    z[3] = k * (-near_distance - along);
    const float far_point[3] = {e[0] + far_distance * f[0], e[1] + far_distance * f[1], e[2] + far_distance * f[2]};
    const float near_point[3] = {e[0] + near_distance * f[0], e[1] + near_distance * f[1],
                                 e[2] + near_distance * f[2]};
    float* far_plane = camera.planes[GFXCamera::Far];
    far_plane[0] = -f[0];
    far_plane[1] = -f[1];
    far_plane[2] = -f[2];
    far_plane[3] = -Dot(f, far_point);
    float* near_plane = camera.planes[GFXCamera::Near];
    near_plane[0] = f[0];
    near_plane[1] = f[1];
    near_plane[2] = f[2];
    near_plane[3] = Dot(f, near_point);
}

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

    // The depth range covers what is drawn; the near plane stays at 64 or beyond.
    if (depth_max < depth_min) {
        depth_min = 8.0f;
        depth_max = settings.zoomedOutFarPlane;
    }
    FitDepthRange(camera, std::max(depth_min, 64.0f), std::min(view.farPlane, depth_max));

    if (low > high) // no cell seen: the box around the ground plane
        low = high = 0.0f;
    shadow_light.Fit(camera, low, high);
    for (int32_t i = 0; i < CellCount(); ++i)
        cells_[i].GatherShadowCasters(frame);

    batches.Settle();
}
