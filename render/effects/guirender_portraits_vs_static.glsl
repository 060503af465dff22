#version 450
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord_in;

layout(std140, binding = 0) uniform cb_per_instance {
    layout(offset = 0) vec4 world_matrix[3];
    layout(offset = 48) vec4 render_matrix[4];
};

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec3 normal_out;
layout(location = 1) out vec2 texcoord;

void main()
{
    vec4 p = vec4(position, 1.0);
    vec4 world = vec4(dot(world_matrix[0], p), dot(world_matrix[1], p), dot(world_matrix[2], p), 1.0);
    gl_Position = vec4(dot(render_matrix[0], world), dot(render_matrix[1], world), dot(render_matrix[2], world),
                       dot(render_matrix[3], world));
    normal_out = vec3(dot(world_matrix[0].xyz, normal), dot(world_matrix[1].xyz, normal),
                      dot(world_matrix[2].xyz, normal));
    texcoord = texcoord_in;
}
