// The sound device on the stepped clock: what the mixer makes of exact
// samples (formats, rates, volumes, sums, 3-D distance and pan), one-shot and
// looping play, duplicates, locks, reference counts, refused descriptions and
// the outputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound.h"
#include "platform/dsound_test.h"
#include "testsupport/temp_dir.h"

namespace {

using platform::test::dsound_call;

// The block alignment and byte rate are derived so that a format is consistent by construction:
// 16-bit stereo at 48000 Hz gives 4 bytes a frame and 192000 bytes a second. The division is an
// integer one, so 12-bit mono gets an alignment of 1. Tests that need a contradictory format
// change a field afterwards.
WAVEFORMATEX Format(WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

// Packs samples low byte first, the order 16-bit PCM has in a buffer and in a WAV file: -2000 is
// 0xF830 and becomes 30 F8. Masking after the shift keeps the sign bits of a negative sample out
// of the high byte.
std::string Bytes16(const std::vector<int16_t>& samples)
{
    std::string out;
    for (int16_t s : samples) {
        out.push_back(static_cast<char>(s & 0xFF));
        out.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
    return out;
}

class Sound : public ::testing::Test {
protected:
    // The backend and the clock are set before the device is created, because creation is what
    // picks them up. With the stepped clock nothing is mixed until a test advances it, so each
    // expected sample is exact.
    void SetUp() override
    {
        platform::test::reset_dsound();
        platform::test::set_audio_backend("null");
        platform::test::use_stepped_audio_clock(true);
        platform::test::capture_audio(&mixed);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    }
    void TearDown() override
    {
        // Each listed buffer holds one reference owned by the fixture. A test that takes another,
        // through AddRef or QueryInterface, must give it back itself or the live counts below are
        // not zero.
        for (IDirectSoundBuffer* b : buffers)
            b->Release();
        if (device)
            device->Release();
        // The capture holds the address of a member of this fixture, so it is detached before the
        // fixture is destroyed.
        platform::test::capture_audio(nullptr);
        platform::test::set_audio_backend("");
        EXPECT_EQ(platform::test::live_dsound_buffers(), 0);
        EXPECT_EQ(platform::test::live_dsound_devices(), 0);
    }

    // A buffer holding bytes, released at the end of the test.
    IDirectSoundBuffer* Buffer(const WAVEFORMATEX& format, const std::string& bytes, DWORD flags = DSBCAPS_CTRLVOLUME)
    {
        DSBUFFERDESC d;
        d.dwSize = DSBUFFERDESC_SIZE;
        d.dwFlags = flags;
        d.dwBufferBytes = static_cast<DWORD>(bytes.size());
        d.lpwfxFormat = &format;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        // A failed creation is not recorded, so TearDown never calls Release through a null
        // pointer.
        if (!b)
            return nullptr;
        // A failed assertion inside Write returns from Write alone, so the buffer is still
        // recorded below and released.
        Write(b, 0, bytes);
        buffers.push_back(b);
        return b;
    }
    // Copies through a lock, as a game would. A range that runs past the end comes back as two
    // regions: 8 bytes at offset 12 of a 16-byte buffer are 4 at the end and 4 at the start. Empty
    // bytes fail the assertion, since a lock of zero bytes is refused.
    static void Write(IDirectSoundBuffer* b, DWORD offset, const std::string& bytes)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(b->Lock(offset, static_cast<DWORD>(bytes.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, bytes.data(), n1);
        if (p2)
            std::memcpy(p2, bytes.data() + n1, n2);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }
    static bool Playing(IDirectSoundBuffer* b)
    {
        DWORD status = 0;
        EXPECT_EQ(b->GetStatus(&status), DS_OK);
        return status & DSBSTATUS_PLAYING;
    }
    // The left (channel 0) or right (1) samples of the next frames mixed.
    std::vector<int> Mix(int frames, int channel = 0)
    {
        // Without the clear, frames of an earlier mix would stay in front of the new ones. The mix
        // stays in place afterwards, so Side can read the other channel of the same frames without
        // moving the voices on.
        mixed.clear();
        platform::test::advance_audio(frames);
        return Side(channel);
    }
    // One side of the last mix.
    std::vector<int> Side(int channel) const
    {
        std::vector<int> out;
        // Frames are interleaved left then right, so one side starts at its channel number and
        // takes every second sample.
        for (size_t i = static_cast<size_t>(channel); i < mixed.size(); i += 2)
            out.push_back(mixed[i]);
        return out;
    }

    // Stays null when creation fails, which TearDown checks before releasing.
    IDirectSound8* device = nullptr;
    std::vector<IDirectSoundBuffer*> buffers;
    // Filled by the capture set in SetUp, two samples a frame.
    std::vector<int16_t> mixed;
};

TEST_F(Sound, FormatsAndVolumesReachTheOutputAsExactSamples)
{
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        std::string bytes;
        LONG volume;
        std::vector<int> left, right;
    };
    // An 8-bit sample becomes (byte - 128) * 256, so 0xFF gives 127 * 256 = 32512 and 0xC0 gives
    // 16384. That string has an explicit length because its first byte is zero. Volumes are
    // hundredths of a decibel: -600 is a factor of 10^(-0.3), about 0.50119, and 10000 times that
    // rounds to 5012.
    const Case cases[] = {
        {"16-bit mono copies", Format(1, 48000, 16), Bytes16({1000, -2000, 32767, -32768}), 0,
         {1000, -2000, 32767, -32768}, {1000, -2000, 32767, -32768}},
        {"8-bit is unsigned", Format(1, 48000, 8), std::string("\x00\x80\xFF\xC0", 4), 0,
         {-32768, 0, 32512, 16384}, {-32768, 0, 32512, 16384}},
        {"stereo keeps its sides", Format(2, 48000, 16), Bytes16({1000, -1000, 5, 7}), 0, {1000, 5}, {-1000, 7}},
        {"-2000 is a tenth", Format(1, 48000, 16), Bytes16({10000, -10000}), -2000, {1000, -1000}, {1000, -1000}},
        {"-600 is about a half", Format(1, 48000, 16), Bytes16({10000, -10000}), -600, {5012, -5012}, {5012, -5012}},
        {"-10000 is silent", Format(1, 48000, 16), Bytes16({32767, 32767}), -10000, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        IDirectSoundBuffer* b = Buffer(c.format, c.bytes);
        ASSERT_NE(b, nullptr) << c.what;
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK) << c.what;
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        // Counted in frames, not samples: the stereo row has four samples but two frames, and its
        // left list has two entries.
        const int n = static_cast<int>(c.left.size());
        EXPECT_EQ(Mix(n, 0), c.left) << c.what;
        EXPECT_EQ(Side(1), c.right) << c.what;
        EXPECT_FALSE(Playing(b)) << c.what << ": a one-shot voice stops at its end";
        // Two frames past the end must be silent: a one-shot neither repeats nor holds its last
        // sample. The next case also depends on this, since the earlier buffers stay alive until
        // TearDown.
        EXPECT_EQ(Mix(2), (std::vector<int>{0, 0})) << c.what;
    }
}

TEST_F(Sound, VoicesAreSummedAndClamped)
{
    struct Case {
        int16_t a, b;
        int sum;
    };
    // The sum is made in a wider range than 16 bits and then limited: 20000 + 20000 = 40000
    // becomes 32767, where a wrapped sum would be -25536.
    const Case cases[] = {{10000, -3000, 7000}, {20000, 20000, 32767}, {-20000, -20000, -32768}, {0, 0, 0}};
    for (const Case& c : cases) {
        IDirectSoundBuffer* a = Buffer(Format(1, 48000, 16), Bytes16({c.a, c.a}));
        IDirectSoundBuffer* b = Buffer(Format(1, 48000, 16), Bytes16({c.b, c.b}));
        a->Play(0, 0, 0);
        b->Play(0, 0, 0);
        // Mixing exactly the two frames each voice holds ends both, so they add nothing to the
        // next case.
        EXPECT_EQ(Mix(2), (std::vector<int>{c.sum, c.sum})) << c.a << " + " << c.b;
    }
}

TEST_F(Sound, OtherRatesAreInterpolatedAndLoopsWrap)
{
    // At 24000 Hz each output frame moves the voice half a source frame. Positions 0, 0.5, 1 and
    // so on give the samples and their midpoints. At 3.5 a one-shot has no following sample and
    // holds 3000, and at 4 it has ended.
    IDirectSoundBuffer* once = Buffer(Format(1, 24000, 16), Bytes16({0, 1000, 2000, 3000}));
    once->Play(0, 0, 0);
    EXPECT_EQ(Mix(10), (std::vector<int>{0, 500, 1000, 1500, 2000, 2500, 3000, 3000, 0, 0}));
    EXPECT_EQ(Side(1), Side(0)) << "a mono voice's one channel on both sides";
    EXPECT_FALSE(Playing(once));

    IDirectSoundBuffer* both = Buffer(Format(2, 24000, 16), Bytes16({0, 100, 1000, -100, 2000, 300}));
    // The three source frames last exactly six output frames, so this voice is over before the
    // looping one starts. The right side runs 100, 0, -100, 100, 300 and then holds 300.
    both->Play(0, 0, 0);
    EXPECT_EQ(Mix(6), (std::vector<int>{0, 500, 1000, 1500, 2000, 2000}));
    EXPECT_EQ(Side(1), (std::vector<int>{100, 0, -100, 100, 300, 300})) << "stereo sides interpolate apart";

    IDirectSoundBuffer* loop = Buffer(Format(1, 24000, 16), Bytes16({0, 1000, 2000, 3000}));
    loop->Play(0, 0, DSBPLAY_LOOPING);
    // Here position 3.5 lies between the last sample and the first, so it gives (3000 + 0) / 2 =
    // 1500 where the one-shot held 3000. Ten output frames are five source frames, which leaves
    // the cursor one frame into the second round.
    EXPECT_EQ(Mix(10), (std::vector<int>{0, 500, 1000, 1500, 2000, 2500, 3000, 1500, 0, 500}));
    EXPECT_TRUE(Playing(loop));
    DWORD play = 0;
    ASSERT_EQ(loop->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 2u); // frame 1 of the second round, two bytes a frame
    loop->Stop();
    EXPECT_FALSE(Playing(loop));
    EXPECT_EQ(Mix(1), std::vector<int>{0});
}

TEST_F(Sound, ThreeDVoicesFadeWithDistanceAndPanToTheListenersRight)
{
    IDirectSoundBuffer* primary = nullptr;
    DSBUFFERDESC d;
    d.dwSize = DSBUFFERDESC_SIZE;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    buffers.push_back(primary);
    void* found = nullptr;
    // The listener belongs to the primary buffer and is reached through it. The query adds a
    // reference, which the release at the end of the test returns.
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener8, &found), DS_OK);
    auto* listener = static_cast<IDirectSound3DListener*>(found);

    struct Case {
        const char* what;
        D3DVECTOR listener_at, front, top;
        float roll_off;
        D3DVECTOR source;
        int left, right;
    };
    const D3DVECTOR o{0, 0, 0}, z{0, 0, 1}, y{0, 1, 0}, x{1, 0, 0};
    // Gain is (minimum / distance) to the power of the roll-off, with nearer sources held at the
    // minimum: at 400 with roll-off 2 it is (100 / 400)^2 = 1/16, so 16384 becomes 1024. Pan
    // lowers the far side by the sideways part of the direction: (30, 0, 40) has 30 / 50 = 0.6 to
    // the right, leaving the left 0.4 * 16384, rounded to 6554. The listener's right is top cross
    // front, so facing +x it points to -z. A source at the listener has no direction and stays
    // centred.
    const Case cases[] = {
        {"inside the minimum", o, z, y, 1.0f, {0, 0, 50}, 16384, 16384},
        {"at the minimum", o, z, y, 1.0f, {0, 0, 100}, 16384, 16384},
        {"twice the minimum", o, z, y, 1.0f, {0, 0, 200}, 8192, 8192},
        {"roll-off 2", o, z, y, 2.0f, {0, 0, 400}, 1024, 1024},
        {"beyond the maximum", o, z, y, 1.0f, {0, 0, 1001}, 0, 0},
        {"on the right", o, z, y, 1.0f, {50, 0, 0}, 0, 16384},
        {"on the left", o, z, y, 1.0f, {-50, 0, 0}, 16384, 0},
        {"ahead and right", o, z, y, 1.0f, {30, 0, 40}, 6554, 16384},
        {"at the listener", o, z, y, 1.0f, {0, 0, 0}, 16384, 16384},
        {"a moved listener", {1000, 0, 0}, z, y, 1.0f, {1050, 0, 0}, 0, 16384},
        {"a turned listener", o, x, y, 1.0f, {0, 0, -50}, 0, 16384},
    };
    for (const Case& c : cases) {
        DS3DLISTENER block;
        block.dwSize = sizeof(DS3DLISTENER);
        block.vPosition = c.listener_at;
        block.vOrientFront = c.front;
        block.vOrientTop = c.top;
        block.flRolloffFactor = c.roll_off;
        // Applied at once rather than deferred, so the listener is in place before this case's
        // voice is mixed.
        ASSERT_EQ(listener->SetAllParameters(&block, DS3D_IMMEDIATE), DS_OK);

        IDirectSoundBuffer* voice = Buffer(Format(1, 48000, 16), Bytes16({16384, 16384}), DSBCAPS_CTRL3D);
        ASSERT_EQ(voice->QueryInterface(IID_IDirectSound3DBuffer8, &found), DS_OK);
        auto* spatial = static_cast<IDirectSound3DBuffer*>(found);
        DS3DBUFFER params;
        params.dwSize = sizeof(DS3DBUFFER);
        // The distances in the table are chosen against this range of 100 to 1000.
        params.flMinDistance = 100.0f;
        params.flMaxDistance = 1000.0f;
        ASSERT_EQ(spatial->SetAllParameters(&params, DS3D_IMMEDIATE), DS_OK);
        // The position follows the parameter block because the block carries a position of its
        // own, which would replace one set earlier.
        ASSERT_EQ(spatial->SetPosition(c.source.x, c.source.y, c.source.z, DS3D_IMMEDIATE), DS_OK);
        voice->Play(0, 0, 0);
        EXPECT_EQ(Mix(2, 0), (std::vector<int>{c.left, c.left})) << c.what;
        EXPECT_EQ(Side(1), (std::vector<int>{c.right, c.right})) << c.what;
        // This holds for the row beyond the maximum too: a voice that cannot be heard still runs
        // to its end.
        EXPECT_FALSE(Playing(voice)) << c.what;
        // Returns the reference from the query; the fixture still holds the one for the voice.
        spatial->Release();
    }
    listener->Release();
}

TEST_F(Sound, ADuplicateSharesTheDataButNotTheCursorOrState)
{
    IDirectSoundBuffer* original = Buffer(Format(1, 48000, 16), Bytes16({100, 200, 300, 400}));
    // Set before duplicating, to show that the copy starts with the volume its original has at
    // that moment. The copy's own change below then leaves the original at a tenth.
    ASSERT_EQ(original->SetVolume(-2000), DS_OK);
    IDirectSoundBuffer* copy = nullptr;
    ASSERT_EQ(device->DuplicateSoundBuffer(original, &copy), DS_OK);
    buffers.push_back(copy);
    LONG volume = 0;
    ASSERT_EQ(copy->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, -2000);
    ASSERT_EQ(copy->SetVolume(0), DS_OK);

    // Written after the duplication and through the original alone, so the copy can play these
    // values only if both read the same memory.
    Write(original, 0, Bytes16({1000, 2000, 3000, 4000}));
    original->Play(0, 0, 0);
    EXPECT_EQ(Mix(2), (std::vector<int>{100, 200}));
    EXPECT_FALSE(Playing(copy));
    copy->Play(0, 0, 0);
    // The original goes on with its third and fourth samples at a tenth, 300 and 400, while the
    // copy starts at the first two at full volume, 1000 and 2000.
    EXPECT_EQ(Mix(2), (std::vector<int>{300 + 1000, 400 + 2000}));
    DWORD a = 0, b = 0;
    original->GetCurrentPosition(&a, nullptr);
    copy->GetCurrentPosition(&b, nullptr);
    EXPECT_EQ(a, 0u); // ended, back at the start
    // The copy has played two frames of two bytes each.
    EXPECT_EQ(b, 4u);
    EXPECT_FALSE(Playing(original));
    EXPECT_TRUE(Playing(copy));
}

TEST_F(Sound, LocksGiveOneOrTwoRegionsAndKeepTheMixerOut)
{
    IDirectSoundBuffer* b = Buffer(Format(1, 48000, 16), Bytes16({1, 2, 3, 4, 5, 6, 7, 8}));
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The buffer has 16 bytes, so 8 bytes from offset 12 wrap: 4 up to the end and 4 from the
    // start. The second region begins at the start of the buffer, which is why the pointers differ
    // by 12.
    ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    EXPECT_EQ(static_cast<char*>(p1) - static_cast<char*>(p2), 12);
    // The refused call gets the same variables that the unlock below hands back, so it must leave
    // them fit for that.
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL) << "locked twice";
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM) << "not locked";

    // The flag overrides the offset and size given. Without it a size of zero is refused, as the
    // table at the end of this test shows.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 16u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    // Playing a locked buffer is accepted, but the voice waits at its cursor. After the unlock it
    // starts with its first sample, so nothing is skipped.
    b->Play(0, 0, 0);
    EXPECT_EQ(Mix(2), (std::vector<int>{0, 0})) << "the locked voice neither sounds nor moves";
    DWORD cursor = 99;
    b->GetCurrentPosition(&cursor, nullptr);
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
    EXPECT_EQ(Mix(2), (std::vector<int>{1, 2}));

    // A lock away from the frames it reads lets the voice play on.
    b->Stop();
    // 64 samples are 128 bytes, so the lock below covers frames 32 to 63 and leaves the first half
    // to the mixer.
    IDirectSoundBuffer* stream = Buffer(Format(1, 48000, 16), Bytes16(std::vector<int16_t>(64, 7)));
    stream->Play(0, 0, DSBPLAY_LOOPING);
    ASSERT_EQ(stream->Lock(64, 64, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(Mix(8), std::vector<int>(8, 7));
    // The voice stands at frame 8, and 30 more frames would run to frame 37, past the lock at 32.
    // The whole request is silent, including the 24 frames that could still have been read.
    EXPECT_EQ(Mix(30), std::vector<int>(30, 0)) << "it would reach the locked half";
    ASSERT_EQ(stream->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(Mix(30), std::vector<int>(30, 7));

    struct Bad {
        DWORD offset, bytes;
        bool second_region;
    };
    // In order: an offset at the very end, more bytes than the buffer has, an empty range, and a
    // range that wraps when the caller gives no place for the second region. The buffer must be
    // unlocked here, because a lock on a locked one reports a different error.
    const Bad bad[] = {{16, 4, true}, {0, 17, true}, {0, 0, true}, {12, 8, false}};
    for (const Bad& c : bad)
        EXPECT_EQ(b->Lock(c.offset, c.bytes, &p1, &n1, c.second_region ? &p2 : nullptr,
                          c.second_region ? &n2 : nullptr, 0),
                  DSERR_INVALIDPARAM)
            << c.offset << "+" << c.bytes;
}

TEST_F(Sound, ReferenceCountsInterfacesAndVolumeControl)
{
    // Created with no control flags, so both the 3-D interface and the volume call are refused on
    // it.
    IDirectSoundBuffer* plain = Buffer(Format(1, 22050, 16), Bytes16({0, 0}), 0);
    EXPECT_EQ(plain->AddRef(), 2u);
    EXPECT_EQ(plain->Release(), 1u);
    void* found = nullptr;
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSound3DBuffer8, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);

    IDirectSoundBuffer* spatial = Buffer(Format(1, 22050, 16), Bytes16({0, 0}), DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
    // A start value other than zero shows that the call really writes the volume.
    LONG volume = 123;
    ASSERT_EQ(spatial->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, 0) << "a new buffer plays at full volume";
    // The accepted range is -10000 to 0, so these two calls are one step outside each end: a
    // buffer can be made quieter but not louder.
    EXPECT_EQ(spatial->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(spatial->SetVolume(-10001), DSERR_INVALIDPARAM);
    ASSERT_EQ(spatial->QueryInterface(IID_IDirectSound3DBuffer8, &found), DS_OK);
    auto* three_d = static_cast<IDirectSound3DBuffer*>(found);
    EXPECT_EQ(three_d->AddRef(), 3u) << "the 3-D interface counts on its buffer";
    EXPECT_EQ(three_d->Release(), 2u);
    // Gives back the reference that the query added and leaves the fixture's own, so TearDown
    // releases the buffer once.
    EXPECT_EQ(three_d->Release(), 1u);
    EXPECT_EQ(platform::test::live_dsound_buffers(), 2);

    DSBUFFERDESC d;
    d.dwSize = DSBUFFERDESC_SIZE;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSound3DListener8, &found), E_NOINTERFACE)
        << "a listener needs a 3-D primary buffer";
    // Not listed in the fixture's buffers, so it is released by hand.
    primary->Release();
}

TEST_F(Sound, UnusableDescriptionsAreRefused)
{
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD flags, size, description_size;
    };
    WAVEFORMATEX bad_tag = Format(1, 22050, 16);
    // A tag other than PCM, with the rest of the format still valid.
    bad_tag.wFormatTag = 2;
    WAVEFORMATEX bad_align = Format(2, 22050, 16);
    // 16-bit stereo needs 4 bytes a frame, so 2 contradicts the other fields.
    bad_align.nBlockAlign = 2;
    // Each row is meant to break one rule alone. The three-channel row therefore asks for 18
    // bytes, three whole frames of 6, so that its size is not a second reason to refuse it.
    const Case cases[] = {
        {"stereo 3-D", Format(2, 22050, 16), DSBCAPS_CTRL3D, 16, DSBUFFERDESC_SIZE},
        {"12 bits", Format(1, 22050, 12), 0, 16, DSBUFFERDESC_SIZE},
        {"three channels", Format(3, 22050, 16), 0, 18, DSBUFFERDESC_SIZE},
        {"compressed", bad_tag, 0, 16, DSBUFFERDESC_SIZE},
        {"block alignment", bad_align, 0, 16, DSBUFFERDESC_SIZE},
        {"rate too low", Format(1, 99, 16), 0, 16, DSBUFFERDESC_SIZE},
        {"too small", Format(1, 22050, 16), 0, 2, DSBUFFERDESC_SIZE},
        {"description size", Format(1, 22050, 16), 0, 16, 20},
    };
    for (const Case& c : cases) {
        DSBUFFERDESC d;
        d.dwSize = c.description_size;
        d.dwFlags = c.flags;
        d.dwBufferBytes = c.size;
        d.lpwfxFormat = &c.format;
        // A start value that is not null proves that a refused call clears the caller's pointer
        // instead of leaving it alone.
        IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM) << c.what;
        EXPECT_EQ(b, nullptr) << c.what;
    }
    DSBUFFERDESC no_format;
    no_format.dwSize = DSBUFFERDESC_SIZE;
    no_format.dwBufferBytes = 16;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&no_format, &b, nullptr), DSERR_INVALIDPARAM);
    int outer = 0;
    // The description is still the one without a format, so this result also shows that the outer
    // object is checked before the description.
    EXPECT_EQ(device->CreateSoundBuffer(&no_format, &b, &outer), DSERR_NOAGGREGATION);
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);

    // The failure is armed for one kind of call, so the buffer created next is not affected and
    // the first duplication takes it.
    platform::test::fail_dsound_calls(dsound_call::duplicate, 1);
    IDirectSoundBuffer* original = Buffer(Format(1, 22050, 16), Bytes16({0, 0}));
    EXPECT_EQ(device->DuplicateSoundBuffer(original, &b), DSERR_GENERIC);
    EXPECT_EQ(b, nullptr);
    ASSERT_EQ(device->DuplicateSoundBuffer(original, &b), DS_OK) << "only the next call fails";
    b->Release();
    // The failed attempt counts as well as the successful one. The count starts from the reset in
    // SetUp.
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::duplicate), 2);
}

TEST(SoundOutput, TheBackendComesFromTheEnvironment)
{
    struct Case {
        const char* audio;
        const char* file;
        platform::audio_backend backend;
        const char* expected_file;
    };
    // Unset, empty and unknown names all fall back to the null backend, and an unset or empty file
    // name to the default one. The file is filled in even for backends other than the WAV one.
    const Case cases[] = {
        {nullptr, nullptr, platform::audio_backend::null, "brx_audio.wav"},
        {"", "", platform::audio_backend::null, "brx_audio.wav"},
        {"wav", "out.wav", platform::audio_backend::wav, "out.wav"},
        {"device", nullptr, platform::audio_backend::device, "brx_audio.wav"},
        {"none", nullptr, platform::audio_backend::none, "brx_audio.wav"},
        {"loud", nullptr, platform::audio_backend::null, "brx_audio.wav"},
    };
    for (const Case& c : cases) {
        const platform::audio_settings s = platform::parse_audio_settings(c.audio, c.file);
        // A null character pointer must not be streamed, so the message names the unset case
        // itself.
        EXPECT_EQ(s.backend, c.backend) << (c.audio ? c.audio : "unset");
        EXPECT_EQ(s.file, c.expected_file);
    }

    platform::test::set_audio_backend("none");
    IDirectSound8* device = reinterpret_cast<IDirectSound8*>(1);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
    platform::test::set_audio_backend("");
}

TEST(SoundOutput, TheWavOutputHoldsEveryMixedFrameWithItsHeaderCompletedAtRelease)
{
    testsupport::temp_dir dir;
    // Declared after the directory, so the variable is restored before the directory is destroyed.
    // It must be set before the device is created.
    testsupport::scoped_env file("BRX_AUDIO_FILE", dir.file("out.wav").c_str());
    platform::test::set_audio_backend("wav");
    platform::test::use_stepped_audio_clock(true);
    IDirectSound8* device = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    // The open device keeps the output it was created with. Putting the setting back now means a
    // later failed assertion does not leave it to the next test.
    platform::test::set_audio_backend("");
    const WAVEFORMATEX format = Format(2, 48000, 16);
    DSBUFFERDESC d;
    d.dwSize = DSBUFFERDESC_SIZE;
    d.dwBufferBytes = 8;
    d.lpwfxFormat = &format;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    void* p = nullptr;
    DWORD n = 0;
    ASSERT_EQ(b->Lock(0, 8, &p, &n, nullptr, nullptr, 0), DS_OK);
    std::memcpy(p, Bytes16({1, -1, 2, -2}).data(), 8);
    b->Unlock(p, n, nullptr, 0);
    b->Play(0, 0, 0);
    // Far more than the two frames in the buffer, so the file must also hold the silence after the
    // voice has ended.
    platform::test::advance_audio(1500);
    b->Release();
    // The sizes in the header are completed by this release, so the file is read after it.
    device->Release();

    const std::string wav = dir.read("out.wav");
    // A header of 44 bytes, then 1500 frames of two 16-bit samples: 6044 bytes.
    ASSERT_EQ(wav.size(), 44u + 1500u * 4u);
    // Reads a little-endian number whatever the byte order of the host. Each char goes through an
    // unsigned byte so that a value above 127 is not sign-extended, and the top byte is widened
    // first so that its shift does not reach the sign bit of an int.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8 |
                                     static_cast<uint8_t>(wav[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 3])) << 24);
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 bytes: 6044 - 8 = 6036.
    EXPECT_EQ(u32(4), 36u + 6000u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u32(28), 192000u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 6000u);
    // Twelve bytes are three frames: the two of the buffer and the first silent one.
    EXPECT_EQ(wav.substr(44, 12), Bytes16({1, -1, 2, -2, 0, 0}));
}

TEST(SoundOutput, TheNullOutputMixesInRealTime)
{
    platform::test::set_audio_backend("null");
    // Without the stepped clock the mixing runs on a thread of its own, so the test waits for
    // progress instead of advancing.
    platform::test::use_stepped_audio_clock(false);
    IDirectSound8* device = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    platform::test::set_audio_backend("");
    const int64_t before = platform::test::mixed_frames();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // 2400 frames are 50 ms at 48000 Hz. The five-second deadline leaves room for a loaded machine
    // and still ends the loop if mixing never starts.
    while (platform::test::mixed_frames() - before < 2400 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(platform::test::mixed_frames() - before, 2400);
    device->Release();
    // The clock choice is shared by the whole process, so it is put back for the tests that
    // follow.
    platform::test::use_stepped_audio_clock(true);
}

// Under a low address-space limit the mixing thread cannot start: the device
// does not open (the audio system then runs without sound), no exception
// leaves DirectSoundCreate8, and the next attempt may succeed.
TEST(SoundOutput, AMixingThreadThatCannotStartIsADeviceThatDoesNotOpen)
{
    platform::test::reset_dsound();
    platform::test::use_stepped_audio_clock(false);
    for (const char* backend : {"null", "wav"}) {
        testsupport::temp_dir dir;
        testsupport::scoped_env file("BRX_AUDIO_FILE", dir.file("out.wav").c_str());
        platform::test::set_audio_backend(backend);
        platform::test::fail_dsound_calls(dsound_call::mixing_thread, 1);
        IDirectSound8* device = reinterpret_cast<IDirectSound8*>(1);
        HRESULT result = DS_OK;
        EXPECT_NO_THROW(result = DirectSoundCreate8(nullptr, &device, nullptr)) << backend;
        // Compared as strings, because two character pointers would compare by address.
        if (std::string(backend) == "null") {
            EXPECT_EQ(result, DSERR_NODRIVER);
            EXPECT_EQ(device, nullptr);
            // Besides showing that the failure is used up, this gives the release after the
            // branches a real device, as the file branch already has.
            ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK) << "only that start failed";
        } else {
            EXPECT_EQ(result, DS_OK) << "a file output follows the engine's clock: no thread to start";
        }
        device->Release();
        // The file backend starts no thread and so leaves the failure armed; clearing it keeps it
        // from hitting a later test.
        platform::test::fail_dsound_calls(dsound_call::mixing_thread, 0);
    }
    platform::test::set_audio_backend("");
    platform::test::use_stepped_audio_clock(true);
    EXPECT_EQ(platform::test::live_dsound_devices(), 0);
}

// A headless run writes its file faster than real time: the file holds the
// engine's time, frame by frame, and rounding never piles up.
TEST(SoundOutput, TheWavOutputFollowsTheEngineClock)
{
    testsupport::temp_dir dir;
    testsupport::scoped_env file("BRX_AUDIO_FILE", dir.file("clock.wav").c_str());
    platform::test::set_audio_backend("wav");
    platform::test::use_stepped_audio_clock(false);
    IDirectSound8* device = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    platform::test::set_audio_backend("");
    platform::test::use_stepped_audio_clock(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // wall time that must not count
    constexpr int64_t ticks_per_second = int64_t{1} << 20;
    // 400 frames of 250 ms, each 262144 ticks, then three of a third of a second.
    for (int i = 0; i < 400; ++i)
        platform::advance_file_sound_output(ticks_per_second / 4, ticks_per_second);
    // Three times 349525 is 1048575, one tick short of a second, which is 47999.95 frames and so
    // 47999 whole ones. Rounding each step down by itself would give 15999 three times, or 47997,
    // so the remainder has to carry over between calls.
    for (int i = 0; i < 3; ++i)
        platform::advance_file_sound_output(349525, ticks_per_second);
    // A step backwards must neither add frames nor upset the total.
    platform::advance_file_sound_output(-5, ticks_per_second);
    device->Release();
    const std::string wav = dir.read("clock.wav");
    // Takes off the 44-byte header and divides by 4 bytes a frame.
    const int64_t frames = (static_cast<int64_t>(wav.size()) - 44) / 4;
    EXPECT_EQ(frames, 100 * 48000 + 47999) << "100 s and three ticks short of one more second";
}

TEST(SoundOutput, TheDeviceOutputPullsFramesOrFailsToOpen)
{
    platform::test::set_audio_backend("device");
    {
        // SDL's silent driver stands in for a sound card.
        testsupport::scoped_env driver("SDL_AUDIODRIVER", "dummy");
        IDirectSound8* device = nullptr;
        ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
        const int64_t before = platform::test::mixed_frames();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The frames are pulled by the audio driver at its own pace, so the test polls up to a
        // deadline.
        while (platform::test::mixed_frames() - before < 2048 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(platform::test::mixed_frames() - before, 2048);
        device->Release();
    }
    {
        // An unknown driver name makes opening the output fail, which must reach the caller as a
        // missing driver and a null device.
        testsupport::scoped_env driver("SDL_AUDIODRIVER", "no-such-driver");
        IDirectSound8* device = reinterpret_cast<IDirectSound8*>(1);
        EXPECT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DSERR_NODRIVER);
        EXPECT_EQ(device, nullptr);
    }
    platform::test::set_audio_backend("");
    EXPECT_EQ(platform::test::live_dsound_devices(), 0);
}

TEST(SoundOutput, CallsMeetTheMixerThreadSafely)
{
    platform::test::set_audio_backend("null");
    platform::test::use_stepped_audio_clock(false);
    IDirectSound8* device = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    platform::test::set_audio_backend("");
    // 44100 Hz differs from the 48000 Hz of the output, so the mixer is interpolating while the
    // calls below come in.
    const WAVEFORMATEX format = Format(2, 44100, 16);
    DSBUFFERDESC d;
    d.dwSize = DSBUFFERDESC_SIZE;
    d.dwFlags = DSBCAPS_CTRLVOLUME;
    // A tenth of a second: 4410 frames of 4 bytes, 17640 bytes, so each half lasts 50 ms.
    d.dwBufferBytes = 44100 * 4 / 10;
    d.lpwfxFormat = &format;
    IDirectSoundBuffer* stream = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &stream, nullptr), DS_OK);
    stream->Play(0, 0, DSBPLAY_LOOPING);
    const int64_t before = platform::test::mixed_frames();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        DWORD cursor = 0;
        stream->GetCurrentPosition(&cursor, nullptr);
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        // The half away from the cursor, as a stream refills it.
        const DWORD half = d.dwBufferBytes / 2;
        // A cursor below 8820 selects the second half and any other the first. Either half ends
        // inside the buffer, so the lock never wraps and the second region needs no fill.
        ASSERT_EQ(stream->Lock(cursor < half ? half : 0, half, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memset(p1, round & 0x7F, n1);
        ASSERT_EQ(stream->Unlock(p1, n1, p2, n2), DS_OK);
        IDirectSoundBuffer* copy = nullptr;
        ASSERT_EQ(device->DuplicateSoundBuffer(stream, &copy), DS_OK);
        copy->Play(0, 0, 0);
        // Runs from 0 down to -4900, within the accepted range, while the copy may already be
        // sounding.
        copy->SetVolume(-100 * (round % 50));
        // Drops the copy's one reference about as soon as it starts, so the mixer has to let go of
        // a voice that has not finished. The zero count at the end shows that none stays behind.
        copy->Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(platform::test::mixed_frames(), before);
    stream->Release();
    device->Release();
    platform::test::use_stepped_audio_clock(true);
    EXPECT_EQ(platform::test::live_dsound_buffers(), 0);
}

} // namespace
