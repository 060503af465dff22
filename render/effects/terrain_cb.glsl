// The terrain's constants. TERRAIN_CB_BASE is the first uniform binding of
// the stage: 0 for vertex shaders, 28 for pixel shaders (14 slots a stage).
layout(std140, binding = TERRAIN_CB_BASE + 0) uniform cb_per_frame {
    vec3 ambient_color;
    vec3 sun_color_independent;
    vec3 sun_color_dependent;
    vec3 sun_vector;
    vec3 camera_focal;
    vec4 render_matrix[4];
    vec4 shadow_matrix[3];
    vec4 distance_fog_matrix;
    vec3 distance_fog_color;
    float cursor_radius;
    vec2 cursor_center;
    float texture_scale[16];
};

vec4 terrain_clip_position(vec3 p)
{
    vec4 q = vec4(p, 1.0);
    return vec4(dot(render_matrix[0], q), dot(render_matrix[1], q), dot(render_matrix[2], q),
                dot(render_matrix[3], q));
}
