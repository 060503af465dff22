#version 450
// The water pixel: the below-water and reflection images of this frame,
// mixed by a Fresnel-like weight and shifted by the animated normal map.
// Shallow water damps the ripple (the depth weight), looking straight down
// shows the below-water image, grazing views the reflection; the deeper
// the pixel lies in the view, the further the images are pushed.
layout(binding = 0) uniform sampler2D water_normal_texture;
layout(binding = 1) uniform sampler2D below_water_texture;
layout(binding = 2) uniform sampler2D reflection_texture;

layout(location = 0) in vec2 normal_texcoord;
layout(location = 1) in float depth_weight;
layout(location = 2) in vec3 scene_clip;
layout(location = 3) in vec3 view_vector;
layout(location = 0) out vec4 target;

void main()
{
    vec4 N = texture(water_normal_texture, normal_texcoord) * clamp(depth_weight, 0.0, 1.0) + vec4(0.0, 0.0, 1.0, 0.0);
    vec3 n = N.xyz / length(N);
    float f = 1.0 - clamp(dot(n, normalize(view_vector)), 0.0, 1.0);
    vec2 ndc = scene_clip.xy / scene_clip.z;
    vec2 scene = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    vec2 uv = scene - n.xy * gl_FragCoord.z * 0.1;
    vec3 below = texture(below_water_texture, uv).rgb;
    vec3 reflected = texture(reflection_texture, uv).rgb;
    target = vec4(below + f * (reflected - below), 1.0);
}
