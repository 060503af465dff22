// What a frame sees of a scene: the visible set (terrain cells of the main,
// below-water and reflection views with their point lights, and the fog,
// water and shadow cell sets), the reflection region of the frame's water,
// the frame settings the gathers read, and the cell enumerations that the
// fog texture, the minimap and the interface use.
//
// Every container keeps its room from frame to frame: a scene that keeps its
// visible set and batches allocates nothing per frame once they have grown.
//
// Threads: main thread only, on the current scene, which no step fills.
#pragma once

#include "scene/map_scene.h"
#include "scene/render_twin.h"

#include <cstdint>
#include <memory>
#include <vector>

class GFXORMFrameBatches;

// A point light of a terrain cell (32 bytes, as the terrain pass reads it).
struct GFXCellLight {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float range = 0.0f;
    float color[3] = {0.0f, 0.0f, 0.0f};
    float cap = 0.0f;
};
static_assert(sizeof(GFXCellLight) == 32);

inline constexpr int gfx_max_lights = 6;

struct GFXTerrainCellEntry {
    int32_t cell = 0;
    float waterHeight = -999.0f;
    int32_t lightCount = 0;
    GFXCellLight lights[gfx_max_lights];
};

// The volume of the frame's water reflection: the mean water level, the
// reflected camera's near plane and one pyramid per visible water cell from
// the mirrored eye. Planes are (normal, constant); the signed distance of p
// is normal . p - constant, and inside is positive.
struct GFXReflectionRegion {
    struct volume {
        float planes[4][4];
    };
    float level = 0.0f;
    float clipPlane[4] = {0.0f, 0.0f, 1.0f, -1e30f};
    std::vector<volume> volumes;
    float eye[3] = {0.0f, 0.0f, 0.0f};
    int32_t cells = 0; // water cells added since the last Clear

    void Clear()
    {
        volumes.clear();
        level = 0.0f;
        cells = 0;
    }
    void AddWaterCell(float min_x, float min_y, float max_x, float max_y, float water_level);
    // After the last cell: the mean level, the eye mirrored in it and the clip
    // plane of the reflected camera (forward of the camera, near distance).
    void Finish(const float forward[3], float near_distance);
    bool TestSphere(const float centre[3], float radius) const;
    bool TestBox(const float box_min[3], const float box_max[3], const float sphere[4]) const;
    bool TestPoints(const float (*points)[3], int count) const;
};

struct GFXVisibleSet {
    std::shared_ptr<GTerrainVertexBuffer> terrainVertices;
    std::vector<GFXTerrainCellEntry> mainCells;
    std::vector<GFXTerrainCellEntry> belowWaterCells;
    std::vector<GFXTerrainCellEntry> reflectionCells;
    // Cell indices, ascending, each once (cells are visited in index order).
    std::vector<int32_t> fogCells;
    std::vector<int32_t> waterCells;
    std::vector<int32_t> shadowCells;
    // The frame's water reflection, built by the main-view gather.
    GFXReflectionRegion reflection;

    // Empties every list, keeping its room.
    void Clear();
};

// The settings one frame reads (local saved data and the engine's view settings).
struct GFXFrameSettings {
    bool normalMapUnits = true;
    bool pointLights = true;
    bool localReflections = true;
    float zoomedOutFarPlane = 2000.0f; // the far plane when no cell is visible
};

// One frame's gathering of a scene: what every cell's gathers read and fill.
struct GFXFrameGather {
    GFXMapScene& scene;
    GFXCamera& camera;
    GFXVisibleSet& visible;
    GFXORMFrameBatches& batches;
    const GFXFrameSettings& settings;
    float fraction = 0.0f;
};

// What the scene's query answers for a twin's template.
inline GFXTemplateTraits TraitsOf(const GFXMapScene* scene, const GFXMapObjectBase& twin)
{
    return scene && scene->template_traits ? scene->template_traits(twin.objectTemplate) : GFXTemplateTraits{};
}

// Inserts a light into slots sorted by falling weight: after every slot of
// equal or larger weight, dropped when that is past the last slot, pushing
// the weakest out when all are full. Returns the new count.
int InsertLightSlot(GFXTwinLight slots[gfx_max_lights], int count, const GFXTwinLight& light);

template <class F>
void GFXMapSector::ForEachViewCircle(F&& callback) const
{
    for (GFXListKind kind : gfx_model_lists)
        for (const GFXMapObjectBase* t = List(kind).head; t; t = t->next) {
            if (t->flags & GFXMapObjectBase::Hidden)
                continue;
            const auto* model = static_cast<const GFXModeledObject*>(t);
            if (model->viewRadius > 0.0f)
                callback(model->world[0][3], model->world[1][3], model->viewRadius);
        }
}

template <class F>
void GFXMapSector::ForEachMinimapDot(const bool show[], const float rectangle[4], F&& callback) const
{
    for (GFXListKind kind : gfx_model_lists)
        for (const GFXMapObjectBase* t = List(kind).head; t; t = t->next) {
            if (t->flags & (GFXMapObjectBase::Hidden | GFXMapObjectBase::MeshPickOnly | GFXMapObjectBase::Corpse))
                continue;
            const auto* model = static_cast<const GFXModeledObject*>(t);
            if (model->player < 0 || model->player >= gfx_players || !show[model->player])
                continue;
            const GFXTemplateTraits info = TraitsOf(scene, *t);
            if (!info.bareInteractive)
                continue;
            const float x = model->world[0][3], y = model->world[1][3];
            if (!(x >= rectangle[0] && y >= rectangle[1] && x < rectangle[2] && y < rectangle[3]))
                continue;
            const float radius = (model->scale[0] + model->scale[1]) * info.minimapDotSize * 0.5f;
            callback(x, y, radius, model->player);
        }
}

template <class Templates>
void GFXMapSector::SearchCircle(int32_t player, const Templates& templates, std::vector<GFXMapObjectBase*>& out,
                                const float centre[2], float radius) const
{
    const float r2 = radius * radius;
    for (GFXListKind kind : gfx_model_lists)
        for (GFXMapObjectBase* t = List(kind).head; t; t = t->next) {
            const auto* model = static_cast<const GFXModeledObject*>(t);
            if (player != -1 && model->player != player)
                continue;
            const float dx = model->world[0][3] - centre[0], dy = model->world[1][3] - centre[1];
            if (dx * dx + dy * dy > r2)
                continue;
            if (templates.count(t->objectTemplate) == 0)
                continue;
            out.push_back(t);
        }
}
