#version 450
// The view's footprint: the quad corner (-1..1) as (u, v) in 0..1 blends
// the four points bilinearly, q0 to q1 along u at the top, q3 to q2 at the
// bottom; the texture follows (u, v).
layout(std140, binding = 0) uniform cb_per_frame {
    vec4 quad_point[4]; // .xy of each, area coordinates
};
layout(location = 0) in vec2 position;

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec4 colour;

void main()
{
    vec2 uv = position * 0.5 + 0.5;
    vec2 p = mix(mix(quad_point[0].xy, quad_point[1].xy, uv.x), mix(quad_point[3].xy, quad_point[2].xy, uv.x), uv.y);
    gl_Position = vec4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
    texcoord = uv;
    colour = vec4(1.0);
}
