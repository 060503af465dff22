/*
 * Gives scripts the map as an object with properties and methods for cinematics, object creation,
 * dialogs, terrain, searches and minimap marks, plus globals that create and switch maps. Map,
 * palette and colour handles carry a map's serial, and each use looks the map up again, so a
 * handle can outlive its map. Methods take their arguments through a LuaArgs cursor that moves
 * with each read, so the order of reads is the order of the script's arguments. Methods that wait
 * return a yield as their result. LuaSetUp_Map registers all of it.
 */
#include "bindings/lua_setup_map.h"

#include "app/records/app_state.h"
#include "bindings/arg_helpers.h"
#include "script/bind_family.h"
#include "script/bind_kinds.h"
#include "bindings/bind_map_object.h"
#include "bindings/bind_point_view.h"
#include "bindings/bind_static_modeled.h"
#include "bindings/game_sources.h"
#include "bindings/lua_map_copy.h"
#include "bindings/lua_setup_cursor.h"
#include "bindings/resource_setters.h"
#include "bindings/bind_battalion.h"
#include "game/battalion.h"
#include "game/dead_object.h"
#include "game/light_object.h"
#include "game/step.h"
#include "game/template_registry.h"
#include "render/raster.h"
#include "scenario/placement.h"
#include "scenario/scenario.h"
#include "script/args.h"
#include "script/handle_names.h"
#include "script/point_args.h"
#include "ui/chat_queue.h"
#include "scene/camera_track.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr char kMap[] = "Map";

bool IsMapTag(LuaState* L, int tag)
{
    // A negative result means that the handle type is not registered. Without the first test
    // below, a receiver tag of -1 could match a failed lookup that also gave -1.
    const int map_tag = LuaFindHandleTag(L, kMap);
    return map_tag >= 0 && tag == map_tag;
}

} // namespace

// The receiver of a Map method: a "Map" handle of a map that still exists.
template <>
struct LuaSelf<GAIMap> {
    // The payload is narrowed to 32 bits because LuaPushMap stores nothing in it but the map's
    // serial.
    static GAIMap* Get(LuaState* L)
    {
        return LuaResolveSelf<GAIMap>(L, "Map", IsMapTag,
                                      [](uint64_t serial) { return GAIMap::FindBySerial(static_cast<uint32_t>(serial)); });
    }
};

namespace {

constexpr char kSplatterPalette[] = "SplatterPalette";
constexpr char kSplatterPaletteEntry[] = "SplatterPaletteEntry";

struct MapFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = GAIMap;
    static constexpr const char* TypeName = kMap;
    static constexpr const char* Kind = kMap;
    static Receiver* Find(uint32_t serial) { return GAIMap::FindBySerial(serial); }
    // Maps bring no custom-property table of their own, so this is null for every receiver.
    static const CLuaObjectRef* CustomPropertiesOf(Receiver*) { return nullptr; }
};

using M = GAIMap;

// Seconds to quarter-second steps.
int32_t Steps(float seconds) { return TruncToInt(seconds * steps_per_second + 0.5f); }

// A value that is not a number is stored as 0 and raises no error, so assigning nil or a text to a
// numeric property resets it.
float AssignedNumber(LuaState* L)
{
    const LuaValue& v = LuaAssignedValue(L);
    return v.IsNumber() ? v.n : 0.0f;
}

// Textures live as long as the texture manager, so their handles carry the texture.
void PushTexture(LuaState* L, GTexture* texture)
{
    const int tag = LuaFindHandleTag(L, lua_type::Texture);
    if (!texture || tag < 0)
        L->PushNil();
    else
        L->PushHandle(reinterpret_cast<uintptr_t>(texture), tag);
}

// The named texture with one use, the one held before released.
void ReplaceTexture(GTexture*& slot, const std::string& name)
{
    // The new texture is acquired before the old one is released. When the same name is assigned
    // again, the other order could drop the last use of the texture just before it is wanted. An
    // empty name takes nothing and leaves the slot null.
    GTexture* taken = nullptr;
    if (!name.empty()) {
        taken = raster.TextureManager.FindOrCreate(name);
        raster.TextureManager.Acquire(taken);
    }
    raster.TextureManager.Release(slot);
    slot = taken;
}

// --- properties ---
void PushIndex(LuaState* L, M* m) { L->PushNumber(static_cast<float>(m->Index)); }
// A colour reads as a "Point3D" view that finds its map again by serial on
// every access, so a view kept past its map raises the gone error.
template <float (GAIMap::*Field)[3]>
float* ResolveColor(uint32_t serial)
{
    // Null is the sign that the map is gone; the point view calls this on each access and never
    // keeps the address.
    GAIMap* map = GAIMap::FindBySerial(serial);
    return map ? map->*Field : nullptr;
}
template <float (GAIMap::*Field)[3]>
void PushColor(LuaState* L, M* m)
{
    // Each instantiation has its own static, so Ambient and SunColor register once each, on first
    // read, and keep separate codes. The handle holds the serial in the low 32 bits and the code
    // in the high 32: serial 5 with code 2 gives 0x200000005.
    static const uint32_t code = LuaRegisterPointField({&ResolveColor<Field>, kMap});
    const int tag = LuaPointViewTag(L, 3);
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(uint64_t{m->Serial()} | (uint64_t{code} << 32), tag);
}
template <float (GAIMap::*Field)[3]>
void AssignColor(LuaState* L, M* m)
{
    LuaAssignedPoint3D(L, m->*Field);
}
// This pair backs HDRBrightPassOffset and HDRMaxExposure: reading gives nil and an assigned value
// is dropped without an error.
void PushNothing(LuaState* L, M*) { L->PushNil(); }
void AssignNothing(LuaState*, M*) {}

// The member pointer is a template argument, so each sky number gets its own plain function for
// the binding table without a handwritten body.
template <float GSkySettings::*Field>
void PushSky(LuaState* L, M* m)
{
    L->PushNumber(m->Sky.*Field);
}
template <float GSkySettings::*Field>
void AssignSky(LuaState* L, M* m)
{
    m->Sky.*Field = AssignedNumber(L);
}
template <float (GSkySettings::*Field)[4]>
void PushSky4(LuaState* L, M* m)
{
    LuaPushPoint4D(L, m->Sky.*Field);
}
template <float (GSkySettings::*Field)[4]>
void AssignSky4(LuaState* L, M* m)
{
    LuaAssignedPoint4D(L, m->Sky.*Field);
}
// Satellite counts from 0 here while the script names count from 1: SkySatellite1Angle is bound
// with 0. The index is not checked, so a new binding must stay within the Satellites array.
template <int Satellite, float GSkySatellite::*Field>
void PushSatellite(LuaState* L, M* m)
{
    L->PushNumber(m->Sky.Satellites[Satellite].*Field);
}
template <int Satellite, float GSkySatellite::*Field>
void AssignSatellite(LuaState* L, M* m)
{
    m->Sky.Satellites[Satellite].*Field = AssignedNumber(L);
}
// Satellite -1 names the cloud texture, -2 the sky colour texture.
template <int Satellite>
GTexture*& SkyTexture(M* m)
{
    // The choice is made at compile time, so no instantiation indexes Satellites with -1 or -2. A
    // reference to the slot is returned because AssignSkyTexture lets ReplaceTexture overwrite it.
    if constexpr (Satellite == -1)
        return m->Sky.CloudTexture;
    else if constexpr (Satellite == -2)
        return m->Sky.ColorTexture;
    else
        return m->Sky.Satellites[Satellite].Texture;
}
template <int Satellite>
void PushSkyTexture(LuaState* L, M* m)
{
    PushTexture(L, SkyTexture<Satellite>(m));
}
template <int Satellite>
void AssignSkyTexture(LuaState* L, M* m)
{
    ReplaceTexture(SkyTexture<Satellite>(m), LuaAssignedText(L));
}
void PushPalette(LuaState* L, M* m)
{
    const int tag = LuaFindHandleTag(L, kSplatterPalette);
    tag < 0 ? L->PushNil() : L->PushHandle(m->Serial(), tag);
}
// The value is the global _CineDialog, so every map gives the same one.
void PushCineDialog(LuaState* L, M*) { L->Push(L->GlobalValue("_CineDialog")); }

// --- the palette handles: a palette carries the map's serial, an entry the
// serial times 16 plus its index ---
GSplatterPaletteEntry* FindEntry(uint64_t payload)
{
    // Undoes the packing of Palette_Get: serial 5 with index 2 is packed as 82, and 82 >> 4 is 5
    // while 82 & 15 is 2. The mask keeps the index in 0..15 whatever the payload. The pointer is
    // good only for the current call, since the entry belongs to the map.
    GAIMap* map = GAIMap::FindBySerial(static_cast<uint32_t>(payload >> 4));
    return map ? &map->SplatterPalette[payload & 15] : nullptr;
}

int Palette_Get(LuaState* L)
{
    GAIMap* map = GAIMap::FindBySerial(LuaMemberHandleKey(L));
    const int tag = LuaFindHandleTag(L, kSplatterPaletteEntry);
    const LuaValue& key = LuaMemberKeyValue(L);
    const float n = key.IsNumber() ? key.n : 0.0f;
    // Scripts count entries from 1 to 16 and fractions are dropped, so 2.7 names entry 2, stored
    // as index 1. A key that is not a number became 0 and fails here. The range is negated as a
    // whole so that a NaN fails too.
    if (!map || tag < 0 || !(n >= 1.0f && n < 17.0f))
        return L->PushNil(), 1;
    const uint64_t index = static_cast<uint64_t>(static_cast<int32_t>(n)) - 1;
    // The serial is widened before the shift; in 32 bits its top four bits would be lost.
    L->PushHandle((uint64_t{map->Serial()} << 4) | index, tag);
    return 1;
}

int Entry_Get(LuaState* L)
{
    // A null entry means that the palette's map no longer exists. It reads as nil, the same answer
    // as an unknown key.
    GSplatterPaletteEntry* entry = FindEntry(LuaMemberHandleBits(L));
    const std::string key = LuaMemberKeyText(L);
    if (!entry)
        L->PushNil();
    else if (key == "Stretch")
        L->PushNumber(entry->Stretch);
    else if (key == "Name")
        L->PushString(entry->Name);
    else if (key == "Texture")
        PushTexture(L, entry->Texture);
    else
        L->PushNil();
    return 1;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: an empty one matches at every position
// and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

int Entry_Set(LuaState* L)
{
    GSplatterPaletteEntry* entry = FindEntry(LuaMemberHandleBits(L));
    const std::string key = LuaMemberKeyText(L);
    // Writing to an entry of a map that is gone is ignored, as is an unknown key further down.
    if (!entry)
        return 0;
    if (key == "Stretch") {
        entry->Stretch = AssignedNumber(L);
    } else if (key == "Name") {
        entry->Name = LuaAssignedText(L);
    } else if (key == "Texture") {
        std::string name = LuaAssignedText(L);
        // Both slash styles are rewritten, so resource/terrain/grass is looked up as
        // art/textures/terrain/grass. The match is case-sensitive, and only the texture path is
        // changed, not the entry's Name.
        ReplaceAll(name, "resource\\terrain", "art\\textures\\terrain");
        ReplaceAll(name, "resource/terrain", "art/textures/terrain");
        ReplaceTexture(entry->Texture, name);
    }
    return 0;
}

// --- cinematics and camera ---
GScenario& Scenario(LuaState* L) { return LuaCheckRunningScenario(L); }

// The script waits the seconds (a trigger's yield with its wait time).
int Wait(LuaState* L, float seconds)
{
    L->PushNumber(seconds);
    // The result of Yield has to be the native's own return value, so callers return this call
    // directly and do all other work before it.
    return L->Yield();
}

int Map_BeginCinematic(LuaState* L, M& map, LuaArgs&)
{
    GScenario& s = Scenario(L);
    // Only the first call starts the track from the current view. A repeated call during a
    // cinematic would otherwise replace the track that the script has set up since.
    if (!s.Cinematic()) {
        s.SetCinematic(true);
        map.SetCameraTrackFromView();
    }
    return 0;
}

// Ends the cinematic for the scenario whichever map it is called on, and leaves the map's camera
// track as it is.
int Map_EndCinematic(LuaState* L, M&, LuaArgs&)
{
    Scenario(L).SetCinematic(false);
    return 0;
}

// A camera at the object's place and height looking along its forward axis.
GCameraKey KeyAt(const GMapObjectBase& object, float field_of_view)
{
    GCameraKey key;
    key.Position[0] = object.X;
    key.Position[1] = object.Y;
    key.Position[2] = object.Elevation + object.Hover;
    std::copy(object.Forward, object.Forward + 3, key.Direction);
    key.FieldOfView = field_of_view;
    key.Time = 0.0f;
    return key;
}

int Map_SetCamera(LuaState*, M& map, LuaArgs& a)
{
    a.Count(2);
    const GMapObjectBase* object = a.Read<GMapObjectBase*>();
    const float field_of_view = a.Number();
    // A single key gives the path no second place to travel to, so the camera is set at the
    // object, not moved there.
    map.CameraTrack.SetPath(0.0f, {KeyAt(*object, field_of_view)});
    return 0;
}

int Map_MoveCamera(LuaState* L, M& map, LuaArgs& a)
{
    a.CountEither(3, 4);
    const GMapObjectBase* object = a.Read<GMapObjectBase*>();
    const float field_of_view = a.Number();
    const float speed = a.Number();
    const int type = a.Type();
    if (type != LUA_TNIL && type != LUA_TBOOLEAN && type != LUA_TSTRING)
        a.TypeError("Boolean or String or nil (nothing)");
    // Nil and true make the script wait for the move to end. False and a string return at once
    // with the length in seconds, and a string is also stored as the track's name.
    const bool wait = type == LUA_TNIL || (type == LUA_TBOOLEAN && LuaIsTrue(a.Peek()));
    GCameraTrack& track = map.CameraTrack;
    // The move starts at the last key of the present track, not at the place the camera has
    // reached, and the track must already hold a key. The key is copied because SetPath works on
    // the same track while it is being passed in.
    const GCameraKey from = track.Keys.back();
    const float seconds = track.SetPath(speed, {from, KeyAt(*object, field_of_view)});
    track.Name = type == LUA_TSTRING ? a.ToString() : "";
    if (wait)
        return Wait(L, seconds);
    L->PushNumber(seconds);
    return 1;
}

// The keys of a script list: object and field-of-view pairs from element 1,
// ending at the first element that is no map object of the scenario.
std::vector<GCameraKey> ScriptListKeys(LuaState* L, const LuaTable& list)
{
    std::vector<GCameraKey> keys;
    // Each step takes two elements. The list {a, 0.8, b} gives a with view 0.8, then b with view 0
    // because element 4 is no number, and ends at element 5.
    for (int32_t i = 1;; i += 2) {
        const GMapObjectBase* object = LuaMapObjectOf(L, list.GetInt(i));
        if (!object)
            break;
        const LuaValue& view = list.GetInt(i + 1);
        keys.push_back(KeyAt(*object, view.IsNumber() ? view.n : 0.0f));
    }
    return keys;
}

int Map_SetCameraTrack(LuaState* L, M& map, LuaArgs& a)
{
    a.CountAtLeast(3);
    const bool wait = a.ToBoolean();
    const float speed = a.Number();
    std::vector<GCameraKey> keys;
    // The keys come either as one list or as the remaining arguments, and both forms end up in the
    // same vector.
    if (a.IsTable()) {
        keys = ScriptListKeys(L, *a.Table());
    } else {
        // The view after an object may be left out. A number is taken, a nil is stepped over, and
        // anything else stays at the cursor for the next round, so (a, b, 0.8) gives a with view 0
        // and b with 0.8.
        while (a.Has()) {
            const GMapObjectBase* object = a.Read<GMapObjectBase*>();
            float view = 0.0f; // missing: the narrowest view
            if (a.IsNumber())
                view = a.Number();
            else if (a.Has() && a.IsNil())
                a.Skip();
            keys.push_back(KeyAt(*object, view));
        }
    }
    const float seconds = map.CameraTrack.SetFromScriptList(speed, keys);
    // A track that takes no time does not yield, and unlike MoveCamera the length is not returned
    // to the script.
    if (wait && seconds > 0.0f)
        return Wait(L, seconds);
    return 0;
}

int Map_ClearCameraMovement(LuaState*, M& map, LuaArgs&)
{
    // Only the step count is reset. The keys stay, so a later MoveCamera still has a last key to
    // start from, and a fade in the same track is not touched.
    map.CameraTrack.StepCount = 0;
    return 0;
}

int Map_SetViewTargetBounds(LuaState*, M& map, LuaArgs& a)
{
    a.Count(4);
    // Each read moves the cursor, so these four lines must keep the argument order: both minimums
    // first, then both maximums. The view is not moved here; CenterView applies the bounds when it
    // next runs.
    map.View.TargetMinX = a.Number();
    map.View.TargetMinY = a.Number();
    map.View.TargetMaxX = a.Number();
    map.View.TargetMaxY = a.Number();
    return 0;
}

void CenterView(GAIMap& map, float x, float y)
{
    // std::clamp needs a lower bound that is not above the upper one. With a minimum of 100 and a
    // maximum of 50, the inner max raises the upper bound to 100, and the view is held at 100.
    map.View.GroundX = std::clamp(x, map.View.TargetMinX, std::max(map.View.TargetMinX, map.View.TargetMaxX));
    map.View.GroundY = std::clamp(y, map.View.TargetMinY, std::max(map.View.TargetMinY, map.View.TargetMaxY));
    map.View.GroundSet = true;
}

int Map_CenterViewOnObject(LuaState*, M& map, LuaArgs& a)
{
    a.Count(1);
    const GMapObjectBase* o = a.Read<GMapObjectBase*>();
    CenterView(map, o->X, o->Y);
    return 0;
}

int Map_CenterViewOnPoint(LuaState*, M& map, LuaArgs& a)
{
    a.Count(2);
    // The first number is stored before the call because C++ does not fix the order in which call
    // arguments are evaluated; reading both inside the call could swap x and y.
    const float x = a.Number();
    CenterView(map, x, a.Number());
    return 0;
}

// The fade colour: the optional point at the cursor when there is an argument, else black.
void FadeColour(LuaArgs& a, GCameraTrack& track)
{
    const LuaPoint3D colour = a.Has() ? a.Opt<LuaPoint3D>() : LuaPoint3D();
    std::copy(colour.xyz, colour.xyz + 3, track.FadeColor);
}

int Map_BlackOut(LuaState*, M& map, LuaArgs& a)
{
    a.CountEither(0, 1);
    GCameraTrack& track = map.CameraTrack;
    FadeColour(a, track);
    // A length of 0 stops a running fade, so the colour applies without a transition.
    track.FadeLength = 0;
    // Exact white is the one colour that does not set the hold. A hold set earlier stays on, as
    // nothing here clears it.
    const bool white = track.FadeColor[0] == 1.0f && track.FadeColor[1] == 1.0f && track.FadeColor[2] == 1.0f;
    if (!white)
        track.FadeHeld = 1;
    return 0;
}

// One body serves both directions: FadeOut is bound with 1 and FadeIn with -1, and the sign of
// FadeLength carries the direction.
template <int32_t Sign>
int Map_Fade(LuaState*, M& map, LuaArgs& a)
{
    a.CountEither(1, 2);
    const float seconds = a.Number();
    GCameraTrack& track = map.CameraTrack;
    // A hold left by BlackOut is lifted and the step counter restarted, so the new fade runs from
    // its beginning.
    track.FadeHeld = 0;
    track.FadeStep = 0;
    FadeColour(a, track);
    // The sign is applied after rounding. At four steps a second, 1.2 seconds is 4.8 steps and
    // rounds to 5, giving 5 or -5; rounding -4.8 the same way would give -4, and the two fades
    // would differ in length.
    track.FadeLength = Sign * Steps(seconds);
    return 0;
}

// --- object creation ---
// The template of that name, or the not-found message: raised outside a
// load, only reported while loading (the call then returns a Dummy).
GMapObjectBaseTemplate* FindTemplate(LuaState* L, const std::string& name, const char* message)
{
    GTemplateRegistry* registry = LuaTemplateRegistry();
    // A registry that does not exist yet is handled like an unknown name, so callers have a single
    // failure to deal with.
    GMapObjectBaseTemplate* t = registry ? registry->FindByName(name) : nullptr;
    if (t)
        return t;
    const std::string text = std::string(message) + " \"" + name + "\"";
    // RaiseError leaves the function, so null is returned only during a load. Callers must still
    // test for it, because loading goes on after the report.
    if (!load_flags().loading)
        L->RaiseError(text);
    L->ReportError(text.c_str());
    return nullptr;
}

// The object pushes its own script value, which lets every creating method share this without
// knowing the object's kind. Null becomes nil.
int PushCreated(LuaState* L, GMapObjectBase* o)
{
    if (!o)
        return L->PushNil(), 1;
    o->PushScriptValue(L);
    return 1;
}

// The optional player at the cursor: its slot, 0 for nil or no argument.
int32_t OptPlayerIndex(LuaArgs& a)
{
    if (!a.Has())
        return 0;
    GPlayer* player = a.Opt<GPlayer*>();
    return player ? player->Index : 0;
}

int Map_NewObject(LuaState* L, M& map, LuaArgs& a)
{
    a.CountEither(6, 7);
    const LuaLocationRecord at = a.Read<LuaLocationRecord>();
    const float height = a.Number(), spin = a.Number(), lean = a.Number(), direction = a.Number();
    const std::string name(a.String());
    GMapObjectBaseTemplate* t = FindTemplate(L, name, "Map Object Template not found");
    // This comes before NewMapObjectID, so an unknown template does not use up an ID.
    if (!t)
        return LuaPushDummy(L);
    const int32_t player = OptPlayerIndex(a);
    float forward[3], up[3];
    OrientationFromSpinLean(spin, lean, direction, forward, up);
    GScenario& s = Scenario(L);
    return PushCreated(L, map.NewObject(L, t, s.NewMapObjectID(t->Name), at.x, at.y, static_cast<uint32_t>(at.level),
                                        height, forward, up, player));
}

// The arguments of a saved object's creating statement, checked; the template
// is null (and the not-found message given) when it is unknown, and id 0
// when the saved ID cannot be used.
struct SavedObjectArgs {
    GAIMap* map = nullptr;
    uint32_t id = 0;
    float x = 0.0f, y = 0.0f;
    uint32_t level = 0;
    float height = 0.0f;
    float forward[3] = {}, up[3] = {};
    GMapObjectBaseTemplate* t = nullptr;
    int32_t player = 0;
};

SavedObjectArgs ReadSavedObject(LuaState* L, GAIMap& map, LuaArgs& a)
{
    SavedObjectArgs r;
    r.map = &map;
    // Twelve arguments are four ID bytes, x, y, level, height, three angles and the template name;
    // the thirteenth is the optional player.
    a.CountEither(12, 13);
    // The ID comes as four bytes, lowest first, each expected in 0..255: 1, 2, 0, 0 gives 1 + 2 *
    // 256 = 513. Numbers reach the bindings as floats, which hold whole numbers exactly only up to
    // 16777216, so a large ID in one number could change.
    for (int shift = 0; shift < 32; shift += 8)
        r.id |= static_cast<uint32_t>(a.Int()) << shift;
    r.x = a.Number();
    r.y = a.Number();
    // Clamped while still signed: -1 becomes level 0, where a direct conversion would make it a
    // huge unsigned level.
    r.level = static_cast<uint32_t>(std::clamp(a.Int(), 0, 1));
    r.height = a.Number();
    const float spin = a.Number(), lean = a.Number(), direction = a.Number();
    const std::string name(a.String());
    r.t = FindTemplate(L, name, "Map Object Template not found");
    if (!r.t)
        return r;
    GScenario& s = Scenario(L);
    // A map copy brings objects of another scenario: they take fresh IDs.
    if (r.map->NewObjectIDs) {
        r.id = s.NewMapObjectID(r.t->Name);
    } else if (r.id == 0 || s.MapObjects().Find(r.id)) {
        // A saved ID never replaces a live object, and new IDs never meet saved ones.
        const std::string text = "NewObjectFromSave got bad object ID " + std::to_string(r.id);
        if (!load_flags().loading)
            L->RaiseError(text);
        L->ReportError(text.c_str());
        // Zero makes a duplicate ID look the same as a missing one, so the callers' test of the ID
        // catches both.
        r.id = 0;
        return r;
    } else if (r.id >= s.NextObjectID()) {
        // Moves the counter past the saved ID: with the next ID at 100, loading 250 makes it 251.
        // Without this, a later new object could be given an ID that is already in use.
        s.SetNextObjectID(r.id + 1);
    }
    r.player = OptPlayerIndex(a);
    OrientationFromSpinLean(spin, lean, direction, r.forward, r.up);
    return r;
}

int Map_NewObjectFromSave(LuaState* L, M& map, LuaArgs& a)
{
    const SavedObjectArgs r = ReadSavedObject(L, map, a);
    // Both failures have been reported already, so the script only gets a Dummy to go on with.
    if (!r.t || !r.id)
        return LuaPushDummy(L);
    return PushCreated(L, r.map->NewObject(L, r.t, r.id, r.x, r.y, r.level, r.height, r.forward, r.up, r.player));
}

// Takes the same statement as NewObjectFromSave, with the same ID rules, but creates the object as
// a dead one.
int Map_NewDeadObjectFromSave(LuaState* L, M& map, LuaArgs& a)
{
    const SavedObjectArgs r = ReadSavedObject(L, map, a);
    if (!r.t || !r.id)
        return LuaPushDummy(L);
    return PushCreated(L, r.map->NewDeadObject(r.t, r.id, r.x, r.y, r.level, r.height, r.forward, r.up, r.player));
}

// A missing field and a field of another type both read as 0, so an incomplete cursor table gives
// zeros and no error.
float TableNumber(LuaState* L, const LuaTable* table, const char* key)
{
    const LuaValue& v = table->GetAny(L->StringValue(key));
    return v.IsNumber() ? v.n : 0.0f;
}

int Map_NewObjectBelowCursor(LuaState* L, M& map, LuaArgs& a)
{
    a.CountEither(2, 3);
    const LuaTable* cursor = a.Table();
    const std::string name(a.String());
    GMapObjectBaseTemplate* t = FindTemplate(L, name, "Map Object Template not found");
    if (!t)
        return LuaPushDummy(L);
    const float x = TableNumber(L, cursor, "PosX"), y = TableNumber(L, cursor, "PosY");
    // MapLevel is limited to 0 or 1 before it is made unsigned for NewObject.
    const int32_t level = std::clamp(TruncToInt(TableNumber(L, cursor, "MapLevel")), 0, 1);
    float forward[3], up[3];
    const float spin = TableNumber(L, cursor, "Spin"), lean = TableNumber(L, cursor, "Lean"),
                direction = TableNumber(L, cursor, "LeanDirection");
    OrientationFromSpinLean(spin, lean, direction, forward, up);
    const float width = TableNumber(L, cursor, "Width"), length = TableNumber(L, cursor, "Length");
    GScenario& s = Scenario(L);
    const int32_t player = OptPlayerIndex(a);
    GMapObjectBase* o = map.NewObject(L, t, s.NewMapObjectID(t->Name), x, y, static_cast<uint32_t>(level), 0.0f,
                                      forward, up, player);
    GUnitObject* unit = o ? o->AsUnit() : nullptr;
    const GUnitObjectTemplate* ut = t->AsUnit();
    // Only units have collision sizes to scale from; other objects are created from the same table
    // but keep their size.
    if (unit && ut) {
        // The template sizes are half extents, hence the doubling: width 12 over CollisionWidth 4
        // gives 12 / 8 = 1.5, and length 20 over CollisionLength 5 gives 2. Height has no field of
        // its own in this sum and takes the mean, 1.75. Shapes other than a box have one radius,
        // so CollisionWidth serves both axes.
        const float sx = width / (2.0f * ut->CollisionWidth);
        const float sy = length / (2.0f * (ut->CollisionShape == GUnitObjectTemplate::box_shape ? ut->CollisionLength
                                                                                             : ut->CollisionWidth));
        unit->SetScale(sx, sy, (sx + sy) / 2.0f);
    }
    return PushCreated(L, o);
}

int Map_NewPointLight(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(4);
    const LuaLocationRecord at = a.Read<LuaLocationRecord>();
    const float height = a.Number(), strength = a.Number();
    // The point is kept in a local because the pointer below refers into it; taken from the
    // temporary result, it would dangle after that statement.
    const LuaPoint3D point = a.Read<LuaPoint3D>();
    const float* colour = point.xyz;
    GTemplateRegistry* registry = LuaTemplateRegistry();
    GMapObjectBaseTemplate* t = registry ? registry->FindByName("Light-Point Light") : nullptr;
    // A missing light template gives nil without raising or reporting, unlike the methods that go
    // through FindTemplate.
    if (!t)
        return L->PushNil(), 1;
    float forward[3], up[3];
    OrientationFromSpinLean(0.0f, 0.0f, 0.0f, forward, up);
    GScenario& s = Scenario(L);
    GMapObjectBase* o = map.NewObject(L, t, s.NewMapObjectID(t->Name), at.x, at.y, static_cast<uint32_t>(at.level),
                                      height, forward, up, 0);
    if (GLightObject* light = o ? o->AsLight() : nullptr) {
        std::copy(colour, colour + 3, light->Color);
        // A strength of 20 is intensity 1, and 50 is 2.5.
        light->Intensity = strength / 20.0f;
    }
    return PushCreated(L, o);
}

GBattalionTemplate* FindBattalionTemplate(LuaState* L, const std::string& name)
{
    GTemplateRegistry* registry = LuaTemplateRegistry();
    GMapObjectBaseTemplate* t = registry ? registry->FindByName(name) : nullptr;
    // A template of that name that is no battalion template counts as not found and gives the same
    // message.
    if (GBattalionTemplate* b = t ? t->AsBattalion() : nullptr)
        return b;
    const std::string text = "Battalion Template not found \"" + name + "\"";
    if (!load_flags().loading)
        L->RaiseError(text);
    L->ReportError(text.c_str());
    return nullptr;
}

int Map_NewBattalion(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(4);
    const LuaLocationRecord at = a.Read<LuaLocationRecord>();
    const float angle = a.Number();
    GBattalionTemplate* t = FindBattalionTemplate(L, std::string(a.String()));
    if (!t)
        return LuaPushDummy(L);
    GPlayer* player = a.Opt<GPlayer*>();
    const int32_t index = player ? player->Index : 0; // nil: Gaia
    // The angle is in radians and becomes a unit direction: 0 faces along +x.
    const float dx = std::cos(angle), dy = std::sin(angle);
    // While creation is deferred, the request is queued with everything needed to make the
    // battalion later. The script gets nil, since there is no battalion to hand out yet.
    if (map.DeferBattalions) {
        map.BattalionRequests.push_back({at.x, at.y, at.level, dx, dy, t, index});
        return L->PushNil(), 1;
    }
    // The returned owner is a temporary that lives until the end of this statement, long enough
    // for the raw pointer to be pushed.
    return LuaPushBattalion(L, map.NewBattalion(L, t, at.x, at.y, at.level, index, dx, dy).get());
}

int Map_NewEmptyBattalion(LuaState* L, M&, LuaArgs& a)
{
    // Nine arguments are the name and two IDs of four bytes each; three are the name and two whole
    // numbers. The first ID is the battalion's, the second that of its first member.
    a.CountEither(9, 3);
    const std::string name(a.String());
    uint32_t ids[2] = {0, 0};
    // Older battalion save texts wrote each ID as one number.
    const bool whole = a.Size() == 3;
    for (uint32_t& id : ids)
        if (whole)
            id = LuaIDFromNumber(a.Number());
        else
            for (int shift = 0; shift < 32; shift += 8)
                id |= static_cast<uint32_t>(a.Int()) << shift;
    GBattalionTemplate* t = FindBattalionTemplate(L, name);
    if (!t)
        return LuaPushDummy(L);
    GScenario& s = Scenario(L);
    GMapObjectBase* member = s.MapObjects().Find(ids[1]);
    GUnitCreature* creature = member ? member->AsCreature() : nullptr;
    // The member has to exist already, so its creature must be restored before this statement
    // runs. A missing creature or a battalion ID already in use gives nil, not an error.
    if (!creature || s.Battalions().Find(ids[0]))
        return L->PushNil(), 1;
    // From a save: the given ID; it enters the battalion table.
    auto battalion = std::make_shared<GBattalion>(&s, t, ids[0], creature->GetPlayer());
    // The link is made in both directions, and the two lines belong together: the battalion finds
    // the creature by ID, and the creature finds its battalion.
    battalion->Members[creature->ID] = creature;
    creature->Battalion = battalion;
    return LuaPushBattalion(L, battalion.get());
}

// --- dialogs ---
// The dialog record when the text queue exists and the player is the local one.
GCineDialog* LocalDialog(LuaState* L, GPlayer* player)
{
    GScenario* s = LuaRunningScenario();
    // A dialog is shown only to the player it is addressed to. On null, the two Play methods
    // return at once without waiting, so for other players the script simply runs on.
    if (!the_chat_queue || !s || !player || player != s->LocalPlayer())
        return nullptr;
    return &the_chat_queue->dialog;
}

// Without a scenario or a running trigger, the name is empty.
std::string RunningTriggerName()
{
    GScenario* s = LuaRunningScenario();
    GTrigger* trigger = s ? s->Triggers().current() : nullptr;
    return trigger ? trigger->name : std::string();
}

int Map_PlayTimedDialog(LuaState* L, M&, LuaArgs& a)
{
    a.Count(5);
    GPlayer* player = a.Read<GPlayer*>();
    // Read only to move the cursor past the creature argument; the value is not used.
    a.Opt<GUnitCreature*>();
    const std::string text(a.String());
    const float duration = a.Number();
    const int type = a.Type();
    // Tested before the local player is looked at, so a wrong type raises the same error whoever
    // the dialog is for.
    if (type != LUA_TBOOLEAN && type != LUA_TSTRING)
        a.TypeError("Boolean or String");
    GCineDialog* dialog = LocalDialog(L, player);
    if (!dialog)
        return 0;
    // A string is handed to the dialog and the script goes on at once. With a boolean, the running
    // trigger's name is stored instead, and true also suspends the script.
    if (type == LUA_TSTRING) {
        dialog->SetTimed(Steps(duration), player, text, a.ToString(), "");
        return 0;
    }
    dialog->SetTimed(Steps(duration), player, text, "", RunningTriggerName());
    // The dialog is filled in before the yield, because the native does no more work once it has
    // yielded.
    return a.ToBoolean() ? LuaYieldUntilResumed(L) : 0;
}

int Map_PlayChoiceDialog(LuaState* L, M&, LuaArgs& a)
{
    a.CountAtLeast(5);
    GPlayer* player = a.Read<GPlayer*>();
    a.Opt<GUnitCreature*>();
    const std::string text(a.String());
    // A nil fourth argument selects the waiting form, which stores the trigger's name and yields.
    // With a text there, the script does not wait.
    const bool no_speaker = a.IsNil();
    const std::string speaker = no_speaker ? std::string() : std::string(a.String());
    std::vector<std::string> choices;
    // IsNil only looks at the fourth argument and does not pass it, so At(5) puts the cursor on
    // the first choice in both forms.
    for (a.At(5); a.Has();)
        choices.push_back(a.ToString()); // a number as its text, other values as ""
    GCineDialog* dialog = LocalDialog(L, player);
    if (!dialog)
        return 0;
    dialog->SetChoice(player, text, choices, speaker, no_speaker ? RunningTriggerName() : std::string());
    return no_speaker ? LuaYieldUntilResumed(L) : 0;
}

constexpr int dialog_ended = 1;

// Acts on whatever dialog is up, whichever player it belongs to. The fields are emptied along with
// the state so that no text, choice or duration of the old dialog stays behind.
int Map_EndDialog(LuaState*, M&, LuaArgs&)
{
    if (!the_chat_queue)
        return 0;
    GCineDialog& d = the_chat_queue->dialog;
    d.state = dialog_ended;
    d.player = nullptr;
    d.text.clear();
    d.speaker.clear();
    d.other.clear();
    d.choices.clear();
    d.duration = 0;
    return 0;
}

int Map_CineDialog2(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(8);
    GPlayer* player = a.Read<GPlayer*>();
    const std::string text(a.String());
    const char* voice = a.OptCString();
    a.Opt<GUnitCreature*>(); // creature animations come with the creatures
    a.Skip();
    // A value that is not a table is stepped over and gives null. Without the skip, the duration
    // would be read from the camera argument.
    const LuaTable* camera_list = a.IsTable() ? a.Table() : (a.Skip(), nullptr);
    float duration = a.Number();
    const bool wait = a.ToBoolean();
    GScenario* s = LuaRunningScenario();
    // Without a text queue or a scenario the call ends here, even when the script asked to wait.
    if (!the_chat_queue || !s)
        return 0;
    const bool local = player && player == s->LocalPlayer();
    if (voice && *voice) {
        float length = 0.0f;
        // Only the local player hears the voice. For the others just its length is read, so that
        // their wait covers it too.
        if (local) {
            std::shared_ptr<GMusicTrackPreload> track = GScenarioMusic::Read(voice);
            // The track is read before the lock is taken, which keeps the reading outside it; Load
            // and Queue then run under one lock.
            std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
            length = s->Music().Load(8, track);
            if (length > 0.0f)
                s->Music().Queue(8, false, 0.0f, 0.0f);
        } else {
            length = GScenarioMusic::Length(voice);
        }
        // The dialog lasts at least as long as the voice, plus one second: duration 3 with a voice
        // of 4.5 gives 5.5. A voice of length 0 still adds the second, giving 4.
        duration = std::max(duration, length) + 1.0f;
    }
    if (local) {
        // The duration must be final by now. It is passed negated in the place where
        // SetCameraTrack passes its speed.
        if (camera_list)
            map.CameraTrack.SetFromScriptList(-duration, ScriptListKeys(L, *camera_list));
        the_chat_queue->dialog.SetTimed(Steps(duration), player, text, "", "");
    }
    // The wait does not depend on the local player, so the script is held equally long whoever is
    // addressed.
    return wait ? Wait(L, duration) : 0;
}

// --- terrain ---
struct Vertex {
    // Column and row are always usable as indices, while inside remembers whether the script's own
    // values were in the grid.
    int32_t column, row;
    bool inside;
};

// Truncated indices; getters clamp them into the grid, setters skip outside it.
Vertex ReadVertex(LuaArgs& a, const GAIMap& map)
{
    const int32_t c = TruncToInt(a.Number()), r = TruncToInt(a.Number());
    // Width and Height themselves are valid, since a row of cells has one more vertex than cells.
    // On a map of width 64, column 64 is inside, and 70 is clamped to 64 and marked outside. A
    // value of -0.5 truncates to 0 and counts as inside.
    const bool inside = c >= 0 && r >= 0 && c <= map.Width && r <= map.Height;
    return {std::clamp(c, 0, map.Width), std::clamp(r, 0, map.Height), inside};
}

// Rows follow one another, each VertexColumns long. The row is widened before the multiplication
// so that the product cannot overflow 32 bits; the vertex must come clamped from ReadVertex.
size_t At(const GAIMap& map, const Vertex& v) { return static_cast<size_t>(v.row) * map.VertexColumns + v.column; }

// The layer number truncated, modulo 256; 16 and above name no layer (-1).
int32_t ReadLayer(LuaArgs& a)
{
    // 258 wraps to layer 2, while -1 becomes 255 and so names no layer. Callers must test for -1
    // before indexing.
    const int32_t layer = static_cast<int32_t>(static_cast<uint32_t>(TruncToInt(a.Number())) & 0xFF);
    return layer < GAIMap::layer_count ? layer : -1;
}

int Map_GetGroundLevel(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(2);
    const float x = a.Number();
    // The position goes on with its fraction, where GetElevation truncates to a single vertex.
    L->PushNumber(map.GetTerrainHeightAt(x, a.Number()));
    return 1;
}

int Map_GetElevation(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(2);
    L->PushNumber(static_cast<float>(map.Heights[At(map, ReadVertex(a, map))]));
    return 1;
}

int Map_SetElevation(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(3);
    const Vertex v = ReadVertex(a, map);
    // Limited before narrowing to 16 bits: 40000 is stored as 32767, where a plain cast would wrap
    // to -25536.
    const int32_t height = std::clamp(TruncToInt(a.Number()), -32768, 32767);
    if (v.inside)
        map.Heights[At(map, v)] = static_cast<int16_t>(height);
    return 0;
}

int Map_GetSplatter(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(3);
    const Vertex v = ReadVertex(a, map);
    const int32_t layer = ReadLayer(a);
    L->PushNumber(layer < 0 ? 0.0f : static_cast<float>(map.Layers[layer][At(map, v)]));
    return 1;
}

int Map_SetSplatter(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(4);
    const Vertex v = ReadVertex(a, map);
    const int32_t layer = ReadLayer(a);
    // The weight is given as 0..1 but stored and read back as 0..255: setting 0.5 stores 127, and
    // GetSplatter returns 127. The other layers at the vertex are not adjusted.
    const int32_t weight = std::clamp(TruncToInt(a.Number() * 255.0f), 0, 255);
    if (v.inside && layer >= 0)
        map.Layers[layer][At(map, v)] = static_cast<uint8_t>(weight);
    return 0;
}

int Map_GetWater(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(2);
    const GWaterRecord& w = map.Water[At(map, ReadVertex(a, map))];
    // At this height or below, the vertex counts as having no water, and the script receives no
    // values instead of six.
    if (w.Height <= -4095)
        return 0;
    L->PushNumber(static_cast<float>(w.Height));
    L->PushNumber(static_cast<float>(w.ShadingA));
    L->PushNumber(static_cast<float>(w.ShadingB));
    // Pushes the colour bytes from the highest down, the order in which SetWater packs them. They
    // come back as 0..255, not as the 0..1 that SetWater takes.
    for (int shift : {16, 8, 0})
        L->PushNumber(static_cast<float>((w.Color >> shift) & 0xFF));
    return 6;
}

int Map_SetWater(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(6);
    const Vertex v = ReadVertex(a, map);
    const int32_t height = std::clamp(TruncToInt(a.Number()), -32768, 32767);
    const int32_t shading_a = TruncToInt(a.Number());
    const int32_t shading_b = std::clamp(TruncToInt(a.Number()), -32768, 32767);
    const LuaPoint3D point = a.Read<LuaPoint3D>();
    const float* colour = point.xyz;
    // The arguments are read before this exit, so wrong types raise an error even for a vertex
    // outside the grid.
    if (!v.inside)
        return 0;
    auto byte = [](float c) { return static_cast<uint32_t>(std::clamp(TruncToInt(c * 255.0f), 0, 255)); };
    GWaterRecord& w = map.Water[At(map, v)];
    w.Height = static_cast<int16_t>(height);
    w.ShadingA = shading_a;
    w.ShadingB = static_cast<int16_t>(shading_b);
    // The colour (1, 0.5, 0) is stored as 0xFF7F00; parts outside 0..1 are clamped first, so none
    // can spill into its neighbour's byte.
    w.Color = byte(colour[0]) << 16 | byte(colour[1]) << 8 | byte(colour[2]);
    return 0;
}

// --- searches, flares, revealers ---
// SearchCircle and SearchCircle_Sorted.
template <bool Sorted>
int Map_SearchCircle(LuaState* L, M& map, LuaArgs& a)
{
    a.CountAtLeast(3);
    const LuaLocationRecord at = a.Read<LuaLocationRecord>();
    // Only the location is read here; the cursor is passed on so that the shared search reads the
    // remaining arguments itself.
    return LuaSearchCircleAt(L, a, &map, at.x, at.y, Sorted);
}

int Map_AddMinimapFlare(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(9);
    const std::string name(a.String());
    GPlayer* player = a.Read<GPlayer*>();
    GMinimapFlare flare;
    // No player is stored as -1, because 0 is a real player index.
    flare.Player = player ? player->Index : -1;
    flare.X = std::clamp(a.Number(), 0.0f, map.WorldWidth);
    flare.Y = std::clamp(a.Number(), 0.0f, map.WorldHeight);
    for (float& v : flare.Values)
        v = a.Number();
    std::string texture;
    a.OptString(texture);
    // A known name gives its existing flare, which is overwritten below; a new name creates the
    // entry.
    GMinimapFlare& slot = map.MinimapFlares[name];
    // The old texture is remembered and released last. If the flare keeps the same texture, the
    // new use is counted before the old one ends, so it never drops out of use in between.
    GTexture* old = slot.Texture;
    flare.Texture = texture.empty() ? nullptr : map.host.AcquireTexture(texture);
    slot = flare;
    map.host.ReleaseTexture(old);
    return 0;
}

int Map_RemoveMinimapFlare(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(1);
    auto found = map.MinimapFlares.find(std::string(a.String()));
    if (found == map.MinimapFlares.end())
        return 0;
    // The release comes first because the texture pointer is kept in the entry that erase
    // destroys.
    map.host.ReleaseTexture(found->second.Texture);
    map.MinimapFlares.erase(found);
    return 0;
}

int Map_ClearMinimapFlares(LuaState*, M& map, LuaArgs&)
{
    {
        // One lock spans all the releases. The mutex is recursive, so taking it again on this
        // thread inside a release does not block.
        std::lock_guard<std::recursive_mutex> lock(raster.TextureManager.lock());
        for (const auto& entry : map.MinimapFlares)
            map.host.ReleaseTexture(entry.second.Texture);
    }
    map.MinimapFlares.clear();
    return 0;
}

int Map_AddTimedMapRevealer(LuaState* L, M& map, LuaArgs& a)
{
    a.Count(5);
    GPlayer* player = a.Read<GPlayer*>();
    GTimedMapRevealer revealer;
    revealer.Player = player ? player->Index : -1;
    revealer.X = a.Number();
    revealer.Y = a.Number();
    const float radius = a.Number();
    // Written so that a negative radius and a NaN both become 0.
    revealer.Radius = radius > 0.0f ? radius : 0.0f;
    // Rounded to the nearest step: 2.5 seconds is 10 steps.
    revealer.RemainingSteps = Steps(a.Number());
    map.TimedMapRevealers.push_back(revealer);
    return 0;
}

// --- globals ---
int NewMap(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    const std::string name(a.String());
    const int32_t width = a.Int(), height = a.Int();
    GScenario* s = LuaRunningScenario();
    // Without a scenario the script gets nil, whereas a size that the scenario refuses is raised
    // as a script error below.
    if (!s)
        return L->PushNil(), 1;
    try {
        return LuaPushMap(L, s->NewMap(name, width, height));
    } catch (const GMapSizeException& e) {
        L->RaiseError(e.what());
    }
}

int SwitchMapFocus(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const int32_t n = a.Int();
    GScenario* s = LuaRunningScenario();
    // Maps are numbered from 1 for scripts. The lower test matters for 0, which would pass the
    // size test and then index before the first map. Other numbers out of range leave the focus
    // where it is.
    if (s && n >= 1 && static_cast<size_t>(n) <= s->Maps().size())
        s->SetCurrentMap(s->Maps()[static_cast<size_t>(n) - 1].get());
    return 0;
}

void RegisterProperties(LuaInterfacePropertyManager<M>& t)
{
    // An accessor given only a push function has no assigning side, as here and for
    // SplatterPalette and CineDialog.
    LUA_BIND(t, Index, CLuaBind_Accessor<M, PushIndex>);
    LUA_BIND(t, WorldWidth, LuaBindNumber<M, &M::WorldWidth, LuaReadOnly>);
    LUA_BIND(t, WorldHeight, LuaBindNumber<M, &M::WorldHeight, LuaReadOnly>);
    LUA_BIND(t, Ambient, CLuaBind_Accessor<M, PushColor<&M::Ambient>, AssignColor<&M::Ambient>>);
    LUA_BIND(t, SunColor, CLuaBind_Accessor<M, PushColor<&M::SunColor>, AssignColor<&M::SunColor>>);
    LUA_BIND(t, SunAngle, LuaBindNumber<M, &M::SunAngle>);
    LUA_BIND(t, SunPitch, LuaBindNumber<M, &M::SunPitch>);
    LUA_BIND(t, ShadowIntensity, LuaBindNumber<M, &M::ShadowIntensity>);
    LUA_BIND(t, MaxFarPlane, LuaBindNumber<M, &M::MaxFarPlane>);
    LUA_BIND(t, MaxShadowDistance, LuaBindNumber<M, &M::MaxShadowDistance>);
    LUA_BIND(t, HDREnableToneMaping, LuaBindFlag<M, &M::HDREnableToneMaping>);
    LUA_BIND(t, HDRMinExposure, LuaBindNumber<M, &M::HDRMinExposure>);
    LUA_BIND(t, HDRMiddleGray, LuaBindNumber<M, &M::HDRMiddleGray>);
    LUA_BIND(t, HDRBrightCorrection, LuaBindNumber<M, &M::HDRBrightCorrection>);
    LUA_BIND(t, HDRBloomScale, LuaBindNumber<M, &M::HDRBloomScale>);
    LUA_BIND(t, HDRBrightPassThreshold, LuaBindNumber<M, &M::HDRBrightPassThreshold>);
    LUA_BIND(t, HDRBrightPassOffset, CLuaBind_Accessor<M, PushNothing, AssignNothing>);
    LUA_BIND(t, HDRMaxExposure, CLuaBind_Accessor<M, PushNothing, AssignNothing>);
    using S = GSkySettings;
    LUA_BIND(t, SkyTimeofDay, CLuaBind_Accessor<M, PushSky<&S::SkyTimeofDay>, AssignSky<&S::SkyTimeofDay>>);
    LUA_BIND(t, SkyCloudStretch, CLuaBind_Accessor<M, PushSky<&S::SkyCloudStretch>, AssignSky<&S::SkyCloudStretch>>);
    LUA_BIND(t, SkyCloudOpacity, CLuaBind_Accessor<M, PushSky<&S::SkyCloudOpacity>, AssignSky<&S::SkyCloudOpacity>>);
    LUA_BIND(t, SkyCloudCutOff, CLuaBind_Accessor<M, PushSky<&S::SkyCloudCutOff>, AssignSky<&S::SkyCloudCutOff>>);
    LUA_BIND(t, SkyCloudDirection,
             CLuaBind_Accessor<M, PushSky<&S::SkyCloudDirection>, AssignSky<&S::SkyCloudDirection>>);
    LUA_BIND(t, SkyCloudSpeed, CLuaBind_Accessor<M, PushSky<&S::SkyCloudSpeed>, AssignSky<&S::SkyCloudSpeed>>);
    LUA_BIND(t, SkyNightStarColor,
             CLuaBind_Accessor<M, PushSky4<&S::SkyNightStarColor>, AssignSky4<&S::SkyNightStarColor>>);
    LUA_BIND(t, SkySunDrawColor, CLuaBind_Accessor<M, PushSky4<&S::SkySunDrawColor>, AssignSky4<&S::SkySunDrawColor>>);
    using Sat = GSkySatellite;
    LUA_BIND(t, SkySatellite1Angle, CLuaBind_Accessor<M, PushSatellite<0, &Sat::Angle>, AssignSatellite<0, &Sat::Angle>>);
    LUA_BIND(t, SkySatellite2Angle, CLuaBind_Accessor<M, PushSatellite<1, &Sat::Angle>, AssignSatellite<1, &Sat::Angle>>);
    LUA_BIND(t, SkySatellite3Angle, CLuaBind_Accessor<M, PushSatellite<2, &Sat::Angle>, AssignSatellite<2, &Sat::Angle>>);
    LUA_BIND(t, SkySatellite1Pitch, CLuaBind_Accessor<M, PushSatellite<0, &Sat::Pitch>, AssignSatellite<0, &Sat::Pitch>>);
    LUA_BIND(t, SkySatellite2Pitch, CLuaBind_Accessor<M, PushSatellite<1, &Sat::Pitch>, AssignSatellite<1, &Sat::Pitch>>);
    LUA_BIND(t, SkySatellite3Pitch, CLuaBind_Accessor<M, PushSatellite<2, &Sat::Pitch>, AssignSatellite<2, &Sat::Pitch>>);
    LUA_BIND(t, SkyCloudTexture, CLuaBind_Accessor<M, PushSkyTexture<-1>, AssignSkyTexture<-1>>);
    LUA_BIND(t, SkySatellite1Texture, CLuaBind_Accessor<M, PushSkyTexture<0>, AssignSkyTexture<0>>);
    LUA_BIND(t, SkySatellite2Texture, CLuaBind_Accessor<M, PushSkyTexture<1>, AssignSkyTexture<1>>);
    LUA_BIND(t, SkySatellite3Texture, CLuaBind_Accessor<M, PushSkyTexture<2>, AssignSkyTexture<2>>);
    LUA_BIND(t, SkyColorTexture, CLuaBind_Accessor<M, PushSkyTexture<-2>, AssignSkyTexture<-2>>);
    LUA_BIND(t, SplatterPalette, CLuaBind_Accessor<M, PushPalette>);
    LUA_BIND(t, CineDialog, CLuaBind_Accessor<M, PushCineDialog>);
}

void RegisterMethods(LuaInterfacePropertyManager<M>& t)
{
    LUA_BIND(t, BeginCinematic, CLuaBind_Method<M, Map_BeginCinematic>);
    LUA_BIND(t, EndCinematic, CLuaBind_Method<M, Map_EndCinematic>);
    LUA_BIND(t, SetCamera, CLuaBind_Method<M, Map_SetCamera>);
    LUA_BIND(t, MoveCamera, CLuaBind_Method<M, Map_MoveCamera>);
    LUA_BIND(t, SetCameraTrack, CLuaBind_Method<M, Map_SetCameraTrack>);
    LUA_BIND(t, ClearCameraMovement, CLuaBind_Method<M, Map_ClearCameraMovement>);
    LUA_BIND(t, SetViewTargetBounds, CLuaBind_Method<M, Map_SetViewTargetBounds>);
    LUA_BIND(t, BlackOut, CLuaBind_Method<M, Map_BlackOut>);
    LUA_BIND(t, FadeOut, CLuaBind_Method<M, Map_Fade<1>>);
    LUA_BIND(t, FadeIn, CLuaBind_Method<M, Map_Fade<-1>>);
    LUA_BIND(t, NewBattalion, CLuaBind_Method<M, Map_NewBattalion>);
    LUA_BIND(t, NewEmptyBattalion, CLuaBind_Method<M, Map_NewEmptyBattalion>);
    LUA_BIND(t, NewObject, CLuaBind_Method<M, Map_NewObject>);
    LUA_BIND(t, NewObjectFromSave, CLuaBind_Method<M, Map_NewObjectFromSave>);
    LUA_BIND(t, NewDeadObjectFromSave, CLuaBind_Method<M, Map_NewDeadObjectFromSave>);
    LUA_BIND(t, NewObjectBelowCursor, CLuaBind_Method<M, Map_NewObjectBelowCursor>);
    LUA_BIND(t, NewPointLight, CLuaBind_Method<M, Map_NewPointLight>);
    LUA_BIND(t, PlayTimedDialog, CLuaBind_Method<M, Map_PlayTimedDialog>);
    LUA_BIND(t, PlayChoiceDialog, CLuaBind_Method<M, Map_PlayChoiceDialog>);
    LUA_BIND(t, EndDialog, CLuaBind_Method<M, Map_EndDialog>);
    LUA_BIND(t, CenterViewOnObject, CLuaBind_Method<M, Map_CenterViewOnObject>);
    LUA_BIND(t, CenterViewOnPoint, CLuaBind_Method<M, Map_CenterViewOnPoint>);
    LUA_BIND(t, GetGroundLevel, CLuaBind_Method<M, Map_GetGroundLevel>);
    LUA_BIND(t, GetElevation, CLuaBind_Method<M, Map_GetElevation>);
    LUA_BIND(t, SetElevation, CLuaBind_Method<M, Map_SetElevation>);
    LUA_BIND(t, GetSplatter, CLuaBind_Method<M, Map_GetSplatter>);
    LUA_BIND(t, SetSplatter, CLuaBind_Method<M, Map_SetSplatter>);
    LUA_BIND(t, GetWater, CLuaBind_Method<M, Map_GetWater>);
    LUA_BIND(t, SetWater, CLuaBind_Method<M, Map_SetWater>);
    LUA_BIND(t, SearchCircle, CLuaBind_Method<M, Map_SearchCircle<false>>);
    LUA_BIND(t, SearchCircle_Sorted, CLuaBind_Method<M, Map_SearchCircle<true>>);
    LUA_BIND(t, AddMinimapFlare, CLuaBind_Method<M, Map_AddMinimapFlare>);
    LUA_BIND(t, RemoveMinimapFlare, CLuaBind_Method<M, Map_RemoveMinimapFlare>);
    LUA_BIND(t, ClearMinimapFlares, CLuaBind_Method<M, Map_ClearMinimapFlares>);
    LUA_BIND(t, MapCopy, CLuaBind_Method<M, LuaMap_MapCopy>);
    LUA_BIND(t, MapCopy_NoPathUpdate, CLuaBind_Method<M, LuaMap_MapCopy_NoPathUpdate>);
    LUA_BIND(t, CineDialog2, CLuaBind_Method<M, Map_CineDialog2>);
    LUA_BIND(t, AddTimedMapRevealer, CLuaBind_Method<M, Map_AddTimedMapRevealer>);
}

} // namespace

int LuaPushMap(LuaState* L, GAIMap* map)
{
    const int tag = LuaFindHandleTag(L, kMap);
    // One value is pushed in either case, so natives can return this call's result directly. An
    // unregistered handle type gives nil, like a null map.
    if (!map || tag < 0)
        return L->PushNil(), 1;
    L->PushHandle(map->Serial(), tag);
    return 1;
}

void LuaSetUp_Map(LuaState* L)
{
    LuaSetUpFamily<MapFamily>(L, [](auto& t) {
        RegisterProperties(t.properties);
        RegisterMethods(t.properties);
    });
    // The palette gets only a reader: its entries are changed through their own handles, not by
    // assigning to the palette.
    L->RegisterHandleType(kSplatterPalette).get = Palette_Get;
    LuaHandleType& entry = L->RegisterHandleType(kSplatterPaletteEntry);
    entry.get = Entry_Get;
    entry.set = Entry_Set;
    L->RegisterFunction("NewMap", NewMap);
    L->RegisterFunction("SwitchMapFocus", SwitchMapFocus);
    LuaSetUp_Cursor(L);
    // Declares the name with an empty value; no map is assigned to it here.
    L->DeclareGlobal("CurMap", LuaValue());
}
