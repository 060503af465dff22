#version 450
// The casters into the shadow map: light-space depth pushed away from the
// light by shadow_vector.w, more where the surface turns from it (the normal
// left unnormalised, as the world matrix scales it), never below 0.
#include "map_object_transform_instance.glsl"
#include "map_object_transform.glsl"
#ifdef ANIMATED
#include "map_object_skin.glsl"
#endif

layout(std140, binding = 0) uniform cb_per_frame {
    layout(offset = 0) vec4 render_matrix[3];
    layout(offset = 48) vec4 shadow_vector;
};
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord_in;
#ifdef ANIMATED
layout(location = 3) in uvec4 bone_id;
layout(location = 4) in vec4 bone_weight;
layout(binding = 8) uniform sampler2D animation;
#endif

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 texcoord;
layout(location = 1) out float depth;

void main()
{
    vec4 world[3];
    int frame;
    orm_fetch_transform(gl_InstanceID, world, frame);
    vec3 p = position;
    vec3 n = normal;
#ifdef ANIMATED
    const mat4x3 bones = orm_bone_sum(animation, frame, bone_id, bone_weight);
    p = orm_skin_point(bones, p);
    n = orm_skin_vector(bones, n);
#endif
    const vec4 w = vec4(orm_world_point(world, p), 1.0);
    const vec3 nu = vec3(dot(world[0].xyz, n), dot(world[1].xyz, n), dot(world[2].xyz, n));
    depth = max(0.0, dot(render_matrix[2], w) + shadow_vector.w * (2.0 - dot(shadow_vector.xyz, nu)));
    texcoord = texcoord_in;
    gl_Position = vec4(dot(render_matrix[0], w), dot(render_matrix[1], w), depth, 1.0);
}
