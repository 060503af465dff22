#version 450
// The log-average luminosity of the down-scaled scene, clamped, moved three
// quarters of the way from last frame's value.
#include "hdr_cb.glsl"
layout(binding = 0) uniform sampler2D scene_texture;
layout(binding = 1) uniform sampler2D previous_texture;

layout(location = 0) in vec2 texcoord;
layout(location = 0) out vec4 target;

void main()
{
    ivec2 size = textureSize(scene_texture, 0);
    float sum = 0.0;
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            vec3 c = texelFetch(scene_texture, ivec2(x, y), 0).rgb;
            sum += log(dot(c, vec3(0.2125, 0.7154, 0.0721)) + 0.0001);
        }
    float fresh = exp(sum / float(max(size.x * size.y, 1)));
    fresh = clamp(fresh, luminosity_minimum, luminosity_maximum);
    float previous = texelFetch(previous_texture, ivec2(0), 0).r;
    target = vec4(previous + (fresh - previous) * 0.75);
}
