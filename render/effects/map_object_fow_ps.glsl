#version 450
// The fog colour with the fog texture's red as its alpha; ALPHA_ONLY gives the
// red in all four channels, of which the technique writes alpha alone.
layout(std140, binding = 28) uniform cb_per_frame {
    layout(offset = 0) vec4 render_matrix[4];
    layout(offset = 64) vec2 fog_of_war_scale;
    layout(offset = 80) vec4 fog_color;
};
layout(binding = 0) uniform sampler2D fog_of_war_texture;
layout(location = 0) in vec2 texcoord;
layout(location = 0) out vec4 target;

void main()
{
    const float fog = textureLod(fog_of_war_texture, texcoord, 0.0).r;
#ifdef ALPHA_ONLY
    target = vec4(fog);
#else
    target = vec4(fog_color.rgb, fog * fog_color.a);
#endif
}
