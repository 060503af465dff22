#version 450
// The path map's texel under the pixel, as it is stored.
layout(binding = 0) uniform sampler2D pathmap;

layout(location = 0) in vec2 pathmap_texcoord;
layout(location = 0) out vec4 target;

void main() { target = texture(pathmap, pathmap_texcoord); }
