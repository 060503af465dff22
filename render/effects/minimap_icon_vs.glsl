#version 450
// A dot or flare: the quad corner (-1..1) scaled and moved in the minimap's
// area coordinates (0..1, y down the target), the corner's texture
// coordinate corner * 0.5 + 0.5 and the instance's colour.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 instance_scale;
layout(location = 2) in vec2 instance_translation;
layout(location = 3) in vec3 instance_color;

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec4 colour;

void main()
{
    vec2 p = position * instance_scale + instance_translation;
    gl_Position = vec4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
    texcoord = position * 0.5 + 0.5;
    colour = vec4(instance_color, 1.0);
}
