#version 450
// 0 within radius - 32 of the centre, rising linearly to 1 at the radius.
layout(location = 0) in vec2 offset;
layout(location = 1) flat in float radius;
layout(location = 0) out vec4 target;

void main()
{
    float fog = clamp((length(offset) - (radius - 32.0)) / 32.0, 0.0, 1.0);
    target = vec4(fog);
}
