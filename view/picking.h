// Picking: what the player points at in a map scene. A point of the screen
// (normalised device coordinates, x -1 left to 1 right, y 1 top to -1
// bottom) becomes a ray from the scene's camera as it was last drawn; the
// ray finds the ground, the nearest twin, the nearest selectable twin or the
// nearest twin the selection can be tasked on. A rectangle becomes a
// selection volume that collects the selectable twins inside it.
//
// Threads: main thread only, on the scene that is drawn (never the one the
// step fills). The walk-mesh query alone takes a lock: the walk-mesh mutex,
// held only while the map's quadtree is asked.
#pragma once

#include "scene/pick_types.h"

#include <cstdint>
#include <string>
#include <vector>

class GFXMapObjectBase;
class GFXMapScene;
class GMapObjectBaseTemplate;

// An object pick's result, also the element of selection lists.
struct GFXObjectRef {
    GFXMapObjectBase* object = nullptr; // none when nothing was picked
    uint32_t id = 0;
    int32_t cellX = 0, cellY = 0; // the render cell that holds the twin
    int32_t player = 0;           // 0 for a sphere icon

    // "map,cell x,cell y,player,id", which the scene's FindObjectByText reads back.
    std::string ToText(const GFXMapScene& scene) const;
};

// The ray under a point of the screen, from the scene's camera.
GFXPickRay BuildPickRay(const GFXMapScene& scene, float x, float y);
// The volume of a rectangle of the screen (left < right, top > bottom).
GFXSelectionFrustum BuildSelectionFrustum(const GFXMapScene& scene, float left, float top, float right,
                                          float bottom);

// The ground under the point: x, y and the map level in place of z (0 on
// terrain or the plane z = 0, 1 on a walk mesh), clamped into the map one
// unit inside its edges. With `surface` the pick stops at water surfaces.
// A ray that meets nothing leaves out[0] and out[1] as they came (before the
// clamp) only when it is horizontal.
void PickGround(const GFXMapScene& scene, float x, float y, bool surface, float out[3]);
// The nearest twin under the point: models, then sphere icons, of every
// cell the ray meets; nothing behind the ground under the point.
bool PickObject(const GFXMapScene& scene, float x, float y, GFXObjectRef& out);
// The nearest selectable model twin under the point.
bool PickSelectable(const GFXMapScene& scene, float x, float y, GFXObjectRef& out);
// The nearest model twin the scene's selection may be tasked on, and the
// ground under the point (as PickGround without the surface flag).
bool PickTaskTarget(const GFXMapScene& scene, float x, float y, float ground[3], GFXObjectRef& out);
// The player's selectable twins inside the rectangle (of the template when
// one is given), reduced to one mass-selection priority group.
void SelectFrustum(const GFXMapScene& scene, const float rectangle[4], int32_t player,
                   const GMapObjectBaseTemplate* filter, std::vector<GFXObjectRef>& out);

// Keeps the entries of the winning priority group, in their order: groups
// by ascending key, divided by 1, 3, 9, ... (integer division); the first
// highest score wins.
void KeepMassSelectionGroup(std::vector<GFXObjectRef>& entries, const std::vector<uint32_t>& keys);

// Picks at pixels of a viewport of the given size, as the interface's calls
// do once they have the back buffer's size: each pixel is first turned into
// normalised device coordinates.
class GFXPickViewport {
public:
    GFXPickViewport(const GFXMapScene& scene, int32_t width, int32_t height)
        : scene_(scene), width_(width), height_(height)
    {
    }

    void ToScreen(int32_t px, int32_t py, float& x, float& y) const;
    void Ground(int32_t px, int32_t py, bool surface, float out[3]) const;
    bool Object(int32_t px, int32_t py, GFXObjectRef& out) const;
    bool Selectable(int32_t px, int32_t py, GFXObjectRef& out) const;
    bool TaskTarget(int32_t px, int32_t py, float ground[3], GFXObjectRef& out) const;
    // Corners in any order.
    void Select(int32_t px0, int32_t py0, int32_t px1, int32_t py1, int32_t player,
                const GMapObjectBaseTemplate* filter, std::vector<GFXObjectRef>& out) const;

private:
    const GFXMapScene& scene_;
    int32_t width_, height_;
};
