// Music: the memory callbacks, preloads and their failures, and tracks on the
// stepped clock: the 12-second buffer, alternate half refills, a short track,
// the end of a track with and without looping, seeks, fades and levels.
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/music_track.h"
#include "audio/tests/audio_fixture.h"
#include "testsupport/sound_files.h"

namespace {

using platform::test::dsound_call;
using Lines = std::vector<std::string>;

// 30 s of 44.1 kHz stereo: long enough for two half refills after the first fill.
const std::string& LongSong()
{
    // Built on the first call and kept for the whole run. Decoded it is 30 * 44100 * 4 = 5292000
    // bytes, exactly two and a half buffers of 2116800, and the refill steps further down are
    // counted from that ratio.
    static const std::string song =
        testsupport::ogg_file(2, 44100, testsupport::sine(2, 44100, 30.0, 440.0, 0.5), 0.0f);
    return song;
}

// 3 s of 22.05 kHz mono.
const std::string& ShortSong()
{
    // Decoded 3 * 22050 * 2 = 132300 bytes against a buffer of 529200, so the first fill already
    // reaches the end of the song.
    static const std::string song =
        testsupport::ogg_file(1, 22050, testsupport::sine(1, 22050, 3.0, 330.0, 0.5), 0.0f);
    return song;
}

TEST(MusicMemory, TheCallbacksBehaveLikeStdio)
{
    auto* m = new music_memory;
    m->bytes = "0123456789";
    struct Seek {
        int32_t from;
        ogg_int64_t offset;
        int origin;
        int result;
        int32_t to;
    };
    // Each seek starts at 4 of 10 bytes. A target outside the data is clamped and still counts as
    // success: 4 + 99 ends at 10, 4 - 9 ends at 0. Only an unknown origin, here 3, gives -1, and
    // it must leave the position at 4.
    const Seek seeks[] = {
        {4, 0, SEEK_END, 0, 10}, {4, -3, SEEK_SET, 0, 0},  {4, 3, 3, -1, 4},   {4, 3, SEEK_CUR, 0, 7},
        {4, 99, SEEK_CUR, 0, 10}, {4, -2, SEEK_END, 0, 8}, {4, 6, SEEK_SET, 0, 6}, {4, -9, SEEK_CUR, 0, 0},
    };
    for (const Seek& s : seeks) {
        m->position = s.from;
        EXPECT_EQ(music_memory_seek(m, s.offset, s.origin), s.result) << s.offset << " from " << s.origin;
        EXPECT_EQ(music_memory_tell(m), s.to) << s.offset << " from " << s.origin;
    }
    char out[8] = {};
    m->position = 6;
    // Six bytes are asked for as three items of two, and four are left after position 6. The
    // result is 4 bytes, not the 2 whole items that fread would report.
    EXPECT_EQ(music_memory_read(out, 2, 3, m), 4u) << "what is left, in bytes";
    EXPECT_EQ(std::string(out, 4), "6789");
    EXPECT_EQ(music_memory_tell(m), 10);
    EXPECT_EQ(music_memory_read(out, 1, 8, m), 0u);
    m->position = 1;
    EXPECT_EQ(music_memory_read(out, 1, 3, m), 3u);
    EXPECT_EQ(std::string(out, 3), "123");
    EXPECT_EQ(music_memory_close(m), 0);
}

TEST(MusicSamples, DecodedSamplesRoundHalfToEvenAndClamp)
{
    // The sample is scaled by 32768 and rounded: 1.5 and 2.5 both give 2, 0.5 gives 0. Full scale
    // 1.0 would be 32768, one more than 16 bits hold, hence 32767. NaN needs a rule of its own,
    // because it compares false with both limits and would pass a clamp made of comparisons.
    const std::pair<float, int> cases[] = {
        {0.0f, 0},        {0.5f / 32768, 0},   {1.5f / 32768, 2},     {2.5f / 32768, 2},  {-0.5f / 32768, 0},
        {-1.5f / 32768, -2}, {-2.5f / 32768, -2}, {0.7f / 32768, 1},  {1.0f, 32767},      {-1.0f, -32768},
        {1.7f, 32767},    {-3.0f, -32768},     {32767.5f / 32768, 32767},
        {std::nanf(""), 0}, {INFINITY, 32767}, {-INFINITY, -32768}, // what a damaged stream may decode to
    };
    for (const auto& [sample, pcm] : cases)
        EXPECT_EQ(music_sample(sample), pcm) << sample * 32768;
}

class Music : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_TRUE(SetUpAudio(audio_system()));
        work.write("Long.ogg", LongSong());
        work.write("Short.ogg", ShortSong());
        MarkLog();
    }
    void TearDown() override
    {
        // The tracks are locals of the test body and are gone by now, so after the take-down no
        // buffer may be left; this is checked before the base class resets the device.
        audio_system().TakeDown();
        EXPECT_EQ(platform::test::live_dsound_buffers(), 0);
        AudioTest::TearDown();
    }
    // Started as a scenario channel or the intro starts a track.
    static void Start(GMusicTrack& track, float fade, bool loop)
    {
        // The song's own loop flag is separate from DSBPLAY_LOOPING: the buffer is a ring that
        // Update refills and has to go round in either case. A failed ASSERT_EQ leaves only this
        // helper, not the test.
        track.fade_elapsed = 0.0f;
        track.fade_duration = fade;
        track.loop = loop;
        track.finished = false;
        ASSERT_EQ(track.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    static LONG Volume(const GMusicTrack& track)
    {
        LONG v = 1;
        EXPECT_EQ(track.buffer->GetVolume(&v), DS_OK);
        return v;
    }
    static bool Playing(const GMusicTrack& track)
    {
        DWORD status = 0;
        track.buffer->GetStatus(&status);
        return status & DSBSTATUS_PLAYING;
    }
    // The buffer's bytes from offset.
    static std::string Contents(const GMusicTrack& track, DWORD offset, DWORD bytes)
    {
        void* p = nullptr;
        DWORD n = 0;
        void* p2 = nullptr;
        DWORD n2 = 0;
        // Only the first part of the lock is copied, so a range that runs over the buffer's end
        // comes back shorter. The call is itself a lock, so lock counts are compared before
        // contents are looked at.
        EXPECT_EQ(track.buffer->Lock(offset, bytes, &p, &n, &p2, &n2, 0), DS_OK);
        std::string out(static_cast<const char*>(p), n);
        track.buffer->Unlock(p, n, p2, n2);
        return out;
    }
};

TEST_F(Music, PreloadsLoadWhatExistsAndLogWhatFails)
{
    work.write("Empty.ogg", "");
    work.write("Noise.ogg", "this is not an ogg stream at all, only text");
    struct Case {
        const char* name;
        bool preload, opened;
        Lines logged;
    };
    // A missing file gives no preload at all, while an empty or unreadable one gives a preload
    // that is not opened. A caller that checks only the pointer misses the second case.
    const Case cases[] = {
        {"Long", true, true, {}},
        {"Missing", false, false, {"Attempt to load nonexistant music file \"Missing\""}},
        {"Empty", true, false, {"Audio OGG Error \"Empty.ogg\" file does not exist"}},
        {"Noise", true, false, {"Audio OGG Error \"Noise.ogg\" couldn't open file"}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<GMusicTrackPreload> p = GMusicTrackPreload::Load(c.name);
        EXPECT_EQ(p != nullptr, c.preload) << c.name;
        EXPECT_EQ(Logged(), c.logged) << c.name;
        if (!p)
            continue;
        EXPECT_EQ(p->Opened(), c.opened) << c.name;
        if (c.opened)
            EXPECT_NEAR(p->length, 30.0f, 0.01f);
        else
            EXPECT_EQ(p->length, 0.0f);
        // A track over an unopened preload stays inert.
        std::shared_ptr<GMusicTrack> t = GMusicTrack::Create(p);
        EXPECT_EQ(t->buffer == nullptr, !c.opened) << c.name;
        t->Update(1.0f);
        t->Seek(1.0f);
        t->SetVolume(0.5f);
        t->Stop();
        EXPECT_EQ(t->finished, c.opened) << c.name << ": only a buffer is stopped";
    }
    EXPECT_EQ(audio_system().LoadMusic("Missing"), nullptr);
    EXPECT_TRUE(Logged().empty()) << "LoadMusic asks for the file first";
    EXPECT_NE(audio_system().LoadMusic("Long"), nullptr);
}

TEST_F(Music, ALongTrackRefillsItsHalvesInTurn)
{
    std::shared_ptr<GMusicTrack> track = audio_system().LoadMusic("Long");
    ASSERT_TRUE(track && track->buffer);
    EXPECT_EQ(track->buffer_size, 2116800);
    EXPECT_EQ(track->bits_per_frame, 32);
    EXPECT_EQ(track->total_bytes, 30LL * 44100 * 4);
    EXPECT_EQ(track->kept_level, 5000);
    EXPECT_TRUE(track->loop);
    EXPECT_FALSE(track->end_of_data);
    EXPECT_FALSE(track->finished);
    EXPECT_FALSE(Playing(*track)) << "a new track is not started";
    EXPECT_EQ(Volume(*track), 0);
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::lock), 1);

    Start(*track, 0.0f, true);
    const int32_t half = 2116800 / 2;
    struct Step {
        DWORD cursor;
        int locks;
        int32_t write_offset;
        int64_t played;
        bool end_of_data;
    };
    // Half the buffer is 1058400 bytes, or 6 s. A half is written only once the cursor has left
    // it, and write_offset names the half that is next. played_bytes carries on over a wrap:
    // cursor 8 after half + 40 means 2116800 + 8. Locks 2 to 4 use up the song from 12 to 30 s, so
    // lock 5 finds nothing left. The last step comes to 4233600 + 1058408 = 5292008, past the
    // song's 5292000, and counting starts again at 0.
    const Step steps[] = {
        {400, 1, 0, 400, false},                           // first half, nothing written
        {static_cast<DWORD>(half), 2, half, half, false},  // the first half is refilled
        {static_cast<DWORD>(half + 40), 2, half, half + 40, false},
        {8, 3, 0, 2116800 + 8, false},                     // wrapped: the second half
        {static_cast<DWORD>(half + 4), 4, half, 2116800 + half + 4, false}, // 24 to 30 s
        {16, 5, 0, 2 * 2116800 + 16, true},   // the decoder runs dry: silence
        {static_cast<DWORD>(half + 8), 6, half, 0, false}, // past the end: back to the start
    };
    for (const Step& s : steps) {
        ASSERT_EQ(track->buffer->SetCurrentPosition(s.cursor), DS_OK);
        track->Update(0.1f);
        EXPECT_EQ(platform::test::dsound_call_count(dsound_call::lock), s.locks) << s.cursor;
        EXPECT_EQ(track->write_offset, s.write_offset) << s.cursor;
        EXPECT_EQ(track->played_bytes, s.played) << s.cursor;
        EXPECT_EQ(track->end_of_data, s.end_of_data) << s.cursor;
    }
    // The second half still holds the silence of the fifth lock; the first was written after the
    // return to the start and has sound again.
    EXPECT_EQ(Contents(*track, static_cast<DWORD>(half + 1000), 64), std::string(64, '\0'));
    EXPECT_NE(Contents(*track, 4000, 64), std::string(64, '\0'));
    EXPECT_TRUE(Playing(*track));
    EXPECT_TRUE(Logged().empty());
}

TEST_F(Music, AShortTrackEndsInSilenceAndStopsOrLoops)
{
    for (bool loop : {false, true}) {
        std::shared_ptr<GMusicTrack> track = audio_system().LoadMusic("Short");
        ASSERT_TRUE(track && track->buffer);
        EXPECT_EQ(track->buffer_size, 22050 * 2 * 12);
        EXPECT_EQ(track->total_bytes, 3 * 22050 * 2);
        EXPECT_TRUE(track->end_of_data) << "ran dry in the first fill";
        EXPECT_EQ(Contents(*track, 3 * 22050 * 2, 4000), std::string(4000, '\0'));
        EXPECT_NE(Contents(*track, 22050, 4000), std::string(4000, '\0'));

        Start(*track, 0.0f, loop);
        // One 2-byte frame before the end, at 132298, the track must still play; at 132302 it is
        // over. Both positions lie in the first half of the buffer (264600 bytes), so no refill is
        // due and the end shows in the played bytes alone.
        ASSERT_EQ(track->buffer->SetCurrentPosition(3 * 22050 * 2 - 2), DS_OK);
        track->Update(0.1f);
        EXPECT_TRUE(Playing(*track)) << loop;
        ASSERT_EQ(track->buffer->SetCurrentPosition(3 * 22050 * 2 + 2), DS_OK);
        track->Update(0.1f);
        EXPECT_EQ(Playing(*track), loop);
        EXPECT_EQ(track->finished, !loop);
        // The loop seeks back to the start, which wakes the decoder again.
        EXPECT_EQ(track->end_of_data, !loop);
        EXPECT_EQ(track->played_bytes, loop ? 0 : 3 * 22050 * 2 + 2);
    }
}

TEST_F(Music, FadesStepTheVolumeAndAFadeOutStops)
{
    struct Case {
        const char* what;
        const char* name;
        float fade, level, step;
        std::vector<LONG> volumes;
        bool stops;
    };
    // The volume is kept_level times the fade's fraction, less 5000. The first Update still gives
    // the starting volume, because its step counts only from the next one on. At half level
    // kept_level is 2500, so 0.5 s into a 1 s fade-in gives 1250 - 5000 = -3750.
    const Case cases[] = {
        {"fade-in 2 s", "Long", 2.0f, 1.0f, 0.5f, {-5000, -3750, -2500, -1250, 0, 0}, false},
        {"fade-in at half level", "Long", 1.0f, 0.5f, 0.5f, {-5000, -3750, -2500, -2500}, false},
        {"fade-out 1 s", "Long", -1.0f, 1.0f, 0.25f, {0, -1250, -2500, -3750, -5000}, true},
        {"a dry track still fades out", "Short", -1.0f, 1.0f, 0.5f, {0, -2500, -5000}, true},
    };
    for (const Case& c : cases) {
        std::shared_ptr<GMusicTrack> track = audio_system().LoadMusic(c.name);
        ASSERT_TRUE(track && track->buffer);
        Start(*track, c.fade, true);
        track->SetVolume(c.level);
        std::vector<LONG> volumes;
        for (size_t i = 0; i < c.volumes.size() && Playing(*track); ++i) {
            track->Update(c.step);
            volumes.push_back(Volume(*track));
        }
        EXPECT_EQ(volumes, c.volumes) << c.what;
        // An ended fade resets its duration to 0. The end is recognised by the stop or by two
        // equal last volumes, so a row that does not stop needs at least two volumes.
        EXPECT_EQ(track->fade_duration, c.stops || c.volumes.back() == c.volumes[c.volumes.size() - 2] ? 0.0f
                                                                                                     : c.fade)
            << c.what;
        EXPECT_EQ(Playing(*track), !c.stops) << c.what;
        EXPECT_EQ(track->finished, c.stops) << c.what;
    }
}

TEST_F(Music, LevelsSetTheVolumeInHundredthsOfADecibel)
{
    std::shared_ptr<GMusicTrack> track = audio_system().LoadMusic("Long");
    ASSERT_TRUE(track && track->buffer);
    struct Case {
        float level, fade_elapsed, fade_duration;
        int32_t kept;
        LONG volume;
    };
    // Half a second of a 2 s fade-out leaves 5000 * 0.75 - 5000 = -1250. A level of 0 or below
    // goes to -10000, not to -5000. In the last two rows the quotient is far above 1 and has to be
    // clamped: the fade-in then stands at 0, the fade-out at -5000.
    const Case cases[] = {
        {0.0f, 0, 0, 0, -10000}, {-1.0f, 0, 0, 0, -10000}, {0.5f, 0, 0, 2500, -2500},
        {1.0f, 0, 0, 5000, 0},    {1.0f, 1, 2, 5000, -2500}, {1.0f, 0.5f, -2, 5000, -1250},
        {0.25f, 0, 0, 1250, -3750},
        // Script numbers: NaN is silence, a fade's fraction stays within 0 .. 1.
        {std::nanf(""), 0, 0, 0, -10000}, {1.0f, 1e30f, 1e-30f, 5000, 0}, {1.0f, 1e30f, -1e-30f, 5000, -5000},
    };
    for (const Case& c : cases) {
        track->fade_elapsed = c.fade_elapsed;
        track->fade_duration = c.fade_duration;
        track->SetVolume(c.level);
        EXPECT_EQ(track->kept_level, c.kept) << c.level;
        EXPECT_EQ(Volume(*track), c.volume) << c.level << " " << c.fade_elapsed << "/" << c.fade_duration;
    }
}

TEST_F(Music, ASeekCountsFromTheNewPositionAndKeepsTheBuffer)
{
    std::shared_ptr<GMusicTrack> track = audio_system().LoadMusic("Long");
    ASSERT_TRUE(track && track->buffer);
    const std::string before = Contents(*track, 0, 64);
    // Set by hand, since 30 s do not run dry in the first fill; otherwise nobody could see the
    // seek clear it.
    track->end_of_data = true;
    track->Seek(5.0f);
    EXPECT_EQ(track->played_bytes, 5LL * 44100 * 4);
    EXPECT_EQ(track->write_offset, 0);
    EXPECT_FALSE(track->end_of_data);
    EXPECT_EQ(Contents(*track, 0, 64), before);
    track->Stop();
    EXPECT_TRUE(track->finished);
    EXPECT_FALSE(Playing(*track));
}

TEST_F(Music, DeviceFailuresAreLoggedAndTheTrackGoesOn)
{
    // One failure is armed and used up by the next such call. The track still comes back, without
    // a buffer, so a track that is not null need not be able to play.
    platform::test::fail_dsound_calls(dsound_call::create_buffer, 1);
    std::shared_ptr<GMusicTrack> none = audio_system().LoadMusic("Long");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->buffer, nullptr);
    EXPECT_EQ(Logged(), Lines{"Audio OGG Error CreateSoundBuffer failed"});

    platform::test::fail_dsound_calls(dsound_call::lock, 1);
    std::shared_ptr<GMusicTrack> track = audio_system().LoadMusic("Long");
    ASSERT_TRUE(track && track->buffer);
    EXPECT_EQ(Logged(), Lines{"Audio OGG Error Lock failed"});
    EXPECT_EQ(track->write_offset, 0);
    Start(*track, 0.0f, true);
    platform::test::fail_dsound_calls(dsound_call::lock, 1);
    ASSERT_EQ(track->buffer->SetCurrentPosition(2116800 / 2), DS_OK);
    track->Update(0.1f);
    EXPECT_EQ(Logged(), Lines{"Audio OGG Error Lock failed"});
    // The failed half is not tried again: write_offset moves on as if it had been written, and
    // whatever that half held stays in it.
    EXPECT_EQ(track->write_offset, 2116800 / 2) << "the refill's turn passes";

    const int buffers = platform::test::live_dsound_buffers();
    track.reset();
    EXPECT_EQ(platform::test::live_dsound_buffers(), buffers - 1);
}

TEST_F(Music, WithoutADeviceATrackIsInert)
{
    // The fixture's TearDown takes the system down once more, so TakeDown has to bear a second
    // call.
    audio_system().TakeDown();
    std::shared_ptr<GMusicTrack> track = audio_system().LoadMusic("Long");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->buffer, nullptr);
    EXPECT_TRUE(track->end_of_data);
    track->Update(1.0f);
    track->SetVolume(0.5f);
    EXPECT_EQ(track->kept_level, 2500);
    track->Stop();
    // Without a buffer finished stays false even after Stop, so it cannot tell a caller that an
    // inert track is over.
    EXPECT_FALSE(track->finished);
}

} // namespace
