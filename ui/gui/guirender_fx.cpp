/*
 * Fetches the GUI effect's techniques and constant buffers by name once, at construction, so that
 * users of the effect read plain members and repeat no lookup.
 */
#include "ui/gui/guirender_fx.h"

#include "render/builtin_effects.h"

// The base is built before the members, so the lookups find a finished effect.
guirender_fx::guirender_fx(dxdevice& device)
    : dxeffect("guirender", device, builtin_effect("guirender").first, builtin_effect("guirender").second),
      colored_quad(&get_technique("colored_quad")),
      portraits_animated(&get_technique("portraits_animated")),
      portraits_static(&get_technique("portraits_static")),
      textured_quad_filtered(&get_technique("textured_quad_filtered")),
      textured_quad_unfiltered(&get_technique("textured_quad_unfiltered")),
      portraits_cb_per_instance(get_constant_buffer("portraits::cb_per_instance")),
      quads_cb_per_instance(get_constant_buffer("quads::cb_per_instance"))
{
}
