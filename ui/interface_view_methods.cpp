// The Interface table's methods of the view, the camera, the cursor object,
// the mouse and the keys, the screen, picking, highlights and the rest.
// The setters act on the running scenario's render-side scene and do nothing
// without one; the getters then answer 0, nil or nothing.
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>

#include "app/records/app_state.h"
#include "app/records/settings.h"
#include "game/orientation.h"
#include "render/raster.h"
#include "scenario/scenario.h"
#include "scene/map_scene.h"
#include "script/args.h"
#include "ui/gui/gui_script.h"
#include "ui/gui/key_names.h"
#include "ui/interface.h"
#include "ui/interface_methods.h"
#include "util/log.h"
#include "view/picking.h"

namespace {

int Script_DebugOutput(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    const std::string text(a.String());
    // HideErrors silences both outputs, the chat line and the log.
    if (quendral_setting().HideErrors)
        return 0;
    self.AddChatLine(text);
    program_log() << text << std::endl;
    return 0;
}

// AddTimedEvent(function, argument, seconds): function(argument) once the seconds have run out.
int Script_AddTimedEvent(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(3);
    // Each read takes the next argument, so the order of the reads has to match the order in the
    // script's call.
    CLuaObjectRef function = a.Ref();
    CLuaObjectRef argument = a.Ref();
    const float seconds = a.Number();
    self.AddTimedEvent(std::move(function), std::move(argument), seconds);
    return 0;
}

// ViewGroup(n): centres the view on the local player's group n at the next update.
int Script_ViewGroup(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    // The number is not checked here; the update skips one outside 0 to group_count - 1. Several
    // groups asked for before that update are all visited, and the last one visited decides the
    // view.
    self.AddViewGroup(a.Int());
    return 0;
}

int Script_EnableEdgeScrolling(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    self.EnableEdgeScrolling(a.Boolean());
    return 0;
}

int Script_EnableMouseWheelZoom(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    self.EnableMouseWheelZoom(a.Boolean());
    return 0;
}

// BoundKeyMoveCamera(a, b, c, d): the names of the keys that move the view +y, +x, -y, -x.
int Script_BoundKeyMoveCamera(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(4);
    // The loop reads the four names in script order, so index 0 is the key for +y and index 3 the
    // key for -x.
    std::array<std::string, 4> names;
    for (std::string& name : names)
        name = a.String();
    self.BoundKeyMoveCamera(names);
    return 0;
}

// SimulateKeyPress(name): "OnKeyPressed" alone; no control and no game event sees it.
int Script_SimulateKeyPress(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    GInterface::CallOnKeyPressed(self, KeyCodeFromName(std::string(a.String())));
    return 0;
}


// The running scenario's drawn scene; none without a scenario.
GFXMapScene* Scene()
{
    // Asked for on each call rather than kept, since the running scenario can change between two
    // script calls. Callers have to test for null.
    return the_scenario ? the_scenario->CurrentScene() : nullptr;
}

// A new table {[1] = values[0], ...}.
void PushNumberList(LuaState* L, std::initializer_list<float> values)
{
    // One table is left on the stack. The index -3 works because just the key and the value lie
    // above the table when SetTable runs.
    L->PushNewTable();
    float key = 1.0f;
    for (float v : values) {
        L->PushNumber(key++);
        L->PushNumber(v);
        L->SetTable(-3);
    }
}

// --- view and camera ---

// MoveViewInScreenSpace(dx, dy): along the view's two ground axes.
int Script_MoveViewInScreenSpace(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(2);
    const float dx = a.Number(), dy = a.Number();
    if (GFXMapScene* scene = Scene()) {
        GFXView& v = scene->view;
        // Only x and y of the target change, so its height stays. With screenLeft (1, 0) and
        // screenUp (0, 1), the call (2, 3) adds 2 to x and 3 to y; after the view has turned, the
        // same call moves along the turned axes.
        v.target[0] += dx * v.screenLeft[0] + dy * v.screenUp[0];
        v.target[1] += dx * v.screenLeft[1] + dy * v.screenUp[1];
        v.moved = true;
    }
    return 0;
}

// The unit direction of the camera's ray through a back-buffer pixel.
void PixelRay(const GFXCamera& c, int32_t px, int32_t py, float d[3])
{
    const POINT size = raster.GetBackBufferSize();
    // A back buffer without a size counts as one pixel, which keeps the divisions below from
    // dividing by zero.
    const float w = size.x > 0 ? static_cast<float>(size.x) : 1.0f;
    const float h = size.y > 0 ? static_cast<float>(size.y) : 1.0f;
    // The pixel becomes an offset from the middle of the image: with a width of 800, pixel 400
    // gives 0, pixel 0 gives -0.5 / xScale and pixel 800 gives 0.5 / xScale.
    const float a = (2.0f * static_cast<float>(px) / w - 1.0f) * 0.5f / c.xScale;
    // The sign is turned round because pixel rows count downwards while the camera's up vector
    // points up.
    const float b = (1.0f - 2.0f * static_cast<float>(py) / h) * 0.5f / c.yScale;
    float length2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        d[i] = a * c.side[i] + b * c.up[i] + c.forward[i];
        length2 += d[i] * d[i];
    }
    const float length = std::sqrt(length2);
    // A zero vector is left as it is instead of being divided by its length.
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            d[i] /= length;
}

// MoveViewByMouseCoords(x1, y1, x2, y2): drags the ground under the first pixel to the second.
int Script_MoveViewByMouseCoords(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(4);
    const int32_t x1 = a.Int(), y1 = a.Int(), x2 = a.Int(), y2 = a.Int();
    GFXMapScene* scene = Scene();
    if (!scene)
        return 0;
    float d1[3], d2[3];
    PixelRay(scene->camera, x1, y1, d1);
    PixelRay(scene->camera, x2, y2, d2);
    // A level ray does not meet the ground, and the divisions below would be by zero.
    if (d1[2] == 0.0f || d2[2] == 0.0f)
        return 0;
    // The ground is taken as the plane z = 0, so a ray meets it at eye - h * d / d.z and the
    // target moves by the first point minus the second. With h = 100 and x ratios of -0.5 and
    // -0.2, the points lie 50 and 20 from the eye, and the target moves by 100 * (-0.2 + 0.5) =
    // 30.
    const float h = scene->camera.eye[2];
    scene->view.target[0] += h * (d2[0] / d2[2] - d1[0] / d1[2]);
    scene->view.target[1] += h * (d2[1] / d2[2] - d1[1] / d1[2]);
    scene->view.moved = true;
    return 0;
}

// RotateView(degrees): wrapped once into 0 .. 360.
int Script_RotateView(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(1);
    const float degrees = a.Number();
    if (GFXMapScene* scene = Scene()) {
        // 350 + 20 gives 10 and 10 - 30 gives 340. One correction is enough for turns of up to 360
        // degrees from an angle already in range; a larger turn can stay outside it.
        float angle = scene->view.angle + degrees;
        if (angle < 0.0f)
            angle += 360.0f;
        else if (angle >= 360.0f)
            angle -= 360.0f;
        scene->view.angle = angle;
        scene->view.moved = true;
    }
    return 0;
}

// A setter of one view field; nothing without a scene.
template <float GFXView::*Field>
int SetViewField(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(1);
    const float value = a.Number();
    if (GFXMapScene* scene = Scene()) {
        // Stored as given: unlike RotateView this does not wrap an angle, and no value is held to
        // the ranges in the settings. The field is a template argument, so each bound name gets a
        // function of its own.
        scene->view.*Field = value;
        scene->view.moved = true;
    }
    return 0;
}

// A getter of one view field; 0 without a scene.
template <float GFXView::*Field>
int GetViewField(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    GFXMapScene* scene = Scene();
    // The 0 given without a scene looks the same as a field that is really 0.
    L->PushNumber(scene ? scene->view.*Field : 0.0f);
    return 1;
}

int Script_SetDistanceFogRange(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(2);
    const float near_distance = a.Number(), far_distance = a.Number();
    if (GFXMapScene* scene = Scene()) {
        // Both fog setters write their fields without setting the view's moved flag, unlike the
        // setters that place the camera.
        scene->view.fogNear = near_distance;
        scene->view.fogFar = far_distance;
    }
    return 0;
}

int Script_GetDistanceFogRange(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    GFXMapScene* scene = Scene();
    // Nil, not 0, tells the script that there is no scene.
    if (!scene) {
        L->PushNil();
        return 1;
    }
    // The range comes back as one table with near under 1 and far under 2, although the setter
    // takes two separate numbers.
    PushNumberList(L, {scene->view.fogNear, scene->view.fogFar});
    return 1;
}

int Script_SetDistanceFogColor(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(3);
    const float r = a.Number(), g = a.Number(), b = a.Number();
    if (GFXMapScene* scene = Scene()) {
        scene->view.fogColor[0] = r;
        scene->view.fogColor[1] = g;
        scene->view.fogColor[2] = b;
    }
    return 0;
}

// ResetView: the default angle and hover, pitch and far plane at that hover between the zoom ends.
int Script_ResetView(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(0);
    GFXMapScene* scene = Scene();
    if (!scene)
        return 0;
    const QuendralSetting& s = quendral_setting();
    GFXView& v = scene->view;
    // Only angle, hover, pitch and far plane are reset; the target, and with it the place on the
    // map, stays.
    v.angle = s.ViewDefaultAngle;
    v.hover = s.ViewDefaultHover;
    // The hover's place between the zoom ends, 0 at ViewHoverMin and 1 at ViewHoverMax, steers
    // both values below. With ends 10 and 50 and a default of 20, t is 0.25, and pitches of 30 and
    // 70 give 40. The two hover settings have to differ, as their difference is the divisor.
    const float t = (v.hover - s.ViewHoverMin) / (s.ViewHoverMax - s.ViewHoverMin);
    v.pitch = s.ViewZoomedInPitch + t * (s.ViewZoomedOutPitch - s.ViewZoomedInPitch);
    v.farPlane = s.ViewZoomedInFarPlane + t * (s.ViewZoomedOutFarPlane - s.ViewZoomedInFarPlane);
    v.moved = true;
    return 0;
}

int Script_CenterViewOnPosition_Percent(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(2);
    const float fx = a.Number(), fy = a.Number();
    if (GFXMapScene* scene = Scene()) {
        GFXView& v = scene->view;
        // The arguments are fractions, not hundredths: with target limits 20 and 220, 0.25 gives
        // 70 and 1 gives 220. Values outside 0 to 1 are not held back here and lead past the
        // limits.
        v.target[0] = v.targetMin[0] + (v.targetMax[0] - v.targetMin[0]) * fx;
        v.target[1] = v.targetMin[1] + (v.targetMax[1] - v.targetMin[1]) * fy;
        v.moved = true;
    }
    return 0;
}

int Script_CenterViewOnPosition(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(2);
    const float x = a.Number(), y = a.Number();
    if (GFXMapScene* scene = Scene()) {
        // Map coordinates, set directly and not compared with targetMin and targetMax here.
        scene->view.target[0] = x;
        scene->view.target[1] = y;
        scene->view.moved = true;
    }
    return 0;
}

int Script_GetViewPosition(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    GFXMapScene* scene = Scene();
    if (!scene)
        return 0;
    // Two separate results, not a table; without a scene there are none, so both of the script's
    // variables become nil. The target's height is not reported.
    L->PushNumber(scene->view.target[0]);
    L->PushNumber(scene->view.target[1]);
    return 2;
}

int Script_GetMapSize(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    GFXMapScene* scene = Scene();
    if (!scene)
        return 0;
    L->PushNumber(scene->WorldWidth());
    L->PushNumber(scene->WorldHeight());
    return 2;
}

// WorldToScreen(x, y, z): back-buffer pixel and the depth along the view.
int Script_WorldToScreen(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(3);
    // Elements of a braced list are evaluated from left to right, which the argument reader
    // depends on. The fourth element 1 lets the matrix's translation take effect.
    const float p[4] = {a.Number(), a.Number(), a.Number(), 1.0f};
    GFXMapScene* scene = Scene();
    if (!scene)
        return 0;
    const GFXCamera& c = scene->camera;
    const auto row = [&](int r) {
        return c.viewProjection[r][0] * p[0] + c.viewProjection[r][1] * p[1] + c.viewProjection[r][2] * p[2] +
               c.viewProjection[r][3] * p[3];
    };
    // The fourth row gives the divisor for perspective; x and y have to be divided by it before
    // they can be scaled to pixels.
    const float w = row(3);
    const POINT size = raster.GetBackBufferSize();
    // The range -1 to 1 is spread over the back buffer, with y turned round because rows count
    // downwards. At 800 by 600, a quotient of 0.5 in both gives x = 0.75 * 800 = 600 and y = 0.25
    // * 600 = 150.
    L->PushNumber((row(0) / w * 0.5f + 0.5f) * static_cast<float>(size.x));
    L->PushNumber((0.5f - row(1) / w * 0.5f) * static_cast<float>(size.y));
    // Measured from the eye along the forward vector, so a point behind the camera has a negative
    // depth. A script needs this value to tell such points from those in front, as pixel
    // coordinates are returned for both.
    L->PushNumber(c.forward[0] * (p[0] - c.eye[0]) + c.forward[1] * (p[1] - c.eye[1]) +
                  c.forward[2] * (p[2] - c.eye[2]));
    return 3;
}

// --- mouse and screen ---

int Script_GetMousePos(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.Count(0);
    const GUIPoint& p = self.GUI().cursor;
    // One table with the fields x and y is returned, where GetViewPosition returns two numbers.
    L->PushNewTable().SetNumber("x", static_cast<float>(p.x)).SetNumber("y", static_cast<float>(p.y));
    return 1;
}

// The GUI's held flags: left, right, middle.
template <int Button>
int IsMouseDown(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.Count(0);
    L->PushBoolean(self.GUI().held[Button]);
    return 1;
}

int Script_GetScreenWidth(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    L->PushNumber(static_cast<float>(raster.GetBackBufferSize().x));
    return 1;
}

int Script_GetScreenHeight(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    L->PushNumber(static_cast<float>(raster.GetBackBufferSize().y));
    return 1;
}

// --- the cursor object ---

int Script_SetCursorObjectType(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(1);
    const std::string name(a.String());
    if (GFXMapScene* scene = Scene()) {
        GFXCursorObject& cursor = scene->cursor_object;
        cursor.SetType(name, scene->cursor_templates);
        // A new type starts at full size instead of taking over the scale of the one before, so a
        // script has to call SetCursorObjectScale after this, not before.
        cursor.scale[0] = cursor.scale[1] = cursor.scale[2] = 1.0f;
    }
    return 0;
}

int Script_RemoveCursorObject(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(0);
    // Removal goes through SetType with an empty name. The scale is not reset here; the next
    // SetCursorObjectType does that.
    if (GFXMapScene* scene = Scene())
        scene->cursor_object.SetType(std::string(), scene->cursor_templates);
    return 0;
}

int Script_SetCursorObjectLocation(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(3);
    const float x = a.Number(), y = a.Number();
    const int32_t level = a.Integer();
    if (GFXMapScene* scene = Scene())
        scene->cursor_object.SetLocation(*scene, x, y, level);
    return 0;
}

// SetCursorObjectOrientation(spin, lean, direction): spun about the vertical, then leant
// about the horizontal axis square to the direction.
int Script_SetCursorObjectOrientation(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(3);
    const float spin = a.Number(), lean = a.Number(), direction = a.Number();
    GFXMapScene* scene = Scene();
    if (!scene)
        return 0;
    GFXCursorObject& cursor = scene->cursor_object;
    // Each call starts again from the fixed frame, forward along x and up along z, so the angles
    // replace the former orientation instead of adding to it.
    const float forward[3] = {1.0f, 0.0f, 0.0f}, up[3] = {0.0f, 0.0f, 1.0f};
    std::copy(forward, forward + 3, cursor.forward);
    std::copy(up, up + 3, cursor.up);
    // The spin has to come before the lean: the lean's axis is fixed in the world, and a spin
    // afterwards would carry the lean away from the asked direction.
    cursor.SetOrientation(spin, up);
    if (lean != 0.0f) {
        // This is the unit vector square to (cos, sin) of the direction, which is in radians:
        // direction 0 gives (0, 1, 0), so the object leans about the y axis. Without a lean the
        // direction has no effect.
        const float across[3] = {-std::sin(direction), std::cos(direction), 0.0f};
        cursor.SetOrientation(lean, across);
    }
    return 0;
}

int Script_SetCursorObjectOrientationTowards(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(3);
    const float x = a.Number(), y = a.Number();
    const int32_t level = a.Integer();
    GFXMapScene* scene = Scene();
    // One number is returned in either case; without a scene it is 0 and nothing is turned.
    L->PushNumber(scene ? scene->cursor_object.SetOrientationTowards(*scene, x, y, level) : 0.0f);
    return 1;
}

int Script_SetCursorObjectScale(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(3);
    const float sx = a.Number(), sy = a.Number(), sz = a.Number();
    if (GFXMapScene* scene = Scene()) {
        float* scale = scene->cursor_object.scale;
        // These factors last until the next SetCursorObjectType, which puts all three back to 1.
        scale[0] = sx;
        scale[1] = sy;
        scale[2] = sz;
    }
    return 0;
}

int Script_SetCursorObjectInvalid(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(1);
    const bool invalid = a.Boolean();
    if (GFXMapScene* scene = Scene())
        scene->cursor_object.invalid = invalid;
    return 0;
}

int Script_GetCursorObjectInfo(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    GFXMapScene* scene = Scene();
    if (!scene)
        return L->PushNil(), 1;
    // This leaves one value in either case, nil when the cursor has no template, so nil can mean
    // no scene or no cursor object.
    LuaPushCursorInfo(L, scene->cursor_object);
    return 1;
}

int Script_GetCursorObstructed(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    GFXMapScene* scene = Scene();
    // Without a scene there is no result at all; in a script's condition that counts the same as
    // not obstructed.
    if (!scene)
        return 0;
    L->PushBoolean(scene->cursor_object.IsObstructed(*scene));
    return 1;
}

// --- picking ---

// The pick's text reference and template name; nothing when no object was hit.
template <bool Selectable>
int PickUnderMouse(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(2);
    const int32_t x = a.Int(), y = a.Int();
    GFXMapScene* scene = Scene();
    if (!scene)
        return 0;
    const POINT size = raster.GetBackBufferSize();
    const GFXPickViewport viewport(*scene, size.x, size.y);
    GFXObjectRef ref;
    // The template argument picks the test: any object for GetObjectUnderMouse, only selectable
    // ones for GetSelectionUnderMouse. The viewport needs the back buffer's size because x and y
    // are pixels in it.
    const bool hit = Selectable ? viewport.Selectable(x, y, ref) : viewport.Object(x, y, ref);
    // Both conditions count: a hit that names no object is answered with nothing, just like a
    // miss.
    if (!hit || !ref.object)
        return 0;
    // The script gets a text, not the object itself, so it can keep the reference without holding
    // a pointer into the scene.
    L->PushString(ref.ToText(*scene));
    // An object without a template gives an empty string, so the second result is a string
    // whenever the first one is there.
    L->PushString(ref.object->objectTemplate ? ref.object->objectTemplate->Name : std::string());
    return 2;
}

int Script_GetLocationUnderMouse(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(2);
    const int32_t x = a.Int(), y = a.Int();
    GFXMapScene* scene = Scene();
    if (!scene) {
        L->PushNil();
        return 1;
    }
    const POINT size = raster.GetBackBufferSize();
    float ground[3];
    GFXPickViewport(*scene, size.x, size.y).Ground(x, y, false, ground);
    // The ground point comes back as one table with x, y and z under 1, 2 and 3.
    PushNumberList(L, {ground[0], ground[1], ground[2]});
    return 1;
}

// --- highlights, circle and the rest ---

int Script_SetGroundCircleProperties(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(3);
    const float x = a.Number(), y = a.Number(), radius = a.Number();
    self.SetGroundCircleSettings(x, y, radius);
    return 0;
}

int Script_SetUnitHighLightNone(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(0);
    // The highlight methods share this one setter, and each passes all six values, so a call
    // describes the complete highlight and not a change to the former one.
    self.SetUnitHighlight(-1.0f, 0.0f, 0.0f, std::string(), 0, false);
    return 0;
}

// SetUnitHighLightInRadius(x, y, radius, template): around the ground point under the pixel.
int Script_SetUnitHighLightInRadius(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(4);
    const int32_t x = a.Int(), y = a.Int();
    const float radius = a.Number();
    const std::string name(a.String());
    GFXMapScene* scene = Scene();
    // Without a scene there is no ground to pick, and the highlight set before stays as it is.
    if (!scene)
        return 0;
    const POINT size = raster.GetBackBufferSize();
    float ground[3];
    // The pixel is turned into a ground point once, at the time of the call. A highlight that
    // should follow the mouse needs a new call whenever the mouse moves.
    GFXPickViewport(*scene, size.x, size.y).Ground(x, y, false, ground);
    self.SetUnitHighlight(radius, ground[0], ground[1], name, 0, true);
    return 0;
}

int Script_SetUnitHighLightAll(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    const std::string name(a.String());
    // The negative radius and the zero position are the same as for no highlight; the name and the
    // 1 make the difference.
    self.SetUnitHighlight(-1.0f, 0.0f, 0.0f, name, 1, false);
    return 0;
}

int Script_GetScenarioToLoadArg(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.Count(0);
    // An empty name becomes nil, because in the script language an empty string would count as
    // true in a condition.
    if (self.ScenarioToLoad().empty())
        L->PushNil();
    else
        L->PushString(self.ScenarioToLoad());
    return 1;
}

int Script_GetCurrentScenarioName(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    if (the_scenario)
        L->PushString(the_scenario->FileName());
    else
        L->PushNil();
    return 1;
}

int Script_GetMiniMapBaseTexture(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.Count(0);
    // The hook OnSetMiniMapBase carries no argument; a script that is told of a change fetches the
    // new texture here.
    GUIPushTexture(L, self.MiniMapBaseTexture());
    return 1;
}

// FileExists(path): a file or folder of that name below the working folder (packs not searched).
int Script_FileExists(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(1);
    std::error_code error;
    // With the error code given, a path that cannot be examined does not throw; it is answered
    // with false, the same as one that does not exist.
    const bool exists = std::filesystem::exists(std::filesystem::path(std::string(a.String())), error);
    L->PushBoolean(exists && !error);
    return 1;
}

int Script_GetFPS(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    L->PushNumber(1.0f);
    return 1;
}

int Script_GetAvailableTextureMemory(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    L->PushNumber(std::numeric_limits<float>::max());
    return 1;
}

// GetTimeRunning: seconds and the rest as a fraction since the first call of the process.
int Script_GetTimeRunning(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(0);
    using clock = std::chrono::steady_clock;
    // Set on the first call and kept for the whole process, so the first call answers about 0 and
    // the time before it is not counted.
    static const clock::time_point start = clock::now();
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    // The time is split because one float could not hold both parts: after 100000 seconds
    // neighbouring float values lie about 0.008 apart. 12345 ms gives 12 and 0.345; the sum is
    // left to the script.
    L->PushNumber(static_cast<float>(ms / 1000));
    L->PushNumber(static_cast<float>(ms % 1000) / 1000.0f);
    return 2;
}

int Script_BreakForDrawing(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(0);
    self.BreakForDrawing();
    return 0;
}

// ScenarioSignal(name, ...): input event 18 for the trigger script's callback of that name.
int Script_ScenarioSignal(LuaState* L, GInterface& self, LuaArgs& a)
{
    // No Count call here, as the number of arguments after the name is open.
    const std::string name(a.String());
    GInputEvent event(GInputEventType::ScenarioSignal);
    GScriptValue first;
    first.kind = GScriptValue::string;
    first.s = name;
    // The name has to be the first argument of the event, as the callback is found by it.
    event.Arguments.push_back(std::move(first));
    // The walk starts at the first argument not yet read: a call with ("x", 5, true) gives an
    // event with "x", 5 and true, in that order.
    for (int index = a.Index(); index <= L->GetTop(); ++index)
        event.Arguments.push_back(GScriptValue::FromStack(L, index));
    program_log() << "ScenarioSignal(" << name << ")" << std::endl;
    // The event waits with the player's other input and leaves with the next hand-off, so during
    // an online match it is submitted like any other input.
    self.PendingInputEvents().push_back(std::move(event));
    return 0;
}

int Script_OpenURL(LuaState*, GInterface&, LuaArgs& a)
{
    a.Count(1);
    // The address is only noted in the engine's record and not opened here; a second call before
    // it is taken up replaces the first.
    engine().url_to_open = std::string(a.String());
    return 0;
}

// Random(limit): 0 .. limit - 1 from the interface's own generator, never the game's.
int Script_Random(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    const int32_t n = a.Integer();
    // Raised before the distribution is built, because its upper bound must not lie below its
    // lower one: a limit of 0 would ask for 0 to -1.
    if (n < 1)
        L->RaiseError("Random limit less than 1");
    // Both bounds are included, so a limit of 6 gives 0 to 5 and a limit of 1 gives 0 each time.
    std::uniform_int_distribution<int32_t> pick(0, n - 1);
    L->PushNumber(static_cast<float>(pick(self.Random())));
    return 1;
}
} // namespace

void LuaInterface_AddViewMethods(GInterfaceMethods& t)
{
    // The second argument is the name scripts use, the third the function wrapped for the table. A
    // new Script_ function stays unknown to scripts until it has a line here.
    LUA_BIND(t, AddTimedEvent, GInterfaceMethod<Script_AddTimedEvent>);
    LUA_BIND(t, MoveViewInScreenSpace, GInterfaceMethod<Script_MoveViewInScreenSpace>);
    LUA_BIND(t, MoveViewByMouseCoords, GInterfaceMethod<Script_MoveViewByMouseCoords>);
    LUA_BIND(t, RotateView, GInterfaceMethod<Script_RotateView>);
    // The four view fields, and the text object range further down, share two templates; a new
    // plain float field needs only a pair of lines like these.
    LUA_BIND(t, SetViewAngle, GInterfaceMethod<SetViewField<&GFXView::angle>>);
    LUA_BIND(t, GetViewAngle, GInterfaceMethod<GetViewField<&GFXView::angle>>);
    LUA_BIND(t, SetViewPitch, GInterfaceMethod<SetViewField<&GFXView::pitch>>);
    LUA_BIND(t, GetViewPitch, GInterfaceMethod<GetViewField<&GFXView::pitch>>);
    LUA_BIND(t, SetViewHover, GInterfaceMethod<SetViewField<&GFXView::hover>>);
    LUA_BIND(t, GetViewHover, GInterfaceMethod<GetViewField<&GFXView::hover>>);
    LUA_BIND(t, SetMaxFarPlane, GInterfaceMethod<SetViewField<&GFXView::farPlane>>);
    LUA_BIND(t, GetMaxFarPlane, GInterfaceMethod<GetViewField<&GFXView::farPlane>>);
    LUA_BIND(t, SetDistanceFogRange, GInterfaceMethod<Script_SetDistanceFogRange>);
    LUA_BIND(t, GetDistanceFogRange, GInterfaceMethod<Script_GetDistanceFogRange>);
    LUA_BIND(t, SetMaxTextObjectRenderDistance, GInterfaceMethod<SetViewField<&GFXView::textObjectRange>>);
    LUA_BIND(t, GetMaxTextObjectRenderDistance, GInterfaceMethod<GetViewField<&GFXView::textObjectRange>>);
    LUA_BIND(t, SetDistanceFogColor, GInterfaceMethod<Script_SetDistanceFogColor>);
    LUA_BIND(t, CenterViewOnPosition_Percent, GInterfaceMethod<Script_CenterViewOnPosition_Percent>);
    LUA_BIND(t, CenterViewOnPosition, GInterfaceMethod<Script_CenterViewOnPosition>);
    LUA_BIND(t, GetViewPosition, GInterfaceMethod<Script_GetViewPosition>);
    LUA_BIND(t, GetMapSize, GInterfaceMethod<Script_GetMapSize>);
    LUA_BIND(t, GetMousePos, GInterfaceMethod<Script_GetMousePos>);
    LUA_BIND(t, IsMouseLeftDown, GInterfaceMethod<IsMouseDown<0>>);
    // The order in the held flags is left, right, middle, so the middle button is 2 and the right
    // one 1.
    LUA_BIND(t, IsMouseMiddleDown, GInterfaceMethod<IsMouseDown<2>>);
    LUA_BIND(t, IsMouseRightDown, GInterfaceMethod<IsMouseDown<1>>);
    LUA_BIND(t, SetCursorObjectType, GInterfaceMethod<Script_SetCursorObjectType>);
    LUA_BIND(t, RemoveCursorObject, GInterfaceMethod<Script_RemoveCursorObject>);
    LUA_BIND(t, SetCursorObjectLocation, GInterfaceMethod<Script_SetCursorObjectLocation>);
    LUA_BIND(t, SetCursorObjectOrientation, GInterfaceMethod<Script_SetCursorObjectOrientation>);
    LUA_BIND(t, SetCursorObjectOrientationTowards, GInterfaceMethod<Script_SetCursorObjectOrientationTowards>);
    LUA_BIND(t, SetCursorObjectScale, GInterfaceMethod<Script_SetCursorObjectScale>);
    LUA_BIND(t, SetCursorObjectInvalid, GInterfaceMethod<Script_SetCursorObjectInvalid>);
    LUA_BIND(t, GetCursorObjectInfo, GInterfaceMethod<Script_GetCursorObjectInfo>);
    LUA_BIND(t, GetCursorObstructed, GInterfaceMethod<Script_GetCursorObstructed>);
    LUA_BIND(t, GetScenarioToLoadArg, GInterfaceMethod<Script_GetScenarioToLoadArg>);
    LUA_BIND(t, GetCurrentScenarioName, GInterfaceMethod<Script_GetCurrentScenarioName>);
    LUA_BIND(t, GetMiniMapBaseTexture, GInterfaceMethod<Script_GetMiniMapBaseTexture>);
    LUA_BIND(t, FileExists, GInterfaceMethod<Script_FileExists>);
    LUA_BIND(t, SetGroundCircleProperties, GInterfaceMethod<Script_SetGroundCircleProperties>);
    LUA_BIND(t, SetUnitHighLightNone, GInterfaceMethod<Script_SetUnitHighLightNone>);
    LUA_BIND(t, SetUnitHighLightInRadius, GInterfaceMethod<Script_SetUnitHighLightInRadius>);
    LUA_BIND(t, SetUnitHighLightAll, GInterfaceMethod<Script_SetUnitHighLightAll>);
    LUA_BIND(t, GetScreenWidth, GInterfaceMethod<Script_GetScreenWidth>);
    LUA_BIND(t, GetScreenHeight, GInterfaceMethod<Script_GetScreenHeight>);
    LUA_BIND(t, SimulateKeyPress, GInterfaceMethod<Script_SimulateKeyPress>);
    LUA_BIND(t, GetFPS, GInterfaceMethod<Script_GetFPS>);
    LUA_BIND(t, GetTimeRunning, GInterfaceMethod<Script_GetTimeRunning>);
    LUA_BIND(t, BreakForDrawing, GInterfaceMethod<Script_BreakForDrawing>);
    LUA_BIND(t, GetAvailableTextureMemory, GInterfaceMethod<Script_GetAvailableTextureMemory>);
    LUA_BIND(t, ScenarioSignal, GInterfaceMethod<Script_ScenarioSignal>);
    LUA_BIND(t, OpenURL, GInterfaceMethod<Script_OpenURL>);
    LUA_BIND(t, WorldToScreen, GInterfaceMethod<Script_WorldToScreen>);
    LUA_BIND(t, ViewGroup, GInterfaceMethod<Script_ViewGroup>);
    LUA_BIND(t, EnableEdgeScrolling, GInterfaceMethod<Script_EnableEdgeScrolling>);
    LUA_BIND(t, EnableMouseWheelZoom, GInterfaceMethod<Script_EnableMouseWheelZoom>);
    LUA_BIND(t, BoundKeyMoveCamera, GInterfaceMethod<Script_BoundKeyMoveCamera>);
    // False accepts any object under the pixel, true only selectable ones.
    LUA_BIND(t, GetObjectUnderMouse, GInterfaceMethod<PickUnderMouse<false>>);
    LUA_BIND(t, GetSelectionUnderMouse, GInterfaceMethod<PickUnderMouse<true>>);
    LUA_BIND(t, GetLocationUnderMouse, GInterfaceMethod<Script_GetLocationUnderMouse>);
    LUA_BIND(t, ResetView, GInterfaceMethod<Script_ResetView>);
    LUA_BIND(t, DebugOutput, GInterfaceMethod<Script_DebugOutput>);
    LUA_BIND(t, Random, GInterfaceMethod<Script_Random>);
}

void LuaPushCursorInfo(LuaState* L, const GFXCursorObject& cursor)
{
    // An object without a template has nothing to describe. Exactly one value is pushed on both
    // ways out, so callers can return 1 without looking.
    if (!cursor.HasTemplate()) {
        L->PushNil();
        return;
    }
    // The cursor keeps its orientation as forward and up vectors; the function passed here turns
    // them back into spin, lean and direction. The angles reported are therefore computed from the
    // vectors, not the numbers a script once passed in.
    const GFXCursorInfo info = cursor.Info(SpinLeanFromOrientation);
    L->PushNewTable()
        .SetString("Template", info.Template.c_str())
        .SetBoolean("Invalid", info.Invalid)
        .SetNumber("PosX", info.PosX)
        .SetNumber("PosY", info.PosY)
        .SetNumber("MapLevel", static_cast<float>(info.MapLevel))
        .SetNumber("Spin", info.Spin)
        .SetNumber("Lean", info.Lean)
        .SetNumber("LeanDirection", info.LeanDirection)
        .SetNumber("Width", info.Width)
        .SetNumber("Length", info.Length)
        .SetNumber("MinWidth", info.MinWidth)
        .SetNumber("MinLength", info.MinLength);
}
