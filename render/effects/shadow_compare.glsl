// The lit fraction of a receiver at light depth `depth` over the shadow map at
// texture position `uv`: linear comparison filtering done by hand, since GL
// compares only depth textures. Each of the four texels nearest to uv passes
// when depth is less than its stored caster depth (addressing clamped), and
// the four results are weighted bilinearly: 1 lit, 0 in shadow.
float shadow_compare(sampler2D shadow_map, vec2 uv, float depth)
{
    ivec2 size = textureSize(shadow_map, 0);
    vec2 p = uv * vec2(size) - 0.5;
    vec2 base = floor(p);
    vec2 f = p - base;
    ivec2 t = ivec2(base);
    ivec2 last = size - 1;
    float s00 = depth < texelFetch(shadow_map, clamp(t, ivec2(0), last), 0).r ? 1.0 : 0.0;
    float s10 = depth < texelFetch(shadow_map, clamp(t + ivec2(1, 0), ivec2(0), last), 0).r ? 1.0 : 0.0;
    float s01 = depth < texelFetch(shadow_map, clamp(t + ivec2(0, 1), ivec2(0), last), 0).r ? 1.0 : 0.0;
    float s11 = depth < texelFetch(shadow_map, clamp(t + ivec2(1, 1), ivec2(0), last), 0).r ? 1.0 : 0.0;
    return mix(mix(s00, s10, f.x), mix(s01, s11, f.x), f.y);
}
