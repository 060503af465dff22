// The engine settings record, its defaults, "config.fus", and the script
// handle AppSetting through which scripts read and write it.
//
// Threads: nothing locks the record. Engine code reads fields on whatever
// thread uses them; scripts write them from the main state (step thread during
// a step) or the interface state (main thread). Every field except the strings
// and colour tables is a plain value of at most four bytes, and only set-up and
// scripts change the strings and tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

class LuaState;
class cengine;

using QuendralColor = std::array<float, 3>; // r, g, b
using QuendralColorTable = std::map<int, QuendralColor>; // player number -> colour

class QuendralSetting {
public:
    // Everything zero or empty except the few values set once here and never
    // reset by the defaults.
    QuendralSetting();

    // Every script key's default, except the values set by the constructor,
    // MusicStreamQuanity and DefaultCursor. Colour entries of other player
    // numbers stay.
    void SetDefaults();

    int32_t MusicStreamQuanity = 0;
    bool EnableTriggerScript = false;
    bool EnableBackgroundMusic = false;
    bool EnableUnitAI = false;
    bool EnableFogofWar = false;
    bool DrawHiddenUnits = false;
    bool DrawInterface = false;
    bool DrawQuadBoxes = false;
    bool PlayerColorVision = false;
    int32_t DrawCollisionMapLevel = 0;
    bool DrawWalkMesh = false;
    bool DrawPathFound = false;
    bool DisplayFPS = false;
    bool OutputScripts = false;
    bool QuickUnitDeath = false;
    bool HideErrors = false;
    float WaterMapHeight = 0;
    float WaterDistortionFactor = 0;
    float ViewHoverMin = 0;
    float ViewHoverMax = 0;
    float ViewDefaultHover = 0;
    float ViewDefaultAngle = 0;
    float ViewZoomedInPitch = 0;
    float ViewZoomedOutPitch = 0;
    float ViewDefaultFov = 0;
    float ViewZoomedInFarPlane = 0;
    float ViewZoomedOutFarPlane = 0;
    float MouseViewMoveSpeed = 0;
    float MouseZoomSpeed = 0;
    float FadeTopBegin = 0;
    float FadeTopRate = 0;
    float AudioDistanceFactor = 0;
    float AudioMinDistance = 0;
    float AudioMaxDistance = 0;
    float AudioRollOffFactor = 0;
    uint32_t MaxUnitTextureSize = 0;
    std::string DefaultCursor;
    float X360ScrollSpeed = 0;
    float X360TurnSpeed = 0;
    float X360ZoomSpeed = 0;
    std::string RallyFlagMesh;
    std::string RallyFlagTexture;
    std::string RallyFlagPlayerMask;
    std::string RallyFlagAnimation;
    float RallyFlagScale = 0;
    QuendralColorTable PlayerColor;
    QuendralColorTable PlayerMiniMapColor;
    QuendralColor PortraitAmbientColor{};
    QuendralColor PortraitSunColor{};
    bool EnablePointLights = false;
    float FogofWarIntensity = 0;
    bool MakeOutOfSyncDump = false;
    bool LogLuaRandom = false;
    bool LogMapObjectCreation = false;
    bool LogProjectiles = false;
    bool AutoChangeMultplayerInputDelay = false;
    uint32_t InitialMultiplayerInputDelay = 0;
    uint32_t DelayInputThreshhold = 0;
    uint32_t LuaExecutionTimeLimit = 0;
    bool DoThoroughOutofSyncCheck = false;
    float CollisionForce = 0;
    uint32_t PathMapUpdatePerStepLimit = 0;
    QuendralColor SelectionHighlightColor{};
    uint32_t MaxSelectedBattalions = 0;
    uint32_t MaxSelectedUnits = 0;
    uint32_t MaxTaskedPerStep = 0;
    int32_t ObstructedWaterDepth = 0;
    std::string TextObjectFontFilename;
    float FriendlyCollisionSlowDownFactor = 0;
    float AutoAttackMoveLimit = 0;
    float MaxShadowDistance = 0;

    // Without script keys.
    bool fade_top = false;
    bool shut_down_steam = false;
    bool step_on_own_thread = false;
};

// The engine's record, constructed by construct_static_objects().
QuendralSetting& quendral_setting();

// The engine records' values at set-up (the setting defaults' second half).
void ResetEngineRecords(cengine& e);

// Runs "config.fus" from the working folder in L as the chunk "ConfigScript".
// A missing or empty file does nothing; errors go to L's error output.
void RunConfigScript(LuaState* L);

// Defaults, engine records, then "config.fus" in the main script state L.
void SetUp_DefaultSettings(LuaState* L);

// Registers the handle types "Quendral_PlayerColor" and "QuendralSetting" and
// the global AppSetting, a "QuendralSetting" handle on record, in L's universe.
void LuaSetUp_AppSetting(LuaState* L, QuendralSetting* record);

// The member handlers of "QuendralSetting" (receiver: the handle's payload).
int LuaQuendralSetting_Get(LuaState* L);
int LuaQuendralSetting_Set(LuaState* L);
// The member write of "Quendral_PlayerColor" (payload: a colour table).
int LuaQuendralPlayerColor_Set(LuaState* L);
