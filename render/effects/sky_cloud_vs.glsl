#version 450
// The cloud plane: opaque at its centre, fading to nothing at radius 1 of its
// model; the texture scrolls by the offset and repeats at the scale.
#define SKY_CB_BINDING 0
#include "sky_cb.glsl"

layout(location = 0) in vec3 position;

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 texcoord;
layout(location = 1) out float opacity;

void main()
{
    gl_Position = sky_clip_position(cloud_render_matrix, position);
    opacity = max(0.0, 1.0 - dot(position, position)) * cloud_opacity;
    texcoord = position.xy * cloud_texcoord_matrix.z + cloud_texcoord_matrix.xy;
}
