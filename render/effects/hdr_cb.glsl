// The chain's constants; time_elapsed is written but read by no shader.
layout(std140, binding = 28) uniform cb {
    float time_elapsed;
    float luminosity_minimum;
    float luminosity_maximum;
    float gray_middle;
    float bright_pass_threshold;
    float bright_pass_offset;
    float bloom_scale;
    float bright_correction;
    vec4 fog_of_war_color;
    vec2 blur_delta;
};
