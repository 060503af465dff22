#version 450
// The box mean of the pixel's samples.
layout(std140, binding = 28) uniform cb {
    int sample_count;
    float inv_sample_count;
};
layout(binding = 0) uniform sampler2DMS msaa_scene_texture;

layout(location = 0) in vec2 texcoord;
layout(location = 0) out vec4 target;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < sample_count; ++i)
        sum += texelFetch(msaa_scene_texture, p, i);
    target = sum * inv_sample_count;
}
