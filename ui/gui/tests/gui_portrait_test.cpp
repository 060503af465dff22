// The portrait control: made by script, its members, the binding update that
// resolves what it shows, and the commands it queues.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "render/raster.h"
#include "render/resources.h"
#include "ui/gui/gui_portrait.h"
#include "ui/gui/gui_render_context.h"
#include "ui/gui/gui_window_draw.h"
#include "ui/gui/synchronizers.h"
#include "ui/gui/tests/gui_script_support.h"

namespace {

using guitest::Message;

// Answers the template "Knight" and binding 2, each with resources and indices of its own.
class FakePortraits : public CPortrait_Syncronizer {
public:
    // The name is logged before it is compared, so a test sees what was asked even when nothing
    // answers. For a name other than "Knight" the record is left as it came.
    void FillFromTemplate(const std::string& name, GUIPortraitRecord& record) override
    {
        asked.push_back("template " + name);
        if (name != "Knight")
            return;
        // Player 1 at transparency 1.0 here, player 7 at 0.5 for the unit, so a test can tell from
        // the portrait which of the two sources filled it.
        Fill(record, knight_mesh, knight_texture, 1, 1.0f);
    }
    // Logs first, as the template does. With another binding, or once unit_alive is cleared, the
    // record is left without resources, which is how a test makes a unit disappear between two
    // updates.
    void FillFromSelection(int32_t binding, GUIPortraitRecord& record) override
    {
        asked.push_back("unit " + std::to_string(binding));
        if (binding != 2 || !unit_alive)
            return;
        Fill(record, unit_mesh, unit_texture, 7, 0.5f);
    }
    void Fill(GUIPortraitRecord& record, GMesh* mesh, GTexture* texture, int32_t player, float transparency)
    {
        // Copied before the record is written to, so these are the values the control put in. They
        // stay -1 where the script has set nothing.
        seen_indices = {record.mesh_index, record.animation_index, record.texture_index, record.player_mask_index,
                        record.overlay_index};
        record.mesh = mesh;
        record.texture = texture;
        // One texture serves as both texture and mask, so a portrait that holds it counts two
        // uses, and the tests expect steps of 2.
        record.player_mask = texture;
        record.player_index = player;
        record.unit_transparency = transparency;
        record.model_speed = 2.0f;
    }

    // The meshes belong to the render resources and are only borrowed. The two textures are
    // fetched in SetUp and given back in TearDown.
    GMesh* knight_mesh = nullptr;
    GMesh* unit_mesh = nullptr;
    GTexture* knight_texture = nullptr;
    GTexture* unit_texture = nullptr;
    bool unit_alive = true;
    // Grows by one entry for each question and is not cleared between updates; back() is therefore
    // the latest one.
    std::vector<std::string> asked;
    // Replaced at each Fill, so it shows only the last record that was answered.
    std::vector<int32_t> seen_indices;
};

// Every test starts with a script window "w" and a fake synchroniser whose meshes and textures are
// ready. A test makes its portrait with ScriptPortrait, sets links or indices, then calls Bind to
// have them resolved.
class Portraits : public guitest::GuiScript {
protected:
    void SetUp() override
    {
        GuiScript::SetUp();
        // 2 x 2 pixels of 4 bytes make the 16 bytes of each image. The files must exist before the
        // texture manager is asked for them below.
        work.write("Textures/A.dds", assets::dds_rgba(2, 2, {std::string(16, '\x40')}));
        work.write("Textures/B.dds", assets::dds_rgba(2, 2, {std::string(16, '\x80')}));
        fake.knight_mesh = render_resources().geosphere_static;
        // Without an animated sphere both meshes are the same one. The mesh checks then cannot
        // tell unit from template, but the texture and player index still can.
        fake.unit_mesh = render_resources().geosphere_ani ? render_resources().geosphere_ani
                                                               : render_resources().geosphere_static;
        fake.knight_texture = raster.TextureManager.Get("Textures/A");
        fake.unit_texture = raster.TextureManager.Get("Textures/B");
        ScriptWindow();
    }
    void TearDown() override
    {
        // These match the two Get calls of SetUp and come before the base fixture is taken down.
        raster.TextureManager.Release(fake.knight_texture);
        raster.TextureManager.Release(fake.unit_texture);
        GuiScript::TearDown();
    }
    // Goes through the script call and then finds the C++ object by the handle the script
    // received, so tests can compare both sides. It needs the window "w" that SetUp made. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    GUIPortrait& ScriptPortrait()
    {
        EXPECT_TRUE(Run("__InterfaceData.p = __InterfaceData.w:CreatePortrait(4.9, 6, RelAlign.ToLeft, "
                        "RelAlign.ToTop, 1, 50.7, 40)"))
            << (errors().empty() ? "" : errors().back());
        const LuaValue p = Data("p");
        GUIControl* control = p.IsHandleValue() ? manager().FindControl(p.u) : nullptr;
        EXPECT_NE(dynamic_cast<GUIPortrait*>(control), nullptr);
        return *static_cast<GUIPortrait*>(control);
    }
    // One call is one binding update over the manager's windows, so a test decides how often
    // resources are resolved again.
    void Bind()
    {
        CGeneric_Syncronizer generic;
        manager().UpdateBindings(ui.get(), generic, fake);
    }
    // Gives a number as text (2 reads as "2"), "error" when the chunk fails, and an empty string
    // when the value is not a number.
    std::string Read(const std::string& expression)
    {
        if (!Run("__InterfaceData.r = " + expression))
            return "error";
        const LuaValue v = Data("r");
        std::ostringstream s;
        if (v.IsNumber())
            s << v.n;
        return s.str();
    }
    FakePortraits fake;
};

TEST_F(Portraits, CreatePortraitTruncatesItsPlaceAndStartsUnset)
{
    GUIPortrait& p = ScriptPortrait();
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.width, 50);
    EXPECT_EQ(p.height, 40);
    EXPECT_EQ(p.MeshIndex, -1);
    EXPECT_EQ(p.OverlayIndex, -1);
    EXPECT_FALSE(p.BackGroundTexture.HasTexture());
    EXPECT_EQ(p.Mesh(), nullptr);
    // Six arguments fail on the count; the next call passes the count and fails on the type of its
    // seventh. Only the start of that message is compared, since more text follows it.
    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreatePortrait(1, 2, 3, 4, 5, 6)")),
              "Incorrect number of paramters wanted 7 got 6");
    EXPECT_EQ(Message(Failure("__InterfaceData.w:CreatePortrait(1, 2, 3, 4, 5, 6, 'x')")).rfind("Paramter 7 incorrect type", 0),
              0u);
    // Counted after the two failed calls, which must not have left a control behind.
    EXPECT_EQ(manager().ControlCount(), 2u) << "the window's body and the one portrait";
}

TEST_F(Portraits, MembersReadWriteAndWriteOnly)
{
    GUIPortrait& p = ScriptPortrait();
    // Pointers to members let one loop check every integer field: fractions are cut towards zero
    // (-3.5 gives -3), while text that is no number and nil store 0.
    const struct {
        const char* chunk;
        int32_t GUIPortrait::*field;
        int32_t value;
    } writes[] = {
        {"__InterfaceData.p.MeshIndex = 2.9", &GUIPortrait::MeshIndex, 2},
        {"__InterfaceData.p.AnimationIndex = -3.5", &GUIPortrait::AnimationIndex, -3},
        {"__InterfaceData.p.TextureIndex = 'two'", &GUIPortrait::TextureIndex, 0},
        {"__InterfaceData.p.PlayerMaskIndex = 4", &GUIPortrait::PlayerMaskIndex, 4},
        {"__InterfaceData.p.OverlayIndex = nil", &GUIPortrait::OverlayIndex, 0},
        {"__InterfaceData.p.UnitLinkedTo = 1003.7", &GUIPortrait::UnitLinkedTo, 1003},
    };
    for (const auto& w : writes) {
        ASSERT_TRUE(Run(w.chunk)) << w.chunk;
        EXPECT_EQ(p.*w.field, w.value) << w.chunk;
    }
    EXPECT_EQ(Read("__InterfaceData.p.MeshIndex"), "2");
    EXPECT_EQ(Read("__InterfaceData.p.AnimationIndex"), "-3");

    // A number is stored as its text; a table or nil clears the name, so the third row must wipe
    // out the "12" of the second.
    const struct {
        const char* value;
        const char* stored;
    } names[] = {{"'Knight'", "Knight"}, {"12", "12"}, {"{}", ""}, {"nil", ""}};
    for (const auto& n : names) {
        ASSERT_TRUE(Run(std::string("__InterfaceData.p.TemplateLinkedTo = ") + n.value)) << n.value;
        EXPECT_EQ(p.TemplateLinkedTo, n.stored) << n.value;
    }
    ASSERT_TRUE(Run("__InterfaceData.p.BackGroundTexture = {'Textures/A'}"));
    EXPECT_TRUE(p.BackGroundTexture.HasTexture());

    for (const char* key : {"UnitLinkedTo", "TemplateLinkedTo", "BackGroundTexture"})
        EXPECT_EQ(Message(Failure(std::string("__InterfaceData.r = __InterfaceData.p.") + key)),
                  std::string("GUIPortrait member \"") + key + "\" is write only");
    // The shared members follow its own.
    EXPECT_EQ(Read("__InterfaceData.p.Width"), "50");
    // The script value outlives the control, so its next use has to raise instead of reaching a
    // portrait that is gone.
    ASSERT_TRUE(Run("__InterfaceData.p:Close()"));
    EXPECT_EQ(Message(Failure("__InterfaceData.r = __InterfaceData.p.MeshIndex")),
              "Attempt to access Portrait that no longer exists");
}

TEST_F(Portraits, TheTemplateComesBeforeTheUnitAndResourcesFollowTheBindings)
{
    GUIPortrait& p = ScriptPortrait();
    // Both links are set on purpose: the log below then proves that the unit is not even asked
    // while a template is named.
    p.UnitLinkedTo = 2;
    p.TemplateLinkedTo = "Knight";
    p.MeshIndex = 3;
    // Taken before the first update, so the uses held by the fixture are part of the baseline.
    const uint32_t texture_uses = fake.knight_texture->uses;
    Bind();
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"template Knight"}));
    EXPECT_EQ(fake.seen_indices, (std::vector<int32_t>{3, -1, -1, -1, -1})) << "the indices go to the synchroniser";
    EXPECT_EQ(p.Mesh(), fake.knight_mesh);
    EXPECT_EQ(p.Texture(), fake.knight_texture);
    EXPECT_EQ(p.PlayerIndex(), 1);
    EXPECT_EQ(p.ModelFloat(), 2.0f);
    EXPECT_EQ(fake.knight_texture->uses, texture_uses + 2) << "as texture and as mask";
    Bind();
    EXPECT_EQ(fake.knight_texture->uses, texture_uses + 2) << "the same resources keep their uses";

    // Cleared, the template gives way to the unit at the next update.
    p.TemplateLinkedTo.clear();
    Bind();
    EXPECT_EQ(fake.asked.back(), "unit 2");
    EXPECT_EQ(p.Mesh(), fake.unit_mesh);
    EXPECT_EQ(p.Texture(), fake.unit_texture);
    EXPECT_EQ(p.PlayerIndex(), 7);
    EXPECT_EQ(p.UnitFloat(), 0.5f);
    EXPECT_EQ(fake.knight_texture->uses, texture_uses);

    // The unit gone: nothing is held, nothing drawn but the background.
    const uint32_t unit_uses = fake.unit_texture->uses;
    fake.unit_alive = false;
    Bind();
    EXPECT_EQ(p.Mesh(), nullptr);
    EXPECT_EQ(p.Texture(), nullptr);
    EXPECT_EQ(p.PlayerIndex(), 0);
    EXPECT_EQ(fake.unit_texture->uses, unit_uses - 2);
}

TEST_F(Portraits, TheBackgroundAndTheModelShareOneDepthAndTheModelSortsFirst)
{
    GUIPortrait& p = ScriptPortrait();
    ASSERT_TRUE(Run("__InterfaceData.p.BackGroundTexture = {'Textures/A'}"));
    p.TemplateLinkedTo = "Knight";
    Bind();
    GUIRenderContext& context = manager().RenderContext();
    context.BeginFrame();
    manager().ForEachWindow([&](GUIWindow& w) { GUIWindowDraw(w, context); });
    context.Sort();
    std::ostringstream dump;
    context.Dump(dump);
    context.Clear();
    std::vector<std::string> ours;
    std::istringstream lines(dump.str());
    // Keeps the commands that cover the portrait exactly: 10 + 4 and 20 + 6 for the near corner,
    // then 14 + 50 = 64 and 26 + 40 = 66. Cutting at " rect=" leaves the kind and its z.
    for (std::string line; std::getline(lines, line);)
        if (line.find("rect=14,26,64,66") != std::string::npos)
            ours.push_back(line.substr(0, line.find(" rect=")));
    // The window sits at (10, 20): the portrait at (14, 26), 50 x 40, depth window + 1 + its own.
    ASSERT_EQ(ours.size(), 2u) << dump.str();
    EXPECT_EQ(ours[0].rfind("portrait z=", 0), 0u);
    EXPECT_EQ(ours[1].rfind("textured_quad z=", 0), 0u);
    // From the first space on only the z text is left, so equal strings mean equal depth, and the
    // order checked above does not come from a difference in depth.
    EXPECT_EQ(ours[0].substr(ours[0].find(' ')), ours[1].substr(ours[1].find(' ')));
}

} // namespace
