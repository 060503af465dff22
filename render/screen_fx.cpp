/*
 * Each constructor loads its effect container from the built-in table and then looks up techniques
 * and constant buffers by name, which works because the base class is initialised before the
 * members that query it.
 */
#include "render/screen_fx.h"

#include "render/builtin_effects.h"

render_quad_fx::render_quad_fx(dxdevice& device)
    : dxeffect("render_quad", device, builtin_effect("render_quad").first,
               builtin_effect("render_quad").second),
      render_blended_color(&get_technique("render_blended_color")),
      render_blended_texture(&get_technique("render_blended_texture")),
      render_opaque_texture(&get_technique("render_opaque_texture")),
      cb(get_constant_buffer("cb"))
{
}

text_fx::text_fx(dxdevice& device)
    : dxeffect("text", device, builtin_effect("text").first,
               builtin_effect("text").second),
      render(&get_technique("render")),
      cb_per_call(get_constant_buffer("cb_per_call"))
{
}
