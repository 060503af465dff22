#version 450
// White inside the ground circle, transparent outside; drawn as a wire frame
// over the front-most terrain.
#define TERRAIN_CB_BASE 28
#include "terrain_cb.glsl"

layout(location = 0) in vec3 world;
layout(location = 0) out vec4 target;

void main() { target = vec4(1.0, 1.0, 1.0, distance(world.xy, cursor_center) < cursor_radius ? 1.0 : 0.0); }
