// Skinning from the bone texture: row = animation frame, columns b, b + 1,
// b + 2 = the three rows of the bone's 3 x 4 matrix, b the vertex's bone id
// (three times the bone's index). Slot 0 always counts; slots 1 to 3 only
// with a weight above 0.
mat4x3 orm_bone_sum(sampler2D bones, int frame, uvec4 ids, vec4 weights)
{
    vec4 rows[3] = vec4[3](vec4(0.0), vec4(0.0), vec4(0.0));
    for (int k = 0; k < 4; ++k) {
        if (k > 0 && !(weights[k] > 0.0))
            continue;
        const int b = int(ids[k]);
        for (int r = 0; r < 3; ++r)
            rows[r] += weights[k] * texelFetch(bones, ivec2(b + r, frame), 0);
    }
    // Columns of the 4 x 3 matrix are the rows' components.
    return transpose(mat3x4(rows[0], rows[1], rows[2]));
}

vec3 orm_skin_point(mat4x3 m, vec3 p)
{
    return m * vec4(p, 1.0);
}

vec3 orm_skin_vector(mat4x3 m, vec3 v)
{
    return mat3(m) * v;
}
