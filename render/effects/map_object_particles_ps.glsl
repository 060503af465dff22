#version 450
layout(binding = 0) uniform sampler2D particle_texture;
layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 target;

void main()
{
    target = texture(particle_texture, texcoord) * colour;
}
