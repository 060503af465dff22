// Render twins in their cells: exact use counts through setter sequences and
// scene destruction, the class-replacement rules of the buffer pair, the
// reference text and its resolution, placement with clamping and list order,
// bounds, levels of detail, and the text and particle-count guards.
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const auto* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

// No grids or view are set, only the counts that fix the cell layout. Cells are 512 units wide, so
// Shape(3, 2) covers 1536 x 1024.
GFXSceneShape Shape(int32_t across, int32_t down, int32_t map_index = 0)
{
    GFXSceneShape shape;
    shape.map_index = map_index;
    shape.cells_across = across;
    shape.cells_down = down;
    return shape;
}

// Follows next from the head until null, so the result shows both membership and order. The prev
// links are not checked.
std::vector<GFXMapObjectBase*> Members(const GFXTwinList& list)
{
    std::vector<GFXMapObjectBase*> out;
    for (GFXMapObjectBase* t = list.head; t; t = t->next)
        out.push_back(t);
    return out;
}

TEST(TwinUses, SetterSequencesCountEveryUseExactly)
{
    GMesh plain, other, skinned;
    scene_test::ShapeMesh(plain, 1);
    scene_test::ShapeMesh(other, 1);
    scene_test::ShapeMesh(skinned, 1, true);
    GTexture a, b;
    GRenderResources& r = render_resources();
    // The built-in resources are shared by the whole test program and may already be in use, so
    // the counts are compared with these starting values and not with zero.
    const uint32_t sphere_uses = r.geosphere_static->uses, ani_uses = r.geosphere_ani->uses;
    const uint32_t white_uses = r.white_texture->uses;
    {
        GFXModeledObject_Mask twin(1, nullptr, 100);
        EXPECT_EQ(r.geosphere_static->uses, sphere_uses + 1) << "made with the static sphere";
        twin.SetMesh(&plain);
        twin.SetMesh(&plain);
        EXPECT_EQ(plain.uses, 1u) << "the same mesh again changes no count";
        EXPECT_EQ(r.geosphere_static->uses, sphere_uses);
        // The refused mesh gains no use, but the old mesh still loses its own, because the twin
        // falls back to the sphere.
        twin.SetMesh(&skinned);
        EXPECT_EQ(twin.mesh, r.geosphere_static) << "a static twin draws no animated mesh";
        EXPECT_EQ(plain.uses, 0u);
        EXPECT_EQ(skinned.uses, 0u);
        twin.SetMesh(nullptr);
        // The twin already held the sphere, so asking for no mesh leaves it at one extra use and
        // does not add a second.
        EXPECT_EQ(r.geosphere_static->uses, sphere_uses + 1);
        twin.SetBaseTexture(&a);
        twin.SetNormalTexture(&a);
        twin.SetOverlayTexture(&b);
        // Each slot counts separately. The first texture was in the base and normal slots and
        // keeps only the normal one; the second is now in overlay and base, which gives 1 and 2.
        twin.SetBaseTexture(&b);
        EXPECT_EQ(a.uses, 1u);
        EXPECT_EQ(b.uses, 2u);
        twin.SetMaskTexture(nullptr);
        EXPECT_EQ(twin.maskTexture, r.white_texture) << "no mask draws white";
        EXPECT_EQ(r.white_texture->uses, white_uses + 1);
        twin.SetMaskTexture(&a);
        EXPECT_EQ(r.white_texture->uses, white_uses);
        // One use is left from the normal slot and one comes from the mask.
        EXPECT_EQ(a.uses, 2u);
    }
    EXPECT_EQ(a.uses, 0u) << "the destructor gives every use back";
    EXPECT_EQ(b.uses, 0u);
    EXPECT_EQ(r.geosphere_static->uses, sphere_uses);
    {
        // The same rules are checked on the animated class, where the fallback is the animated
        // sphere and a skinned mesh is the one accepted.
        GFXModeledObject_Ani_Mask twin(2, nullptr, 100);
        twin.SetMesh(&plain);
        EXPECT_EQ(twin.mesh, r.geosphere_ani) << "an animated twin draws no static mesh";
        twin.SetMesh(&skinned);
        EXPECT_EQ(skinned.uses, 1u);
        EXPECT_EQ(r.geosphere_ani->uses, ani_uses);
        // A null animation selects the default one, but the time passed with it is kept.
        twin.SetAnimation(nullptr, 2.5f);
        EXPECT_EQ(twin.animation, r.default_animation);
        EXPECT_EQ(twin.animationTime, 2.5f);
        twin.SetMaskTexture(&b);
    }
    EXPECT_EQ(skinned.uses, 0u);
    EXPECT_EQ(b.uses, 0u);
    EXPECT_EQ(r.geosphere_ani->uses, ani_uses);
    EXPECT_EQ(r.white_texture->uses, white_uses);
}

TEST(TwinUses, AShareIsAcquiredBeforeTheOldUseGoes)
{
    // A resource with one use, moved from one slot to the next of the same
    // twin: released first it would drop to 0 and the manager could unload it.
    GTexture t;
    GFXModeledObject twin(1, nullptr, 100);
    twin.SetBaseTexture(&t);
    EXPECT_EQ(t.uses, 1u);
    GTexture u;
    twin.SetBaseTexture(&u);
    EXPECT_EQ(t.uses, 0u);
    EXPECT_EQ(u.uses, 1u);
}

TEST(TwinUses, DestroyingASceneGivesBackTheUsesOfItsPendingTwins)
{
    GTexture t;
    const uint32_t sphere_uses = render_resources().geosphere_static->uses;
    {
        GFXMapScene scene(Shape(2, 2));
        GFXTwin<GFXModeledObject> twins;
        GFXModeledObject* twin = twins.GetOrCreate(0, 5, nullptr, nullptr, 100);
        twin->SetBaseTexture(&t);
        twin->PlaceInSector(&scene, 100, 100);
        // The twin is linked into a cell, so releasing the pair queues it with the scene and does
        // not delete it. Its uses last until the scene's destructor deletes what is pending.
        twins.Release();
        EXPECT_EQ(t.uses, 1u) << "queued, not yet deleted";
    }
    EXPECT_EQ(t.uses, 0u);
    EXPECT_EQ(render_resources().geosphere_static->uses, sphere_uses);
}

TEST(TwinClasses, GetOrCreateKeepsOrReplacesByTheRules)
{
    GMesh plain, skinned;
    scene_test::ShapeMesh(plain, 1);
    scene_test::ShapeMesh(skinned, 1, true);
    GTexture mask;
    // Each row calls the same rule twice and says whether the first twin survives. A twin's class
    // is fixed when it is made, so a change between static and animated, or with the masked rule
    // between mask and no mask, needs a new twin.
    const struct {
        const char* what;
        bool masked_rule; // GetOrCreateMasked, else GetOrCreate
        GMesh *first, *then;
        GTexture *first_mask, *then_mask;
        uint32_t flags; // set on the first twin before the second call
        bool kept;
        const char* kind; // of the second twin
    } cases[] = {
        {"same mesh", false, &plain, &plain, nullptr, nullptr, 0, true, "static"},
        {"static to animated", false, &plain, &skinned, nullptr, nullptr, 0, false, "animated"},
        {"animated to static", false, &skinned, &plain, nullptr, nullptr, 0, false, "static"},
        {"a creature's twin is never kept by units", false, &plain, &plain, nullptr, nullptr,
         GFXMapObjectBase::Creature, false, "static"},
        {"hidden is no reason to replace", false, &plain, &plain, nullptr, nullptr, GFXMapObjectBase::Hidden, true,
         "static"},
        {"masked: a creature keeps its twin", true, &plain, &plain, &mask, &mask, GFXMapObjectBase::Creature, true,
         "masked"},
        {"masked: the mask goes", true, &skinned, &skinned, &mask, nullptr, 0, false, "animated"},
        {"masked: a mask comes", true, &skinned, &skinned, nullptr, &mask, 0, false, "animated masked"},
        {"masked: static to animated", true, &plain, &skinned, &mask, &mask, 0, false, "animated masked"},
    };
    for (const auto& k : cases) {
        GFXMapScene scene(Shape(1, 1));
        GFXTwin<GFXModeledObject> twins;
        // Both calls use buffer 1 and ID 9, so only the mesh, the mask and the flags set in
        // between can decide the outcome.
        auto get = [&](GMesh* mesh, GTexture* m) {
            return k.masked_rule ? twins.GetOrCreateMasked(1, 9, nullptr, mesh, m, 50)
                                 : twins.GetOrCreate(1, 9, nullptr, mesh, 50);
        };
        GFXModeledObject* first = get(k.first, k.first_mask);
        // The first twin needs a cell so that a replacement ends up in this scene's pending list,
        // where it can be counted.
        first->PlaceInSector(&scene, 10, 10);
        first->flags |= k.flags;
        GFXModeledObject* second = get(k.then, k.then_mask);
        EXPECT_EQ(second == first, k.kept) << k.what;
        EXPECT_EQ(twins[1], second) << k.what;
        EXPECT_EQ(twins[0], nullptr) << k.what << ": the other buffer is untouched";
        // This matters for the row that keeps a hidden twin: the second call has to clear the flag
        // on the twin it hands back.
        EXPECT_FALSE(second->flags & GFXMapObjectBase::Hidden) << k.what;
        const std::string kind = second->IsAnimated() ? (second->IsMasked() ? "animated masked" : "animated")
                                                      : (second->IsMasked() ? "masked" : "static");
        EXPECT_EQ(kind, k.kind) << k.what;
        // A replaced twin is queued and not deleted at once, so the list holds one entry exactly
        // when the twin was not kept.
        EXPECT_EQ(scene.pending_deletes.size(), k.kept ? 0u : 1u) << k.what;
        second->PlaceInSector(&scene, 10, 10);
        // The second twin was placed first, so the release queues it here and the flush deletes it
        // before the next row begins.
        twins.Release();
        scene.FlushPendingDeletes();
    }
}

TEST(TwinCells, PlacementClampsEachAxisAndKeepsTheListOrder)
{
    GFXMapScene scene(Shape(3, 2));
    // The grid is 1536 x 1024 units and the two axes are clamped independently: (5000, -5) gives
    // column 2 and row 0. The far edge itself lies outside, so (1536, 1024) would divide to (3, 2)
    // and is pulled back to (2, 1).
    const struct {
        float x, y;
        int32_t column, row;
    } cases[] = {
        {-100, 700, 0, 1},   {1023.9f, 10, 1, 0}, {5000, 600, 2, 1}, {5000, -5, 2, 0},
        {-0.5f, -0.5f, 0, 0}, {1535.9f, 1023.9f, 2, 1}, {1536, 1024, 2, 1},
    };
    for (const auto& k : cases) {
        const GFXMapSector* cell = scene.CellAt(k.x, k.y);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->column, k.column) << k.x << "," << k.y;
        EXPECT_EQ(cell->row, k.row) << k.x << "," << k.y;
        // Cells are numbered row by row, so the last one, (2, 1), has index 1 x 3 + 2 = 5.
        EXPECT_EQ(cell->index, k.row * 3 + k.column);
    }
    EXPECT_EQ(scene.Cell(3, 0), nullptr) << "no cell is made beyond the grid";
    // A scene without cells has nothing to clamp to, so callers of CellAt must be ready for null.
    EXPECT_EQ(GFXMapScene(Shape(0, 0)).CellAt(5, 5), nullptr);

    GFXModeledObject a(1, nullptr, 0), b(2, nullptr, 0), c(3, nullptr, 0);
    scene_test::Stand(a.world, 10, 10, 0);
    scene_test::Stand(b.world, 20, 20, 0);
    scene_test::Stand(c.world, 700, 20, 0);
    for (GFXModeledObject* t : {&a, &b, &c})
        t->PlaceInSector(&scene, t->world[0][3], t->world[1][3]);
    // This is a reference to the live list, so the later checks see each move without fetching it
    // again.
    const GFXTwinList& first = scene.Cell(0, 0)->List(GFXListKind::StaticModels);
    EXPECT_EQ(Members(first), (std::vector<GFXMapObjectBase*>{&a, &b}));
    scene_test::Stand(a.world, 30, 30, 50);
    a.PlaceInSector(&scene, 30, 30);
    // Unlinking and appending again would give b, a. A move inside the cell leaves the links
    // alone.
    EXPECT_EQ(Members(first), (std::vector<GFXMapObjectBase*>{&a, &b})) << "the same cell keeps the order";
    EXPECT_GE(first.bounds.boxMax[2], 50.0f) << "and only grows the bounds";
    b.PlaceInSector(&scene, 800, 30);
    EXPECT_EQ(Members(first), (std::vector<GFXMapObjectBase*>{&a}));
    // A twin that changes cells is appended at the tail, behind the one already there.
    EXPECT_EQ(Members(scene.Cell(1, 0)->List(GFXListKind::StaticModels)), (std::vector<GFXMapObjectBase*>{&c, &b}));
    EXPECT_EQ(b.sector, scene.Cell(1, 0));
    b.UnlinkFromSector();
    EXPECT_EQ(b.sector, scene.Cell(1, 0)) << "unlinking keeps the cell";
    // Because the cell pointer stays set after unlinking, only Linked() tells whether a twin is in
    // a list.
    EXPECT_FALSE(b.Linked());
    b.UnlinkFromSector(); // a second unlink changes nothing
    // The neighbour must survive the repeated unlink; stale links used a second time could cut it
    // out of the list.
    EXPECT_EQ(Members(scene.Cell(1, 0)->List(GFXListKind::StaticModels)), (std::vector<GFXMapObjectBase*>{&c}));
}

TEST(TwinCells, EveryKindLivesInTheListOfItsKind)
{
    GFXMapScene scene(Shape(1, 1));
    GMesh skinned;
    scene_test::ShapeMesh(skinned, 1, true);
    GFXModeledObject s(1, nullptr, 0);
    GFXModeledObject_Mask m(2, nullptr, 0);
    GFXModeledObject_Ani a(3, nullptr, 0);
    GFXModeledObject_Ani_Mask am(4, nullptr, 0);
    GFXSphereIcon icon(5, nullptr, 0);
    GFXLightObject light(6, nullptr, 0);
    GFXTextObject text(7, nullptr, 0);
    GFXMapObjectBase* twins[] = {&s, &m, &a, &am, &icon, &light, &text};
    const GFXListKind kinds[] = {GFXListKind::StaticModels, GFXListKind::MaskedModels, GFXListKind::AnimatedModels,
                                 GFXListKind::AnimatedMaskedModels, GFXListKind::SphereIcons, GFXListKind::Lights,
                                 GFXListKind::Texts};
    // All seven share one cell, so only their kind can separate them. Comparing with a list of
    // exactly one also catches a twin that was linked twice or into a wrong list.
    for (GFXMapObjectBase* t : twins)
        t->PlaceInSector(&scene, 100, 100);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Members(scene.Cell(0, 0)->List(kinds[i])), std::vector<GFXMapObjectBase*>{twins[i]}) << i;
    EXPECT_EQ(icon.radius, 16.0f);
    EXPECT_EQ(light.color[0], 10.0f);
    EXPECT_EQ(light.cap, 1.0f);
    EXPECT_EQ(a.animationEnd, 1000000.0f);
    EXPECT_EQ(a.animation, render_resources().default_animation);
    EXPECT_EQ(m.maskTexture, nullptr) << "a new mask twin has no mask until the sync sets one";
}

TEST(TwinCells, BoundsCoverTheModelAndLightsStayOutOfTheCell)
{
    GFXMapScene scene(Shape(2, 1));
    GMesh box;
    scene_test::ShapeMesh(box, 10);
    // The reset comes before the placements because placing a twin already grows the bounds of its
    // list.
    scene.ResetCellBounds();
    GFXModeledObject twin(1, nullptr, 0);
    twin.SetMesh(&box);
    scene_test::Stand(twin.world, 100, 100, 40);
    twin.viewRadius = 200;
    twin.PlaceInSector(&scene, 100, 100);
    GFXLightObject light(2, nullptr, 0);
    light.position[2] = 1000;
    light.PlaceInSector(&scene, 600, 10);
    scene.UpdateCellBounds();
    const GFXMapSector& cell = *scene.Cell(0, 0);
    const GFXListBounds& list = cell.List(GFXListKind::StaticModels).bounds;
    // The mesh reaches 10 units each way from its centre at (100, 100, 40), which gives 90 to 110
    // across and 30 to 50 in height.
    EXPECT_EQ(std::vector<float>(list.boxMin, list.boxMin + 3), (std::vector<float>{90, 90, 30}));
    EXPECT_EQ(std::vector<float>(list.boxMax, list.boxMax + 3), (std::vector<float>{110, 110, 50}));
    // The cell's rectangle grows by the view radius and not by the mesh: 100 - 200 = -100 and 100
    // + 200 = 300.
    EXPECT_EQ(std::vector<float>(cell.rect, cell.rect + 4), (std::vector<float>{-100, -100, 300, 300}));
    EXPECT_EQ(cell.boxMax[2], 50.0f);
    const GFXMapSector& lit = *scene.Cell(1, 0);
    EXPECT_EQ(lit.boxMax[2], 0.0f) << "a cell of lights keeps the box of its terrain";
    // The light's own list does cover it, 1000 plus a reach of 200. Only the box of the whole cell
    // ignores it.
    EXPECT_EQ(lit.List(GFXListKind::Lights).bounds.boxMax[2], 1200.0f);
    // This is the half diagonal of the box, the square root of 3 x 10 x 10.
    EXPECT_NEAR(twin.BoundingRadius(), 17.3205f, 1e-3f);
    twin.scale[1] = 3;
    // The largest axis scale multiplies the whole radius, 3 x 17.3205. The stretched box itself
    // would need only about 33.2, so the result is an upper bound.
    EXPECT_NEAR(twin.BoundingRadius(), 51.9615f, 1e-3f);
}

TEST(TwinLOD, TheMeshFollowsTheLinkedChainByDistance)
{
    GMesh fine, middle, coarse;
    for (GMesh* m : {&fine, &middle, &coarse})
        scene_test::ShapeMesh(*m, 1);
    // The links run both ways because a twin holds only its current mesh and has to find finer and
    // coarser ones from there. The switch distance is stored on the coarser mesh of each pair.
    fine.lower_detail = &middle;
    middle.higher_detail = &fine;
    middle.lower_detail = &coarse;
    middle.switch_distance = 100;
    coarse.higher_detail = &middle;
    coarse.switch_distance = 300;
    GFXModeledObject twin(1, nullptr, 0);
    twin.SetMesh(&fine);
    // The steps share one twin, so each starts from the mesh the previous one chose. The switch
    // distance is inclusive: at 100 the middle mesh is already drawn. The last two steps walk back
    // up the chain.
    const struct {
        float distance;
        GMesh* mesh;
    } steps[] = {{50, &fine}, {100, &middle}, {299, &middle}, {1000, &coarse}, {150, &middle}, {10, &fine}};
    for (const auto& k : steps) {
        const float eye[3] = {k.distance, 0, 0};
        twin.SelectLOD(eye);
        EXPECT_EQ(twin.mesh, k.mesh) << k.distance;
    }
    // Each switch has to take a use of the new mesh and give back the old one, or the sum would
    // drift from 1.
    EXPECT_EQ(fine.uses + middle.uses + coarse.uses, 1u) << "one use follows the mesh along the chain";
}

TEST(TwinReferences, TextsRoundTripAndBadOnesResolveToNothing)
{
    GFXMapScene scene(Shape(4, 8, 3));
    GFXModeledObject unit(2051, nullptr, 0);
    unit.player = 1;
    // Column 1, because 1023.9 is just short of 1024, and row 7, because 3600 / 512 is 7.03.
    scene_test::Stand(unit.world, 1023.9f, 3600, 0);
    unit.PlaceInSector(&scene, 1023.9f, 3600);
    std::ostringstream text;
    unit.WriteReference(scene, text);
    // The fields are map, column, row, player and ID. The quotes belong to the written text, while
    // FindObjectByText below is given the text without them.
    EXPECT_EQ(text.str(), "\"3,1,7,1,2051\"");
    std::ostringstream none;
    GFXLightObject light(1, nullptr, 0);
    light.WriteReference(scene, none);
    // A light cannot be referred to, so it writes an empty pair of quotes and the field stays in
    // place.
    EXPECT_EQ(none.str(), "\"\"");
    GFXModeledObject west(9, nullptr, 0);
    // This twin is never placed in a cell, so its column and row must come from its matrix. The
    // position left of the map is written as column 0.
    scene_test::Stand(west.world, -100, 10, 0);
    std::ostringstream edge;
    west.WriteReference(scene, edge);
    EXPECT_EQ(edge.str(), "\"3,0,0,0,9\"");

    GFXModeledObject pick_only(77, nullptr, 0);
    // Its reference below names the right map, cell and ID, so only this flag can be the reason it
    // is not found.
    pick_only.flags |= GFXMapObjectBase::MeshPickOnly;
    pick_only.PlaceInSector(&scene, 10, 10);
    GFXSphereIcon icon(88, nullptr, 0);
    icon.PlaceInSector(&scene, 10, 10);
    GFXModeledObject ghost(gfx_scene_owned_id, nullptr, 0);
    ghost.PlaceInSector(&scene, 10, 10);
    // The search covers the named cell and its direct neighbours, diagonals included, so a unit
    // that has moved one cell on is still found. The player must be from 0 to 29 but need not be
    // the unit's own: 29 finds a unit of player 1. Exactly five fields are required.
    const struct {
        const char* text;
        GFXMapObjectBase* found;
    } cases[] = {
        {"3,1,7,1,2051", &unit},
        {"3,2,6,1,2051", &unit}, // a neighbouring cell
        {"3,1,7,29,2051", &unit},
        {"3,3,5,1,2051", nullptr}, // two cells off
        {"3,1,7,1", nullptr},
        {"3,1,7,1,2051,0", nullptr},
        {"2,1,7,1,2051", nullptr},
        {"3,4,7,1,2051", nullptr}, // column equal to the cells across
        {"3,1,8,1,2051", nullptr}, // row equal to the cells down
        {"3,1,7,30,2051", nullptr},
        {"3,1,7,1,x", nullptr},
        {"3,,7,1,2051", nullptr},
        {"", nullptr},
        {"3,0,0,0,77", nullptr},    // pick-only twins are never found
        {"3,-1,0,0,88", &icon},     // column -1 passes and searches column 0; an icon with player 0
        {"3,0,0,1,88", nullptr},    // only player 0 looks at the emitters and icons
        {"3,0,0,0,4294967295", nullptr}, // the scene's own twins are no object
        {"3,0,0,0,99999999999", nullptr},
    };
    for (const auto& k : cases)
        EXPECT_EQ(scene.FindObjectByText(k.text), k.found) << k.text;
}

TEST(TwinText, MalformedUtf8DrawsTheReplacementCharacter)
{
    const std::string r = "\xEF\xBF\xBD";
    // A sequence that is cut short becomes one replacement character however many of its bytes
    // were there, and the byte that interrupts it is kept. Bytes that can start nothing are
    // replaced one by one.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"a\x80z", "a" + r + "z"},            // a stray continuation byte
        {"a\xC3", "a" + r},                   // cut off by the end
        {"\xE2\x82z", r + "z"},               // interrupted
        {"\xF0\x9F\x98", r},                  // a four-byte sequence cut short
        {"\xFF\xFE", r + r},                  // bytes that start nothing
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& k : cases)
        EXPECT_EQ(GFXSanitizeText(k.in), k.out);
    GFXTextObject twin(1, nullptr, 0);
    // SetText has to sanitise by itself, so the stored text is already well formed when it is
    // drawn.
    twin.SetText("x\xC0");
    EXPECT_EQ(twin.text, "x" + r);
}

TEST(TwinParticles, CountsAreBoundedOnlyWhereBuffersAreSized)
{
    // Values are clamped to the range from 0 to the maximum. One above the maximum checks the
    // edge, and the largest 32-bit value checks that nothing overflows on the way.
    const struct {
        int32_t given, drawn;
    } cases[] = {{-5, 0}, {0, 0}, {128, 128}, {gfx_max_emitter_particles, gfx_max_emitter_particles},
                 {gfx_max_emitter_particles + 1, gfx_max_emitter_particles}, {2147483647, gfx_max_emitter_particles}};
    for (const auto& k : cases)
        EXPECT_EQ(GFXEmitterParticleCount(k.given), k.drawn) << k.given;
}

} // namespace
