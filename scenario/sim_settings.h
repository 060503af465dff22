// The engine settings the simulation reads, as one record: the scenario's,
// the units' and drawing's. The host (sim_host.h) hands them out; the values
// here are the record's own, which a test host starts from.
#pragma once

#include "scene/camera.h"

#include <cstdint>

// What sizing and the map tick read.
struct GMapSettings {
    float ViewDefaultAngle = 45.0f;
    float ViewDefaultHover = 1000.0f;
    float ViewHoverMin = 300.0f;
    float ViewHoverMax = 3000.0f;
    float ViewZoomedInPitch = 35.0f;
    float ViewZoomedOutPitch = 50.0f;
    float ViewZoomedOutFarPlane = 2000.0f;
    float MaxShadowDistance = 0.0f;
    uint32_t PathMapUpdatePerStepLimit = 0;
    int32_t ObstructedWaterDepth = 10;
    float ViewDefaultFov = 60.0f;
    float ViewZoomedInFarPlane = 1000.0f;

    // The view keys as the scenes and the map's view read them.
    GFXViewSettings View() const
    {
        return {ViewHoverMin,       ViewHoverMax,   ViewDefaultHover,     ViewDefaultAngle,     ViewZoomedInPitch,
                ViewZoomedOutPitch, ViewDefaultFov, ViewZoomedInFarPlane, ViewZoomedOutFarPlane};
    }
};

struct GSimSettings {
    // The scenario and its step.
    bool EnableFogofWar = false;
    bool EnableTriggerScript = false;
    bool EnableUnitAI = false;
    bool LogLuaRandom = false;
    bool LogMapObjectCreation = false;
    bool LogProjectiles = false;
    uint32_t LuaExecutionTimeLimit = 0;
    uint32_t MaxTaskedPerStep = 0;
    uint32_t MaxSelectedUnits = 60;
    uint32_t MaxSelectedBattalions = 16;
    // Steps run inside the next FinishStep on the main thread; no step thread.
    bool InlineStep = false;
    // Path maps are built at the load even without the unit AI when 0 or more.
    int32_t DrawCollisionMapLevel = -1;
    GMapSettings map;
    // The units.
    bool DrawHiddenUnits = false;
    bool DoThoroughOutofSyncCheck = false;
    bool QuickUnitDeath = false;
    float CollisionForce = 10.0f;
    float FriendlyCollisionSlowDownFactor = 0.5f;
    // A charge that is not unlimited needs a path shorter than View x this.
    float AutoAttackMoveLimit = 1.5f;
    // Drawing: the engine's fade-top switch (no cinematic may run either) and its band.
    bool FadeTop = false;
    float FadeTopBegin = 96.0f;
    float FadeTopRate = 96.0f;
};

// What drawing reads of the scenario and the settings.
struct GObjectDrawSettings {
    // The engine's fade-top switch is on and no cinematic runs.
    bool fade_top = false;
    float FadeTopBegin = 96.0f;
    float FadeTopRate = 96.0f;
};
