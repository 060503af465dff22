#version 450
// The bright parts: what lies above the threshold, compressed by x / (x + offset).
#include "hdr_cb.glsl"
layout(binding = 0) uniform sampler2D scene_texture;
#ifdef TONEMAPPING
layout(binding = 1) uniform sampler2D luminosity_texture;
#endif

layout(location = 0) in vec2 texcoord;
layout(location = 0) out vec4 target;

void main()
{
    vec4 c = texelFetch(scene_texture, ivec2(gl_FragCoord.xy), 0);
    vec3 s = c.rgb;
#ifdef TONEMAPPING
    s *= gray_middle / (texelFetch(luminosity_texture, ivec2(0), 0).r + 0.001);
#endif
    vec3 x = max(s - bright_pass_threshold, vec3(0.0));
    target = vec4(x / (x + bright_pass_offset), c.a);
}
