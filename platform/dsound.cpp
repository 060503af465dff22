// The sound device, its buffers and the mixer.
//
// Locks, always taken in this order when nested: a device's state mutex (the
// voice list, every voice's play state, the listener), then a sample data's
// mutex, which the mixer only ever tries. Lock takes a data mutex while holding
// nothing else, so a caller may Play or Stop while it holds a lock. When the
// try fails the mixer reads the voice only if none of the frames it needs lie
// in the locked span (distinct bytes, so no race with the writer).
#include "platform/dsound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "platform/backend.h"
#include "platform/dsound_output.h"
#include "platform/dsound_test.h"

using namespace platform::dsound_detail;

const IID IID_IDirectSound3DListener8 = {0x44530001};
const IID IID_IDirectSound3DBuffer8 = {0x44530002};

namespace {

using platform::test::dsound_call;

// The kinds index both arrays below, so count_ has to stay the last enumerator of dsound_call; a
// kind placed after it would index past their ends.
constexpr int call_kinds = static_cast<int>(dsound_call::count_);
std::atomic<int> failures[call_kinds];
std::atomic<int> calls[call_kinds];
std::atomic<bool> stepped_clock{false};
std::atomic<int64_t> frames_mixed{0};
std::atomic<int> devices_alive{0};
std::atomic<int> buffers_alive{0};
std::mutex backend_mutex;
std::string backend_override;

// Counts the call; true when it is to fail on purpose.
bool failing(dsound_call call)
{
    // The call is counted whether or not it then fails. With two failures set for a kind, the next
    // two calls of it return true and the third runs normally.
    const int i = static_cast<int>(call);
    calls[i].fetch_add(1);
    int left = failures[i].load();
    // A failed exchange reloads left, so when several threads call at once each takes a different
    // failure, and the loop ends when another thread took the last one.
    while (left > 0)
        if (failures[i].compare_exchange_weak(left, left - 1))
            return true;
    return false;
}

// The PCM bytes of a buffer and its duplicates.
struct sample_data {
    ~sample_data()
    {
        // A mutex must not be destroyed while held, and the last buffer may be released between
        // Lock and Unlock. A std::mutex belongs to its thread, so that release has to come from
        // the thread that locked.
        if (locked.load())
            mutex.unlock();
    }

    std::mutex mutex;
    // Kept apart from the mutex so that a second Lock can be refused instead of waiting for
    // itself, and so that Unlock can tell whether there is a lock to end.
    std::atomic<bool> locked{false};
    // The frames of the current lock, stored before its mutex is taken.
    std::atomic<uint32_t> locked_first{0};
    std::atomic<uint32_t> locked_count{0};
    // Holds exactly frames * nBlockAlign bytes and is not resized after creation, so the pointers
    // that Lock hands out stay valid while the data lives.
    std::vector<uint8_t> bytes;
    WAVEFORMATEX format;
    uint32_t frames = 0;
};

float read_sample(const sample_data& data, uint32_t frame, int channel)
{
    // Samples are interleaved: frame 3, channel 1 of stereo data is sample 7, which for 16 bits
    // means bytes 14 and 15. The caller keeps frame below data.frames.
    const size_t i = static_cast<size_t>(frame) * data.format.nChannels + static_cast<size_t>(channel);
    if (data.format.wBitsPerSample == 8)
        return (static_cast<int>(data.bytes[i]) - 128) / 128.0f;
    // Little-endian signed 16 bits. The cast to int16_t brings the sign back: bytes 00 80 join to
    // 32768, become -32768 and give -1.0. The 8-bit case above is unsigned around 128, so 0 gives
    // -1.0 and 128 gives silence.
    const auto v = static_cast<int16_t>(data.bytes[2 * i] | (data.bytes[2 * i + 1] << 8));
    return v / 32768.0f;
}

// Volume is in hundredths of a decibel: 0 gives 1.0, -600 about 0.5 and -2000 gives 0.1. The
// minimum is cut to a true zero, which the power alone would never reach.
float volume_gain(LONG volume)
{
    if (volume <= DSBVOLUME_MIN)
        return 0.0f;
    return std::pow(10.0f, static_cast<float>(volume) / 2000.0f);
}

D3DVECTOR sub(const D3DVECTOR& a, const D3DVECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DVECTOR cross(const D3DVECTOR& a, const D3DVECTOR& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct stereo_gain {
    float left = 1.0f;
    float right = 1.0f;
};

// Distance attenuation and pan of a 3-D voice heard by the listener.
stereo_gain spatial_gain(const DS3DBUFFER& voice, const DS3DLISTENER& listener)
{
    // A voice with 3-D processing disabled is heard at full gain on both sides, wherever the
    // listener is.
    if (voice.dwMode == DS3DMODE_DISABLE)
        return {};
    D3DVECTOR to_source = voice.vPosition;
    D3DVECTOR right{1.0f, 0.0f, 0.0f};
    // A head-relative position is already in the listener's own axes, where x points right.
    // Otherwise the right axis is top x front: top (0,1,0) and front (0,0,1) give (1,0,0).
    if (voice.dwMode != DS3DMODE_HEADRELATIVE) {
        to_source = sub(voice.vPosition, listener.vPosition);
        right = cross(listener.vOrientTop, listener.vOrientFront);
    }
    const float d = std::sqrt(dot(to_source, to_source));
    if (d > voice.flMaxDistance)
        return {0.0f, 0.0f};
    float attenuation = 1.0f;
    // Full gain up to the minimum distance, then a power law: minimum 2 at distance 8 gives 0.25
    // with a rolloff factor of 1 and 0.0625 with a factor of 2. SetAllParameters keeps the minimum
    // above zero.
    if (d > voice.flMinDistance)
        attenuation = std::pow(voice.flMinDistance / d, listener.flRolloffFactor);
    float pan = 0.0f;
    const float right_length = std::sqrt(dot(right, right));
    // Pan is the cosine of the angle between the source and the right axis, from -1 to 1. A source
    // on top of the listener, or parallel top and front vectors, would divide by zero and stays
    // centred instead.
    if (d > 0.0f && right_length > 0.0f)
        pan = dot(to_source, right) / (d * right_length);
    // Panning lowers the far side and never raises the near one. A pan of 0.5 gives 0.5 on the
    // left and 1.0 on the right; a pan of 1 silences the left.
    return {attenuation * std::min(1.0f, 1.0f - pan), attenuation * std::min(1.0f, 1.0f + pan)};
}

class device_impl;

// The reference count is shared by the buffer and the one 3-D interface it
// offers, which forward AddRef and Release to it.
class buffer_base : public platform::detail::counted<IDirectSoundBuffer> {
public:
    explicit buffer_base(device_impl* device);
    ~buffer_base() override;

protected:
    // QueryInterface for the one interface a buffer may offer besides itself.
    HRESULT Offer(REFIID id, void** object, const IID& offered, bool available, void* face)
    {
        if (!object)
            return DSERR_INVALIDPARAM;
        *object = nullptr;
        // A buffer does not answer for its own interface id here, just for the one extra
        // interface, and only if it was created with the matching flag.
        if (failing(dsound_call::query_interface) || !(id == offered) || !available)
            return E_NOINTERFACE;
        // The face shares this count, so the caller owes one Release, which it may make through
        // either interface.
        AddRef();
        *object = face;
        return DS_OK;
    }

    // Holds a reference from construction to destruction, so the device with its state mutex and
    // voice list outlives its buffers.
    device_impl* device_;
};

// The primary buffer: it carries the listener and holds no data of its own.
class primary_buffer final : public buffer_base, public IDirectSound3DListener {
public:
    primary_buffer(device_impl* device, DWORD flags) : buffer_base(device), flags_(flags) {}

    // Both bases declare AddRef and Release. These overrides serve both, so a pointer of either
    // type reaches the one count.
    ULONG AddRef() override { return buffer_base::AddRef(); }
    ULONG Release() override { return buffer_base::Release(); }
    HRESULT QueryInterface(REFIID id, void** object) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
    // With no data of its own the primary buffer refuses positions and locks, while Play and Stop
    // succeed without effect: its status is playing and looping at all times.
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetVolume(LONG*) override { return DSERR_CONTROLUNAVAIL; }

    HRESULT GetAllParameters(DS3DLISTENER* parameters) override;
    HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) override;
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
    HRESULT SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, DWORD apply) override;

private:
    DWORD flags_;
};

// A secondary buffer: a voice of the mixer over sample data that duplicates
// share. Its play state is guarded by the device's state mutex.
class voice_buffer final : public buffer_base, public IDirectSound3DBuffer {
public:
    voice_buffer(device_impl* device, DWORD flags, std::shared_ptr<sample_data> data);
    ~voice_buffer() override;

    ULONG AddRef() override { return buffer_base::AddRef(); }
    ULONG Release() override { return buffer_base::Release(); }
    HRESULT QueryInterface(REFIID id, void** object) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
    HRESULT SetCurrentPosition(DWORD offset) override;
    HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2,
                 DWORD* bytes2, DWORD flags) override;
    HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT Stop() override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT GetVolume(LONG* volume) override;

    HRESULT GetAllParameters(DS3DBUFFER* parameters) override;
    HRESULT SetAllParameters(const DS3DBUFFER* parameters, DWORD apply) override;
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override;

    // Mixer side, under the device's state mutex.
    void mix(float* out, uint32_t frames, const DS3DLISTENER& listener);

    // The flags and the data pointer never change after construction, so they are read without a
    // lock. The volume does change and is guarded by the device's state mutex.
    const DWORD flags;
    const std::shared_ptr<sample_data> data;
    LONG volume = 0;

private:
    // Counts whole frames; a trailing part of a frame asked for at creation is not included.
    uint32_t byte_size() const { return data->frames * data->format.nBlockAlign; }
    // Whether the next frames of output read frames that a lock holds.
    bool reads_locked_frames(uint32_t frames) const;

    bool playing_ = false;
    bool looping_ = false;
    // The upper half is the frame index and the lower half the way to the next frame: 2.5 frames
    // are 0x2'80000000. Between calls it stays below data->frames in the upper half.
    uint64_t position_ = 0; // frames, 32.32 fixed point
    uint64_t step_ = 0;     // source frames per output frame, 32.32
    DS3DBUFFER spatial_;
};

class device_impl final : public platform::detail::counted<IDirectSound8> {
public:
    device_impl() { ++devices_alive; voices_.reserve(256); }
    ~device_impl();

    bool open(const platform::audio_settings& settings);

    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (object)
            *object = nullptr;
        return object ? E_NOINTERFACE : DSERR_INVALIDPARAM;
    }
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                              void* outer) override;
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override;

    // The list holds plain pointers and no references. A voice enters it at the end of its
    // constructor and leaves it at the start of its destructor.
    void add_voice(voice_buffer* voice)
    {
        std::lock_guard<std::mutex> lock(state);
        voices_.push_back(voice);
    }
    void remove_voice(voice_buffer* voice)
    {
        std::lock_guard<std::mutex> lock(state);
        voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
    }

    // Mixes frames (at most mix_period) into out.
    void mix(int16_t* out, uint32_t frames);
    // The stepped clock: mixes and delivers frames.
    void advance(int64_t frames);
    // The engine's clock, for devices that write a file: ticks more of it
    // have passed (frames due are counted from the device's start, so no
    // rounding piles up).
    void advance_by_engine_time(int64_t ticks, int64_t ticks_per_second);
    bool follows_engine_clock() const { return engine_clocked_; }

    // Guards the listener, the voice list and every voice's play state. It is not recursive, so
    // code that holds it must not create or destroy a voice of this device.
    std::mutex state;
    DS3DLISTENER listener;

private:
    std::vector<voice_buffer*> voices_;
    // Room for one mix_period, which is why mix cuts longer requests. Being scratch space outside
    // the state mutex, it allows one mix at a time per device.
    float accumulator_[mix_period * output_channels];
    int16_t stepped_frames_[mix_period * output_channels];
    std::unique_ptr<output> output_;
    bool stepped_ = false;
    bool engine_clocked_ = false; // a file's mix follows the engine's frame clock
    int64_t engine_ticks_ = 0;
    int64_t engine_frames_ = 0;
};

// Held through a whole advance and taken before a device's state mutex. A stepped device's
// destructor takes it too, so a device cannot go away while it is being advanced.
std::mutex stepped_devices_mutex; // guards both below
std::vector<device_impl*> stepped_devices;
std::vector<int16_t>* captured = nullptr;

buffer_base::buffer_base(device_impl* device) : device_(device)
{
    device_->AddRef();
    ++buffers_alive;
}

buffer_base::~buffer_base()
{
    --buffers_alive;
    device_->Release();
}

HRESULT primary_buffer::QueryInterface(REFIID id, void** object)
{
    // The cast has to come before the pointer turns into void*. The 3-D base lies at another
    // address than the buffer base, and Offer could not adjust it.
    return Offer(id, object, IID_IDirectSound3DListener8, (flags_ & DSBCAPS_CTRL3D) != 0, static_cast<IDirectSound3DListener*>(this));
}

HRESULT primary_buffer::GetStatus(DWORD* status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
}

HRESULT primary_buffer::GetCurrentPosition(DWORD* play, DWORD* write)
{
    if (play)
        *play = 0;
    if (write)
        *write = 0;
    return DS_OK;
}

HRESULT primary_buffer::GetAllParameters(DS3DLISTENER* parameters)
{
    if (!parameters)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(device_->state);
    *parameters = device_->listener;
    // Stamped here so that a caller can change a field and hand the structure back:
    // SetAllParameters refuses any other size.
    parameters->dwSize = sizeof(DS3DLISTENER);
    return DS_OK;
}

HRESULT primary_buffer::SetAllParameters(const DS3DLISTENER* parameters, DWORD apply)
{
    if (failing(dsound_call::listener_parameters))
        return DSERR_GENERIC;
    if (!parameters || parameters->dwSize != sizeof(DS3DLISTENER))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(device_->state);
    device_->listener = *parameters;
    return DS_OK;
}

HRESULT primary_buffer::SetPosition(float x, float y, float z, DWORD apply)
{
    if (failing(dsound_call::listener_position))
        return DSERR_GENERIC;
    // The apply argument is not read; the new position is heard from the next mix that takes the
    // state mutex.
    std::lock_guard<std::mutex> lock(device_->state);
    device_->listener.vPosition = {x, y, z};
    return DS_OK;
}

HRESULT primary_buffer::SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, DWORD apply)
{
    if (failing(dsound_call::listener_orientation))
        return DSERR_GENERIC;
    std::lock_guard<std::mutex> lock(device_->state);
    device_->listener.vOrientFront = {fx, fy, fz};
    device_->listener.vOrientTop = {tx, ty, tz};
    return DS_OK;
}

voice_buffer::voice_buffer(device_impl* device, DWORD flags, std::shared_ptr<sample_data> data)
    : buffer_base(device), flags(flags), data(std::move(data))
{
    // The ratio of the rates as 32.32: a source at half of output_rate gives 0x80000000, half a
    // frame per output frame. The shift is done in 64 bits, since 32 would lose the rate.
    step_ = (static_cast<uint64_t>(this->data->format.nSamplesPerSec) << 32) / output_rate;
    spatial_.dwSize = sizeof(DS3DBUFFER);
    // Last in the constructor, because a mixing thread may visit the voice as soon as it is in the
    // list and must find every field set.
    device_->add_voice(this);
}

voice_buffer::~voice_buffer()
{
    // Waits for a mix in progress to let go of the state mutex. After it the mixer cannot reach
    // this voice, and the members can be destroyed.
    device_->remove_voice(this);
}

HRESULT voice_buffer::QueryInterface(REFIID id, void** object)
{
    return Offer(id, object, IID_IDirectSound3DBuffer8, (flags & DSBCAPS_CTRL3D) != 0, static_cast<IDirectSound3DBuffer*>(this));
}

HRESULT voice_buffer::GetStatus(DWORD* status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(device_->state);
    *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

HRESULT voice_buffer::GetCurrentPosition(DWORD* play, DWORD* write)
{
    std::lock_guard<std::mutex> lock(device_->state);
    // Play and write cursors are the same here. The fraction is dropped, so the offset always lies
    // on a frame boundary.
    const DWORD cursor = static_cast<DWORD>(position_ >> 32) * data->format.nBlockAlign;
    if (play)
        *play = cursor;
    if (write)
        *write = cursor;
    return DS_OK;
}

HRESULT voice_buffer::SetCurrentPosition(DWORD offset)
{
    if (offset >= byte_size())
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(device_->state);
    // An offset inside a frame is rounded down: with 4-byte frames, offset 10 goes to frame 2. The
    // old fraction is cleared as well.
    position_ = static_cast<uint64_t>(offset / data->format.nBlockAlign) << 32;
    return DS_OK;
}

HRESULT voice_buffer::Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2,
                           DWORD* bytes2, DWORD lock_flags)
{
    if (failing(dsound_call::lock))
        return DSERR_GENERIC;
    if (!region1 || !bytes1)
        return DSERR_INVALIDPARAM;
    const DWORD size = byte_size();
    // The cursor replaces the offset passed in. GetCurrentPosition takes the state mutex and drops
    // it again, so it is not held when the data mutex is taken below.
    if (lock_flags & DSBLOCK_FROMWRITECURSOR)
        GetCurrentPosition(nullptr, &offset);
    if (lock_flags & DSBLOCK_ENTIREBUFFER)
        bytes = size;
    if (offset >= size || bytes == 0 || bytes > size)
        return DSERR_INVALIDPARAM;
    // A span that runs past the end wraps to the start, which takes a second region. A caller who
    // gave no place for it is refused instead of getting a shortened lock.
    if (offset + bytes > size && (!region2 || !bytes2))
        return DSERR_INVALIDPARAM;
    // Claims the data for this buffer and its duplicates, so a second Lock is refused rather than
    // left waiting. It follows the checks above because a later return would leave the flag set
    // with nothing to unlock.
    if (data->locked.exchange(true))
        return DSERR_INVALIDCALL;
    const DWORD block = data->format.nBlockAlign;
    data->locked_first.store(offset / block);
    // Rounds outwards to whole frames: with 4-byte frames, offset 6 and 4 bytes touch frames 1 and
    // 2, and (6 + 4 + 3) / 4 - 6 / 4 is 2. A full-size lock from inside a frame would count one
    // too many, hence the cap.
    data->locked_count.store(std::min<DWORD>((offset + bytes + block - 1) / block - offset / block, data->frames));
    // Waits for a mix that is reading the samples to finish. From here on the mixer's try fails,
    // and it goes by the span stored above.
    data->mutex.lock();
    // In a 100-byte buffer, offset 80 and 50 bytes give 20 bytes at the end and 30 at the start.
    // Without a wrap the second region is null with zero bytes.
    const DWORD first = std::min(bytes, size - offset);
    *region1 = data->bytes.data() + offset;
    *bytes1 = first;
    if (region2) {
        *region2 = first < bytes ? data->bytes.data() : nullptr;
        *bytes2 = bytes - first;
    }
    return DS_OK;
}

HRESULT voice_buffer::Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2)
{
    // Evaluated before the checks, so a call with bad arguments also counts and uses up a failure.
    const bool fail = failing(dsound_call::unlock);
    if (!data->locked.load() || !region1)
        return DSERR_INVALIDPARAM;
    // A failure on purpose still hands the data back, so that nothing stays locked.
    data->locked.store(false);
    // Has to run on the thread that called Lock, as the mutex belongs to it. With the flag already
    // cleared, a Lock on another thread waits here for its turn instead of being refused.
    data->mutex.unlock();
    return fail ? DSERR_GENERIC : DS_OK;
}

HRESULT voice_buffer::Play(DWORD reserved, DWORD priority, DWORD play_flags)
{
    if (failing(dsound_call::play))
        return DSERR_GENERIC;
    if (reserved != 0)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(device_->state);
    // The position is left alone, so a voice goes on from where Stop left it. Playing a voice that
    // already plays changes just its looping.
    playing_ = true;
    looping_ = (play_flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT voice_buffer::Stop()
{
    if (failing(dsound_call::stop))
        return DSERR_GENERIC;
    std::lock_guard<std::mutex> lock(device_->state);
    playing_ = false;
    return DS_OK;
}

HRESULT voice_buffer::SetVolume(LONG new_volume)
{
    if (failing(dsound_call::set_volume))
        return DSERR_GENERIC;
    if (!(flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (new_volume < DSBVOLUME_MIN || new_volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(device_->state);
    volume = new_volume;
    return DS_OK;
}

HRESULT voice_buffer::GetVolume(LONG* out)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    if (!(flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(device_->state);
    *out = volume;
    return DS_OK;
}

HRESULT voice_buffer::GetAllParameters(DS3DBUFFER* parameters)
{
    if (!parameters)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(device_->state);
    *parameters = spatial_;
    return DS_OK;
}

HRESULT voice_buffer::SetAllParameters(const DS3DBUFFER* parameters, DWORD apply)
{
    if (failing(dsound_call::buffer_parameters))
        return DSERR_GENERIC;
    // The distances are tested as not greater than zero, so that NaN is refused along with zero
    // and negative values. spatial_gain divides by a distance and relies on a positive minimum.
    if (!parameters || parameters->dwSize != sizeof(DS3DBUFFER) || parameters->dwMode > DS3DMODE_DISABLE ||
        !(parameters->flMinDistance > 0.0f) || !(parameters->flMaxDistance > 0.0f))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(device_->state);
    spatial_ = *parameters;
    return DS_OK;
}

HRESULT voice_buffer::SetPosition(float x, float y, float z, DWORD apply)
{
    if (failing(dsound_call::buffer_position))
        return DSERR_GENERIC;
    std::lock_guard<std::mutex> lock(device_->state);
    spatial_.vPosition = {x, y, z};
    return DS_OK;
}

// Whether the circular spans [a, a + an) and [b, b + bn) of n frames meet.
bool spans_meet(uint64_t a, uint64_t an, uint64_t b, uint64_t bn, uint64_t n)
{
    // Two circular spans meet exactly when one starts inside the other. Adding n keeps the
    // unsigned difference from wrapping, given x and start below n. With n = 100, a span of 20
    // from 90 and one of 10 from 5 meet: (5 + 100 - 90) % 100 is 15, below 20.
    auto inside = [n](uint64_t x, uint64_t start, uint64_t length) { return (x + n - start) % n < length; };
    return an > 0 && bn > 0 && (inside(a, b, bn) || inside(b, a, an));
}

bool voice_buffer::reads_locked_frames(uint32_t frames) const
{
    // One extra frame for the fraction the position may already carry and one for the neighbour
    // used in interpolation: 480 output frames at half speed need 240 + 2.
    const uint64_t needed = ((static_cast<uint64_t>(frames) * step_) >> 32) + 2;
    // A voice that needs the whole buffer or more meets any lock. The span is treated as circular
    // for one-shot voices too, which can hold a voice back without need but never lets it read
    // locked frames.
    if (needed >= data->frames)
        return true;
    return spans_meet(position_ >> 32, needed, data->locked_first.load(), data->locked_count.load(), data->frames);
}

void voice_buffer::mix(float* out, uint32_t frames, const DS3DLISTENER& listener)
{
    if (!playing_)
        return;
    // A lock elsewhere in the buffer (a stream refilling the half that is not
    // playing) lets the voice play on; one over the frames it reads holds it.
    const bool guarded = data->mutex.try_lock();
    // A held voice adds nothing and its position does not move, so it goes on from the same frame
    // once the lock is gone. Trying instead of waiting keeps a long lock from stalling the other
    // voices.
    if (!guarded && reads_locked_frames(frames))
        return;
    stereo_gain gain;
    if (flags & DSBCAPS_CTRL3D)
        gain = spatial_gain(spatial_, listener);
    const float level = volume_gain(volume);
    gain.left *= level;
    gain.right *= level;
    const sample_data& d = *data;
    const bool mono = d.format.nChannels == 1;
    const uint64_t end = static_cast<uint64_t>(d.frames) << 32;
    for (uint32_t f = 0; f < frames; ++f) {
        const uint32_t i = static_cast<uint32_t>(position_ >> 32);
        const float t = static_cast<float>(position_ & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
        // The neighbour of the last frame is frame 0 in a loop, so the seam is interpolated as
        // well. A one-shot voice repeats its last frame rather than read past the data.
        const uint32_t next = i + 1 < d.frames ? i + 1 : (looping_ ? 0 : i);
        auto channel = [&](int c) {
            const float v = read_sample(d, i, c);
            return t != 0.0f ? v + (read_sample(d, next, c) - v) * t : v;
        };
        // A mono voice's one channel is read and interpolated once for both sides.
        const float left = channel(0);
        const float right = mono ? left : channel(1);
        // Added, not stored: the accumulator already holds the voices mixed before this one.
        out[2 * f] += left * gain.left;
        out[2 * f + 1] += right * gain.right;
        position_ += step_;
        if (position_ >= end) {
            // A one-shot voice stops at its end, ready to play again from the start.
            if (!looping_) {
                playing_ = false;
                position_ = 0;
                break;
            }
            // Keeps the part beyond the end, so a loop of 100 frames that reaches 100.5 goes on at
            // 0.5 without a jump in pitch. A remainder is used because one step may be longer than
            // a very short buffer.
            position_ %= end;
        }
    }
    if (guarded)
        data->mutex.unlock();
}

device_impl::~device_impl()
{
    // A device whose output failed to open may be absent from the list; then nothing is erased.
    if (stepped_) {
        std::lock_guard<std::mutex> lock(stepped_devices_mutex);
        stepped_devices.erase(std::remove(stepped_devices.begin(), stepped_devices.end(), this),
                              stepped_devices.end());
    }
    // The output holds a callback into this device, so it goes while the voice list and mutex
    // still exist, and before the count of live devices drops.
    output_.reset();
    --devices_alive;
}

bool device_impl::open(const platform::audio_settings& settings)
{
    // The callback captures the device's address, so the output must not outlive the device.
    auto mixer = [this](int16_t* out, uint32_t frames) { mix(out, frames); };
    // Read once per device: changing the stepped clock later affects devices opened afterwards.
    stepped_ = stepped_clock.load();
    // A file is written as fast as the engine runs: it keeps the game's time,
    // not the wall clock's, so a headless run gives a file as long as the
    // game time it played.
    if (settings.backend == platform::audio_backend::wav && !stepped_) {
        // Both flags are set, as the engine's clock also pushes frames through advance. A device
        // stepped by a test keeps engine_clocked_ false, so that engine time does not move it as
        // well.
        stepped_ = true;
        engine_clocked_ = true;
    }
    if (settings.backend == platform::audio_backend::device) {
        output_ = open_sdl_output(mixer);
        // An SDL output calls the mixer itself, so it is not stepped even when tests asked for the
        // stepped clock.
        stepped_ = false;
    } else {
        // A mixing thread that cannot start (a low address-space limit) is an
        // output that does not open: the game goes on without sound.
        try {
            // Counted just for outputs that are not stepped. The thrown error takes the same path
            // as a real failure to start a thread and ends in DSERR_NODRIVER.
            if (!stepped_ && failing(dsound_call::mixing_thread))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            output_ = paced_output::open(settings.backend == platform::audio_backend::wav ? settings.file : "",
                                         stepped_, mixer);
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "sound: the mixing thread could not start: %s\n", e.what());
            output_.reset();
        }
    }
    if (!output_)
        return false;
    // Registered after the output exists, since advance delivers through it without a check.
    if (stepped_) {
        std::lock_guard<std::mutex> lock(stepped_devices_mutex);
        stepped_devices.push_back(this);
    }
    return true;
}

HRESULT device_impl::SetCooperativeLevel(HWND window, DWORD level)
{
    if (failing(dsound_call::cooperative_level))
        return DSERR_GENERIC;
    if (!window || level < 1 || level > 4)
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

bool usable_format(const WAVEFORMATEX& f, DWORD flags)
{
    // The block size must match channels and bits, 2 * 16 / 8 = 4 for 16-bit stereo, because the
    // sample lookup and the byte offsets depend on it. A 3-D buffer has to be mono, as its pan
    // places a single source.
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 && f.nSamplesPerSec >= DSBFREQUENCY_MIN &&
           f.nSamplesPerSec <= DSBFREQUENCY_MAX && !((flags & DSBCAPS_CTRL3D) && f.nChannels != 1);
}

HRESULT device_impl::CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                       void* outer)
{
    if (buffer)
        *buffer = nullptr;
    if (failing(dsound_call::create_buffer))
        return DSERR_GENERIC;
    if (outer)
        return DSERR_NOAGGREGATION;
    if (!buffer)
        return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (!description || (description->dwSize != DSBUFFERDESC_SIZE && description->dwSize != sizeof(DSBUFFERDESC)))
        return DSERR_INVALIDPARAM;
    const DWORD flags = description->dwFlags;
    if (flags & DSBCAPS_PRIMARYBUFFER) {
        if (description->dwBufferBytes != 0 || description->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        *buffer = new primary_buffer(this, flags);
        return DS_OK;
    }
    const WAVEFORMATEX* format = description->lpwfxFormat;
    const DWORD size = description->dwBufferBytes;
    if (!format || !usable_format(*format, flags) || size < DSBSIZE_MIN || size > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    try {
        auto data = std::make_shared<sample_data>();
        data->format = *format;
        data->format.cbSize = 0;
        // Rounds down to whole frames: 1001 bytes of 4-byte frames become 250 frames and 1000
        // bytes.
        data->frames = size / format->nBlockAlign;
        data->bytes.assign(static_cast<size_t>(data->frames) * format->nBlockAlign, 0);
        *buffer = new voice_buffer(this, flags, std::move(data));
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}

HRESULT device_impl::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate)
{
    if (failing(dsound_call::duplicate))
        return DSERR_GENERIC;
    if (!original || !duplicate)
        return DSERR_INVALIDPARAM;
    *duplicate = nullptr;
    // A primary buffer has no samples to share, so the cast fails and the call is refused.
    auto* source = dynamic_cast<voice_buffer*>(original);
    if (!source)
        return DSERR_INVALIDCALL;
    try {
        // Shares the samples, so a write through either buffer is heard in both, while the copy
        // starts stopped at frame 0. It is built before the lock because its constructor takes the
        // same mutex in add_voice.
        auto* copy = new voice_buffer(this, source->flags, source->data);
        std::lock_guard<std::mutex> lock(state);
        copy->volume = source->volume;
        *duplicate = copy;
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}

void device_impl::mix(int16_t* out, uint32_t frames)
{
    // Writes at most mix_period frames whatever was asked; a caller who needs more has to call
    // again, as advance does.
    frames = std::min(frames, mix_period);
    std::fill(accumulator_, accumulator_ + frames * output_channels, 0.0f);
    {
        std::lock_guard<std::mutex> lock(state);
        for (voice_buffer* voice : voices_)
            voice->mix(accumulator_, frames, listener);
    }
    for (uint32_t i = 0; i < frames * output_channels; ++i) {
        const float v = std::clamp(accumulator_[i], -1.0f, 1.0f) * 32768.0f;
        // The scale is 32768, so full level 1.0 would not fit in 16 bits and is cut to 32767,
        // while -1.0 gives exactly -32768. This runs outside the state mutex, so Play and Stop
        // need not wait for it.
        out[i] = static_cast<int16_t>(std::clamp(std::round(v), -32768.0f, 32767.0f));
    }
    frames_mixed.fetch_add(frames);
}

void device_impl::advance(int64_t frames)
{
    while (frames > 0) {
        // With a period of 512, 1200 frames go out as 512, 512 and 176. Zero or negative counts do
        // nothing. The callers hold stepped_devices_mutex, which also guards captured.
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(frames, mix_period));
        mix(stepped_frames_, n);
        output_->deliver(stepped_frames_, n);
        if (captured)
            captured->insert(captured->end(), stepped_frames_, stepped_frames_ + n * output_channels);
        frames -= n;
    }
}

void device_impl::advance_by_engine_time(int64_t ticks, int64_t ticks_per_second)
{
    if (ticks <= 0 || ticks_per_second <= 0)
        return;
    engine_ticks_ += ticks;
    // Counted from the total: at 1000 ticks a second and a rate of 44100, single ticks give 44
    // frames nine times and then 45. The 128-bit product cannot overflow. The whole total is
    // divided anew each time, so ticks_per_second must stay the same for the device's life.
    const int64_t due = static_cast<int64_t>(static_cast<__int128>(engine_ticks_) * output_rate / ticks_per_second);
    advance(due - engine_frames_);
    engine_frames_ = due;
}

platform::audio_settings current_audio_settings()
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(backend_mutex);
        name = backend_override;
    }
    // A name set by a test wins over the environment, and an empty one leaves the choice to it.
    // The local copy keeps the text alive after the mutex is dropped.
    const char* audio = name.empty() ? std::getenv("BRX_AUDIO") : name.c_str();
    platform::audio_settings settings = platform::parse_audio_settings(audio, std::getenv("BRX_AUDIO_FILE"));
    return settings;
}

} // namespace

HRESULT DirectSoundCreate8(const IID* device_id, IDirectSound8** device, void* outer)
{
    if (failing(dsound_call::create_device))
        return DSERR_NODRIVER;
    if (!device)
        return DSERR_INVALIDPARAM;
    *device = nullptr;
    if (outer)
        return DSERR_NOAGGREGATION;
    // Just the default device, asked for with a null id, can be opened.
    if (device_id)
        return DSERR_NODRIVER;
    const platform::audio_settings settings = current_audio_settings();
    if (settings.backend == platform::audio_backend::none)
        return DSERR_NODRIVER;
    auto* made = new device_impl();
    if (!made->open(settings)) {
        made->Release();
        return DSERR_NODRIVER;
    }
    *device = made;
    return DS_OK;
}

namespace platform {

audio_settings parse_audio_settings(const char* audio, const char* file)
{
    audio_settings result;
    // The default when no valid name is given: real sound, except in a headless run, which keeps
    // the default of audio_settings.
    if (settings().backend != backend_kind::headless)
        result.backend = audio_backend::device;
    if (audio && *audio) {
        static const struct {
            const char* name;
            audio_backend backend;
        } names[] = {{"null", audio_backend::null},
                     {"wav", audio_backend::wav},
                     {"device", audio_backend::device},
                     {"none", audio_backend::none}};
        bool known = false;
        for (const auto& n : names)
            if (std::strcmp(audio, n.name) == 0) {
                result.backend = n.backend;
                known = true;
            }
        // An unknown name is reported and otherwise ignored. Names must match exactly, case
        // included.
        if (!known)
            std::fprintf(stderr, "BRX_AUDIO=%s is not a sound output; using the default\n", audio);
    }
    if (file && *file)
        result.file = file;
    return result;
}

} // namespace platform

namespace platform {

void advance_file_sound_output(int64_t ticks, int64_t ticks_per_second)
{
    std::lock_guard<std::mutex> lock(stepped_devices_mutex);
    for (device_impl* device : stepped_devices)
        if (device->follows_engine_clock())
            device->advance_by_engine_time(ticks, ticks_per_second);
}

} // namespace platform

namespace platform::test {

void use_stepped_audio_clock(bool stepped) { stepped_clock.store(stepped); }

void advance_audio(int64_t frames)
{
    std::lock_guard<std::mutex> lock(stepped_devices_mutex);
    for (device_impl* device : stepped_devices)
        device->advance(frames);
}

void capture_audio(std::vector<int16_t>* frames)
{
    std::lock_guard<std::mutex> lock(stepped_devices_mutex);
    // The vector stays the caller's and must live until capture_audio is called with null or
    // another vector. With several stepped devices, their frames are appended one device after
    // another.
    captured = frames;
}

void set_audio_backend(const std::string& name)
{
    std::lock_guard<std::mutex> lock(backend_mutex);
    backend_override = name;
}

// Replaces the failures still pending for this kind rather than adding to them; 0 cancels them.
void fail_dsound_calls(dsound_call call, int n) { failures[static_cast<int>(call)].store(n); }

int dsound_call_count(dsound_call call) { return calls[static_cast<int>(call)].load(); }

void reset_dsound()
{
    // Clears failures and call counts. The stepped clock, the backend name, the capture vector and
    // the counters below keep their values.
    for (int i = 0; i < call_kinds; ++i) {
        failures[i].store(0);
        calls[i].store(0);
    }
}

int64_t mixed_frames() { return frames_mixed.load(); }
int live_dsound_devices() { return devices_alive.load(); }
int live_dsound_buffers() { return buffers_alive.load(); }

} // namespace platform::test
