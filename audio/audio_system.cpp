/*
 * Owns the DirectSound device, its primary buffer and the 3D listener, and keeps the sound
 * registry tied to their lifetime. SetUp creates the three in that order and a failure on the way
 * takes everything down again, so the listener is either usable or null. The listener setters
 * compare new values with a stored copy and reach the device only on a change. Music loading
 * stands apart and uses none of these objects.
 */
#include "audio/audio_system.h"

#include <ostream>

#include "audio/music_track.h"
#include "util/log.h"
#include "util/pack_manager.h"

namespace {

// Takes the pointer by reference and nulls it, so a second call does nothing. This lets
// ReleaseDevice run after a partial set-up or twice in a row.
template <class T>
void ReleaseAndEmpty(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Exact comparison, with no tolerance. A NaN never equals itself, so it counts as a change each
// time.
bool SameValues(const float* cached, const float* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (!(cached[i] == values[i]))
            return false;
    return true;
}

} // namespace

GAudioSystem::GAudioSystem() : registry(*this) {}

GAudioSystem::~GAudioSystem()
{
    // Cleared while the device still exists, the same order as in SetUp and TakeDown.
    registry.Clear();
    ReleaseDevice();
}

void GAudioSystem::ReleaseDevice()
{
    // Released in the reverse of the order in which SetUp obtained them: the listener comes from
    // the primary buffer, and that from the device.
    ReleaseAndEmpty(listener);
    ReleaseAndEmpty(primary_buffer);
    ReleaseAndEmpty(device);
}

bool GAudioSystem::SetUp(HWND window, int32_t max_effect_plays, float min_distance, float max_distance,
                         float roll_off_factor, float distance_factor)
{
    lout& log = program_log();
    // A second set-up gives the first one's device back first.
    registry.Clear();
    ReleaseDevice();
    this->distance_factor = distance_factor;
    this->min_distance = min_distance;
    this->max_distance = max_distance;
    this->max_effect_plays = max_effect_plays;
    const float position[3] = {0.0f, 0.0f, 0.0f};
    const float front[3] = {1.0f, 0.0f, 0.0f};
    const float top[3] = {0.0f, 0.0f, 1.0f};
    std::copy(position, position + 3, listener_position);
    std::copy(front, front + 3, listener_front);
    std::copy(top, top + 3, listener_top);

    if (FAILED(DirectSoundCreate8(nullptr, &device, nullptr))) {
        log << "Audio Error DirectSoundCreate8 failed" << std::endl;
        TakeDown();
        return false;
    }
    // Not fatal: the failure is logged and set-up carries on.
    if (FAILED(device->SetCooperativeLevel(window, DSSCL_PRIORITY)))
        log << "Audio Error SetCooperativeLevel failed" << std::endl;
    DSBUFFERDESC description;
    description.dwSize = DSBUFFERDESC_SIZE;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    if (FAILED(device->CreateSoundBuffer(&description, &primary_buffer, nullptr))) {
        log << "Audio Error Could not get Primary Buffer" << std::endl;
        TakeDown();
        return false;
    }
    void* found = nullptr;
    // QueryInterface hands out a reference of its own, so the listener is released separately from
    // the primary buffer.
    if (FAILED(primary_buffer->QueryInterface(IID_IDirectSound3DListener8, &found))) {
        log << "Audio Error Could not create 3D Listener" << std::endl;
        TakeDown();
        return false;
    }
    listener = static_cast<IDirectSound3DListener*>(found);
    ApplyListenerBlock(roll_off_factor);
    registry.Clear();
    registry.defer_loading = false;
    return true;
}

void GAudioSystem::TakeDown()
{
    registry.Clear();
    program_log() << "Sfx's Destroyed" << std::endl;
    ReleaseDevice();
}

// Needs a listener; SetUp calls it right after obtaining one, and ApplySoundSettings checks first.
void GAudioSystem::ApplyListenerBlock(float roll_off_factor)
{
    DS3DLISTENER block;
    block.dwSize = sizeof(DS3DLISTENER);
    block.vPosition = {0.0f, 0.0f, 0.0f};
    block.vVelocity = {0.0f, 0.0f, 0.0f};
    block.vOrientFront = {0.0f, 0.0f, 1.0f};
    block.vOrientTop = {0.0f, 1.0f, 0.0f};
    block.flDistanceFactor = distance_factor;
    block.flRolloffFactor = roll_off_factor;
    block.flDopplerFactor = 1.0f;
    listener_parameters = block;
    listener->SetAllParameters(&listener_parameters, DS3D_IMMEDIATE);
}

void GAudioSystem::SetListenerPosition(float x, float y, float z)
{
    const float values[3] = {x, y, z};
    if (SameValues(listener_position, values, 3))
        return;
    // The stored copy is updated even when there is no listener to tell.
    std::copy(values, values + 3, listener_position);
    if (listener)
        listener->SetPosition(x, y, z, DS3D_IMMEDIATE);
}

void GAudioSystem::SetListenerOrientation(float front_x, float front_y, float front_z, float top_x,
                                          float top_y, float top_z)
{
    const float front[3] = {front_x, front_y, front_z};
    const float top[3] = {top_x, top_y, top_z};
    // Front and top go to the device together, so a change in either one sends both.
    if (SameValues(listener_front, front, 3) && SameValues(listener_top, top, 3))
        return;
    std::copy(front, front + 3, listener_front);
    std::copy(top, top + 3, listener_top);
    if (listener)
        listener->SetOrientation(front_x, front_y, front_z, top_x, top_y, top_z, DS3D_IMMEDIATE);
}

void GAudioSystem::ApplySoundSettings(float distance_factor, float min_distance, float max_distance,
                                      float roll_off_factor)
{
    this->distance_factor = distance_factor;
    this->min_distance = min_distance;
    this->max_distance = max_distance;
    // The distances above are stored in any case, but the roll-off factor is not kept, so without
    // a listener it has no effect.
    if (listener)
        ApplyListenerBlock(roll_off_factor);
}

std::shared_ptr<GMusicTrack> GAudioSystem::LoadMusic(const std::string& name)
{
    // The file is looked for with its extension, while the loader is given the bare name. Callers
    // get null both for a missing file and for a failed load.
    if (!CPackManager::FileExists(name + ".ogg"))
        return nullptr;
    std::shared_ptr<GMusicTrackPreload> preload = GMusicTrackPreload::Load(name);
    if (!preload)
        return nullptr;
    return GMusicTrack::Create(preload);
}

GAudioSystem& audio_system()
{
    // Created at the first call and destroyed at program exit, where the destructor releases
    // whatever is still held.
    static GAudioSystem audio;
    return audio;
}
