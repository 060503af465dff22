#version 450
// The circle's square, centre +- radius in world units, scaled into the
// texture (0..1, y down the target); the pixel shader gets the world offset
// from the centre and the radius.
layout(std140, binding = 0) uniform cb_per_frame {
    vec2 world_to_texture_scale;
};
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 instance_center;
layout(location = 2) in float instance_radius;

out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 offset;
layout(location = 1) flat out float radius;

void main()
{
    offset = position * instance_radius;
    radius = instance_radius;
    vec2 p = (instance_center + offset) * world_to_texture_scale;
    gl_Position = vec4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
}
