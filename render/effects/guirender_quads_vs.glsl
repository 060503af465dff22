#version 450
// The unit-square corner (u, v) mixes the four placed corners: the top edge
// from position1 to position2 by u, the bottom edge from position4 to
// position3, then from top to bottom by v. Texture coordinates alike.
layout(location = 0) in vec2 corner;

layout(std140, binding = 0) uniform cb_per_instance {
    layout(offset = 0) vec2 position1;
    layout(offset = 8) vec2 position2;
    layout(offset = 16) vec2 position3;
    layout(offset = 24) vec2 position4;
    layout(offset = 32) float depth;
    layout(offset = 48) vec4 color;
    layout(offset = 64) vec2 texcoord1;
    layout(offset = 72) vec2 texcoord2;
    layout(offset = 80) vec2 texcoord3;
    layout(offset = 88) vec2 texcoord4;
};

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec4 color_out;

void main()
{
    vec2 top = mix(position1, position2, corner.x);
    vec2 bottom = mix(position4, position3, corner.x);
    gl_Position = vec4(mix(top, bottom, corner.y), depth, 1.0);
    texcoord = mix(mix(texcoord1, texcoord2, corner.x), mix(texcoord4, texcoord3, corner.x), corner.y);
    color_out = color;
}
