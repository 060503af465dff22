#version 450
// Highlight outlines: the object in clip space, moved by the instance's shift
// after the divide (the highlight pass draws it several times, shifted).
#ifdef ANIMATED
#include "map_object_skin.glsl"
#endif

// ORMHighlightInstance (24 words) from the storage block of vertex slot 1.
layout(std430, binding = 1) readonly buffer orm_highlight_instances {
    float orm_words[];
};
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 texcoord_in;
#ifdef ANIMATED
layout(location = 3) in uvec4 bone_id;
layout(location = 4) in vec4 bone_weight;
layout(binding = 8) uniform sampler2D animation;
#endif

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 texcoord;
layout(location = 1) flat out vec4 colour;

void main()
{
    const int b = gl_InstanceID * 24;
    vec4 m[4];
    for (int i = 0; i < 4; ++i)
        m[i] = vec4(orm_words[b + 4 * i], orm_words[b + 4 * i + 1], orm_words[b + 4 * i + 2], orm_words[b + 4 * i + 3]);
    const int frame = floatBitsToInt(orm_words[b + 16]);
    const vec3 shift = vec3(orm_words[b + 17], orm_words[b + 18], orm_words[b + 19]);
    colour = vec4(orm_words[b + 20], orm_words[b + 21], orm_words[b + 22], orm_words[b + 23]);
    vec3 p = position;
#ifdef ANIMATED
    p = orm_skin_point(orm_bone_sum(animation, frame, bone_id, bone_weight), p);
#endif
    const vec4 q = vec4(p, 1.0);
    const vec4 clip = vec4(dot(m[0], q), dot(m[1], q), dot(m[2], q), dot(m[3], q));
    gl_Position = vec4(clip.xyz / clip.w + shift, 1.0);
    texcoord = texcoord_in;
}
