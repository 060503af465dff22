#version 450
// The animated water surface and its normal. Each texel of the height
// texture holds two waves: amplitude in red and blue, phase (in turns) in
// green and alpha. Its height now, in units of the texture's side, is
//   h = height_scale * (r * sin(time_to_radians * g + time_offset)
//                     + b * sin(time_to_radians * a + time_offset)).
// The slope comes from central differences one texel either side (2 / size
// apart); the normal is normalize(-dh/dx, -dh/dy, 1) and the target keeps
// (n.x, n.y, n.z - 1, 0), so a flat surface (or no texture) stores zero.
layout(std140, binding = 28) uniform cb_per_frame {
    float time_to_radians;
    float time_offset;
    float height_scale;
};
layout(binding = 0) uniform sampler2D texture_height_map;

layout(location = 0) out vec4 target;

float height_at(ivec2 texel, ivec2 size)
{
    vec4 t = texelFetch(texture_height_map, (texel % size + size) % size, 0);
    return height_scale * (t.r * sin(time_to_radians * t.g + time_offset) +
                           t.b * sin(time_to_radians * t.a + time_offset));
}

void main()
{
    // The height texture stretched over the 256 x 256 target, nearest texel.
    ivec2 size = max(textureSize(texture_height_map, 0), ivec2(1));
    ivec2 texel = ivec2(floor(gl_FragCoord.xy * vec2(size) / 256.0));
    float dx = (height_at(texel + ivec2(1, 0), size) - height_at(texel - ivec2(1, 0), size)) * 0.5 * float(size.x);
    float dy = (height_at(texel + ivec2(0, 1), size) - height_at(texel - ivec2(0, 1), size)) * 0.5 * float(size.y);
    vec3 n = normalize(vec3(-dx, -dy, 1.0));
    target = vec4(n.x, n.y, n.z - 1.0, 0.0);
}
