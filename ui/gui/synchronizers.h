// How bound controls read the game. A control's UnitLinkedTo is a binding
// number: 0 the local player's focus entry, 1 to 999 an entry of its
// selection, 1000 to 1999 a numbered group; any other number names nothing.
// The interface builds one of each for every binding update and gives them to
// the controls; the game is read through functions the interface supplies, so
// the GUI knows nothing of it. Default-built ones answer nothing.
#pragma once

#include <cstdint>
#include <string>

class GPlayer;
class GTexture;
class LuaState;

constexpr int32_t binding_focus = 0;
constexpr int32_t binding_last_selection = 999;
constexpr int32_t binding_first_group = 1000;
constexpr int32_t binding_last_group = 1999;

class GUIGeneric_Syncronizer {
public:
    virtual ~GUIGeneric_Syncronizer() = default;
    // The number the expression gives for the bound unit or group; 0 when nothing is evaluated.
    virtual float Evaluate(int32_t binding, const std::string& expression) = 0;
};

// What a portrait draws; negative indices are unset and filled from the unit's template.
struct GUIPortraitRecord {
    const void* mesh = nullptr;
    const void* animation = nullptr;
    float model_speed = 0.0f;
    GTexture* texture = nullptr;
    GTexture* player_mask = nullptr;
    GTexture* overlay = nullptr;
    int32_t player_index = 0;
    float unit_transparency = 0.0f;
    int32_t mesh_index = -1;
    int32_t animation_index = -1;
    int32_t texture_index = -1;
    int32_t player_mask_index = -1;
    int32_t overlay_index = -1;
};

class GUIPortrait_Syncronizer {
public:
    virtual ~GUIPortrait_Syncronizer() = default;
    virtual void FillFromTemplate(const std::string& template_name, GUIPortraitRecord& record) = 0;
    virtual void FillFromSelection(int32_t binding, GUIPortraitRecord& record) = 0;
};

class CGeneric_Syncronizer : public GUIGeneric_Syncronizer {
public:
    using Evaluator = float (*)(LuaState* main, GPlayer* player, int32_t binding, const std::string& expression);
    CGeneric_Syncronizer() = default;
    CGeneric_Syncronizer(LuaState* main, GPlayer* player, Evaluator evaluate)
        : main_(main), player_(player), evaluate_(evaluate)
    {
    }
    float Evaluate(int32_t binding, const std::string& expression) override
    {
        return evaluate_ && main_ && player_ ? evaluate_(main_, player_, binding, expression) : 0.0f;
    }

private:
    LuaState* main_ = nullptr;
    GPlayer* player_ = nullptr;
    Evaluator evaluate_ = nullptr;
};

class CPortrait_Syncronizer : public GUIPortrait_Syncronizer {
public:
    using TemplateFill = void (*)(const std::string& template_name, GUIPortraitRecord& record);
    using SelectionFill = void (*)(GPlayer* player, int32_t binding, GUIPortraitRecord& record);
    CPortrait_Syncronizer() = default;
    CPortrait_Syncronizer(GPlayer* player, TemplateFill from_template, SelectionFill from_selection)
        : player_(player), from_template_(from_template), from_selection_(from_selection)
    {
    }
    void FillFromTemplate(const std::string& template_name, GUIPortraitRecord& record) override
    {
        if (from_template_)
            from_template_(template_name, record);
    }
    void FillFromSelection(int32_t binding, GUIPortraitRecord& record) override
    {
        if (from_selection_ && player_)
            from_selection_(player_, binding, record);
    }

private:
    GPlayer* player_ = nullptr;
    TemplateFill from_template_ = nullptr;
    SelectionFill from_selection_ = nullptr;
};
