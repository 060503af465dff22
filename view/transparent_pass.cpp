/*
 * Draws one batch table's blended objects, particles, highlight outlines and text labels. The
 * frame enters at DrawAboveWaterTransparent, which gathers the device, shadow map, font, selection
 * colour and clock into a GFXTransparentInputs and hands them to DrawTransparentTable. That
 * function reads no globals itself, so a test can call it with its own inputs. Its stages run in a
 * fixed order, and a missing effect or font drops only its own stage.
 */
#include "view/transparent_pass.h"

#include <cstring>
#include <string>

#include "app/records/engine.h"
#include "app/records/engine_clock.h"
#include "app/records/settings.h"
#include "render/dxdevice.h"
#include "render/dxfont.h"
#include "render/raster.h"
#include "scene/batch_tables.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "view/frame_passes.h"
#include "view/highlights_draw.h"
#include "view/object_batches.h"
#include "view/object_fx.h"
#include "view/object_passes.h"
#include "view/particles_draw.h"
#include "view/shadow_map.h"
#include "view/view_scene.h"

namespace {

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 only continuation bytes
// have. "é" is C3 A9: C3 counts, A9 does not, giving 1. Empty text gives 0.
int32_t CodePointCount(const std::string& text)
{
    int32_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Multiplies one matrix row by the point with an implied fourth component of 1, so row[3] is added
// whole.
float Row(const float row[4], const float p[3]) { return row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3]; }

} // namespace

void DrawTextObjects(const GFXORMBatchTable& table, const dxfont* font, const float camera[4][4])
{
    if (!font || !font->owner || table.texts.empty())
        return;
    static const dxfont::colour_runs white = {{0, {1.0f, 1.0f, 1.0f}}};
    for (const GFXTextObject* label : table.texts) {
        const float w = Row(camera[3], label->position);
        // The gathers keep labels inside the view; one on the eye plane would divide by zero.
        if (!(w > 0.0f))
            continue;
        // Dividing by w turns clip coordinates into screen ones from -1 to 1: a clip x of 5 at w
        // 10 lands at 0.5.
        const float x = Row(camera[0], label->position) / w, y = Row(camera[1], label->position) / w;
        font->draw(label->text, 0, CodePointCount(label->text), 0.0f, white, true, x, y);
    }
}

void DrawTransparentPermutations(dxdevice& device, GFXORM_shared_resources& resources, GFXORMBatchTable& table,
                                 const GFXPermutationEffect& effect,
                                 const std::shared_ptr<dxshader_resource>& shadow_map, GFXMapScene& scene,
                                 float fraction)
{
    // Set once ahead of the loop, since all the groups draw with this same effect. The pointer may
    // be null when there is no shadow map.
    effect.fx.SetShadowMap(shadow_map);
    for (int group : gfx_orm_draw_order)
        DrawPermutation(device, group, table, scene, true, resources, effect, fraction);
}

void DrawTransparentTable(dxdevice& device, GFXORM_shared_resources& resources, GFXORMBatchTable& table,
                          GFXMapScene& scene, bool highlights, float fraction, const GFXTransparentInputs& inputs)
{
    if (map_object_above_water_fx* effect = resources.aboveWaterEffect.get())
        DrawTransparentPermutations(device, resources, table, PermutationEffect(*effect), inputs.shadow_map, scene,
                                    fraction);

    GFXParticleFrame frame;
    std::memcpy(frame.camera, scene.camera.viewProjection, sizeof frame.camera);
    // The sum is not clamped, so ambient 0.4 and sun 0.8 give 1.2.
    for (int c = 0; c < 3; ++c)
        frame.light[c] = scene.ambient_color[c] + scene.sun_color[c];
    frame.fraction = fraction;
    frame.clock_seconds = inputs.clock_seconds;
    DrawParticles(device, table, resources, frame);

    if (highlights)
        DrawHighlights(device, table, resources, scene, inputs.selection_color, fraction);
    DrawTextObjects(table, inputs.font, scene.camera.viewProjection);
}

void DrawAboveWaterTransparent(GFXViewScene& scene, GFXORMFrameBatches& batches, bool highlights)
{
    // Named before the device check, so the pass is announced even when nothing can be drawn.
    gfx_frame_pass::Name(highlights ? "DrawAboveWaterTransparent highlights" : "DrawAboveWaterTransparent");
    if (!raster.device)
        return;
    GFXORM_shared_resources& resources = gfx_orm_shared_resources();
    GFXTransparentInputs inputs;
    if (GFXShadowMap* shadow = engine().shadow_map.get())
        inputs.shadow_map = shadow->target;
    inputs.font = resources.debugFont;
    const QuendralColor& selection = quendral_setting().SelectionHighlightColor;
    // The size comes from the destination, three floats, so the setting's colour must hold at
    // least that many.
    std::memcpy(inputs.selection_color, selection.data(), sizeof inputs.selection_color);
    inputs.clock_seconds = engine_clock::to_seconds(engine_clock::now());
    DrawTransparentTable(*raster.device, resources, batches.aboveWater, scene, highlights, scene.fraction, inputs);
}
