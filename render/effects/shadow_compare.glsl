// Linear comparison filtering of the sun's shadow map by hand: the R32F
// target holds the casters' light-space depth, and GL has no comparison
// sampler for a colour target. The four texels around the point each pass
// when the receiver's depth is less than the stored one (comparison "less");
// the result is their bilinear mix, 1 lit and 0 shadowed. Texels outside the
// map are clamped to its edge, as a clamping sampler does.
float shadow_compare(sampler2D map, vec2 uv, float depth)
{
    ivec2 size = textureSize(map, 0);
    vec2 t = uv * vec2(size) - 0.5;
    vec2 base = floor(t);
    vec2 f = t - base;
    ivec2 i0 = ivec2(base);
    ivec2 hi = size - 1;
    ivec2 a = clamp(i0, ivec2(0), hi);
    ivec2 b = clamp(i0 + 1, ivec2(0), hi);
    float s00 = depth < texelFetch(map, ivec2(a.x, a.y), 0).r ? 1.0 : 0.0;
    float s10 = depth < texelFetch(map, ivec2(b.x, a.y), 0).r ? 1.0 : 0.0;
    float s01 = depth < texelFetch(map, ivec2(a.x, b.y), 0).r ? 1.0 : 0.0;
    float s11 = depth < texelFetch(map, ivec2(b.x, b.y), 0).r ? 1.0 : 0.0;
    return mix(mix(s00, s10, f.x), mix(s01, s11, f.x), f.y);
}
