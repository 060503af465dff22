// The per-frame gathers of a render cell: the main view (terrain entries,
// models by list, particles, sphere icons, texts), the reflection and the
// shadow casters. Culling is hierarchical (cell box, list box, twin), and a
// cell wholly inside the view skips the inner frustum tests. The first
// gather that visits a cell in a frame interpolates its twins.
#include "scene/batch_tables.h"
#include "scene/camera.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/visibility.h"

#include <algorithm>
#include <cmath>

namespace {

// The centre is the midpoint of the box and the radius is half its diagonal, so the sphere touches
// every corner. A flat box of 512 by 512 gives a squared diagonal of 524288 and a radius of about
// 362.04.
void SphereOfBox(const float lo[3], const float hi[3], float sphere[4])
{
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        sphere[i] = (lo[i] + hi[i]) * 0.5f;
        d2 += (hi[i] - lo[i]) * (hi[i] - lo[i]);
    }
    sphere[3] = std::sqrt(d2) * 0.5f;
}

float DistanceFrom(const float eye[3], float x, float y, float z)
{
    const float d[3] = {x - eye[0], y - eye[1], z - eye[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The cell's square over its terrain range, with the sphere around it.
struct TerrainBox {
    float lo[3], hi[3], sphere[4];
    // Cells are 512 units square, so column 2, row 1 spans x 1024 to 1536 and y 512 to 1024. The
    // corners must be filled before SphereOfBox reads them.
    explicit TerrainBox(const GFXMapSector& cell)
    {
        lo[0] = static_cast<float>(cell.column) * 512.0f;
        lo[1] = static_cast<float>(cell.row) * 512.0f;
        lo[2] = static_cast<float>(cell.TerrainMin);
        hi[0] = lo[0] + 512.0f;
        hi[1] = lo[1] + 512.0f;
        hi[2] = static_cast<float>(cell.TerrainMax);
        SphereOfBox(lo, hi, sphere);
    }
};

// The light search walks the neighbouring cells as well, so it is skipped altogether when point
// lights are switched off.
GFXTerrainCellEntry TerrainEntry(const GFXFrameGather& frame, const GFXMapSector& cell)
{
    GFXTerrainCellEntry entry;
    entry.cell = cell.index;
    entry.waterHeight = cell.WaterHeight;
    if (frame.settings.pointLights)
        frame.scene.CollectLightsAround(cell.column, cell.row, entry);
    return entry;
}

bool ListPasses(const GFXCamera& camera, const GFXTwinList& list, bool wholly_inside)
{
    // An empty list is refused before its bounds are read. After that, a cell wholly inside the
    // view needs no test of the list's own box.
    if (!list.head)
        return false;
    const GFXListBounds& b = list.bounds;
    return wholly_inside || camera.TestBoxAndSphere(b.boxMin, b.boxMax, b.sphere, b.sphere[3]);
}

// The casts are unchecked, so kind must be that of the list the twin was taken from. The default
// branch takes the animated masked list. Emitters, icons and texts must not be passed here, since
// they would end up in that branch too.
void AddToTable(GFXORMBatchTable& table, GFXListKind kind, GFXModeledObject* twin)
{
    switch (kind) {
    case GFXListKind::StaticModels:
        table.AddStatic(twin);
        break;
    case GFXListKind::MaskedModels:
        table.AddStaticMasked(static_cast<GFXModeledObject_Mask*>(twin));
        break;
    case GFXListKind::AnimatedModels:
        table.AddAnimated(static_cast<GFXModeledObject_Ani*>(twin));
        break;
    default:
        table.AddAnimatedMasked(static_cast<GFXModeledObject_Ani_Mask*>(twin));
        break;
    }
}

// One of the four model lists for the main view.
bool GatherModelList(GFXFrameGather& frame, GFXListKind kind, const GFXTwinList& list, bool wholly_inside)
{
    // Returns whether at least one twin passed. The caller uses this to tell whether the cell
    // added anything to the frame.
    if (!ListPasses(frame.camera, list, wholly_inside))
        return false;
    GFXMapScene& scene = frame.scene;
    bool any = false;
    for (GFXMapObjectBase* t = list.head; t; t = t->next) {
        auto* twin = static_cast<GFXModeledObject*>(t);
        // Written as a negated comparison so that an alpha of NaN is skipped along with zero and
        // negative values.
        if (!(twin->alpha > 0.0f) || (twin->flags & GFXMapObjectBase::Hidden))
            continue;
        // TestMainView reports the two sides of the water separately. A twin that reaches through
        // the surface can set both flags and then goes into both tables.
        bool above = false, below = false;
        if (!twin->TestMainView(frame.camera, wholly_inside, scene, above, below))
            continue;
        any = true;
        // Level of detail and lights are worked out only for twins that passed the view test, so
        // culled twins keep the values they had before.
        twin->SelectLOD(frame.camera.eye);
        // The fourth column of the world matrix is the twin's position. Tick has to run before
        // this, so that lights are picked for this frame's position.
        twin->lightCount = frame.settings.pointLights
                               ? scene.PickNearestLights(twin->BoundingRadius(), twin->world[0][3],
                                                         twin->world[1][3], twin->world[2][3], twin->lights)
                               : 0;
        if (above) {
            AddToTable(frame.batches.aboveWater, kind, twin);
            if (scene.fog_of_war_shown)
                frame.batches.AddFogOfWar(twin);
        }
        if (below)
            AddToTable(frame.batches.belowWater, kind, twin);
        bool highlighted_above = false;
        // The flag is tested first, so the selection is searched only for twins that can be
        // highlighted at all.
        if ((twin->flags & GFXMapObjectBase::Highlightable) && scene.selected_objects.count(twin->id)) {
            if (above) {
                frame.batches.aboveWater.AddHighlight(twin);
                highlighted_above = true;
            }
            if (below)
                frame.batches.belowWater.AddHighlight(twin);
        }
        // A selected twin already highlighted above water is not looked up again, which keeps it
        // from being added to that table's highlights twice.
        if (!highlighted_above && scene.FindTimedHighlight(twin))
            frame.batches.aboveWater.AddHighlight(twin);
    }
    return any;
}

} // namespace

bool GFXMapSector::GatherVisible(GFXFrameGather& frame)
{
    GFXCamera& camera = frame.camera;
    // The test gives 0 for a cell outside the view and 2 for one wholly inside. Any other result
    // means partly inside, and the lists and twins must then be tested one by one.
    const int seen = camera.TestBox(boxMin, boxMax, sphere, sphere[3]);
    if (seen == 0)
        return false;
    const bool wholly = seen == 2;
    // Runs after the cell test, so unseen cells cost nothing here, and before the lists are
    // walked, because the tests below read the twins' positions.
    Tick(frame.fraction);
    GFXMapScene& owner = frame.scene;
    bool any = false;

    const TerrainBox terrain(*this);
    // The terrain has its own box test even in a cell wholly inside the view. Only a cell whose
    // terrain passes enters the terrain, water and fog sets; its models are gathered either way.
    if (camera.TestBoxAndSphere(terrain.lo, terrain.hi, terrain.sphere, terrain.sphere[3])) {
        any = true;
        const GFXTerrainCellEntry entry = TerrainEntry(frame, *this);
        GFXVisibleSet& set = frame.visible;
        bool water_seen = false;
        if (WaterFlags & 0x1) {
            // The box starts at the lowest terrain instead of the water surface, so the volume
            // under the water counts as seen too.
            const float lo[3] = {WaterBoxMin[0], WaterBoxMin[1], static_cast<float>(TerrainMin)};
            water_seen = wholly || camera.TestBoxCoarse(lo, WaterBoxMax);
        }
        // With water in view the terrain goes to the below-water set, and also to the main set
        // unless bit 0x2 is set. Without it the terrain goes to the main set alone, so one cell
        // can appear in both sets.
        if (water_seen) {
            set.belowWaterCells.push_back(entry);
            if (!(WaterFlags & 0x2))
                set.mainCells.push_back(entry);
            set.waterCells.push_back(index);
        } else {
            set.mainCells.push_back(entry);
        }
        if (owner.fog_of_war_shown)
            set.fogCells.push_back(index);
    }

    // The call stands to the left of the || on purpose: with any first, a hit in one list would
    // short-circuit and the remaining lists would not be gathered.
    for (GFXListKind kind : gfx_model_lists)
        any = GatherModelList(frame, kind, List(kind), wholly) || any;

    GFXORMBatchTable& above = frame.batches.aboveWater;
    const GFXTwinList& emitters = List(GFXListKind::ParticleEmitters);
    if (ListPasses(camera, emitters, wholly))
        for (GFXMapObjectBase* t = emitters.head; t; t = t->next) {
            auto* effect = static_cast<GFXParticleEffectBase*>(t);
            const float x = effect->world[0][3], y = effect->world[1][3], z = effect->world[2][3];
            const float r = effect->Radius();
            const float centre[3] = {x, y, z};
            if (DistanceFrom(camera.eye, x, y, z) > effect->drawDistance ||
                (!wholly && !camera.TestSphere(centre, r)) || (effect->flags & GFXMapObjectBase::Hidden))
                continue;
            // Compares the top of the effect's sphere with the water. With water at 100 and a
            // centre at 80, a radius of 15 reaches 95 and is skipped, while a radius of 25 reaches
            // 105 and is kept.
            if (!(static_cast<float>(owner.WaterAt(x, y).Height) < z + r))
                continue; // wholly under water
            above.AddParticle(effect);
            any = true;
        }

    const GFXTwinList& icons = List(GFXListKind::SphereIcons);
    if (ListPasses(camera, icons, wholly))
        for (GFXMapObjectBase* t = icons.head; t; t = t->next) {
            auto* icon = static_cast<GFXSphereIcon*>(t);
            // Unlike the emitters, icons have no draw distance of their own; only the frustum, the
            // hidden flag and the water limit them.
            if ((!wholly && !camera.TestSphere(icon->center, icon->radius)) ||
                (icon->flags & GFXMapObjectBase::Hidden))
                continue;
            const float water = static_cast<float>(owner.WaterAt(icon->center[0], icon->center[1]).Height);
            if (!(icon->center[2] + icon->radius > water))
                continue;
            above.sphereIcons.push_back(icon);
            any = true;
        }

    const GFXTwinList& texts = List(GFXListKind::Texts);
    if (texts.head) {
        // Labels reach as far as the view's text range, not the far plane.
        const float far_plane = camera.farPlane;
        // This changes the camera shared by the whole frame, so it must be put back below. Keep
        // the loop free of early returns, or later cells would be culled with the text range.
        camera.farPlane = owner.view.textObjectRange;
        for (GFXMapObjectBase* t = texts.head; t; t = t->next) {
            auto* text = static_cast<GFXTextObject*>(t);
            bool over = false, under = false;
            // A label is listed only when over is set; one that passes the test with under alone
            // is dropped.
            if (text->TestTextView(camera, wholly, owner, over, under) && over) {
                above.texts.push_back(text);
                any = true;
            }
        }
        camera.farPlane = far_plane;
    }
    return any;
}

bool GFXMapSector::GatherReflection(GFXFrameGather& frame)
{
    // The region must be complete by now, with its water cells added and Finish called, because
    // every test below reads its level, mirrored eye and clip plane.
    const GFXReflectionRegion& region = frame.visible.reflection;
    if (!region.TestBox(boxMin, boxMax, sphere))
        return false;
    Tick(frame.fraction);
    bool any = false;
    const TerrainBox terrain(*this);
    if (region.TestBox(terrain.lo, terrain.hi, terrain.sphere)) {
        frame.visible.reflectionCells.push_back(TerrainEntry(frame, *this));
        any = true;
    }
    GFXORMBatchTable& table = frame.batches.reflection;
    for (GFXListKind kind : gfx_model_lists) {
        const GFXTwinList& list = List(kind);
        if (!list.head || !region.TestBox(list.bounds.boxMin, list.bounds.boxMax, list.bounds.sphere))
            continue;
        for (GFXMapObjectBase* t = list.head; t; t = t->next) {
            auto* twin = static_cast<GFXModeledObject*>(t);
            // NoReflection is tested along with Hidden, so a twin can be left out of the mirror
            // image and still appear in the main view.
            if (!(twin->alpha > 0.0f) || (twin->flags & (GFXMapObjectBase::Hidden | GFXMapObjectBase::NoReflection)))
                continue;
            if (!twin->TestReflection(frame.camera.eye, region))
                continue;
            AddToTable(table, kind, twin);
            any = true;
        }
    }
    for (GFXMapObjectBase* t = List(GFXListKind::ParticleEmitters).head; t; t = t->next) {
        auto* effect = static_cast<GFXParticleEffectBase*>(t);
        if (effect->flags & (GFXMapObjectBase::Hidden | GFXMapObjectBase::NoReflection))
            continue;
        const float centre[3] = {effect->world[0][3], effect->world[1][3], effect->world[2][3]};
        // The draw distance is measured from the real camera, not from the mirrored eye, so an
        // effect has the same range in the reflection as in the main view.
        if (DistanceFrom(frame.camera.eye, centre[0], centre[1], centre[2]) > effect->drawDistance ||
            !region.TestSphere(centre, effect->Radius()))
            continue;
        table.AddParticle(effect);
        any = true;
    }
    return any;
}

bool GFXMapSector::GatherShadowCasters(GFXFrameGather& frame)
{
    const GFXShadowLight& light = frame.scene.shadow_light;
    // The sphere is the cheap test and goes first; the eight corners are built only for cells that
    // pass it.
    if (!light.TestSphere(sphere, sphere[3]))
        return false;
    float corners[8][3];
    // Each bit of c picks the low or high end of one axis. For c = 5, bits 1 and 4 are set, giving
    // high x, low y and high z.
    for (int c = 0; c < 8; ++c) {
        corners[c][0] = (c & 1) ? boxMax[0] : boxMin[0];
        corners[c][1] = (c & 2) ? boxMax[1] : boxMin[1];
        corners[c][2] = (c & 4) ? boxMax[2] : boxMin[2];
    }
    if (!light.TestPoints(corners, 8))
        return false;
    Tick(frame.fraction);
    // The cell is recorded even when none of its models casts a shadow, and the result is true for
    // the same reason.
    frame.visible.shadowCells.push_back(index);
    for (GFXListKind kind : gfx_model_lists)
        for (GFXMapObjectBase* t = List(kind).head; t; t = t->next) {
            auto* twin = static_cast<GFXModeledObject*>(t);
            if (!(twin->alpha > 0.0f) || (twin->flags & (GFXMapObjectBase::Hidden | GFXMapObjectBase::NoShadow)))
                continue;
            if (!twin->TestShadowCaster(frame.camera.eye, light))
                continue;
            // Masked and unmasked twins share a path here; only animation decides which caster
            // list they join.
            if (twin->IsAnimated())
                frame.batches.AddAnimatedShadowCaster(static_cast<GFXModeledObject_Ani*>(twin));
            else
                frame.batches.AddStaticShadowCaster(twin);
        }
    return true;
}
