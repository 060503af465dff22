#version 450
// Glyph vertices come in pixels relative to the draw position; view_transform
// holds the scale (2 / width, -2 / height) and the draw position in device
// coordinates, texcoord_transform the reciprocal sheet size.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texcoord_in;
layout(location = 2) in vec3 color_in;

layout(std140, binding = 0) uniform cb_per_call {
    layout(offset = 0) vec4 view_transform;
    layout(offset = 16) vec2 texcoord_transform;
    layout(offset = 24) float depth;
};

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec3 color;

void main()
{
    gl_Position = vec4(position * view_transform.xy + view_transform.zw, depth, 1.0);
    texcoord = texcoord_in * texcoord_transform;
    color = color_in;
}
