// What a map hands its scenes: plain data that the scenario fills from the
// map, its players and itself, so that the scenes need nothing of the game.
// GFXSceneShape is given once, when the map is sized; GFXMapState at every
// buffer swap (GFXMapScene::CopyFromMap). The grids it points to belong to
// the map, which outlives its scenes.
//
// Threads: filled and read on the main thread while no step runs.
#pragma once

#include "scene/camera.h"
#include "scene/cursor_object.h"

#include <cstdint>
#include <memory>
#include <vector>

class GMapObjectBaseTemplate;
class GTexture;
class fog_of_war_t;
class gpathmap;
struct GTerrainVertexBuffer;

inline constexpr int gfx_players = 30;
inline constexpr int gfx_splatter_layers = 16;

// The water of one vertex of the map's 32-unit grid, 12 bytes, the same in
// memory and in the binary map file (little-endian).
struct GFXWaterRecord {
    uint32_t Color = 0;     // 0xAARRGGBB
    int32_t ShadingA = 0;   // turbulence range; the chunk builder passes 1 / A to the renderer
    int16_t Height = -4095; // surface height; -4095 or less: no water
    int16_t ShadingB = 0;   // fog range
};
static_assert(sizeof(GFXWaterRecord) == 12);

// The target masks of a template, when it is one of the kinds that has
// them (the game answers; the scene sees templates only as pointers).
using GFXTemplateMasks = bool (*)(const GMapObjectBaseTemplate* t, uint32_t& include, uint32_t& exclude);

// What the scene's gathers and picks read of a template (the game answers;
// the scene sees templates only as pointers). A null template, or a scene
// without a query, has the defaults: no unit, no dot, no footprint.
struct GFXTemplateTraits {
    bool unit = false;            // a unit template: footprints pick it
    bool bareInteractive = false; // a building or creature template: minimap dots, base radius
    bool halfEggPicking = false;  // picked by the half-egg volume instead of the footprint
    float minimapDotSize = 0.0f;
    float collisionWidth = 1.0f;  // half sizes of a rectangular footprint
    float collisionLength = 1.0f;
    float collisionOffset[2] = {0.0f, 0.0f}; // along forward, along side
    float collisionQuickRadius = 1.0f;
    float targetingBaseRadius = 16.0f;
    float halfEggRadius = 1.0f;
    int32_t classBit = -1; // the bit of the target masks; none below 0
    float selectionBaseRadius = 16.0f; // the selectable pick's radius of a building or creature template
    bool creature = false;             // a creature template: rectangle selections group it by priority
    uint32_t massSelectionPriority = 0;
    // The segment test of the half-egg volume (radius r, height h on base c,
    // direction d from o, 0 <= t < m); none: never hit.
    bool (*intersectHalfEgg)(float& t, float r, float h, const float c[3], const float d[3], const float o[3],
                             float m) = nullptr;
};
using GFXTemplateTraitsQuery = GFXTemplateTraits (*)(const GMapObjectBaseTemplate* t);

// What a scene is made for.
struct GFXSceneShape {
    int buffer = 0;           // which of the map's two scene buffers (0 or 1)
    int32_t map_index = 0;    // the map's index in the scenario's list
    int32_t cells_across = 0; // the map's size in 512-unit render cells
    int32_t cells_down = 0;
    // The map's grids, shared with both scenes; null in scenes made without a map.
    const std::vector<int16_t>* heights = nullptr;        // (across x 16 + 1) per row
    const std::vector<float>* corner_heights = nullptr;   // (across + 1) x (down + 1)
    const std::vector<GFXWaterRecord>* water = nullptr;   // one per height vertex
    std::shared_ptr<fog_of_war_t> fog_of_war;
    std::shared_ptr<gpathmap> path_map;
    std::shared_ptr<GTerrainVertexBuffer> terrain_vertices;
    GFXViewSettings view;
    GFXTemplateMasks target_masks = nullptr;
    GFXTemplateTraitsQuery template_traits = nullptr;
    // Unit templates by name for the cursor object and the rally flags.
    GFXCursorTemplateLookup cursor_templates;
};

// The sky of a map; the scene's copy holds a use of each texture.
struct GFXSkyState {
    struct satellite {
        GTexture* Texture = nullptr;
        float Angle = 0.0f;
        float Pitch = 90.0f;
    };
    float SkyTimeofDay = 6.0f;
    GTexture* ColorTexture = nullptr;
    float SkyNightStarColor[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float Unnamed = 1.0f;
    satellite Satellites[3];
    GTexture* CloudTexture = nullptr;
    float SkyCloudStretch = 3.0f;
    float SkyCloudOpacity = 1.0f;
    float SkyCloudCutOff = 0.0f;
    float SkyCloudDirection = 0.0f;
    float SkyCloudSpeed = 0.0f;
    float SkySunDrawColor[4] = {24.0f, 8.0f, 0.2f, 1.0f};
};

struct GFXHDRValues {
    bool HDREnableToneMaping = true;
    float HDRMinExposure = 2.0f;
    float HDRMiddleGray = 1.0f;
    float HDRBrightCorrection = 0.5f;
    float HDRBloomScale = 0.25f;
    float HDRBrightPassThreshold = 0.3f;
};

// The local player's selection as the scene's shading reads it.
struct GFXSelectionSummary {
    bool AnySelected = false;
    bool Ally[gfx_players];
    bool LowestIncludeBit = false;
    uint32_t IncludeSubTypes = 0;
    uint32_t ExcludeSubTypes = 0xFFFFFFFFu;
    GFXSelectionSummary()
    {
        for (bool& a : Ally)
            a = true;
    }
};

struct GFXMinimapFlare {
    float X = 0.0f, Y = 0.0f;
    int32_t Player = 0;
    float Values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GTexture* Texture = nullptr;
};

struct GFXTimedRevealer {
    int32_t Player = 0;
    float X = 0.0f, Y = 0.0f, Radius = 0.0f;
    int32_t RemainingSteps = 0;
};

struct GFXHeightRate {
    uint32_t id = 0;
    float change = 0.0f;
    int32_t duration = 1; // steps, above 0
};

// The map, its scenario and its players at a buffer swap. The vectors are
// kept by the caller from swap to swap, so that filling them allocates
// nothing once they have grown.
struct GFXMapState {
    uint32_t step_counter = 0;
    bool paused = false;        // paused or ended
    bool fog_of_war_on = false; // the scenario's fog-of-war switch
    bool cinematic = false;
    int32_t local_player = -1; // none: no shared vision, no flares or revealers
    bool local_vision[gfx_players] = {};
    struct player {
        float Color[3] = {1.0f, 1.0f, 1.0f};
        float MiniMapColor[3] = {1.0f, 1.0f, 1.0f};
        bool ShowOnMiniMap = false;
    } players[gfx_players];
    struct splatter {
        GTexture* Texture = nullptr;
        float Stretch = 8.0f;
    } splatter[gfx_splatter_layers];
    float ambient[3] = {0.75f, 0.75f, 0.75f};
    float sun_color[3] = {0.75f, 0.75f, 0.75f};
    float sun_angle = 0.0f;
    float sun_pitch = 90.0f;
    float shadow_intensity = 0.0f;
    float max_shadow_distance = 0.0f; // 0 or less: unlimited
    GFXSkyState sky;
    GFXHDRValues hdr;
    GMapView* view = nullptr; // the map's mailbox: requests consumed, the view written back
    const GCameraTrack* track = nullptr; // sampled into the camera blend
    float max_far_plane = 0.0f;
    GFXSelectionSummary selection;
    std::vector<GFXHeightRate> height_modifiers;
    std::vector<GFXMinimapFlare> flares; // every flare of the map
    std::vector<GFXTimedRevealer> revealers;
    std::shared_ptr<fog_of_war_t> fog_of_war;
    std::shared_ptr<gpathmap> path_map;
    std::shared_ptr<GTerrainVertexBuffer> terrain_vertices;
};
