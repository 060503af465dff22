#version 450
// The fog colour at the fog texture's amount (red is 1 where fogged); with
// ALPHA_ONLY the amount alone, which the blend keeps in the alpha channel
// for the HDR combine.
layout(std140, binding = 28) uniform fog_of_war_cb {
    vec2 fog_of_war_scale;
    vec4 fog_color;
};
layout(binding = 0) uniform sampler2D fog_of_war_texture;

layout(location = 0) in vec2 fog_texcoord;
layout(location = 0) out vec4 target;

void main()
{
    float fog = texture(fog_of_war_texture, fog_texcoord).r;
#ifdef ALPHA_ONLY
    target = vec4(fog);
#else
    target = vec4(fog_color.rgb, fog * fog_color.a);
#endif
}
