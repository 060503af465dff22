#version 450
// The terrain into the shadow map: the light's clip rows, whose y row is
// mirrored, so that with back faces culled the faces turned away from the
// sun are the ones that cast.
#define TERRAIN_CB_BASE 0
#include "terrain_cb.glsl"
#include "terrain_vertex.glsl"

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out float light_depth;

void main()
{
    gl_Position = terrain_clip_position(vec3(position.xyz));
    light_depth = gl_Position.z;
}
