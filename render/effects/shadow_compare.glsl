// Linear comparison filtering of the sun's shadow map by hand: the R32F
// target holds the casters' light-space depth, and GL has no comparison
// sampler for a colour target. The four texels around the point (one gather
// through a clamping sampler, so texels outside the map repeat its edge)
// each pass when the receiver's depth is less than the stored one
// (comparison "less"); the result is their bilinear mix, 1 lit, 0 shadowed.
float shadow_compare(sampler2D map, vec2 uv, float depth)
{
    vec2 t = uv * vec2(textureSize(map, 0)) - 0.5;
    vec2 f = fract(t);
    // x (0, 1), y (1, 1), z (1, 0), w (0, 0) of the 2 x 2 footprint.
    vec4 stored = textureGather(map, uv, 0);
    vec4 pass = vec4(greaterThan(stored, vec4(depth)));
    return mix(mix(pass.w, pass.z, f.x), mix(pass.x, pass.y, f.x), f.y);
}
