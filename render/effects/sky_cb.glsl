// The sky's constants. SKY_CB_BINDING is the uniform binding of the stage:
// 0 for vertex shaders, 28 for pixel shaders.
layout(std140, binding = SKY_CB_BINDING) uniform cb_per_frame {
    layout(offset = 0) vec4 color_render_matrix[4];
    layout(offset = 64) vec4 cloud_render_matrix[4];
    layout(offset = 128) vec4 sun_color; // w: the glow's exponent
    layout(offset = 144) vec3 sun_vector;
    layout(offset = 156) float time_of_day;
    layout(offset = 160) vec3 cloud_texcoord_matrix; // offset u, v and scale
    layout(offset = 172) float cloud_opacity;
};

// Rows 0 to 2 only: the depth row is z and w at once, so the point lies at
// depth 1 (row 3 is never read).
vec4 sky_clip_position(vec4 rows[4], vec3 p)
{
    vec4 q = vec4(p, 1.0);
    float depth = dot(rows[2], q);
    return vec4(dot(rows[0], q), dot(rows[1], q), depth, depth);
}
