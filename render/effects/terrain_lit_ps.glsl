#version 450
// The lit terrain: 16 splatted layers from 15 down to 0 (layer 0 ends on
// top), lit by the ambient colour, the sun through the shadow map and the
// cell's point lights; then per technique the water tint and the distance
// fog (ABOVE_WATER, BELOW_WATER) or the reflection's cut at the surface.
#define TERRAIN_CB_BASE 28
#include "terrain_cb.glsl"
#include "shadow_compare.glsl"

layout(std140, binding = 29) uniform cb_per_call {
    float water_level;
    int light_count;
    vec3 light_position[6];
    vec3 light_color[6];
};

layout(binding = 0) uniform sampler2D splatter_texture[16];
layout(binding = 16) uniform sampler2D shadow_map;

layout(location = 0) in vec3 world;
layout(location = 1) in vec3 ground_normal;
layout(location = 2) in vec3 shadow_coord;
layout(location = 3) in vec4 thresholds[4];
layout(location = 7) in float fog_factor;
layout(location = 8) in float clip_value;
layout(location = 9) in vec4 water_tint;
layout(location = 0) out vec4 target;

void main()
{
#if defined(BELOW_WATER) || defined(REFLECTION)
    if (clip_value < 0.0)
        discard;
#endif
    // Written out layer by layer: constant indices keep each sample to its
    // own texture unit, and a layer absent here costs no sample.
    vec3 colour = vec3(0.0);
#define TERRAIN_LAYER(i, h)                                                            \
    if (h < 1.0) {                                                                     \
        vec4 c = texture(splatter_texture[i], world.xy * texture_scale[i]);            \
        colour = colour + clamp(2.0 * (c.a - h), 0.0, 1.0) * (c.rgb - colour);         \
    }
    TERRAIN_LAYER(15, thresholds[3].w)
    TERRAIN_LAYER(14, thresholds[3].z)
    TERRAIN_LAYER(13, thresholds[3].y)
    TERRAIN_LAYER(12, thresholds[3].x)
    TERRAIN_LAYER(11, thresholds[2].w)
    TERRAIN_LAYER(10, thresholds[2].z)
    TERRAIN_LAYER(9, thresholds[2].y)
    TERRAIN_LAYER(8, thresholds[2].x)
    TERRAIN_LAYER(7, thresholds[1].w)
    TERRAIN_LAYER(6, thresholds[1].z)
    TERRAIN_LAYER(5, thresholds[1].y)
    TERRAIN_LAYER(4, thresholds[1].x)
    TERRAIN_LAYER(3, thresholds[0].w)
    TERRAIN_LAYER(2, thresholds[0].z)
    TERRAIN_LAYER(1, thresholds[0].y)
    TERRAIN_LAYER(0, thresholds[0].x)

    vec3 n = normalize(ground_normal);
    float shadow = shadow_compare(shadow_map, shadow_coord.xy, shadow_coord.z);
    vec3 light = (sun_color_dependent * shadow + sun_color_independent) * clamp(dot(sun_vector, n), 0.0, 1.0) +
                 ambient_color;
    for (int i = 0; i < light_count && i < 6; ++i) {
        vec3 l = light_position[i] - world;
        light += clamp(dot(normalize(l), n), 0.0, 1.0) * light_color[i] * 4.0 / dot(l, l);
    }
    vec3 lit = colour * light;

#ifdef BELOW_WATER
    lit = lit + clamp(water_tint.a, 0.0, 1.0) * (water_tint.rgb - lit);
#endif
#ifndef REFLECTION
    lit = lit + clamp(fog_factor, 0.0, 1.0) * (distance_fog_color - lit);
#endif
    target = vec4(lit, 1.0);
}
