// The render objects a scene owns itself: the placement ghost that the
// interface moves with the mouse before a building or unit is placed, and the
// two rally-flag lists of the local player's selection. Their twins carry
// gfx_scene_owned_id and are linked into the scene's cells like any model.
//
// The scene sees no game template: what the ghost needs of one arrives as a
// GFXCursorTemplate, looked up by whoever calls SetType (the script bindings
// over the template registry).
//
// Threads: main thread only (the frame, the interface's calls between frames
// and the buffer swap, while no step runs).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class GAnimation;
class GFXMapScene;
class GFXModeledObject;
class GFXModeledObject_Ani_Mask;
class GMapObjectBaseTemplate;
class GMesh;
class GTexture;

// What the ghost reads of a unit template: its default resources (null where
// the key has no entry), its collision fields and its drawing switches.
struct GFXCursorTemplate {
    GMapObjectBaseTemplate* objectTemplate = nullptr;
    std::string name;
    GMesh* mesh = nullptr;
    GTexture* baseTexture = nullptr;
    GTexture* maskTexture = nullptr;
    GAnimation* animation = nullptr;
    bool hasCollision = true;
    float collisionOffset[2] = {0.0f, 0.0f}; // along forward, along side
    float collisionQuickRadius = 1.0f;
    float collisionWidth = 1.0f;
    float collisionLength = -1.0f;
    int32_t collisionKind = 1; // 1 circle, 2 rectangle
    float collisionHeight = -1.0f;
    bool castsShadow = true;
    bool hasReflection = true;
    float maxDrawDistance = 1000000.0f;
};

// By name (any case): false when there is no such template or it is not a unit template.
using GFXCursorTemplateLookup = std::function<bool(const std::string& name, GFXCursorTemplate& out)>;

// The cursor table's fields, in the order scripts get them.
struct GFXCursorInfo {
    std::string Template;
    bool Invalid = false;
    float PosX = 0.0f, PosY = 0.0f;
    int32_t MapLevel = 0;
    float Spin = 0.0f, Lean = 0.0f, LeanDirection = 0.0f;
    float Width = 0.0f, Length = 0.0f, MinWidth = 0.0f, MinLength = 0.0f;
};

class GFXCursorObject {
public:
    GFXCursorObject() = default;
    GFXCursorObject(const GFXCursorObject&) = delete;
    GFXCursorObject& operator=(const GFXCursorObject&) = delete;
    // The ghost twin goes without touching its cell (the scene's cells went
    // first); the resource uses are given back.
    ~GFXCursorObject();

    // Empty name: the ghost deleted at once and the template dropped. Else
    // the template looked up; an unknown or non-unit name logs "Type not
    // found for Cursor Unit" and changes nothing; the current one changes
    // nothing either.
    void SetType(const std::string& name, const GFXCursorTemplateLookup& lookup);
    // Takes the template's resources (one use each) and resets the axes.
    void SetTemplate(const GFXCursorTemplate& t);
    // Both axes turned by the angle (radians) about the unit axis.
    void SetOrientation(float angle, const float axis[3]);
    // Forward along the way from the ghost's ground point to the target's
    // (x, y clamped as by SetLocation, the level to 0 or 1), up square to it
    // in the vertical plane; the distance, or 0 changing nothing when the
    // two points are the same.
    float SetOrientationTowards(const GFXMapScene& scene, float x, float y, int32_t level);
    // x, y clamped to the scene's extent less one unit, the level to 0 or 1.
    void SetLocation(const GFXMapScene& scene, float x, float y, int32_t level);
    // The buffer swap: type, mark, position, level, axes and scale of the other scene's.
    void CopyFrom(const GFXCursorObject& other);

    bool HasTemplate() const { return objectTemplate != nullptr; }
    const std::string& TemplateName() const { return description.name; }
    // The cursor table's values; the spin and lean come from the converter
    // (the game's orientation conversion), which the scene does not have.
    using SpinLeanConverter = void (*)(const float forward[3], const float up[3], float& spin, float& lean,
                                       float& lean_direction);
    GFXCursorInfo Info(SpinLeanConverter convert) const;
    // Whether the footprint stands on a blocked or outside path-map cell.
    bool IsObstructed(const GFXMapScene& scene) const;
    // Once a frame: the ghost twin made, replaced, hidden or dropped, placed
    // and lit red while invalid.
    void Update(GFXMapScene& scene, uint32_t step_counter);

    GMapObjectBaseTemplate* objectTemplate = nullptr;
    bool invalid = false;
    float x = 0.0f, y = 0.0f;
    int32_t mapLevel = 0;
    float forward[3] = {1.0f, 0.0f, 0.0f};
    float up[3] = {0.0f, 0.0f, 1.0f};
    GMesh* mesh = nullptr;
    GTexture* baseTexture = nullptr;
    GTexture* maskTexture = nullptr;
    GAnimation* animation = nullptr;
    GFXModeledObject* twin = nullptr;
    bool hasCollision = true;
    float collisionOffset[2] = {0.0f, 0.0f};
    float collisionQuickRadius = 1.0f;
    float collisionWidth = 1.0f;
    float collisionLength = -1.0f;
    int32_t collisionKind = 1;
    float collisionHeight = -1.0f;
    float scale[3] = {1.0f, 1.0f, 1.0f};

private:
    void ReleaseResources();
    // The twin of the class the mesh and mask call for (the old one queued).
    void FitTwin();
    // Axes times the scale, at (x, y, z).
    void PlaceTwin(float z);
    GFXCursorTemplate description; // the template's name and switches; resources as above
};

// The flag resources and scale the engine takes at set-up from its settings,
// and the "RallyFlag" template (null, drawn to the default distance, when
// there is none). Null resources fall back to the twins' defaults.
struct GFXRallyFlagResources {
    GMesh* mesh = nullptr;
    GTexture* texture = nullptr;
    GTexture* mask = nullptr;
    GAnimation* animation = nullptr;
    float scale = 1.0f;
    GMapObjectBaseTemplate* objectTemplate = nullptr;
    float drawDistance = 1000000.0f;
};

// The action targets or the destinations of the selection, with their pool of flag twins.
struct GFXRallyFlags {
    GFXRallyFlags() = default;
    GFXRallyFlags(const GFXRallyFlags&) = delete;
    GFXRallyFlags& operator=(const GFXRallyFlags&) = delete;
    // Deletes the pool's twins (the scene's cells went first).
    ~GFXRallyFlags();

    // Once a frame: one flag per point in key order; surplus twins queued for
    // deletion and the pool cut. Hidden (a cinematic) shows none. Placed
    // flags stand at the stored height, flags on the ground on the ground of
    // the stored level.
    void UpdatePlaced(GFXMapScene& scene, bool hidden, uint32_t step_counter, const GFXRallyFlagResources& r);
    void UpdateOnGround(GFXMapScene& scene, bool hidden, uint32_t step_counter, const GFXRallyFlagResources& r);

    struct point {
        float x = 0.0f, y = 0.0f, z = 0.0f; // z: the map level for destinations
    };
    std::map<uint32_t, point> points;
    std::vector<GFXModeledObject_Ani_Mask*> pool;
    int32_t player = -1;

private:
    void Update(GFXMapScene& scene, bool hidden, bool on_ground, uint32_t step_counter,
                const GFXRallyFlagResources& r);
};
