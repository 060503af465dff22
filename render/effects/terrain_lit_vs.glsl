#version 450
// The lit terrain: clip position, shadow coordinates, the world point for
// the layers (sampled at (x, y) times each layer's scale in the pixel
// stage), the thresholds, and per technique the distance fog factor
// (ABOVE_WATER, BELOW_WATER), the water tint and its clip value
// (BELOW_WATER: d + 4, d = water - terrain) or the reflection's clip value
// (REFLECTION: terrain - water + 1).
#define TERRAIN_CB_BASE 0
#include "terrain_cb.glsl"
#include "terrain_vertex.glsl"

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 world;
layout(location = 1) out vec3 ground_normal;
layout(location = 2) out vec3 shadow_coord;
layout(location = 3) out vec4 thresholds[4];
layout(location = 7) out float fog_factor;
layout(location = 8) out float clip_value;
layout(location = 9) out vec4 water_tint;

void main()
{
    vec3 p = vec3(position.xyz);
    vec4 q = vec4(p, 1.0);
    gl_Position = terrain_clip_position(p);
    world = p;
    ground_normal = normal;
    shadow_coord = vec3(dot(shadow_matrix[0], q), dot(shadow_matrix[1], q), dot(shadow_matrix[2], q));
    thresholds[0] = splatter0;
    thresholds[1] = splatter1;
    thresholds[2] = splatter2;
    thresholds[3] = splatter3;
    fog_factor = dot(distance_fog_matrix, q);
    clip_value = 0.0;
    water_tint = vec4(0.0);
#ifdef BELOW_WATER
    int d = position.w - position.z;
    clip_value = float(d + 4);
    vec3 to_eye = camera_focal - p;
    float along = (to_eye / length(to_eye)).z;
    water_tint = vec4(water_color.rgb, float(d) * inv_fog_range / along);
#endif
#ifdef REFLECTION
    clip_value = float(position.z - position.w + 1);
#endif
}
