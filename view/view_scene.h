// The map view's scene: the data half that the step fills (scene/map_scene.h)
// and what the view does with it, drawing a frame and turning mouse orders
// into input events through its picker (view/picking.h). Until the map view
// is built it draws nothing and names the frame's calls at the trace point
// "map scene <buffer>". The view's factory makes these scenes for every
// scenario the engine loads.
//
// Threads: main thread only; it draws and picks the current scene while the
// step fills the other buffer.
#pragma once

#include "command/input_event.h"
#include "scene/map_scene.h"
#include "scene/scene_factory.h"
#include "view/frame_gather.h"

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

    void Render(float fraction) override;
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
};

// Makes the map view's scenes; the engine's host gives it to every scenario.
class GFXViewSceneFactory : public GFXSceneFactory {
public:
    GFXMapScene* NewScene(const GFXSceneShape& shape) override { return new GFXViewScene(shape); }
    void DeleteScene(GFXMapScene* scene) override { delete scene; }
};

GFXViewSceneFactory& view_scene_factory();
