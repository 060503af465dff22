#version 450
// One corner of a shared random particle quad, aged, placed and sized by the
// emitter's values. Pairs and triples that do not sit on their std140
// alignment are read as single floats.
layout(std140, binding = 0) uniform cb_per_frame {
    layout(offset = 0) vec4 render_matrix[4];
};
layout(std140, binding = 1) uniform cb_per_instance {
    layout(offset = 0) float system_time;
    layout(offset = 4) float system_rotation_angle;
    layout(offset = 8) float wave_intensity_divided_by_frequency;
    layout(offset = 12) float inv_wave_intensity;
    layout(offset = 16) float wave_frequency;
    layout(offset = 20) float size_and_opacity_initial_x;
    layout(offset = 24) float size_and_opacity_initial_y;
    layout(offset = 32) vec2 size_and_opacity_change1;
    layout(offset = 40) vec2 size_and_opacity_end1;
    layout(offset = 48) vec2 size_and_opacity_begin2;
    layout(offset = 56) vec2 size_and_opacity_change2;
    layout(offset = 64) vec2 age_range;
    layout(offset = 72) vec2 angle_range;
    layout(offset = 80) float distance_life;
    layout(offset = 96) vec4 world_matrix[3];
    layout(offset = 144) float rotate_randomly;
    layout(offset = 148) float begin_color_r;
    layout(offset = 152) float begin_color_g;
    layout(offset = 156) float begin_color_b;
    layout(offset = 160) vec3 color_change;
    layout(offset = 172) float is_cubic_emitter;
    layout(offset = 176) vec3 emitter_scale;
    layout(offset = 188) float gravity;
    layout(offset = 192) vec3 facing_side;
    layout(offset = 208) vec3 facing_up;
};

layout(location = 0) in float time;
layout(location = 1) in vec3 sphere_emission_point;
layout(location = 2) in vec3 cube_emission_point;
layout(location = 3) in vec2 direction_sincos;
layout(location = 4) in float pitch_factor;
layout(location = 5) in vec2 face_vector;

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec4 colour;

void main()
{
    const vec3 e = mix(sphere_emission_point, cube_emission_point, is_cubic_emitter);
    const float pitch = mix(angle_range.x, angle_range.y, pitch_factor);
    const float k = roundEven(time * wave_frequency);
    float a = system_time + k * wave_intensity_divided_by_frequency + time * inv_wave_intensity;
    if (a > 1.0)
        a = a - 1.0;
    const float d = a * distance_life;
    const vec3 local = e * emitter_scale + vec3(d * sin(pitch) * direction_sincos.y,
                                                d * sin(pitch) * direction_sincos.x, d * cos(pitch));
    const vec4 l = vec4(local, 1.0);
    vec3 w = vec3(dot(world_matrix[0], l), dot(world_matrix[1], l), dot(world_matrix[2], l));
    w.z += a * a * gravity;
    const vec2 initial = vec2(size_and_opacity_initial_x, size_and_opacity_initial_y);
    const vec2 so = initial + size_and_opacity_change1 * min(vec2(a), size_and_opacity_end1) +
                    size_and_opacity_change2 * (max(vec2(a), size_and_opacity_begin2) - size_and_opacity_begin2);
    w += so.x * facing_side * face_vector.x + so.x * facing_up * face_vector.y;
    const vec4 p = vec4(w, 1.0);
    gl_Position = vec4(dot(render_matrix[0], p), dot(render_matrix[1], p), dot(render_matrix[2], p),
                       dot(render_matrix[3], p));
    const float rho = time * rotate_randomly * 6.2831855 + system_rotation_angle;
    const vec2 f = vec2(0.5 * face_vector.x, -0.5 * face_vector.y);
    const float c = cos(rho), s = sin(rho);
    texcoord = vec2(0.5) + vec2(f.x * c - f.y * s, f.x * s + f.y * c);
    const vec3 begin_color = vec3(begin_color_r, begin_color_g, begin_color_b);
    const bool alive = age_range.x <= a && a <= age_range.y;
    colour = vec4(begin_color + color_change * a, alive ? clamp(so.y, 0.0, 1.0) : 0.0);
}
