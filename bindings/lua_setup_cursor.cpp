/*
 * Lets scripts drive the cursor object of the scene being drawn. Each native reads and checks its
 * arguments first, then asks DrawnScene for the scene and changes or reads that scene's cursor
 * object, the one piece of state they share. The scene is looked up on every call and never kept,
 * so a scenario change between two calls is harmless to the natives. LuaSetUp_Cursor makes them
 * global script functions.
 */
#include "bindings/lua_setup_cursor.h"

#include "bindings/game_sources.h"
#include "game/orientation.h"
#include "scenario/scenario.h"
#include "scene/map_scene.h"
#include "script/args.h"
#include "script/state.h"
#include "ui/interface_methods.h"

#include <cmath>
#include <string>

namespace {

GFXMapScene* DrawnScene()
{
    GScenario* s = LuaRunningScenario();
    return s ? s->CurrentScene() : nullptr;
}

int SetCursorObjectType(LuaState* L)
{
    LuaArgs a(L);
    // The count and type checks come before the scene lookup, so a wrong call raises its error
    // even when nothing is drawn.
    a.Count(1);
    const std::string name(a.String());
    if (GFXMapScene* scene = DrawnScene()) {
        GFXCursorObject& cursor = scene->cursor_object;
        cursor.SetType(name, scene->cursor_templates);
        // A new type starts at its natural size; a scale set for the previous type does not carry
        // over.
        cursor.scale[0] = cursor.scale[1] = cursor.scale[2] = 1.0f;
    }
    return 0;
}

int RemoveCursorObject(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    if (GFXMapScene* scene = DrawnScene())
        scene->cursor_object.SetType(std::string(), scene->cursor_templates);
    return 0;
}

int SetCursorObjectLocation(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    const float x = a.Number(), y = a.Number();
    const int32_t level = a.Int();
    if (GFXMapScene* scene = DrawnScene())
        scene->cursor_object.SetLocation(*scene, x, y, level);
    return 0;
}

int SetCursorObjectOrientation(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    const float spin = a.Number(), lean = a.Number(), direction = a.Number();
    GFXMapScene* scene = DrawnScene();
    if (!scene)
        return 0;
    GFXCursorObject& cursor = scene->cursor_object;
    const float forward[3] = {1.0f, 0.0f, 0.0f}, up[3] = {0.0f, 0.0f, 1.0f};
    // The axes go back to the unturned pose first, which makes the angles absolute: calling twice
    // with the same values gives the same pose instead of adding up.
    std::copy(forward, forward + 3, cursor.forward);
    std::copy(up, up + 3, cursor.up);
    const float vertical[3] = {0.0f, 0.0f, 1.0f};
    cursor.SetOrientation(spin, vertical);
    if (lean != 0.0f) {
        // The lean turns about a level axis at right angles to the lean direction: direction 0
        // gives the axis (0, 1, 0). It must follow the spin, because turns about different axes
        // give another pose in another order.
        const float across[3] = {-std::sin(direction), std::cos(direction), 0.0f};
        cursor.SetOrientation(lean, across);
    }
    return 0;
}

int SetCursorObjectOrientationTowards(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    const float x = a.Number(), y = a.Number();
    const int32_t level = a.Int();
    GFXMapScene* scene = DrawnScene();
    // A number is pushed in both cases, so the script can use the result without testing for nil.
    L->PushNumber(scene ? scene->cursor_object.SetOrientationTowards(*scene, x, y, level) : 0.0f);
    return 1;
}

int SetCursorObjectScale(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    const float sx = a.Number(), sy = a.Number(), sz = a.Number();
    if (GFXMapScene* scene = DrawnScene()) {
        float* scale = scene->cursor_object.scale;
        scale[0] = sx;
        scale[1] = sy;
        scale[2] = sz;
    }
    return 0;
}

int SetCursorObjectInvalid(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const bool invalid = a.Boolean();
    if (GFXMapScene* scene = DrawnScene())
        scene->cursor_object.invalid = invalid;
    return 0;
}

int GetCursorObjectInfo(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    GFXMapScene* scene = DrawnScene();
    if (!scene)
        return L->PushNil(), 1;
    LuaPushCursorInfo(L, scene->cursor_object);
    return 1;
}

int GetCursorObstructed(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    GFXMapScene* scene = DrawnScene();
    if (!scene)
        return 0;
    L->PushBoolean(scene->cursor_object.IsObstructed(*scene));
    return 1;
}

} // namespace

void LuaSetUp_Cursor(LuaState* L)
{
    L->RegisterFunction("SetCursorObjectType", SetCursorObjectType);
    L->RegisterFunction("RemoveCursorObject", RemoveCursorObject);
    L->RegisterFunction("SetCursorObjectLocation", SetCursorObjectLocation);
    L->RegisterFunction("SetCursorObjectOrientation", SetCursorObjectOrientation);
    L->RegisterFunction("SetCursorObjectOrientationTowards", SetCursorObjectOrientationTowards);
    L->RegisterFunction("SetCursorObjectScale", SetCursorObjectScale);
    L->RegisterFunction("SetCursorObjectInvalid", SetCursorObjectInvalid);
    L->RegisterFunction("GetCursorObjectInfo", GetCursorObjectInfo);
    L->RegisterFunction("GetCursorObstructed", GetCursorObstructed);
}
