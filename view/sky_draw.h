// The sky pass: the colour dome and the cloud plane around the eye, first in
// the reflection view (mirrored in z, without the sun) and first in the main
// view. The dome is the unit sphere of its mesh scaled by 5000, the cloud
// plane the unit disc of its mesh scaled by 200000 at height 750, both
// centred under the eye; their depth is 1 at every pixel, so whatever the
// view draws after them lies in front.
//
// The clouds scroll by a process-wide offset that every draw moves by the
// map's cloud speed (0.0001 of the texture per unit of speed) along its
// direction, so it moves per draw rather than per second, and carries over
// from map to map. Satellites, night stars and the cloud cut-off are not
// drawn.
//
// The frame's pass call (view/frame_passes.h) draws on the stage's device;
// the form below takes the device, for tests. Without the sky's resources
// nothing is drawn.
//
// Threads: the render thread only (the cloud offset is touched only here).
#pragma once

#include "view/frame_passes.h"
#include "view/sky_fx.h"

class dxdevice;
struct GFXSkyState;

// The camera's view-projection rows times a world transform of three rows
// (its fourth row (0, 0, 0, 1)).
void CombineRenderMatrix(const float camera[4][4], const float world[3][4], float out[4][4]);

// The process-wide cloud offset (u, v), 0 at start.
inline float gfx_cloud_offset[2] = {0.0f, 0.0f};

// One draw's move of an offset: by cos and sin of the direction (degrees)
// times 0.0001 x speed, each coordinate then wrapped once into 0..1.
void AdvanceCloudOffset(float offset[2], float direction_degrees, float speed);

// What "cb_per_frame" holds for a draw at this cloud offset.
sky_per_frame SkyConstants(const GFXSkyState& sky, const float camera[4][4], const float eye[3],
                           const float sun[3], bool reflection, const float cloud_offset[2]);

// Moves the cloud offset, then draws the dome and the cloud plane.
void DrawSky(dxdevice& device, const GFXSkyState& sky, const float camera[4][4], const float eye[3],
             const float sun[3], bool reflection);
