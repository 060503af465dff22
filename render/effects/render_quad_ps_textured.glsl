#version 450
layout(std140, binding = 28) uniform cb {
    layout(offset = 96) vec4 color;
};
layout(binding = 0) uniform sampler2D tx_texture;

layout(location = 0) in vec2 texcoord;
layout(location = 0) out vec4 target;

void main() { target = texture(tx_texture, texcoord) * color; }
