#version 450
// The terrain vertex at its ground height; the path map's coordinates are
// the world point's (x, y) over the map's size in world units.
layout(location = 0) in ivec4 position;
layout(std140, binding = 0) uniform cb_per_frame {
    vec4 render_matrix[4];
    vec2 inv_pathmap_dimension;
};

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 pathmap_texcoord;

void main()
{
    vec4 q = vec4(vec3(position.xyz), 1.0);
    gl_Position = vec4(dot(render_matrix[0], q), dot(render_matrix[1], q), dot(render_matrix[2], q),
                       dot(render_matrix[3], q));
    pathmap_texcoord = vec2(position.xy) * inv_pathmap_dimension;
}
