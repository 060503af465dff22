#version 450
// The base texture, moved toward the overlay by the overlay's alpha and
// toward the player's colour by the mask's red, lit by the sun and the
// ambient light. Texels under half alpha are cut out.
layout(std140, binding = 28) uniform cb_per_instance {
    layout(offset = 128) vec3 player_color;
    layout(offset = 144) vec3 ambient_color;
    layout(offset = 160) vec3 sun_color;
    layout(offset = 176) vec3 sun_vector;
};
layout(binding = 0) uniform sampler2D texture_base;
layout(binding = 1) uniform sampler2D texture_overlay;
layout(binding = 2) uniform sampler2D texture_player_mask;

layout(location = 0) in vec3 normal;
layout(location = 1) in vec2 texcoord;
layout(location = 0) out vec4 target;

void main()
{
    vec4 base = texture(texture_base, texcoord);
    if (base.a < 0.5)
        discard;
    vec4 overlay = texture(texture_overlay, texcoord);
    vec3 colour = mix(base.rgb, overlay.rgb, overlay.a);
    colour = mix(colour, player_color, texture(texture_player_mask, texcoord).r);
    vec3 light = sun_color * clamp(dot(sun_vector, normalize(normal)), 0.0, 1.0) + ambient_color;
    target = vec4(colour * light, base.a);
}
