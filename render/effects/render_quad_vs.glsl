#version 450
// The unit-square corner picks one of the four corners placed by the caller:
// (0, 0) a, (1, 0) b, (1, 1) c, (0, 1) d.
layout(location = 0) in vec2 corner;

layout(std140, binding = 0) uniform cb {
    layout(offset = 0) vec3 view_position_a;
    layout(offset = 16) vec3 view_position_b;
    layout(offset = 32) vec3 view_position_c;
    layout(offset = 48) vec3 view_position_d;
    layout(offset = 64) vec2 texcoord_a;
    layout(offset = 72) vec2 texcoord_b;
    layout(offset = 80) vec2 texcoord_c;
    layout(offset = 88) vec2 texcoord_d;
    layout(offset = 96) vec4 color;
};

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 texcoord;

void main()
{
    bool right = corner.x > 0.5;
    bool bottom = corner.y > 0.5;
    vec3 p = bottom ? (right ? view_position_c : view_position_d)
                    : (right ? view_position_b : view_position_a);
    texcoord = bottom ? (right ? texcoord_c : texcoord_d) : (right ? texcoord_b : texcoord_a);
    gl_Position = vec4(p, 1.0);
}
