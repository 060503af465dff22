// Every effect container of the renderer's table is built into the program,
// loads on the real layer and holds exactly the techniques its class looks
// up, each with at least one pass.
#include "render/builtin_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/dxeffect.h"
#include "render/tests/render_fixtures.h"

namespace {

struct container {
    const char* name;
    // May stand in any order, because the test sorts a copy before comparing.
    std::vector<std::string> techniques;
};

// Four choices of two make 16 names, from "animated_mask_overlay_normal" to
// "static_nomask_nooverlay_nonormal". Three containers share this list, so a change here applies
// to all of them.
std::vector<std::string> Permutations()
{
    std::vector<std::string> out;
    for (const char* kind : {"animated", "static"})
        for (const char* mask : {"mask", "nomask"})
            for (const char* overlay : {"overlay", "nooverlay"})
                for (const char* normal : {"normal", "nonormal"})
                    out.push_back(std::string(kind) + "_" + mask + "_" + overlay + "_" + normal);
    return out;
}

// Built on the first call and kept, so the returned reference stays valid. A technique added to or
// removed from a container has to be changed here as well.
const std::vector<container>& Containers()
{
    static const std::vector<container> table = {
        {"map_object_above_water", Permutations()},
        {"map_object_below_water", Permutations()},
        {"map_object_reflection", Permutations()},
        {"map_object_shadow", {"map_object_shadow_animated", "map_object_shadow_static"}},
        {"map_object_fow",
         {"map_object_fow_animated", "map_object_fow_animated_alpha_only", "map_object_fow_static",
          "map_object_fow_static_alpha_only"}},
        {"map_object_highlights", {"map_object_highlights_animated", "map_object_highlights_static"}},
        {"map_object_particles", {"render"}},
        {"map_object_spheres", {"map_object_spheres"}},
        {"terrain",
         {"above_water", "below_water", "circle_cursor", "fog_of_war", "fog_of_war_alpha_only", "reflection",
          "shadow", "water", "wireframe"}},
        {"pathmap", {"render"}},
        {"sky", {"render_cloud", "render_color"}},
        {"water_normals", {"render"}},
        {"hdr",
         {"combine_with_tonemapping_with_bloom", "combine_with_tonemapping_without_bloom",
          "combine_without_tonemapping_with_bloom", "diamond_blur", "down_scale", "highpass_with_tonemapping",
          "highpass_without_tonemapping", "luminosity"}},
        {"msaa", {"resolve_msaa_blend", "resolve_msaa_opaque"}},
        {"minimap", {"render_icon", "render_quad"}},
        {"fog_of_war_texture", {"circle"}},
        {"guirender",
         {"colored_quad", "portraits_animated", "portraits_static", "textured_quad_filtered",
          "textured_quad_unfiltered"}},
        {"render_quad", {"render_blended_color", "render_blended_texture", "render_opaque_texture"}},
        {"text", {"render"}},
    };
    return table;
}

class BuiltinEffects : public render_test::DeviceSuite {};

TEST_F(BuiltinEffects, EveryContainerOfTheTableLoadsWithItsTechniques)
{
    // Guards the table itself: a row dropped by mistake would otherwise just leave its container
    // untested. Adding a container means a new row and a new count.
    ASSERT_EQ(Containers().size(), 19u);
    for (const container& c : Containers()) {
        const auto bytes = builtin_effect(c.name);
        // Stops the test for a name that is not in the program, before the null pointer reaches
        // the effect's constructor.
        ASSERT_NE(bytes.first, nullptr) << c.name;
        EXPECT_GT(bytes.second, 0u) << c.name;
        dxeffect fx(c.name, *device, bytes.first, bytes.second);
        // Collected in the order of the effect's own table and not sorted here, so the comparison
        // below also relies on that table running in name order.
        std::vector<std::string> names;
        for (const auto& [name, technique] : fx.techniques) {
            names.push_back(name);
            EXPECT_FALSE(technique.passes.empty()) << c.name << " " << name;
        }
        std::vector<std::string> expected = c.techniques;
        std::sort(expected.begin(), expected.end());
        // Comparing whole lists catches a surplus technique as well as a missing one, which
        // looking up the expected names one by one would not.
        EXPECT_EQ(names, expected) << c.name;
    }
}

} // namespace
