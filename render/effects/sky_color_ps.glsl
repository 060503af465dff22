#version 450
// The colour at the time of day and the direction's height, and the sun's
// glow: its colour times cos(angle to the sun) to the exponent in sun_color.w.
// Alpha 0: the sky is never under the fog of war (sky.fxm).
#define SKY_CB_BINDING 28
#include "sky_cb.glsl"

layout(binding = 0) uniform sampler2D color_texture;

layout(location = 0) in vec3 direction;
layout(location = 0) out vec4 target;

void main()
{
    vec3 d = normalize(direction);
    vec3 colour = texture(color_texture, vec2(time_of_day, d.z)).rgb;
    colour += sun_color.rgb * pow(clamp(dot(d, sun_vector), 0.0, 1.0), sun_color.w);
    target = vec4(colour, 0.0);
}
