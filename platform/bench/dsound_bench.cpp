// Mixing cost: 64 looping 3-D voices at 22.05 kHz (each resampled) mixed for
// one second of 48 kHz output on the stepped clock, several rounds; prints the
// real-time factor (seconds of sound per second of work).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/dsound.h"
#include "platform/dsound_test.h"

int main()
{
    // Backend and clock are chosen before the device is created; the clock then moves by
    // advance_audio, not by wall time.
    platform::test::set_audio_backend("null");
    platform::test::use_stepped_audio_clock(true);
    IDirectSound8* device = nullptr;
    if (FAILED(DirectSoundCreate8(nullptr, &device, nullptr)))
        return 1;
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 16;
    // One channel of 16 bits is 2 bytes per frame, and 22050 x 2 = 44100 bytes per second, so each
    // buffer below holds one second.
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 44100;
    DSBUFFERDESC d;
    d.dwSize = DSBUFFERDESC_SIZE;
    d.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    d.dwBufferBytes = 44100;
    d.lpwfxFormat = &format;
    std::vector<IDirectSoundBuffer*> voices;
    for (int i = 0; i < 64; ++i) {
        IDirectSoundBuffer* b = nullptr;
        if (FAILED(device->CreateSoundBuffer(&d, &b, nullptr)))
            return 1;
        void* p = nullptr;
        DWORD n = 0;
        b->Lock(0, d.dwBufferBytes, &p, &n, nullptr, nullptr, 0);
        auto* s = static_cast<int16_t*>(p);
        // n counts bytes, so n / 2 samples are written. The factor i + 1 gives each voice its own
        // pitch, and the peak of 3000 fits 16 bits.
        for (DWORD j = 0; j < n / 2; ++j)
            s[j] = static_cast<int16_t>(3000.0 * std::sin(0.01 * (i + 1) * j));
        b->Unlock(p, n, nullptr, 0);
        void* spatial = nullptr;
        b->QueryInterface(IID_IDirectSound3DBuffer8, &spatial);
        auto* three_d = static_cast<IDirectSound3DBuffer*>(spatial);
        // Voices stand 100 apart, from x = -3200 to 3100.
        three_d->SetPosition(static_cast<float>(100 * (i - 32)), 0.0f, 50.0f, DS3D_IMMEDIATE);
        // Gives back only the reference from QueryInterface; b stays held until the final loop.
        three_d->Release();
        // Volume is in hundredths of a decibel, so voices range from 0 to -9 dB.
        b->SetVolume(-100 * (i % 10));
        // Without looping, the one-second sounds would run out long before the ten rounds end.
        b->Play(0, 0, DSBPLAY_LOOPING);
        voices.push_back(b);
    }
    const int rounds = 10;
    // Starts after the setup, so filling the buffers is not measured.
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        platform::test::advance_audio(48000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each round is 48000 frames, one second at 48 kHz, so rounds is also the seconds of output:
    // 10 s mixed in 0.5 s prints 20.0.
    std::printf("64 voices, %d s of output mixed in %.3f s: real-time factor %.1f\n", rounds, seconds,
                rounds / seconds);
    for (IDirectSoundBuffer* b : voices)
        b->Release();
    device->Release();
    return 0;
}
