#version 450
// Skinned by up to four bones; the first one counts even with weight 0. A
// bone id is the column of the bone's first matrix row in the bone texture,
// whose rows are the animation's frames.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord_in;
layout(location = 3) in uvec4 bone_id;
layout(location = 4) in vec4 bone_weight;

layout(std140, binding = 0) uniform cb_per_instance {
    layout(offset = 0) vec4 world_matrix[3];
    layout(offset = 48) vec4 render_matrix[4];
    layout(offset = 112) int animation_frame;
};
layout(binding = 3) uniform sampler2D texture_animation;

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 normal_out;
layout(location = 1) out vec2 texcoord;

void main()
{
    vec3 skinned = vec3(0.0);
    vec3 skinned_normal = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && bone_weight[i] <= 0.0)
            continue;
        int b = int(bone_id[i]);
        vec4 r0 = texelFetch(texture_animation, ivec2(b, animation_frame), 0);
        vec4 r1 = texelFetch(texture_animation, ivec2(b + 1, animation_frame), 0);
        vec4 r2 = texelFetch(texture_animation, ivec2(b + 2, animation_frame), 0);
        vec4 p = vec4(position, 1.0);
        skinned += bone_weight[i] * vec3(dot(r0, p), dot(r1, p), dot(r2, p));
        skinned_normal += bone_weight[i] * vec3(dot(r0.xyz, normal), dot(r1.xyz, normal), dot(r2.xyz, normal));
    }
    vec4 p = vec4(skinned, 1.0);
    vec4 world = vec4(dot(world_matrix[0], p), dot(world_matrix[1], p), dot(world_matrix[2], p), 1.0);
    gl_Position = vec4(dot(render_matrix[0], world), dot(render_matrix[1], world), dot(render_matrix[2], world),
                       dot(render_matrix[3], world));
    normal_out = vec3(dot(world_matrix[0].xyz, skinned_normal), dot(world_matrix[1].xyz, skinned_normal),
                      dot(world_matrix[2].xyz, skinned_normal));
    texcoord = texcoord_in;
}
