#version 450
layout(std140, binding = 28) uniform cb {
    layout(offset = 96) vec4 color;
};

layout(location = 0) out vec4 target;

void main() { target = color; }
