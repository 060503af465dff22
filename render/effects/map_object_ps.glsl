#version 450
// The permutation pixel shaders: MASK blends toward the player colour by the
// mask's red, OVERLAY toward the overlay by its alpha, NORMAL_MAPPED lights
// with the mapped normal and the point lights per pixel. The sun is its
// shadow-independent part plus the dependent part times the shadow
// comparison; Lambert only, no specular.
//
// The clip distance is also tested here: the device layer does not switch
// GL's clip planes on, so the pixels on the wrong side of the water are
// discarded instead, which draws the same.
#define ORM_PIXEL
#include "map_object_frame.glsl"
#include "shadow_compare.glsl"
#include "alpha_coverage.glsl"

layout(binding = 0) uniform sampler2D shadow_map;
layout(binding = 1) uniform sampler2D texture_base;
#ifdef MASK
layout(binding = 2) uniform sampler2D texture_player_mask;
#endif
#if defined(MASK) && defined(NORMAL_MAPPED)
layout(binding = 3) uniform sampler2D texture_normal_map;
#elif defined(NORMAL_MAPPED)
layout(binding = 2) uniform sampler2D texture_normal_map;
#endif
#if defined(OVERLAY) && defined(MASK) && defined(NORMAL_MAPPED)
layout(binding = 4) uniform sampler2D texture_overlay;
#elif defined(OVERLAY) && (defined(MASK) || defined(NORMAL_MAPPED))
layout(binding = 3) uniform sampler2D texture_overlay;
#elif defined(OVERLAY)
layout(binding = 2) uniform sampler2D texture_overlay;
#endif

layout(location = 0) in vec3 world_normal;
layout(location = 1) in vec2 texcoord;
layout(location = 2) in float opacity;
layout(location = 3) in vec3 shadow_coordinate;
layout(location = 4) flat in vec3 player_color;
layout(location = 5) in vec3 ambient;
layout(location = 6) in float distance_fog;
layout(location = 7) in float clip_distance;
layout(location = 8) in float fog;
layout(location = 9) flat in vec3 fog_color;
#ifdef NORMAL_MAPPED
layout(location = 10) in vec3 tangent_u;
layout(location = 11) in vec3 tangent_v;
layout(location = 12) flat in int light_count;
layout(location = 13) in vec3 light_vector[6];
layout(location = 19) flat in vec3 light_color[6];
#endif
layout(location = 0) out vec4 target;

void main()
{
    if (clip_distance < 0.0)
        discard;
    const vec4 base = texture(texture_base, texcoord);
    vec3 rgb = base.rgb;
#ifdef MASK
    rgb = mix(rgb, player_color, texture(texture_player_mask, texcoord).r);
#endif
#if defined(OVERLAY)
    const vec4 overlay = texture(texture_overlay, texcoord);
    rgb = mix(rgb, overlay.rgb, overlay.a);
#endif
    const float alpha = clamp(base.a * opacity, 0.0, 1.0);

#ifdef NORMAL_MAPPED
    const vec3 m = normalize(2.0 * texture(texture_normal_map, texcoord).rgb - 1.0);
    const vec3 n = normalize(tangent_u * m.x + tangent_v * m.y + world_normal * m.z);
    vec3 a = ambient;
    for (int i = 0; i < 6; ++i) {
        if (light_color[i] == vec3(0.0))
            continue;
        const vec3 d = light_vector[i];
        a += light_color[i] * clamp(dot(normalize(d), n), 0.0, 1.0) * 4.0 / dot(d, d);
    }
#else
    const vec3 n = normalize(world_normal);
    const vec3 a = ambient;
#endif
    const float lit = shadow_compare(shadow_map, shadow_coordinate.xy, shadow_coordinate.z);
    const vec3 sun = sun_color_independent + sun_color_dependent * lit;
    const vec3 light = clamp(dot(n, sun_vector), 0.0, 1.0) * sun + a;
    vec3 colour = light * rgb;
#ifdef BELOW_WATER
    colour = mix(colour, fog_color, clamp(fog, 0.0, 1.0));
#endif
#ifndef REFLECTION
    colour = mix(colour, distance_fog_color, clamp(distance_fog, 0.0, 1.0));
#endif
    alpha_coverage_cut(alpha);
    target = vec4(colour, alpha);
}
