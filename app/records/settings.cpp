/*
 * Maps script keys to fields of the QuendralSetting record and moves values between Lua and those
 * fields. A script access to AppSetting enters LuaQuendralSetting_Get or LuaQuendralSetting_Set,
 * which take the record from the handle, look the key up in one shared table and let the binding
 * found there push or assign the field. Player colour tables go out as handles of their own, so an
 * indexed write to one arrives in a separate handler. Set-up stores the defaults, resets the
 * engine record and then runs the config script, which needs LuaSetUp_AppSetting to have run on
 * its state first.
 */
#include "app/records/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "scenario/scenario.h"
#include "script/bind_family.h"
#include "script/bind_property_manager.h"
#include "script/handle_names.h"
#include "script/point_args.h"
#include "script/state.h"
#include "util/file.h"

namespace {

constexpr char kTypeName[] = "QuendralSetting";
constexpr char kPlayerColorType[] = "Quendral_PlayerColor";

// Indexed by player number 0 to 8. SetDefaults copies the entries into both the main and the
// minimap colours, and its loop bound has to match this size.
const QuendralColor kDefaultPlayerColors[9] = {
    {0.5f, 0.5f, 0.5f},       {0.435f, 0.157f, 0.094f}, {0.482f, 0.384f, 0.498f},
    {0.313f, 0.671f, 0.525f}, {0.2f, 0.313f, 0.576f},   {0.773f, 0.592f, 0.365f},
    {0.282f, 0.443f, 0.243f}, {0.875f, 0.871f, 0.596f}, {0.165f, 0.165f, 0.165f},
};

// Truncation toward zero that never leaves the target's range (NaN gives 0).
int64_t TruncateNumber(float x)
{
    if (std::isnan(x))
        return 0;
    // The limit lies a little below 2^63 (about 9.223e18), because converting a float outside the
    // int64_t range is undefined. So 2.9 gives 2, -1.5 gives -1 and 1e19 gives the largest
    // int64_t.
    if (x >= 9.2e18f)
        return std::numeric_limits<int64_t>::max();
    if (x <= -9.2e18f)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

} // namespace

// The conversions of the settings keys. Wrong value types never raise: they
// store the zero value of the field's type.
namespace setting_value {

// Plain keys take the binding core's lenient conversions; the colours are the settings' own.
template <class V>
void Push(LuaState* L, V& v)
{
    luabind_detail::PushField(L, v);
}
// As a non-template, this overload wins over the generic Push for a colour. The bindings call
// setting_value::Push by qualified name, so an overload for a further type must be declared above
// CLuaBind_Setting to be found.
void Push(LuaState* L, QuendralColor& v) { LuaPushPoint3D(L, v.data()); }
// Pushes a handle on the map itself, not a copy, so a script's later write through it changes the
// record. The map must therefore outlive the handle.
void Push(LuaState* L, QuendralColorTable& v)
{
    const int tag = LuaFindHandleTag(L, kPlayerColorType);
    // Until LuaSetUp_AppSetting has registered the colour type in this universe there is no tag
    // for a handle, and the script reads nil.
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(reinterpret_cast<uintptr_t>(&v), tag);
}

template <class V>
void Assign(LuaState* L, const char* key, V& v)
{
    luabind_detail::AssignField(L, key, v, LuaConversion::lenient);
}
void Assign(LuaState* L, const char*, QuendralColor& v) { LuaAssignedPoint3D(L, v.data()); }

} // namespace setting_value

namespace {

enum class access { read_write, write_only, read_only };

// Binds one key to one field, with the member pointer fixed at compile time. The branch ruled out
// by Access is discarded, so for the read-only colour tables the generic Assign is never
// instantiated. A forbidden access reports the same error as an unknown key.
template <auto Member, access Access = access::read_write>
class CLuaBind_Setting : public CLuaBind_Value<QuendralSetting> {
public:
    void Push(LuaState* L, QuendralSetting* s, const char* key, const char* type_name) const override
    {
        if constexpr (Access == access::write_only)
            L->NoMemberError(type_name, key);
        else
            setting_value::Push(L, s->*Member);
    }
    void Assign(LuaState* L, QuendralSetting* s, const char* key, const char* type_name) const override
    {
        if constexpr (Access == access::read_only)
            L->NoMemberError(type_name, key);
        else
            setting_value::Assign(L, key, s->*Member);
    }
};

// The running scenario follows the fog-of-war switch at once.
class CLuaBind_FogSetting : public CLuaBind_Setting<&QuendralSetting::EnableFogofWar> {
public:
    void Assign(LuaState* L, QuendralSetting* s, const char* key, const char* type_name) const override
    {
        // The base class stores the converted value first, so the scenario receives what the
        // record now holds and not the raw script value.
        CLuaBind_Setting::Assign(L, s, key, type_name);
        if (the_scenario)
            the_scenario->SetFogOfWar(s->EnableFogofWar);
    }
};

// One token gives both the script key and the member, so renaming a field also renames the key
// that scripts use, and odd spellings have to stay. __VA_OPT__ leaves out the comma when no access
// is given.
#define SETTING(Name, ...) LUA_BIND(table, Name, CLuaBind_Setting<&QuendralSetting::Name __VA_OPT__(, ) __VA_ARGS__>)
#define SETTING_W(Name) SETTING(Name, access::write_only)
#define SETTING_R(Name) SETTING(Name, access::read_only)

void RegisterSettingKeys(LuaInterfacePropertyManager<QuendralSetting>& table)
{
    SETTING_W(MusicStreamQuanity);
    SETTING(EnableTriggerScript);
    SETTING(EnableBackgroundMusic);
    SETTING(EnableUnitAI);
    // Bound by hand because a write must also reach the scenario; plain SETTING would change only
    // the record.
    LUA_BIND(table, EnableFogofWar, CLuaBind_FogSetting);
    SETTING(DrawHiddenUnits);
    SETTING(DrawInterface);
    SETTING(DrawQuadBoxes);
    SETTING(PlayerColorVision);
    SETTING(DrawCollisionMapLevel);
    SETTING(DrawWalkMesh);
    SETTING(DrawPathFound);
    SETTING(DisplayFPS);
    SETTING(OutputScripts);
    SETTING(QuickUnitDeath);
    SETTING(HideErrors);
    SETTING(WaterMapHeight);
    SETTING(WaterDistortionFactor);
    SETTING(ViewHoverMin);
    SETTING(ViewHoverMax);
    SETTING(ViewDefaultHover);
    SETTING(ViewDefaultAngle);
    SETTING(ViewZoomedInPitch);
    SETTING(ViewZoomedOutPitch);
    SETTING(ViewDefaultFov);
    SETTING(ViewZoomedInFarPlane);
    SETTING(ViewZoomedOutFarPlane);
    SETTING(MouseViewMoveSpeed);
    SETTING(MouseZoomSpeed);
    SETTING(FadeTopBegin);
    SETTING(FadeTopRate);
    SETTING(AudioDistanceFactor);
    SETTING(AudioMinDistance);
    SETTING(AudioMaxDistance);
    SETTING(AudioRollOffFactor);
    SETTING(MaxUnitTextureSize);
    SETTING(DefaultCursor);
    SETTING(X360ScrollSpeed);
    SETTING(X360TurnSpeed);
    SETTING(X360ZoomSpeed);
    SETTING_W(RallyFlagMesh);
    SETTING_W(RallyFlagTexture);
    SETTING_W(RallyFlagPlayerMask);
    SETTING_W(RallyFlagAnimation);
    SETTING(RallyFlagScale);
    SETTING_R(PlayerColor);
    SETTING_R(PlayerMiniMapColor);
    SETTING(PortraitAmbientColor);
    SETTING(PortraitSunColor);
    SETTING_W(EnablePointLights);
    SETTING(FogofWarIntensity);
    SETTING(MakeOutOfSyncDump);
    SETTING(LogLuaRandom);
    SETTING(LogMapObjectCreation);
    SETTING(LogProjectiles);
    SETTING(AutoChangeMultplayerInputDelay);
    SETTING(InitialMultiplayerInputDelay);
    SETTING(DelayInputThreshhold);
    SETTING(LuaExecutionTimeLimit);
    SETTING(DoThoroughOutofSyncCheck);
    SETTING(CollisionForce);
    SETTING(PathMapUpdatePerStepLimit);
    SETTING(SelectionHighlightColor);
    SETTING(MaxSelectedBattalions);
    SETTING(MaxSelectedUnits);
    SETTING(MaxTaskedPerStep);
    SETTING(ObstructedWaterDepth);
    SETTING(TextObjectFontFilename);
    SETTING(FriendlyCollisionSlowDownFactor);
    SETTING(AutoAttackMoveLimit);
    SETTING(MaxShadowDistance);
}

#undef SETTING_R
#undef SETTING_W
#undef SETTING

// Filled once, on first use, before any lookup.
const LuaInterfacePropertyManager<QuendralSetting>& SettingKeys()
{
    // The inner table is filled before the outer reference counts as initialised. C++ makes other
    // threads wait for that, so a script on the step thread and one on the main thread cannot see
    // a half-filled table.
    static const LuaInterfacePropertyManager<QuendralSetting>& table = [] () -> auto& {
        static LuaInterfacePropertyManager<QuendralSetting> keys;
        RegisterSettingKeys(keys);
        return keys;
    }();
    return table;
}

// A String's text, a Number's "%.5g" text, else "".
std::string SettingKey(LuaState* L) { return LuaMemberKeyText(L); }

// These two names are accepted without a field behind them: a read yields the key's own text and a
// write is dropped, where another unknown key would raise an error.
bool IsIgnoredKey(const std::string& key) { return key == "Resolution" || key == "UsePS14"; }

// The key table compares C strings; a key with a zero byte in it names no key.
bool IsPlainKey(const std::string& key) { return key.find('\0') == std::string::npos; }

// The cast relies on the callers being registered only for the handle type whose payload is a
// QuendralSetting. The result can be null, which both callers check.
QuendralSetting* SettingReceiver(LuaState* L) { return static_cast<QuendralSetting*>(LuaMemberHandle(L).p); }

} // namespace

QuendralSetting::QuendralSetting()
    : TextObjectFontFilename("Art/Fonts/Lucida Console18.dxfont"),
      FriendlyCollisionSlowDownFactor(0.5f),
      AutoAttackMoveLimit(1.5f),
      MaxShadowDistance(0.0f)
{
}

void QuendralSetting::SetDefaults()
{
    EnableTriggerScript = true;
    EnableBackgroundMusic = true;
    EnableUnitAI = true;
    EnableFogofWar = true;
    DrawHiddenUnits = false;
    DrawInterface = true;
    DrawQuadBoxes = false;
    PlayerColorVision = false;
    DrawCollisionMapLevel = -1;
    DrawWalkMesh = false;
    DrawPathFound = false;
    DisplayFPS = false;
    OutputScripts = false;
    QuickUnitDeath = false;
    HideErrors = false;
    WaterMapHeight = 1.0f;
    WaterDistortionFactor = 10.0f;
    ViewHoverMin = 300.0f;
    ViewHoverMax = 3000.0f;
    ViewDefaultHover = 1000.0f;
    ViewDefaultAngle = 45.0f;
    ViewZoomedInPitch = 35.0f;
    ViewZoomedOutPitch = 50.0f;
    ViewDefaultFov = 60.0f;
    ViewZoomedInFarPlane = 1000.0f;
    ViewZoomedOutFarPlane = 2000.0f;
    MouseViewMoveSpeed = 256.0f;
    MouseZoomSpeed = 0.5f;
    FadeTopBegin = 96.0f;
    FadeTopRate = 96.0f;
    AudioDistanceFactor = 32.0f;
    AudioMinDistance = 1600.0f;
    AudioMaxDistance = 6400.0f;
    AudioRollOffFactor = 1.0f;
    MaxUnitTextureSize = 4194304;
    X360ScrollSpeed = 1024.0f;
    X360TurnSpeed = 60.0f;
    X360ZoomSpeed = 256.0f;
    RallyFlagMesh = "GeoSphere";
    RallyFlagTexture = "White";
    RallyFlagPlayerMask = "White";
    // Emptied explicitly, so a name stored by an earlier script does not survive a second call.
    RallyFlagAnimation.clear();
    RallyFlagScale = 1.0f;
    // Indexing creates a missing entry and overwrites an existing one, so the first call fills the
    // empty maps and a later one undoes script changes to players 0 to 8.
    for (int player = 0; player < 9; ++player) {
        PlayerColor[player] = kDefaultPlayerColors[player];
        PlayerMiniMapColor[player] = kDefaultPlayerColors[player];
    }
    PortraitAmbientColor = {0.5f, 0.5f, 0.5f};
    PortraitSunColor = {0.7f, 0.7f, 0.7f};
    EnablePointLights = true;
    FogofWarIntensity = 0.75f;
    MakeOutOfSyncDump = false;
    LogLuaRandom = false;
    LogMapObjectCreation = false;
    LogProjectiles = false;
    AutoChangeMultplayerInputDelay = true;
    InitialMultiplayerInputDelay = 1;
    DelayInputThreshhold = 10;
    LuaExecutionTimeLimit = 0;
    DoThoroughOutofSyncCheck = false;
    CollisionForce = 10.0f;
    PathMapUpdatePerStepLimit = 1;
    SelectionHighlightColor = {1.0f, 1.0f, 0.0f};
    MaxSelectedBattalions = 16;
    MaxSelectedUnits = 60;
    MaxTaskedPerStep = 6;
    ObstructedWaterDepth = 10;
    // These last three have no script key, so the config script cannot change them through
    // AppSetting.
    fade_top = true;
    shut_down_steam = true;
    step_on_own_thread = true;
}

void ResetEngineRecords(cengine& e)
{
    e.debug_view_index = 0;
    e.window_active = true;
    e.render_map = true;
    e.present_allowed = true;
    e.fly_mode = false;
    e.rally_flag_mesh.reset();
    e.rally_flag_texture.reset();
    e.rally_flag_mask.reset();
    e.rally_flag_animation.reset();
    // Only the name is emptied. The request's player, seed and music keep their values, unlike
    // after cscenario_request::clear().
    e.scenario_request.name.clear();
    e.logout_requested = false;
    // Adds an entry instead of replacing the contents: a newly constructed record ends with the
    // single entry 1, and a further call would put another on top.
    e.creation_flag_stack.push_back(1);
}

void RunConfigScript(LuaState* L)
{
    std::string text;
    if (!stx::file::read_all("config.fus", text) || text.empty())
        return;
    LuaStackGuard guard(L);
    // Text that does not compile runs none of its statements, so the defaults stand. An error
    // while running differs: assignments made before it stay in the record.
    if (L->Compile(text.data(), text.size(), "ConfigScript") != 0)
        return;
    L->CallFunction("ConfigScript", 0, 0);
}

// The order matters: the config script comes last so that its values win over the defaults and
// over the engine record's reset.
void SetUp_DefaultSettings(LuaState* L)
{
    quendral_setting().SetDefaults();
    ResetEngineRecords(engine());
    RunConfigScript(L);
}

int LuaQuendralSetting_Get(LuaState* L)
{
    const std::string key = SettingKey(L);
    // Tested before the receiver, so these keys answer even when the handle carries a null record.
    // Reading AppSetting.Resolution gives the text "Resolution".
    if (IsIgnoredKey(key)) {
        L->PushString(key);
        return 1;
    }
    QuendralSetting* record = SettingReceiver(L);
    // The tests run left to right, so the lookup never sees a null record or a key that c_str()
    // would cut short at a zero byte and match to a shorter name.
    if (!record || !IsPlainKey(key) || SettingKeys().Get(L, record, key.c_str(), LuaHashString(key.c_str()), kTypeName) != 1)
        L->NoMemberError(kTypeName, key.c_str());
    return 1;
}

int LuaQuendralSetting_Set(LuaState* L)
{
    const std::string key = SettingKey(L);
    if (IsIgnoredKey(key))
        return 0;
    QuendralSetting* record = SettingReceiver(L);
    if (!record || !IsPlainKey(key) || !SettingKeys().Set(L, record, key.c_str(), LuaHashString(key.c_str()), kTypeName))
        L->NoMemberError(kTypeName, key.c_str());
    return 0;
}

// Handles the second half of a script line such as AppSetting.PlayerColor[3] = {1, 0, 0}: the
// member read has already pushed the map's handle, and this stores the colour in the map. A null
// map or a value that is not a table is ignored without an error.
int LuaQuendralPlayerColor_Set(LuaState* L)
{
    auto* table = static_cast<QuendralColorTable*>(LuaMemberHandle(L).p);
    const LuaValue& key = LuaMemberKeyValue(L);
    if (!table || !LuaAssignedValue(L).IsTable())
        return 0;
    // A key of 2.9 selects player 2, and a key that is not a Number selects player 0. The number
    // is not limited to 0 to 8; the write below adds an entry for a new player such as 12.
    const int player = key.IsNumber() ? static_cast<int>(TruncateNumber(key.n)) : 0;
    QuendralColor colour;
    LuaAssignedPoint3D(L, colour.data());
    (*table)[player] = colour;
    return 0;
}

void LuaSetUp_AppSetting(LuaState* L, QuendralSetting* record)
{
    SettingKeys(); // fill the key table before any script can look a key up
    LuaHandleType& colours = L->RegisterHandleType(kPlayerColorType);
    colours.set = LuaQuendralPlayerColor_Set;
    LuaHandleType& settings = L->RegisterHandleType(kTypeName);
    settings.get = LuaQuendralSetting_Get;
    settings.set = LuaQuendralSetting_Set;
    L->PushCString("AppSetting");
    // A handle's tag is its type's index counted from LUA_TFIRSTHANDLETYPE, so index 2 gives
    // LUA_TFIRSTHANDLETYPE + 2. The name goes on the stack before the handle, and SetGlobal uses
    // both.
    L->PushHandle(reinterpret_cast<uintptr_t>(record), settings.index + LUA_TFIRSTHANDLETYPE);
    L->SetGlobal();
}
