#version 450
// Cut-out texels (alpha under half) cast no shadow; the depth goes to all
// four channels of the R32F map.
layout(binding = 0) uniform sampler2D texture_alpha_mask;
layout(location = 0) in vec2 texcoord;
layout(location = 1) in float depth;
layout(location = 0) out vec4 target;

void main()
{
    if (texture(texture_alpha_mask, texcoord).a < 0.5)
        discard;
    target = vec4(depth);
}
