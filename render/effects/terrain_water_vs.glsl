#version 450
// The water surface over the terrain vertices: the vertex at its water
// height with the water's colour.
#define TERRAIN_CB_BASE 0
#include "terrain_cb.glsl"
#include "terrain_vertex.glsl"

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec4 colour;

void main()
{
    gl_Position = terrain_clip_position(vec3(position.xy, position.w));
    colour = water_color;
}
