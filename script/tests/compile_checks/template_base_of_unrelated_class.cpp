// Must not compile: a family that copies the template table of a family whose
// template class is not a base of its own.
#include "script/bind_family.h"

// Two families over empty classes that share no inheritance, followed by a setup call on the
// second. GroupFamily takes PieceFamily as its TemplateBase, but its own Template is Sketch while
// PieceFamily's is Plan, so entries written for a Plan would be applied to a Sketch. The functions
// return null because the check ends at compile time.
struct Plan {};
struct Piece {};
struct Sketch {};
struct Group {};

struct PieceFamily {
    using Base = LuaNoBaseFamily;
    using Template = Plan;
    using Object = Piece;
    static constexpr const char* TemplateTypeName = "PlanTemplate";
    static constexpr const char* ObjectTypeName = "Piece";
    static constexpr const char* Kind = "Piece";
    static Piece* FindObject(uint32_t) { return nullptr; }
    static Plan* FindTemplate(uint32_t) { return nullptr; }
    static Plan* TemplateOf(Piece*) { return nullptr; }
    static const CLuaObjectRef* CustomPropertiesOf(Piece*) { return nullptr; }
};

struct GroupFamily {
    using Base = LuaNoBaseFamily;
    using TemplateBase = PieceFamily;
    using Template = Sketch;
    using Object = Group;
    static constexpr const char* TemplateTypeName = "SketchTemplate";
    static constexpr const char* ObjectTypeName = "Group";
    static constexpr const char* Kind = "Group";
    static Group* FindObject(uint32_t) { return nullptr; }
    static Sketch* FindTemplate(uint32_t) { return nullptr; }
    static Sketch* TemplateOf(Group*) { return nullptr; }
    static const CLuaObjectRef* CustomPropertiesOf(Group*) { return nullptr; }
};

void SetUp(LuaState* L)
{
    // Instantiating the setup for GroupFamily brings the two Template types together. The lambda
    // binds nothing, so no property plays a part in the failure.
    LuaSetUpFamily<GroupFamily>(L, [](auto&) {});
}
