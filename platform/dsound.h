// A DirectSound-8-shaped sound output of our own: a device that makes sound
// buffers, buffers that hold PCM data and play it once or looping, the 3-D
// listener on the primary buffer and a 3-D interface per 3-D buffer. Every
// call returns an HRESULT (negative is failure); objects are reference counted
// as every platform object (platform/com.h).
//
// Behind the buffers one software mixer makes 48000 Hz 16-bit stereo. Where it
// goes is chosen by BRX_AUDIO when the device is made:
//   null    mixed in real time and dropped (the default of headless runs)
//   wav     mixed into BRX_AUDIO_FILE (default "brx_audio.wav") as the
//           engine's frame clock passes (advance_file_sound_output)
//   device  the machine's sound output through SDL2 (the default with the
//           window backend)
//   none    DirectSoundCreate8 fails, as it does when no output opens
//
// Threads: any thread may call into the objects. One mutex per device guards
// the play state of its buffers and the listener; the mixer holds it for one
// period. A buffer's Lock holds the lock of its sample data until Unlock, and
// the mixer passes over a voice that would read locked frames (it neither
// sounds nor moves for that period); a voice playing elsewhere in its buffer
// plays on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com.h"
#include "platform/win32_types.h"

constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001E);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078);

extern const IID IID_IDirectSound3DListener8;
extern const IID IID_IDirectSound3DBuffer8;

constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0;
};

// Buffer capabilities.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_CTRL3D = 0x10;
constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;
constexpr DWORD DSBCAPS_LOCDEFER = 0x40000;

// The size the engine gives its descriptions (that of the 32-bit layout).
constexpr DWORD DSBUFFERDESC_SIZE = 36;

struct DSBUFFERDESC {
    DWORD dwSize = 0;
    DWORD dwFlags = 0;
    DWORD dwBufferBytes = 0;
    DWORD dwReserved = 0;
    const WAVEFORMATEX* lpwfxFormat = nullptr;
    IID guid3DAlgorithm{};
};

constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBPLAY_TERMINATEBY_TIME = 0x8;
constexpr DWORD DSBPLAY_TERMINATEBY_PRIORITY = 0x20;
constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;

constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;
constexpr DWORD DS3DMODE_NORMAL = 0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
constexpr DWORD DS3DMODE_DISABLE = 2;

struct D3DVECTOR {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// 64 bytes, as the engine's listener block.
struct DS3DLISTENER {
    DWORD dwSize = 0;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    float flDistanceFactor = 1.0f;
    float flRolloffFactor = 1.0f;
    float flDopplerFactor = 1.0f;
};

// 64 bytes, as the engine's voice block.
struct DS3DBUFFER {
    DWORD dwSize = 0;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    DWORD dwInsideConeAngle = 360;
    DWORD dwOutsideConeAngle = 360;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume = 0;
    float flMinDistance = 1.0f;
    float flMaxDistance = 1000000000.0f;
    DWORD dwMode = DS3DMODE_NORMAL;
};

class IDirectSound3DListener : public IUnknown {
public:
    virtual HRESULT GetAllParameters(DS3DLISTENER* parameters) = 0;
    virtual HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetOrientation(float front_x, float front_y, float front_z, float top_x,
                                   float top_y, float top_z, DWORD apply) = 0;

};

class IDirectSound3DBuffer : public IUnknown {
public:
    virtual HRESULT GetAllParameters(DS3DBUFFER* parameters) = 0;
    virtual HRESULT SetAllParameters(const DS3DBUFFER* parameters, DWORD apply) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;

};

// QueryInterface gives IID_IDirectSound3DListener8 on a primary buffer made
// with DSBCAPS_CTRL3D and IID_IDirectSound3DBuffer8 on a secondary one.
class IDirectSoundBuffer : public IUnknown {
public:
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // Both cursors in bytes from the start of the buffer.
    virtual HRESULT GetCurrentPosition(DWORD* play_cursor, DWORD* write_cursor) = 0;
    virtual HRESULT SetCurrentPosition(DWORD offset) = 0;
    // bytes from offset, wrapping to the start in a second region when they run
    // past the end. The data stays locked to the mixer until Unlock.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2,
                         DWORD* bytes2, DWORD flags) = 0;
    virtual HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    // 1/100 dB, DSBVOLUME_MIN (silent) to DSBVOLUME_MAX; needs DSBCAPS_CTRLVOLUME.
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;

};

class IDirectSound8 : public IUnknown {
public:
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                      void* outer) = 0;
    // A new buffer over the original's data with a cursor, state and position
    // of its own.
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                         IDirectSoundBuffer** duplicate) = 0;

};

// device_id: null for the default output. outer: must be null.
HRESULT DirectSoundCreate8(const IID* device_id, IDirectSound8** device, void* outer);

namespace platform {

enum class audio_backend { null, wav, device, none };

struct audio_settings {
    audio_backend backend = audio_backend::null;
    std::string file = "brx_audio.wav";
};

// BRX_AUDIO and BRX_AUDIO_FILE (a null text is an unset variable); unusable
// values are reported on stderr and fall back to the default.
audio_settings parse_audio_settings(const char* audio, const char* file);

// The engine's frame clock moved on by ticks (ticks_per_second to a second):
// every device that writes a file mixes that much more. Main thread, once per
// frame.
void advance_file_sound_output(int64_t ticks, int64_t ticks_per_second);

} // namespace platform
