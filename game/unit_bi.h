// Placeholder until the bare-interactive units are built: the class exists so
// that argument checks can tell interactive objects from the others; the
// owning player, view values and targeting the map searches use.
#pragma once

#include "game/actioner.h"
#include "game/unit_object.h"

// A player's modifier of a template: a named script function that every
// object of that player made from the template receives.
struct GTemplatePlayerOverride {
    std::string Name;
    CLuaObjectRef Function;
};

class GUnitBITemplate : public GUnitObjectTemplate {
public:
    using GUnitObjectTemplate::GUnitObjectTemplate;
    bool IsBI() const override { return true; }
    GUnitBITemplate* AsBI() override { return this; }
    const GUnitBITemplate* AsBI() const override { return this; }
    uint32_t GetClassMask() const override { return MAPCLASS_BI; }
    static constexpr int resource_count = 16;
    bool ResourceDropOff[resource_count] = {};
    float FogofWarView = 0.0f;
    int32_t PlayerCounts[30] = {}; // objects of this template per player slot
    int32_t PopValue = 0;
    int32_t PopCapValue = 0;
    uint32_t TargetExcludeSubTypes = 0xFFFFFFFFu;
    uint32_t TargetIncludeSubTypes = 0;
    int32_t HitPointCap = 1;
    bool HasSingularInterface = false;
    GTexture* Icon = nullptr;
    // Battalion templates: asked before a queued order on an object.
    CLuaObjectRef ClickOnUnit;
    std::vector<GTemplatePlayerOverride> PlayerModifiers[30]; // per player slot
    std::vector<std::shared_ptr<GActionerTemplate>> Actioners;
    int32_t ActionerCount = 0; // the next actioner index
    // The function of the actioner of that name, at any depth; empty when none.
    CLuaObjectRef FindActioner(const std::string& name) const
    {
        for (const auto& a : Actioners)
            if (CLuaObjectRef found = a->FindFunction(name))
                return found;
        return {};
    }
};

class GUnitBI : public GUnitObject {
public:
    int32_t Player = 0;
    float View = 0.0f;
    float ViewHeightBonus = 0.0f;
    int32_t HitPoints = 1;
    int32_t HitPointCap = 1;
    // One bit per actioner index of the template.
    uint32_t ShownActioners = 0;
    uint32_t GreyedActioners = 0;
    uint32_t RededActioners = 0;

    bool IsBI() const override { return true; }
    GUnitBI* AsBI() override { return this; }
    const GUnitBI* AsBI() const override { return this; }
    int32_t GetPlayer() const override { return Player; }
    virtual bool CanTarget(const GUnitBI* other) const { return true; }
    // Calls the template's OnSpeak handler with the kind unless garrisoned.
    virtual void OnSpeak(int kind) {}
    // Merges this object's actioners into a selection's entries.
    virtual void CollectActioners(LuaState* L, GActionerEntries& entries, GTexture* default_texture)
    {
        if (GUnitBITemplate* t = Template ? Template->AsBI() : nullptr)
            for (const auto& a : t->Actioners)
                a->CollectForObject(L, entries, this, default_texture);
    }
};
