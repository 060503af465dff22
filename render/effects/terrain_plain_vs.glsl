#version 450
// The terrain's clip position with its world point (the ground circle and
// the wire frame).
#define TERRAIN_CB_BASE 0
#include "terrain_cb.glsl"
#include "terrain_vertex.glsl"

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 world;

void main()
{
    world = vec3(position.xyz);
    gl_Position = terrain_clip_position(world);
}
