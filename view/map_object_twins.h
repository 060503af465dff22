// Stand-in for the render twins of map objects until the map view is built:
// the copies of an object in one scene buffer, with the fields the object
// kinds write. Nothing here draws; the map view replaces it.
//
// A twin belongs to the object that made it. It is written only by the step
// thread while it fills its buffer; QueueDelete hands it back.
#pragma once

#include <cstdint>
#include <string>

class GAnimation;
class GMapObjectBaseTemplate;
class GMesh;
class GTexture;

class GFXMapObjectBase {
public:
    // Pending flag: the twin is hidden in its buffer.
    static constexpr uint32_t hidden = 0x4;

    virtual ~GFXMapObjectBase() = default;

    void Show() { flags &= ~hidden; }
    // Hidden twins stay allocated; their movement is dropped.
    void Hide()
    {
        flags |= hidden;
        movement = false;
        movement_parent = nullptr;
    }
    bool IsHidden() const { return (flags & hidden) != 0; }
    // Into the 512-unit render cell under (x, y).
    void PlaceInSector(float x, float y)
    {
        cell_x = static_cast<int32_t>(x / 512.0f);
        cell_y = static_cast<int32_t>(y / 512.0f);
        placed = true;
    }
    // A movement that follows the parent twin (and its bone, 0 for none).
    void SetChildMovement(GFXMapObjectBase* parent, int32_t bone, const float offset[3], const float forward[3],
                          const float up[3])
    {
        movement = true;
        movement_parent = parent;
        movement_bone = bone;
        for (int i = 0; i < 3; ++i) {
            movement_offset[i] = offset[i];
            movement_forward[i] = forward[i];
            movement_up[i] = up[i];
        }
    }
    void DropMovement()
    {
        movement = false;
        movement_parent = nullptr;
    }
    void SetPosition(float x, float y, float z)
    {
        transform[0][3] = x;
        transform[1][3] = y;
        transform[2][3] = z;
    }

    // Handed to the scene's pending deletions; the stand-in has no scene thread.
    static void QueueDelete(GFXMapObjectBase* twin) { delete twin; }

    uint32_t id = 0;
    const GMapObjectBaseTemplate* object_template = nullptr;
    float draw_distance = 0.0f;
    uint32_t flags = 0;
    uint32_t pick_id = 0;
    int32_t player = 0;
    // Rows (forward, side, up, position) by column.
    float transform[3][4] = {};
    bool placed = false;
    int32_t cell_x = 0, cell_y = 0;
    bool movement = false;
    GFXMapObjectBase* movement_parent = nullptr;
    int32_t movement_bone = 0;
    float movement_offset[3] = {};
    float movement_forward[3] = {};
    float movement_up[3] = {};
};

class GFXModeledObject : public GFXMapObjectBase {
public:
    GMesh* mesh = nullptr;
    GTexture* texture = nullptr;
    GTexture* normal_map = nullptr;
    GTexture* player_mask = nullptr;
    GAnimation* animation = nullptr;
    float animation_time = 0.0f;
    float animation_end = 0.0f;
    float alpha = 1.0f;
    float alpha_slope = 0.0f;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float view = 0.0f;
    bool animated = false;
};

// The emitter block is copied in whole; its texture is counted apart.
template <class Block>
class GFXParticleEffectOf : public GFXMapObjectBase {
public:
    Block block{};
    GTexture* texture = nullptr;
};

class GFXSphereIcon : public GFXMapObjectBase {
public:
    float centre[3] = {};
    float radius = 0.0f;
    float colour[4] = {};
};

class GFXLightObject : public GFXMapObjectBase {
public:
    float position[3] = {};
    float cap = 0.0f;
    float colour[3] = {};
    float reach = 0.0f;
    float magnitude = 0.0f;
};

class GFXTextObject : public GFXMapObjectBase {
public:
    std::string text;
    float position[3] = {};
};

// The twin of one buffer: made when missing, shown either way.
template <class Twin>
struct GFXTwin {
    static Twin* GetOrCreate(Twin*& slot, uint32_t id, const GMapObjectBaseTemplate* t, float draw_distance)
    {
        if (!slot) {
            slot = new Twin();
            slot->id = id;
            slot->object_template = t;
            slot->draw_distance = draw_distance;
        }
        slot->Show();
        return slot;
    }
    static void Hide(Twin* slot)
    {
        if (slot)
            slot->Hide();
    }
    static void Release(Twin*& slot)
    {
        GFXMapObjectBase::QueueDelete(slot);
        slot = nullptr;
    }
};
