#version 450
// Each texel the mean of its 4 x 4 source block, read without filtering.
layout(binding = 0) uniform sampler2D scene_texture;

layout(location = 0) in vec2 texcoord;
layout(location = 0) out vec4 target;

void main()
{
    ivec2 base = ivec2(gl_FragCoord.xy) * 4;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            sum += texelFetch(scene_texture, base + ivec2(i, j), 0);
    target = sum / 16.0;
}
