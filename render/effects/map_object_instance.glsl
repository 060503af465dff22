// The instance records (ORMInstance, 64 words) live in the storage block of
// vertex slot 2: too many elements for vertex attributes.
layout(std430, binding = 2) readonly buffer orm_instances {
    float orm_words[];
};

struct orm_instance {
    vec4 world[3];
    int frame;
    vec2 transparency;
    int light_count;
    vec3 light_position[6];
    vec3 light_color[6];
    vec3 player_color;
    vec3 ambient_color;
    float clip_z;
    vec3 fog_color;
    vec2 fog_factor;
};

vec3 orm_vec3(int w)
{
    return vec3(orm_words[w], orm_words[w + 1], orm_words[w + 2]);
}

orm_instance orm_fetch(int index)
{
    const int b = index * 64;
    orm_instance r;
    for (int i = 0; i < 3; ++i)
        r.world[i] = vec4(orm_words[b + 4 * i], orm_words[b + 4 * i + 1], orm_words[b + 4 * i + 2],
                          orm_words[b + 4 * i + 3]);
    r.frame = floatBitsToInt(orm_words[b + 12]);
    r.transparency = vec2(orm_words[b + 13], orm_words[b + 14]);
    r.light_count = floatBitsToInt(orm_words[b + 15]);
    for (int i = 0; i < 6; ++i) {
        r.light_position[i] = orm_vec3(b + 16 + 3 * i);
        r.light_color[i] = orm_vec3(b + 34 + 3 * i);
    }
    r.player_color = orm_vec3(b + 52);
    r.ambient_color = orm_vec3(b + 55);
    r.clip_z = orm_words[b + 58];
    r.fog_color = orm_vec3(b + 59);
    r.fog_factor = vec2(orm_words[b + 62], orm_words[b + 63]);
    return r;
}
