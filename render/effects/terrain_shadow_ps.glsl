#version 450
// The light-space depth into every channel of the shadow map.
layout(location = 0) in float light_depth;
layout(location = 0) out vec4 target;

void main() { target = vec4(light_depth); }
