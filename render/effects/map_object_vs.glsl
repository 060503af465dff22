#version 450
// The permutation vertex shaders: ANIMATED skins from the bone texture,
// NORMAL_MAPPED hands the tangent frame and the point lights to the pixel
// shader instead of lighting per vertex; ABOVE_WATER, BELOW_WATER or
// REFLECTION picks the view.
#include "map_object_frame.glsl"
#include "map_object_instance.glsl"
#include "map_object_transform.glsl"
#ifdef ANIMATED
#include "map_object_skin.glsl"
#endif

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord_in;
#ifdef ANIMATED
layout(location = 3) in uvec4 bone_id;
layout(location = 4) in vec4 bone_weight;
layout(binding = 8) uniform sampler2D animation;
#endif
#ifdef NORMAL_MAPPED
layout(location = 5) in vec3 tangent_u_in;
layout(location = 6) in vec3 tangent_v_in;
#endif

out gl_PerVertex {
    vec4 gl_Position;
    float gl_ClipDistance[1];
};
// The fog of war redraws these surfaces at equal depth.
invariant gl_Position;
layout(location = 0) out vec3 world_normal;
layout(location = 1) out vec2 texcoord;
layout(location = 2) out float opacity;
layout(location = 3) out vec3 shadow_coordinate;
layout(location = 4) flat out vec3 player_color;
layout(location = 5) out vec3 ambient;
layout(location = 6) out float distance_fog;
layout(location = 7) out float clip_distance;
layout(location = 8) out float fog;
layout(location = 9) flat out vec3 fog_color;
#ifdef NORMAL_MAPPED
layout(location = 10) out vec3 tangent_u;
layout(location = 11) out vec3 tangent_v;
layout(location = 12) flat out int light_count;
layout(location = 13) out vec3 light_vector[6];
layout(location = 19) flat out vec3 light_color[6];
#endif

vec3 to_world(orm_instance r, vec3 v)
{
    return vec3(dot(r.world[0].xyz, v), dot(r.world[1].xyz, v), dot(r.world[2].xyz, v));
}

void main()
{
    const orm_instance r = orm_fetch(gl_InstanceID);
    vec3 p = position;
    vec3 n = normal;
#ifdef NORMAL_MAPPED
    vec3 tu = tangent_u_in;
    vec3 tv = tangent_v_in;
#endif
#ifdef ANIMATED
    const mat4x3 bones = orm_bone_sum(animation, r.frame, bone_id, bone_weight);
    p = orm_skin_point(bones, p);
    n = orm_skin_vector(bones, n);
#ifdef NORMAL_MAPPED
    tu = orm_skin_vector(bones, tu);
    tv = orm_skin_vector(bones, tv);
#endif
#endif
    vec3 w = orm_world_point(r.world, p);
    const vec3 N = normalize(to_world(r, n));
    world_normal = N;
    texcoord = texcoord_in;
#ifdef REFLECTION
    opacity = r.transparency.x;
#else
    opacity = r.transparency.x + r.transparency.y * p.z;
#endif
    const vec4 w1 = vec4(w, 1.0);
    shadow_coordinate = vec3(dot(shadow_matrix[0], w1), dot(shadow_matrix[1], w1), dot(shadow_matrix[2], w1));
#ifdef REFLECTION
    distance_fog = 0.0;
#else
    distance_fog = dot(distance_fog_matrix, w1);
#endif
    player_color = r.player_color;
    fog_color = r.fog_color;

#ifdef NORMAL_MAPPED
    tangent_u = normalize(to_world(r, tu));
    tangent_v = normalize(to_world(r, tv));
    ambient = r.ambient_color;
    light_count = r.light_count;
    for (int i = 0; i < 6; ++i) {
        const bool used = i < r.light_count;
        light_vector[i] = used ? r.light_position[i] - w : vec3(0.0);
        light_color[i] = used ? r.light_color[i] : vec3(0.0);
    }
#else
    // Every entry with a colour counts, whatever the light count says.
    vec3 a = r.ambient_color;
    for (int i = 0; i < 6; ++i) {
        if (r.light_color[i] == vec3(0.0))
            continue;
        const vec3 d = r.light_position[i] - w;
        a += r.light_color[i] * clamp(dot(normalize(d), N), 0.0, 1.0) * 4.0 / dot(d, d);
    }
    ambient = a;
#endif

#ifdef BELOW_WATER
    // Water above the point in fog depths, stretched by the slant of the view ray.
    const vec3 view_ray = camera_position - w;
    fog = (r.fog_factor.y - w.z * r.fog_factor.x) / (view_ray.z / length(view_ray));
    clip_distance = r.clip_z - w.z;
#elif defined(REFLECTION)
    w.z = 2.0 * r.clip_z - w.z;
    fog = 0.0;
    clip_distance = r.clip_z - w.z;
#else
    fog = 0.0;
    clip_distance = 1.0;
#endif
    gl_ClipDistance[0] = clip_distance;
    gl_Position = orm_project(render_matrix, w);
}
