#version 450
// A corner (x, y) of the unit quad to clip space over the whole target.
layout(location = 0) in vec2 corner;

out gl_PerVertex { vec4 gl_Position; };

void main() { gl_Position = vec4(2.0 * corner.x - 1.0, 1.0 - 2.0 * corner.y, 0.0, 1.0); }
