#version 450
// A full-screen quad corner (x, y) in 0..1 to clip space, y down the target.
layout(location = 0) in vec2 corner;

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 texcoord;

void main()
{
    gl_Position = vec4(2.0 * corner.x - 1.0, 1.0 - 2.0 * corner.y, 0.0, 1.0);
    texcoord = corner;
}
