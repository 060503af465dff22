#version 450
// Fully transparent texels leave the target alone; greyed moves the texel
// toward its grey before the colour tints it.
layout(std140, binding = 28) uniform cb_per_instance {
    layout(offset = 36) float greyed;
};
layout(binding = 0) uniform sampler2D texture_rect;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 target;

void main()
{
    vec4 texel = texture(texture_rect, texcoord);
    if (texel.a < 1.0 / 255.0)
        discard;
    float grey = 0.33 * texel.r + 0.33 * texel.g + 0.34 * texel.b;
    target = vec4(mix(texel.rgb, vec3(grey), greyed), texel.a) * color;
}
