#version 450
// The scene, tone-mapped and with bloom as the permutation says, tinted by
// the fog of war that the fog passes left in the alpha channel.
#include "hdr_cb.glsl"
layout(binding = 0) uniform sampler2D scene_texture;
#ifdef BLOOM
layout(binding = 1) uniform sampler2D bloom_texture;
#endif
#ifdef TONEMAPPING
#ifdef BLOOM
layout(binding = 2) uniform sampler2D luminosity_texture;
#else
layout(binding = 1) uniform sampler2D luminosity_texture;
#endif
#endif

layout(location = 0) in vec2 texcoord;
layout(location = 0) out vec4 target;

void main()
{
    vec4 c = texelFetch(scene_texture, ivec2(gl_FragCoord.xy), 0);
    vec3 m = c.rgb;
#ifdef TONEMAPPING
    vec3 s = m * (gray_middle / (texelFetch(luminosity_texture, ivec2(0), 0).r + 0.001));
    m = s + bright_correction * (s / (1.0 + s) - s);
#endif
#ifdef BLOOM
    m += bloom_scale * texture(bloom_texture, texcoord).rgb;
#endif
    float a = c.a;
    target = vec4(m + (fog_of_war_color.rgb - m) * (a * fog_of_war_color.a), a);
}
