#version 450
// The cloud texture over the dome, its alpha faded by the plane's opacity
// (the blend writes the colour only).
layout(binding = 0) uniform sampler2D cloud_texture;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in float opacity;
layout(location = 0) out vec4 target;

void main()
{
    vec4 cloud = texture(cloud_texture, texcoord);
    target = vec4(cloud.rgb, cloud.a * opacity);
}
