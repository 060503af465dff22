// The process's one OpenGL 4.5 core context. Headless (the default and every
// test) it comes from EGL on Mesa's surfaceless platform, without a window
// system; the window backend supplies its own.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Makes the context current on the calling thread, creating it on first use.
// False when no context can be had.
bool make_gl_context_current();
// GL_RENDERER of the context, "" without one.
std::string gl_renderer();
// Video memory in bytes as the driver reports it, else 268435456.
uint64_t gl_video_memory();
// Texture units a pixel shader may sample (GL_MAX_TEXTURE_IMAGE_UNITS), else
// the 16 every GL 4.5 context has.
int gl_pixel_texture_units();

} // namespace platform
