// ORMTransformInstance (13 words) from the storage block of vertex slot 1.
layout(std430, binding = 1) readonly buffer orm_transform_instances {
    float orm_words[];
};

void orm_fetch_transform(int index, out vec4 world[3], out int frame)
{
    const int b = index * 13;
    for (int i = 0; i < 3; ++i)
        world[i] = vec4(orm_words[b + 4 * i], orm_words[b + 4 * i + 1], orm_words[b + 4 * i + 2],
                        orm_words[b + 4 * i + 3]);
    frame = floatBitsToInt(orm_words[b + 12]);
}
