#version 450
// The colour dome: the direction of the dome's point from its centre.
#define SKY_CB_BINDING 0
#include "sky_cb.glsl"

layout(location = 0) in vec3 position;

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 direction;

void main()
{
    direction = normalize(position);
    gl_Position = sky_clip_position(color_render_matrix, direction);
}
