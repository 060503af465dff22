// GLSL of the small shaders that graphics tests draw with (the text of a
// shader payload): a position-only quad and a colour from constant buffer 0
// of the pixel stage.
#pragma once

namespace testsupport {

inline constexpr const char* quad_vs = R"(#version 450
layout(location = 0) in vec2 position;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";

inline constexpr const char* colour_ps = R"(#version 450
layout(std140, binding = 28) uniform cb { vec4 colour; };
layout(location = 0) out vec4 target;
void main() { target = colour; }
)";

} // namespace testsupport
