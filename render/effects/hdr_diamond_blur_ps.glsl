#version 450
// 41 taps in a diamond of radius 4 around the pixel, filtered, over 42.
#include "hdr_cb.glsl"
layout(binding = 0) uniform sampler2D source;

layout(location = 0) in vec2 texcoord;
layout(location = 0) out vec4 target;

void main()
{
    vec4 sum = vec4(0.0);
    for (int j = -4; j <= 4; ++j)
        for (int i = -4; i <= 4; ++i)
            if (abs(i) + abs(j) <= 4)
                sum += texture(source, texcoord + vec2(i, j) * blur_delta);
    target = sum * (1.0 / 42.0);
}
