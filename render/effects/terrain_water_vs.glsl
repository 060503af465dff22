#version 450
// The water surface over the terrain vertices: each vertex at its water
// height. Passed on: the normal map's coordinates (the map repeats every
// 256 units), the depth weight (water depth over the turbulence range),
// the clip position for the scene coordinates (divided per pixel, which
// stays right where a triangle is cut by the near plane) and the view
// vector.
#define TERRAIN_CB_BASE 0
#include "terrain_cb.glsl"

// At the locations of the terrain layout (terrain_vertex.glsl).
layout(location = 0) in ivec4 position;
layout(location = 8) in float inv_turbulance_range;

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 normal_texcoord;
layout(location = 1) out float depth_weight;
layout(location = 2) out vec3 scene_clip;
layout(location = 3) out vec3 view_vector;

void main()
{
    vec3 p = vec3(position.xy, position.w);
    vec4 clip = terrain_clip_position(p);
    gl_Position = clip;
    normal_texcoord = p.xy / 256.0;
    depth_weight = float(position.w - position.z) * inv_turbulance_range;
    scene_clip = clip.xyw;
    view_vector = normalize(camera_focal - p);
}
