#version 450
// The instance colour where the base texture is not cut out.
layout(binding = 0) uniform sampler2D texture_alpha_mask;
layout(location = 0) in vec2 texcoord;
layout(location = 1) flat in vec4 colour;
layout(location = 0) out vec4 target;

void main()
{
    if (texture(texture_alpha_mask, texcoord).a < 0.5)
        discard;
    target = colour;
}
