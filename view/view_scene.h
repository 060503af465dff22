// The map view's scene: the data half that the step fills (scene/map_scene.h)
// and what the view does with it, drawing a frame and turning mouse orders
// into input events through its picker (view/picking.h). A frame places the
// camera, updates the scene's own objects, gathers what the camera sees and
// runs the pass sequence (DrawPasses): shadow map, the two water views when
// water is seen, the main view into the multisampled, HDR or back-buffer
// target, the fog of war, the resolve and HDR chain, the screen fade and the
// debug target view; the passes are declared in view/frame_passes.h. Frames
// name themselves at the trace point "map scene <buffer>". The view's factory
// makes these scenes for every scenario the engine loads.
//
// Threads: main thread only; it draws and picks the current scene while the
// step fills the other buffer. The interface's ground circle is taken under
// the interface's mutex (through the source set-up installs), the only lock
// of a frame.
#pragma once

#include "command/input_event.h"
#include "scene/map_scene.h"
#include "scene/scene_factory.h"
#include "view/frame_gather.h"
#include "view/frame_passes.h"
#include "view/hdr_msaa.h"

#include <cstdint>
#include <vector>

class GFXMapObjectBase;

// What the scene's picker finds under a point of the screen.
struct GFXPickResult {
    GFXMapObjectBase* object = nullptr; // the twin; none when no object is under the point
    uint32_t id = 0;
    int32_t level = 0;
    float ground[3] = {0.0f, 0.0f, 0.0f}; // the ground point under the point
};

class GFXViewScene : public GFXMapScene {
public:
    using GFXMapScene::GFXMapScene;

    // The base copy, then the HDR stage takes the map's values and settings.
    void CopyFromMap(GFXMapState& map, const GFXMapScene& other) override;
    void Render(float fraction) override;
    // The frame's passes in order, on the current device; the frame seconds
    // are the real ones, also while paused (the HDR stage adapts on).
    void DrawPasses(GFXFrameGathering& frame, float fraction, float frame_seconds);
    void DrawShadowMap(GFXFrameGathering& frame, float fraction);
    void DrawBelowWaterView(GFXFrameGathering& frame, float fraction);
    void DrawReflectionView(GFXFrameGathering& frame, float fraction);
    // The start of every frame: the vertical moves' factor, then the camera
    // from the cinematic blend or else from the view, and the listener
    // placed by it. The frame's gathers follow it.
    void UpdateFrameCamera(float fraction);

    // Mouse orders as input events. Points are in normalised device
    // coordinates (x -1 left to 1 right, y 1 top to -1 bottom): an object
    // under the second point with the points less than 4 apart gives event 1
    // (and a highlight); else a ground point strictly inside the map gives
    // event 2 from the ground under the first point to the one under the second.
    void CommandTask(bool run, std::vector<GInputEvent>& pending, const float first[2], const float second[2]);
    // Event 2 to the point at these fractions of the playable rectangle.
    void CommandTaskToPercentOfMap(bool run, std::vector<GInputEvent>& pending, float fx, float fy);

    // What lies under a point of the screen: the twin the selection can be
    // tasked on and the ground (x, y, height) with its map level.
    virtual GFXPickResult Pick(float x, float y) const;
    // The playable rectangle x0, y0, x1, y1 of the map shown; false while no
    // map is shown (until the map view shows one).
    virtual bool PlayableRectangle(float rectangle[4]) const { return false; }

    // The last frame's visible set, light slots and batches (kept for their room).
    GFXFrameGathering gathering;
    // This scene's HDR stage: its switches, values and luminosity.
    GFXHDR hdr_stage;

private:
    // The stage takes "Bloom" and "ToneMaping" at the swap; a change between
    // swaps reaches it at the next frame (the values last taken: bloom, tone
    // mapping).
    void FollowHDRSettings();
    bool hdr_settings_seen[2] = {true, true};
};

// Makes the map view's scenes; the engine's host gives it to every scenario.
class GFXViewSceneFactory : public GFXSceneFactory {
public:
    GFXMapScene* NewScene(const GFXSceneShape& shape) override { return new GFXViewScene(shape); }
    void DeleteScene(GFXMapScene* scene) override { delete scene; }
};

GFXViewSceneFactory& view_scene_factory();

// Where frames take the interface's ground circle from (set-up installs it;
// none: no circle). The source copies it under the interface's mutex.
using GFXGroundCircleSource = GFXGroundCircle (*)();
void SetGroundCircleSource(GFXGroundCircleSource source);
