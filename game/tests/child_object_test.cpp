// Child objects of a modelled parent: the kinds the templates make, lookups by
// name in age order, and what the children write into their twins when the
// parent fills or hides its own.
#include "script/tests/lib_fixture.h"

#include "scene/twin_movement.h"
#include "game//child_object.h"
#include "game/light_object.h"
#include "game/modeled_object.h"
#include "render/animation.h"
#include "render/mesh.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// A modelled parent outside any scenario.
class Parent : public GModeledObject {
public:
    // The same number is given to parent_twin below and expected in the handle test, so the three
    // must change together.
    Parent() { ID = 77; }
    void LinkToSector(GAIMapSector*) override {}
    void UnlinkFromSector(GAIMapSector*) override {}
    void MarkSectorChanged(GAIMapSector*) override {}
    bool HeartBeat(int, const bool*, uint32_t*) override { return false; }
    int PushScriptValue(LuaState* L) override { return L->PushHandle(ID); }
    void PlaceGFXObjects(float, float, float) override {}
};

// Each test adds children through Add, lets them fill their twins through Sync or SyncAll with
// parent_twin standing for the parent's drawn state, and then reads child->Twins[buffer]. The
// parent is never drawn itself, so a test sets parent_twin's fields by hand.
class Children : public ::testing::Test {
protected:
    // Pushes the string, takes a reference to the stack's top and pops it again, so the Lua stack
    // is as high afterwards as before.
    CLuaObjectRef Name(const char* text)
    {
        L.PushCString(text);
        CLuaObjectRef ref = L.g->MakeObjectRef(*L.Slot(-1));
        L.SetTop(L.GetTop() - 1);
        return ref;
    }
    LuaValue NameValue(const char* text) { return Name(text).Value(); }

    // The offset (1, 2, 3) returns in the position checks and in the saved text. The result is
    // null when the template makes no child, so tests cast it only for kinds that do.
    GChildMapObjectBase* Add(const CLuaObjectRef& name, uint32_t id, GMapObjectBaseTemplate& t,
                             const std::string& attach = "", bool follow = false)
    {
        const float offset[3] = {1, 2, 3}, forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        return parent.Children.NewChildObject(&parent, name, id, &t, attach, offset, forward, up, false, follow);
    }

    // The parent's drawing calls, without a scene; the map's scenario gives the settings.
    void Sync(GChildMapObjectBase* child, int buffer = 0, bool fade = false)
    {
        // Unlike SyncAll this passes the map, which a fading child needs to reach the host's
        // settings.
        child->SyncGFX(nullptr, buffer, map, fade, &parent_twin);
    }
    // Goes through the parent's list, so all children are filled in one call, always without a map
    // and without fading.
    void SyncAll(int buffer = 0) { parent.Children.SyncGFX(nullptr, buffer, nullptr, false, &parent_twin); }

    Children()
    {
        testsupport::use_temporary_appdata();
        parent_twin.id = parent.ID;
        // With an identity rotation a child's offset simply adds to the translation in column 3:
        // (1, 2, 3) on (500, 40, 0) gives (501, 42, 3).
        for (int i = 0; i < 3; ++i)
            parent_twin.world[i][i] = 1.0f;
        parent_twin.world[0][3] = 500.0f;
        parent_twin.world[1][3] = 40.0f;
        model.Meshes[0] = &mesh;
    }
    ~Children() override
    {
        // The children go first, while the templates, the mesh and the twin they may point to
        // still exist; those members are destroyed only after this body.
        parent.Children.Clear();
        // The pointer may name an animation local to the test body, which is gone by now, so it is
        // dropped before the twin is destroyed.
        parent_twin.animation = nullptr;
    }

    // Members are built in this order and destroyed in reverse: L refers into state, and scenario
    // is built on host, so neither pair may be swapped.
    libtest::ScriptState state;
    LuaState& L = state.L;
    GTestSimHost host;
    GScenario scenario{host};
    GAIMap* map = scenario.NewMap("Map", 16, 16);
    Parent parent;
    GFXModeledObject_Ani parent_twin{77, nullptr, 0.0f};
    GMesh mesh;
    GUnitObjectTemplate model{"Flag"};
    GParticleObjectTemplate smoke{"Smoke"};
    GTextObjectTemplate text{"Text-Text"};
};

TEST_F(Children, TemplatesChooseTheKind)
{
    GLightObjectTemplate light("Lamp");
    EXPECT_NE(dynamic_cast<GChildModeledObject*>(Add(Name("a"), 1, model)), nullptr);
    EXPECT_NE(dynamic_cast<GChildParticleObject*>(Add(Name("b"), 2, smoke)), nullptr);
    EXPECT_NE(dynamic_cast<GChildTextObject*>(Add(Name("c"), 3, text)), nullptr);
    // A light template makes no child, and the refusal leaves the list as it was: the count stays
    // 3 and Last is still the text child.
    EXPECT_EQ(Add(Name("d"), 4, light), nullptr);
    EXPECT_EQ(parent.Children.Count(), 3);
    EXPECT_EQ(parent.Children.First->ObjectID, 1u);
    EXPECT_EQ(parent.Children.Last->ObjectID, 3u);
}

// IDs 10 and 12 share a name, 11 has another and 13 has none. Each destroy takes one match, the
// oldest, so the name finds 10, then 12, then nothing.
TEST_F(Children, LookupsFindTheOldestMatch)
{
    const CLuaObjectRef flag = Name("flag");
    Add(flag, 10, model);
    Add(Name("other"), 11, model);
    Add(Name("flag"), 12, smoke);
    // An empty reference stands for a nil name.
    Add(CLuaObjectRef(), 13, text);
    const LuaValue key = NameValue("flag");
    ASSERT_NE(parent.Children.GetChildObject(key), nullptr);
    EXPECT_EQ(parent.Children.GetChildObject(key)->ObjectID, 10u);
    EXPECT_TRUE(parent.Children.DestroyChildObject(key));
    EXPECT_EQ(parent.Children.GetChildObject(key)->ObjectID, 12u);
    EXPECT_TRUE(parent.Children.DestroyChildObject(key));
    EXPECT_FALSE(parent.Children.DestroyChildObject(key));
    // Nil names only a child made without a string name.
    ASSERT_NE(parent.Children.GetChildObject(LuaValue()), nullptr);
    EXPECT_EQ(parent.Children.GetChildObject(LuaValue())->ObjectID, 13u);
    EXPECT_EQ(parent.Children.GetChildObject(NameValue("missing")), nullptr);
    EXPECT_EQ(parent.Children.Count(), 2);
    EXPECT_EQ(parent.Children.First->ObjectID, 11u);
    // Removing 10 from the front and 12 from the middle must mend the links both ways, which
    // leaves 11 and 13 as direct neighbours.
    EXPECT_EQ(parent.Children.First->Next->ObjectID, 13u);
    EXPECT_EQ(parent.Children.Last->Previous->ObjectID, 11u);
    EXPECT_EQ(parent.Children.FindByID(13), parent.Children.Last);
}

// The product 0.5 x 0.5 = 0.25 is exact in binary, so plain equality is enough for the floats
// here.
TEST_F(Children, ModelledChildDrawsAtItsTransparencyTimesTheParents)
{
    auto* child = static_cast<GChildModeledObject*>(Add(Name("a"), 1, model));
    child->Transparency = 0.5f;
    parent_twin.alpha = 0.5f;
    // Set on the parent's twin only; finding it on the child's twin below shows that it is carried
    // over.
    parent_twin.flags = 0x40;
    // Buffer 1 is filled, so the twin is read from slot 1.
    SyncAll(1);
    const GFXModeledObject* twin = child->Twins[1];
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->alpha, 0.25f);
    // No height fading was asked for, so the alpha has no slope.
    EXPECT_EQ(twin->alphaRate, 0.0f);
    EXPECT_EQ(twin->mesh, &mesh);
    // The twin carries the parent's ID as its id and the child's own ID as its subId.
    EXPECT_EQ(twin->subId, 1u);
    EXPECT_EQ(twin->id, parent.ID);
    EXPECT_TRUE(twin->flags & 0x40);
    EXPECT_TRUE(twin->flags & 0x1);
    EXPECT_FALSE(twin->flags & 0x2); // casts a shadow while visible
    // The offset (1, 2, 3) in the parent's frame.
    EXPECT_EQ(twin->world[0][3], 501.0f);
    EXPECT_EQ(twin->world[1][3], 42.0f);
    EXPECT_EQ(twin->world[2][3], 3.0f);
}

TEST_F(Children, FadingTemplatesFadeWithHeight)
{
    model.FadeTop = 1;
    auto* child = static_cast<GChildModeledObject*>(Add(Name("a"), 1, model));
    // Set after the child was made: the settings are taken at the sync, not at creation.
    host.settings.FadeTopBegin = 100.0f;
    host.settings.FadeTopRate = 50.0f;
    Sync(child, 0, true);
    EXPECT_EQ(child->Twins[0]->alpha, 3.0f);
    EXPECT_EQ(child->Twins[0]->alphaRate, -0.02f);
}

// Two times are kept apart: the child's own AnimationTime runs over the full 5 seconds and wraps,
// while the time written to the twin never passes AnimationEnd, here 2.
TEST_F(Children, AnimationEndHoldsTheTwinWhileTheTimeCycles)
{
    GAnimation animation;
    animation.duration = 5.0f;
    mesh.animated = true; // an animated twin keeps the animation time
    auto* child = static_cast<GChildModeledObject*>(Add(Name("a"), 1, model));
    child->SetAnimation(&animation);
    child->AnimationEnd = 2.0f;
    float highest_time = 0.0f;
    bool wrapped = false;
    // Forty steps have to carry the time past 5 seconds at least once. At a quarter second a step
    // they cover 10 seconds, two full cycles.
    for (int step = 0; step < 40; ++step) {
        // A time lower than before the sync can only mean that the cycle started over.
        const float before = child->AnimationTime;
        // Alternating the buffers checks both twins, since each is filled separately.
        Sync(child, step % 2);
        wrapped = wrapped || child->AnimationTime < before;
        highest_time = std::max(highest_time, child->AnimationTime);
        const auto* twin = dynamic_cast<const GFXModeledObject_Ani*>(child->Twins[step % 2]);
        ASSERT_NE(twin, nullptr);
        ASSERT_LE(twin->animationTime, 2.0f) << step;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_GT(highest_time, 4.5f);
    parent.Children.Clear(); // the twins hold uses of the animation
}

// Setting the animation that already plays must keep its time, so that repeated calls do not
// freeze it on the first frame. Only a different pointer sets the time back to 0.
TEST_F(Children, SetAnimationRestartsOnlyAnotherAnimation)
{
    GAnimation first, second;
    first.duration = second.duration = 5.0f;
    auto* child = static_cast<GChildModeledObject*>(Add(Name("a"), 1, model));
    child->SetAnimation(&first);
    // Time goes on while the child is hidden: one call adds a quarter second.
    child->HideGFX(0, 0.0f);
    EXPECT_EQ(child->AnimationTime, 0.25f);
    child->SetAnimation(&first);
    EXPECT_EQ(child->AnimationTime, 0.25f);
    child->SetAnimation(&second);
    EXPECT_EQ(child->AnimationTime, 0.0f);
}

// A child's twin gets a movement that follows the parent in two cases: its attach name is a bone
// of the parent's animation, or the parent's twin is itself moving. Otherwise it is placed
// directly and has no movement.
TEST_F(Children, ChildrenFollowTheParentWhenItMovesOrTheBoneExists)
{
    GAnimation animation;
    animation.duration = 1.0f;
    // Only "hand" is a bone, so "tail" below is an attach name that finds nothing.
    animation.bone_names["hand"] = 3;
    auto* on_bone = Add(Name("a"), 1, model, "hand");
    auto* no_bone = Add(Name("b"), 2, model, "tail");
    auto* emitter = static_cast<GChildParticleObject*>(Add(Name("c"), 3, smoke, "hand"));
    // Bones are looked up in the animation of the parent's twin, so it must be set before the
    // sync.
    parent_twin.animation = &animation;
    SyncAll();
    const auto* a = static_cast<GChildModeledObject*>(on_bone)->Twins[0];
    const auto* b = static_cast<GChildModeledObject*>(no_bone)->Twins[0];
    const auto* follow = dynamic_cast<const GFXMapObjectMovement_Child*>(a->movement.get());
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->bone, 3);
    EXPECT_EQ(follow->parent, &parent_twin);
    EXPECT_FALSE(b->movement);
    EXPECT_TRUE(emitter->Twins[0]->movement);
    // Once the parent moves, the child without a bone has to follow as well.
    parent_twin.movement = std::make_shared<GFXMapObjectMovement_Strait>();
    SyncAll();
    EXPECT_TRUE(b->movement);
    parent_twin.movement.reset();
}

// A parent whose twin was replaced (a class change) hands its children the
// new twin at their next sync; none keeps the old one, which the flush deletes.
TEST_F(Children, ChildrenReLinkToTheParentsNewTwin)
{
    auto* modelled = static_cast<GChildModeledObject*>(Add(Name("a"), 1, model));
    auto* emitter = static_cast<GChildParticleObject*>(Add(Name("b"), 2, smoke));
    auto* label = static_cast<GChildTextObject*>(Add(Name("c"), 3, text));
    parent_twin.movement = std::make_shared<GFXMapObjectMovement_Strait>();
    // The first sync links every child to parent_twin. The second, into the same buffer, must
    // overwrite that link and not keep it because one is already there.
    SyncAll();
    GFXModeledObject_Ani replaced(parent.ID, nullptr, 0);
    replaced.movement = parent_twin.movement;
    parent.Children.SyncGFX(nullptr, 0, nullptr, false, &replaced);
    // All three kinds fill their twins in their own way, so each is checked for the new link.
    const GFXMapObjectBase* twins[] = {modelled->Twins[0], emitter->Twins[0], label->Twins[0]};
    for (const GFXMapObjectBase* twin : twins) {
        ASSERT_NE(twin, nullptr);
        const auto* follow = dynamic_cast<const GFXMapObjectMovement_Child*>(twin->movement.get());
        ASSERT_NE(follow, nullptr);
        EXPECT_EQ(follow->parent, &replaced);
    }
    // Without a movement on the parent's twin the next sync must also take an existing link away.
    replaced.movement.reset();
    parent.Children.SyncGFX(nullptr, 0, nullptr, false, &replaced);
    EXPECT_FALSE(modelled->Twins[0]->movement) << "a still parent without a bone places its children directly";
    parent_twin.movement.reset();
    // Cleared here and not left to the fixture, because the children's twins may point to the
    // local twin, which ends with this body.
    parent.Children.Clear();
}

// A child made with follow takes the parent's time as it is and adds nothing. Synced, it reads
// 1.75 from the parent's twin; hidden, it takes the 0.5 passed to HideGFX.
TEST_F(Children, ModelledChildFollowsTheParentsAnimationTime)
{
    auto* child = static_cast<GChildModeledObject*>(Add(Name("a"), 1, model, "", true));
    parent_twin.animationTime = 1.75f;
    Sync(child);
    EXPECT_EQ(child->AnimationTime, 1.75f);
    child->HideGFX(0, 0.5f);
    EXPECT_EQ(child->AnimationTime, 0.5f);
    // The twin filled by the earlier sync is kept and only marked.
    EXPECT_TRUE((child->Twins[0]->flags & GFXMapObjectBase::Hidden));
}

// With no mesh to draw, the sync makes no twin at all, so readers of Twins must expect null.
TEST_F(Children, ModelledChildWithoutMeshIsHidden)
{
    model.Meshes.clear();
    auto* child = static_cast<GChildModeledObject*>(Add(Name("a"), 1, model));
    Sync(child);
    EXPECT_EQ(child->Twins[0], nullptr);
}

// Mode starts at 1 and a sync keeps it there; the first hidden update turns it to -1 at once.
// Hiding acts on the twin the sync made, so the sync has to come first.
TEST_F(Children, ParticleChildRampsWithTheParentsUpdates)
{
    smoke.TimeToTurnOff = 2;
    auto* child = static_cast<GChildParticleObject*>(Add(Name("a"), 1, smoke));
    EXPECT_EQ(child->Mode, 1);
    Sync(child);
    EXPECT_EQ(child->Mode, 1);
    ASSERT_NE(child->Twins[0], nullptr);
    EXPECT_EQ(child->Twins[0]->block.AgeMax[1], 0.0625f);
    EXPECT_EQ(child->Twins[0]->subId, 1u);
    child->HideGFX(0, 0.0f);
    EXPECT_EQ(child->Mode, -1);
    EXPECT_TRUE((child->Twins[0]->flags & GFXMapObjectBase::Hidden));
    // A faded-out child stays in the list.
    for (int step = 0; step < 30; ++step)
        child->HideGFX(0, 0.0f);
    EXPECT_EQ(child->Params.AgeMin[0], 1.0f);
    EXPECT_EQ(parent.Children.Count(), 1);
}

// The text is copied at the sync, so a change made after creation shows in the next twin filled.
// Before that the child's text is empty, whatever its template.
TEST_F(Children, TextChildCopiesItsText)
{
    auto* child = static_cast<GChildTextObject*>(Add(Name("a"), 1, text));
    EXPECT_EQ(child->Text, "");
    child->Text = "Hello";
    Sync(child);
    ASSERT_NE(child->Twins[0], nullptr);
    EXPECT_EQ(child->Twins[0]->text, "Hello");
    EXPECT_EQ(child->Twins[0]->position[0], 501.0f);
    EXPECT_TRUE(child->Twins[0]->flags & 0x4000);
}

// Each child writes one creation statement, followed by lines for values that differ from their
// defaults. The smoke child has none of those, and the text child writes nothing at all.
TEST_F(Children, SaveStatements)
{
    // The ID is saved as four bytes, lowest first, so 0x01020304 becomes 4,3,2,1 and ID 5 becomes
    // 5,0,0,0. The follow flag is the "true" before the template name.
    auto* m = static_cast<GChildModeledObject*>(Add(Name("flag"), 0x01020304, model, "hand", true));
    m->Transparency = 0.5f;
    // One changed axis is enough for all three to be written: SetScale(2,1,1).
    m->Scale[0] = 2.0f;
    // A nil name is saved as an empty string.
    Add(CLuaObjectRef(), 5, smoke);
    Add(Name("t"), 6, text);
    std::ostringstream out;
    parent.Children.WriteSaveScript(out, true);
    EXPECT_EQ(out.str(), "C=O:NewChildObjectSaved(\"flag\",4,3,2,1,\"hand\",1,2,3,0,0,0,true,\"Flag\",false)\n"
                         "C:SetScale(2,1,1)\n"
                         "C.Transparency=0.5\n"
                         "C=O:NewChildObjectSaved(\"\",5,0,0,0,\"\",1,2,3,0,0,0,false,\"Smoke\",false)\n");
    std::ostringstream placed;
    // With false as the second argument the same children write nothing.
    parent.Children.WriteSaveScript(placed, false);
    EXPECT_EQ(placed.str(), "");
}

TEST_F(Children, HandlesNameTheParentAndTheChild)
{
    // The type is registered before the handle is pushed, so that the tag lookup at the end has an
    // entry to find.
    L.RegisterHandleType("ChildTextObject");
    auto* child = Add(Name("a"), 9, text);
    child->PushScriptValue(&L);
    const LuaValue v = *L.Slot(-1);
    // The payload joins both IDs, parent 77 and child 9, because a child is found through its
    // parent.
    EXPECT_EQ(v.bits, ChildHandlePayload(77, 9));
    EXPECT_EQ(v.tag, LuaFindHandleTag(&L, "ChildTextObject"));
}

} // namespace
