#version 450
// The fog-of-war tint over map objects: the object's world position, the fog
// texture addressed by its x and y.
#include "map_object_transform_instance.glsl"
#include "map_object_transform.glsl"
#ifdef ANIMATED
#include "map_object_skin.glsl"
#endif

layout(std140, binding = 0) uniform cb_per_frame {
    layout(offset = 0) vec4 render_matrix[4];
    layout(offset = 64) vec2 fog_of_war_scale;
    layout(offset = 80) vec4 fog_color;
};
layout(location = 0) in vec3 position;
#ifdef ANIMATED
layout(location = 3) in uvec4 bone_id;
layout(location = 4) in vec4 bone_weight;
layout(binding = 8) uniform sampler2D animation;
#endif

out gl_PerVertex { vec4 gl_Position; };
// Drawn at equal depth over the opaque pass: placed as that pass places.
invariant gl_Position;
layout(location = 0) out vec2 texcoord;

void main()
{
    vec4 world[3];
    int frame;
    orm_fetch_transform(gl_InstanceID, world, frame);
    vec3 p = position;
#ifdef ANIMATED
    p = orm_skin_point(orm_bone_sum(animation, frame, bone_id, bone_weight), p);
#endif
    const vec3 w = orm_world_point(world, p);
    texcoord = w.xy * fog_of_war_scale;
    gl_Position = orm_project(render_matrix, w);
}
