#version 450
layout(binding = 0) uniform sampler2D font_texture;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec3 color;
layout(location = 0) out vec4 target;

// The glyph sheet's coverage sits in its first channel.
void main() { target = vec4(color, texture(font_texture, texcoord).r); }
