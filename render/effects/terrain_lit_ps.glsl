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
    vec3 colour = vec3(0.0);
    for (int i = 15; i >= 0; --i) {
        float h = thresholds[i / 4][i % 4];
        if (h >= 1.0)
            continue;
        vec4 c = texture(splatter_texture[i], world.xy * texture_scale[i]);
        float a = clamp(2.0 * (c.a - h), 0.0, 1.0);
        colour = colour + a * (c.rgb - colour);
    }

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
