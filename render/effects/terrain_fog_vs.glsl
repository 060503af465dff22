#version 450
// The fog of war lies on the higher of ground and water; its texture is
// sampled at (x, y) times the fog's scale.
#define TERRAIN_CB_BASE 0
#include "terrain_cb.glsl"
#include "terrain_vertex.glsl"

layout(std140, binding = 1) uniform fog_of_war_cb {
    vec2 fog_of_war_scale;
    vec4 fog_color;
};

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 fog_texcoord;

void main()
{
    vec3 p = vec3(position.xy, max(position.z, position.w));
    gl_Position = terrain_clip_position(p);
    fog_texcoord = p.xy * fog_of_war_scale;
}
