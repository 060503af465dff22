/*
 * Supplies the OpenGL context and answers questions about its driver. The queries first go through
 * make_gl_context_current, so they may create the context and leave it current on the calling
 * thread; without one they return a fallback. The window backend takes precedence, and otherwise a
 * single EGL context is made on demand under a mutex.
 */
#include "platform/gl_context.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <mutex>

#include "platform/sdl_window.h"

namespace platform {
namespace {

constexpr uint64_t assumed_video_memory = 268435456;

struct egl_state {
    std::mutex mutex;
    // Set before the first attempt and not cleared, so a failed creation is final and later calls
    // return false without trying again.
    bool tried = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

egl_state& state()
{
    static egl_state s;
    return s;
}

// Caller holds the mutex.
bool create(egl_state& s)
{
    s.tried = true;
    s.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (s.display == EGL_NO_DISPLAY || !eglInitialize(s.display, &major, &minor)) {
        std::fprintf(stderr, "graphics: no EGL surfaceless display\n");
        return false;
    }
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // The context is tied to no framebuffer configuration, which suits its use without any surface
    // in make_gl_context_current.
    s.context = eglCreateContext(s.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (s.context == EGL_NO_CONTEXT) {
        std::fprintf(stderr, "graphics: no OpenGL 4.5 core context (EGL error 0x%x)\n",
                     eglGetError());
        return false;
    }
    return true;
}

} // namespace

bool make_gl_context_current()
{
    if (detail::window_backend())
        return detail::backend_make_context_current();
    egl_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.tried)
        create(s);
    if (s.context == EGL_NO_CONTEXT)
        return false;
    if (eglGetCurrentContext() == s.context)
        return true;
    // EGL lets a context be current on one thread at a time, so this fails while another thread
    // still holds it.
    return eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context) == EGL_TRUE;
}

std::string gl_renderer()
{
    if (!make_gl_context_current())
        return {};
    const GLubyte* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "";
}

uint64_t gl_video_memory()
{
    if (!make_gl_context_current())
        return assumed_video_memory;
    // Stays 0 when neither extension is present, which selects the assumed size below.
    GLint kib = 0;
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info"))
        glGetIntegerv(0x9047 /* dedicated video memory, KiB */, &kib);
    else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        GLint info[4] = {};
        glGetIntegerv(0x87FC /* texture free memory, KiB */, info);
        kib = info[0];
    }
    // Widened before multiplying: 4194304 KiB is 4294967296 bytes, one more than 32 bits hold.
    return kib > 0 ? static_cast<uint64_t>(kib) * 1024 : assumed_video_memory;
}

int gl_pixel_texture_units()
{
    if (!make_gl_context_current())
        return 16;
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    return units > 0 ? units : 16;
}

} // namespace platform
