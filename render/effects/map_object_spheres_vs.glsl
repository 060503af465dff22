#version 450
// Sphere icons: the unit sphere moved by the instance translation, then
// scaled component-wise by the instance scale (the icons give their radius).
layout(std140, binding = 0) uniform cb_per_frame {
    layout(offset = 0) vec4 render_matrix[4];
};
// ORMSphereInstance (9 words) from the storage block of vertex slot 1.
layout(std430, binding = 1) readonly buffer orm_sphere_instances {
    float orm_words[];
};
layout(location = 0) in vec3 position;

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) flat out vec3 colour;

void main()
{
    const int b = gl_InstanceID * 9;
    const vec3 translation = vec3(orm_words[b], orm_words[b + 1], orm_words[b + 2]);
    const vec3 scale = vec3(orm_words[b + 3], orm_words[b + 4], orm_words[b + 5]);
    colour = vec3(orm_words[b + 6], orm_words[b + 7], orm_words[b + 8]);
    const vec4 p = vec4((position + translation) * scale, 1.0);
    gl_Position = vec4(dot(render_matrix[0], p), dot(render_matrix[1], p), dot(render_matrix[2], p),
                       dot(render_matrix[3], p));
}
