#version 450
// The sprite's texel times the colour (white for the footprint); alpha is
// the sprite's.
layout(binding = 0) uniform sampler2D texture_sprite;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 target;

void main()
{
    target = texture(texture_sprite, texcoord) * colour;
}
