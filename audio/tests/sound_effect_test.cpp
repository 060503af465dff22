// The audio system's set-up and listener, the effect registry (uses, deferred
// loads, unloads, caps kept by name), voices within their cap, the WAV reader
// with every way a file can be refused, and an effect heard in 3-D.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/tests/audio_fixture.h"
#include "testsupport/sound_files.h"
#include "testsupport/zip_bytes.h"
#include "util/pack_manager.h"
#include "util/memfile.h"

namespace {

using platform::test::dsound_call;
using testsupport::riff_wave;
using testsupport::wav_chunk;
using testsupport::wav_file;
using testsupport::wav_format;
using testsupport::wav_format_body;

using Lines = std::vector<std::string>;

// A mono 16-bit effect of frames samples of value at 48 kHz.
std::string Effect(int frames, int16_t value = 8192)
{
    // At this rate one sample lasts one frame of advance_audio, so an effect of 480 frames has
    // ended after advance_audio(480) and the tests can count in samples.
    wav_format f;
    f.rate = 48000;
    return wav_file(f, std::vector<int16_t>(static_cast<size_t>(frames), value));
}

// Gives each test an audio system of its own, already set up. It is taken down explicitly, before
// the member is destroyed, so that TearDown can check that the registry, its voices and the device
// have released everything.
class Effects : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        ASSERT_TRUE(SetUpAudio(audio));
        MarkLog();
    }
    void TearDown() override
    {
        audio.TakeDown();
        EXPECT_EQ(platform::test::live_dsound_buffers(), 0);
        EXPECT_EQ(platform::test::live_dsound_devices(), 0);
        AudioTest::TearDown();
    }
    // Each call adds one use, so calling it twice for a name needs two releases. A name without a
    // file comes back as null, because Acquire passes null through.
    GSoundEffect* Used(const std::string& name)
    {
        return audio.registry.Acquire(audio.registry.FindOrCreate(name));
    }

    GAudioSystem audio;
};

TEST_F(Effects, TheRegistryFindsOnlyEffectsWithAFile)
{
    GSoundEffectRegistry& registry = audio.registry;
    // A failed lookup leaves no entry behind, which is why the same name can succeed as soon as
    // its file is there.
    EXPECT_EQ(registry.FindOrCreate("Boom"), nullptr);
    EXPECT_EQ(registry.Size(), 0u);
    work.write("Boom.wav", Effect(4));
    GSoundEffect* boom = registry.FindOrCreate("Boom");
    ASSERT_NE(boom, nullptr) << "the file has appeared since";
    EXPECT_EQ(registry.FindOrCreate("Boom"), boom);
    EXPECT_EQ(registry.Find("Boom"), boom);
    EXPECT_EQ(registry.Find("Nothing"), nullptr);
    EXPECT_EQ(boom->name, "Boom");
    EXPECT_TRUE(boom->three_d);
    EXPECT_EQ(boom->voice_cap, 6);
    EXPECT_EQ(boom->use_count, 0u);
    EXPECT_FALSE(boom->Loaded()) << "registering never reads the file";
    EXPECT_EQ(registry.Acquire(nullptr), nullptr);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(Effects, UsesDecideWhatTheUpdateKeepsLoaded)
{
    work.write("Boom.wav", Effect(4));
    GSoundEffect* boom = Used("Boom");
    ASSERT_NE(boom, nullptr);
    EXPECT_TRUE(boom->Loaded()) << "the first use reads the file";
    EXPECT_EQ(audio.registry.Acquire(boom), boom);
    EXPECT_EQ(boom->use_count, 2u);

    struct Step {
        int releases;
        uint32_t uses;
        bool loaded;
    };
    // The effect starts with two uses. Release only counts; the unload happens in the Update that
    // finds 0. The last step releases once more at 0: an unsigned count that wrapped would read
    // 4294967295 and make the update load the effect again.
    const Step steps[] = {{1, 1, true}, {1, 0, false}, {1, 0, false}};
    for (const Step& s : steps) {
        for (int i = 0; i < s.releases; ++i)
            boom->Release();
        audio.registry.Update();
        EXPECT_EQ(boom->use_count, s.uses);
        EXPECT_EQ(boom->Loaded(), s.loaded) << s.uses;
    }
    EXPECT_EQ(platform::test::live_dsound_buffers(), 1) << "only the primary buffer is left";
}

TEST_F(Effects, ADeferredLoadWaitsForTheNextUpdate)
{
    work.write("Boom.wav", Effect(4));
    // While the flag is set Acquire only counts the use. The next Update loads what is in use and
    // clears the flag, so it has to be set again for each batch of deferred loads.
    audio.registry.defer_loading = true;
    GSoundEffect* boom = Used("Boom");
    EXPECT_FALSE(boom->Loaded());
    EXPECT_EQ(boom->use_count, 1u);
    boom->Play(0, 0, 0);
    EXPECT_EQ(boom->VoiceCount(), 0u) << "nothing loaded, nothing played";
    audio.registry.Update();
    EXPECT_FALSE(audio.registry.defer_loading);
    EXPECT_TRUE(boom->Loaded());
    EXPECT_TRUE(Logged().empty());
}

TEST_F(Effects, AFileThatGoesMissingIsLoggedAtEveryTry)
{
    work.write("Gone.wav", Effect(4));
    GSoundEffect* gone = audio.registry.FindOrCreate("Gone");
    // The entry outlives its file. Acquire still returns the effect and counts the use, so callers
    // get a silent effect and not null. The three log lines are one from Acquire and one from each
    // Update: the registry does not give up on an effect in use.
    std::remove(work.file("Gone.wav").c_str());
    EXPECT_EQ(audio.registry.Acquire(gone), gone);
    EXPECT_EQ(gone->use_count, 1u);
    audio.registry.Update();
    audio.registry.Update();
    EXPECT_EQ(Logged(), Lines(3, "SoundEffect File Load Error \"Gone\""));
    gone->Play(0, 0, 0);
    EXPECT_EQ(gone->VoiceCount(), 0u);
}

TEST_F(Effects, AReadOfAStillLoadedEffectKeepsItsVoicesWhenTheDataFits)
{
    std::vector<int16_t> mixed;
    platform::test::capture_audio(&mixed);
    struct Case {
        const char* what;
        std::string file;
        size_t voices;
        int buffers_gained;
        int16_t heard;
    };
    // Before the read there are two voices on two buffers, the loaded one and a duplicate. With 8
    // samples again both stay and are heard with the new data, 1000 + 1000 = 2000, where the old
    // data would give 1000. With 9 samples both buffers go and one new one comes, a change of -1,
    // and no voice is left to be heard. The broken file loses both, hence -2.
    const Case cases[] = {
        {"the same layout goes into the same buffer", Effect(8, 1000), 2, 0, 2000},
        {"another length gets a new buffer", Effect(9, 1000), 0, -1, 0},
        {"a broken file unloads", "RIFF", 0, -2, 0},
    };
    for (const Case& c : cases) {
        audio.registry.Clear();
        work.write("Boom.wav", Effect(8, 500));
        GSoundEffect* boom = Used("Boom");
        boom->Play(0, 0, 0);
        boom->Play(0, 0, 0);
        ASSERT_EQ(boom->VoiceCount(), 2u);
        // Brings the uses to 0 without an Update, so the effect stays loaded and the next Acquire
        // counts as a first use and reads the file again. Without this release it would only raise
        // the count to 2.
        boom->Release();
        const int buffers = platform::test::live_dsound_buffers();
        work.write("Boom.wav", c.file);
        EXPECT_EQ(audio.registry.Acquire(boom), boom) << c.what;
        EXPECT_EQ(boom->use_count, 1u);
        EXPECT_EQ(boom->VoiceCount(), c.voices) << c.what;
        EXPECT_EQ(platform::test::live_dsound_buffers(), buffers + c.buffers_gained) << c.what;
        mixed.clear();
        platform::test::advance_audio(1);
        EXPECT_EQ(mixed[0], c.heard) << c.what << ": both voices play the new data";
        Logged();
    }
    // The capture writes into a local vector, so it is detached before the vector goes out of
    // scope.
    platform::test::capture_audio(nullptr);
}

TEST_F(Effects, VoicesGrowToTheCapAndAreReusedAndTrimmed)
{
    work.write("Boom.wav", Effect(480));
    GSoundEffect* boom = Used("Boom");
    // The clock stands still during the loop, so no voice becomes idle and each play needs a new
    // one. The first uses the loaded buffer itself and the next five are duplicates, which makes 6
    // play calls but only 5 duplicate calls.
    for (int i = 0; i < 7; ++i)
        boom->Play(static_cast<float>(i), 0, 0);
    EXPECT_EQ(boom->VoiceCount(), 6u) << "the seventh play is silent";
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::play), 6);
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::duplicate), 5) << "the first voice is the loaded buffer";

    platform::test::advance_audio(480); // every voice ends
    boom->Play(0, 0, 0);
    EXPECT_EQ(boom->VoiceCount(), 6u);
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::duplicate), 5) << "an idle voice is reused";
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::play), 7);

    // One of the six voices was just started again and five are idle. Each update takes a single
    // idle voice, so two updates lead to 4, and the playing one is left alone.
    audio.registry.Update();
    EXPECT_EQ(boom->VoiceCount(), 5u) << "one idle voice goes per update";
    audio.registry.Update();
    EXPECT_EQ(boom->VoiceCount(), 4u);
    platform::test::advance_audio(480);
    // The last 0 shows that an update with no voice left changes nothing. The voice on the loaded
    // buffer is trimmed like the others, but the buffer itself stays, so the effect is still
    // loaded afterwards and can play without reading the file.
    for (size_t left : {3u, 2u, 1u, 0u, 0u}) {
        audio.registry.Update();
        EXPECT_EQ(boom->VoiceCount(), left);
    }
    EXPECT_TRUE(boom->Loaded());
}

TEST_F(Effects, CapsLimitTheVoices)
{
    work.write("Boom.wav", Effect(480));
    struct Case {
        int32_t cap;
        size_t voices;
    };
    // A cap of -1 has to behave like 0 while voice_cap keeps the value as given; compared as an
    // unsigned number it would allow billions of voices.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{-1, 0}}) {
        // Clear destroys the effects and drops the caps, so a pointer from the previous pass is
        // dead and the cap must be set after it. Here the cap is set before the effect exists and
        // is applied when it is registered.
        audio.registry.Clear();
        audio.registry.SetVoiceCap("Boom", c.cap);
        GSoundEffect* boom = Used("Boom");
        EXPECT_EQ(boom->voice_cap, c.cap);
        for (int i = 0; i < 4; ++i)
            boom->Play(0, 0, 0);
        EXPECT_EQ(boom->VoiceCount(), c.voices) << "cap " << c.cap;
    }
    audio.registry.Clear();
    EXPECT_EQ(Used("Boom")->voice_cap, 6) << "emptying the registry forgets the caps";
}

TEST_F(Effects, TheReaderRefusesBrokenFilesAndLogsWhy)
{
    // Each variant departs from the default mono 16-bit format in one field, so a row can fail for
    // one reason only. Mono at 16 bits needs a block alignment of 1 * 16 / 8 = 2, which makes 4
    // wrong. Stereo is refused because effects from the registry are 3-D, and a DirectSound 3-D
    // buffer must be mono.
    wav_format mono;
    wav_format stereo;
    stereo.channels = 2;
    wav_format mp3;
    mp3.tag = 85;
    wav_format misaligned;
    misaligned.block_align = 4;
    const std::string fmt = wav_chunk("fmt ", wav_format_body(mono));
    const std::string data = wav_chunk("data", std::string(8, '\0'));
    struct Case {
        const char* what;
        std::string file;
        bool loads;
        Lines logged;
    };
    const std::string effect_line = "Audio Wav Error \"Fx\"";
    // Chunks are taken in any order until both format and data have been read, and reading then
    // stops: the last junk chunk claims 1000000 bytes it does not have and still does no harm,
    // while the same lie in a chunk that must be skipped is an error. Odd chunks are followed
    // directly by the next one, without RIFF's pad byte. A file without data is refused only when
    // the buffer is created, and so is the 24-bit one, which passes the block check. The cut at 30
    // bytes falls inside the format body, which begins at byte 20.
    const Case cases[] = {
        {"plain", riff_wave(fmt + data), true, {}},
        {"data before fmt", riff_wave(data + fmt), true, {}},
        {"a chunk between", riff_wave(fmt + wav_chunk("LIST", "abcdef") + data), true, {}},
        {"an odd chunk is not padded", riff_wave(fmt + wav_chunk("junk", "abc") + data), true, {}},
        {"a longer format chunk", riff_wave(wav_chunk("fmt ", wav_format_body(mono) + "xy") + data), true, {}},
        {"what follows both is never read", riff_wave(fmt + data + wav_chunk("junk", "", 1000000)), true, {}},
        {"an empty data chunk is passed over",
         riff_wave(wav_chunk("data", "") + fmt + data), true, {}},
        {"not RIFF", "RIFX" + riff_wave(fmt + data).substr(4), false, {"Audio Wav Error id!=RIFF"}},
        {"not WAVE", riff_wave(fmt + data).replace(8, 4, "AVI "), false, {"Audio Wav Error id!=WAVE"}},
        {"compressed", riff_wave(wav_chunk("fmt ", wav_format_body(mp3)) + data), false,
         {effect_line + " compression not supported format=85"}},
        {"stereo", riff_wave(wav_chunk("fmt ", wav_format_body(stereo)) + data), false,
         {effect_line + " 3d sounds can not be stereo"}},
        {"block alignment", riff_wave(wav_chunk("fmt ", wav_format_body(misaligned)) + data), false,
         {effect_line + " file integrity check possible causes not PCM data channels*bitsPerSample/8!=blockAlign"}},
        {"data larger than the file", riff_wave(fmt + wav_chunk("data", std::string(8, '\0'), 4000)), false,
         {effect_line + " file ends early"}},
        {"a skipped chunk larger than the file",
         riff_wave(fmt + wav_chunk("junk", std::string(8, '\0'), 4000) + data), false,
         {effect_line + " file ends early"}},
        {"ends inside the format", riff_wave(fmt).substr(0, 30), false, {effect_line + " file ends early"}},
        {"ends before WAVE", "RIFF\x10", false, {effect_line + " file ends early"}},
        {"no data", riff_wave(fmt), false, {effect_line + " CreateSoundBuffer failed"}},
        {"24 bits", riff_wave(wav_chunk("fmt ", wav_format_body({1, 1, 22050, 24, 0})) + data), false,
         {effect_line + " CreateSoundBuffer failed"}},
    };
    for (const Case& c : cases) {
        audio.registry.Clear();
        work.write("Fx.wav", c.file);
        GSoundEffect* fx = Used("Fx");
        ASSERT_NE(fx, nullptr) << c.what;
        EXPECT_EQ(fx->Loaded(), c.loads) << c.what;
        EXPECT_EQ(Logged(), c.logged) << c.what;
        audio.registry.Update();
        // The effect is still in use but not loaded, so Update reads the file again. It logs the
        // reader's reason and then a line of its own, which the first use does not add for a file
        // that exists but is broken.
        const Lines retried = c.loads ? Lines{} : [&] {
            Lines l = c.logged;
            l.push_back("SoundEffect File Load Error \"Fx\"");
            return l;
        }();
        EXPECT_EQ(Logged(), retried) << c.what << ": the update tries again";
    }
}

// Effects come from packs that mods ship: a member whose bytes fail their CRC
// or whose directory lies about its size is a failed load with its line,
// never an exception out of the object that asked for the sound.
TEST_F(Effects, DamagedPackMembersAreFailedLoads)
{
    const std::string good = Effect(480);
    std::string crc_damaged = testsupport::stored_zip({"fx.wav", good, good.size()});
    // The member is stored uncompressed, so its bytes can be found in the pack. Byte 200 lies
    // behind the 44 bytes of WAV headers, in the samples: the file would still parse, and only the
    // CRC can show the damage.
    crc_damaged[crc_damaged.find("RIFF") + 200] ^= 0x55;
    const struct {
        const char* what;
        std::string pack;
        const char* line_start;
    } cases[] = {
        {"wrong CRC", crc_damaged, "Audio Wav Error \"sfx/Fx\" stx::zip::archive_reader unzReadCurrentFile error"},
        {"lying size", testsupport::stored_zip({"fx.wav", good, 0xFFFFFFF0u}),
         "Audio Wav Error \"sfx/Fx\" stx::zip::archive_reader member \"fx.wav\" claims"},
    };
    for (const auto& c : cases) {
        audio.registry.Clear();
        work.write("sfx.quenpak", c.pack);
        // The manager is started after the pack has been written and destroyed at the end of each
        // pass, so that the second pass sees its own pack and not the first one's.
        CPackManager::Initialize();
        GSoundEffect* fx = nullptr;
        EXPECT_NO_THROW(fx = Used("sfx/Fx")) << c.what;
        ASSERT_NE(fx, nullptr) << c.what;
        EXPECT_FALSE(fx->Loaded()) << c.what;
        const Lines logged = Logged();
        ASSERT_FALSE(logged.empty()) << c.what;
        EXPECT_EQ(logged.front().rfind(c.line_start, 0), 0u) << c.what << ": " << logged.front();
        EXPECT_NO_THROW(audio.registry.Update()) << c.what << ": the update tries again";
        const Lines again = Logged();
        ASSERT_FALSE(again.empty()) << c.what;
        EXPECT_EQ(again.front(), logged.front()) << c.what;
        EXPECT_EQ(again.back(), "SoundEffect File Load Error \"sfx/Fx\"") << c.what;
        CPackManager::Destroy();
    }
}

// A flat effect may have many channels: the block check of a format with
// 65281 channels of 65535 bits must not overflow, and refuses it.
TEST_F(Effects, AFormatOfHugeChannelsAndBitsIsRefused)
{
    // 65281 * 65535 = 4278190335 is more than a signed 32-bit int holds, and 16-bit operands are
    // promoted to int before they are multiplied. The effect is flat and built without the
    // registry, since a 3-D one would be refused for its channels before the block check is
    // reached.
    const wav_format huge{1, 65281, 22050, 65535, 1};
    const std::string file = riff_wave(wav_chunk("fmt ", wav_format_body(huge)) + wav_chunk("data", "abcd"));
    GSoundEffect flat(audio, "Flat", false, 2);
    auto reader = stx::memfile::open_reader(file.data(), static_cast<uint32_t>(file.size()));
    EXPECT_FALSE(flat.Read(*reader));
    EXPECT_EQ(Logged(), (Lines{"Audio Wav Error \"Flat\" file integrity check possible causes not PCM data "
                                "channels*bitsPerSample/8!=blockAlign"}));
}

TEST_F(Effects, DeviceFailuresWhileLoadingAndAddingVoices)
{
    work.write("Fx.wav", Effect(480));
    struct Case {
        dsound_call call;
        const char* tail;
        bool loaded;
        size_t voices_after_two_plays;
    };
    // Only a buffer that cannot be created leaves the effect unloaded; after a failed lock or
    // unlock it counts as loaded and takes voices. A failed duplicate costs the second play its
    // voice, because the first uses the loaded buffer. A failed interface query logs the same line
    // as a failed duplicate, yet two voices are there after two plays.
    const Case cases[] = {
        {dsound_call::create_buffer, " CreateSoundBuffer failed", false, 0},
        {dsound_call::lock, " Lock failed", true, 2},
        {dsound_call::unlock, " Unlock failed", true, 2},
        {dsound_call::duplicate, nullptr, true, 1},
        {dsound_call::query_interface, nullptr, true, 2},
    };
    for (const Case& c : cases) {
        audio.registry.Clear();
        // A row without a tail fails while a voice is added, so its failure is armed only after
        // the load. The primary buffer dates from set-up, so an armed create_buffer failure hits
        // the effect's own buffer.
        const bool at_load = c.tail != nullptr;
        if (at_load)
            platform::test::fail_dsound_calls(c.call, 1);
        GSoundEffect* fx = Used("Fx");
        EXPECT_EQ(fx->Loaded(), c.loaded);
        if (!at_load)
            platform::test::fail_dsound_calls(c.call, 1);
        fx->Play(0, 0, 0);
        fx->Play(0, 0, 0);
        EXPECT_EQ(fx->VoiceCount(), c.voices_after_two_plays);
        const std::string tail = c.tail ? c.tail : " DuplicateSoundBuffer failed";
        EXPECT_EQ(Logged(), Lines{"Audio Wav Error \"Fx\"" + tail});
        platform::test::fail_dsound_calls(c.call, 0);
    }
}

TEST_F(Effects, AnEffectIsHeardWhereItPlays)
{
    std::vector<int16_t> mixed;
    platform::test::capture_audio(&mixed);
    work.write("Fx.wav", Effect(4, 16384));
    GSoundEffect* fx = Used("Fx");
    // The listener's right is top x front: +x at set-up.
    struct Case {
        float x, z;
        int left, right;
    };
    // The set-up distances are 1600 and 6400. At 800, inside the minimum, the sample stays whole
    // on both sides; 3200 to the right is twice the minimum and gives half, 16384 / 2 = 8192, on
    // the right only; 1600 to the left is just the minimum and still whole; 6401 is past the
    // maximum and silent. Each pass plays all 4 frames, so the next one finds the voice idle and
    // reuses it.
    for (const Case& c : {Case{0, 800, 16384, 16384}, Case{3200, 0, 0, 8192}, Case{-1600, 0, 16384, 0},
                          Case{0, 6401, 0, 0}}) {
        fx->Play(c.x, 0, c.z);
        mixed.clear();
        platform::test::advance_audio(4);
        ASSERT_EQ(mixed.size(), 8u);
        EXPECT_EQ(mixed[0], c.left) << c.x << "," << c.z;
        EXPECT_EQ(mixed[1], c.right) << c.x << "," << c.z;
    }
    platform::test::capture_audio(nullptr);
    EXPECT_EQ(fx->VoiceCount(), 1u);
}

// Has no system of its own: each test builds one, because the set-up itself is what it looks at.
class AudioSetUp : public AudioTest {};

TEST_F(AudioSetUp, SetUpBuildsTheListenerAndApplySoundSettingsRebuildsIt)
{
    GAudioSystem audio;
    ASSERT_TRUE(audio.SetUp(window(), 9, 100.0f, 900.0f, 2.0f, 16.0f));
    ASSERT_NE(audio.device, nullptr);
    ASSERT_NE(audio.primary_buffer, nullptr);
    ASSERT_NE(audio.listener, nullptr);
    EXPECT_EQ(audio.max_effect_plays, 9);
    EXPECT_EQ(audio.min_distance, 100.0f);
    EXPECT_EQ(audio.max_distance, 900.0f);
    EXPECT_EQ(audio.distance_factor, 16.0f);
    DS3DLISTENER applied;
    ASSERT_EQ(audio.listener->GetAllParameters(&applied), DS_OK);
    EXPECT_EQ(applied.vOrientFront.z, 1.0f);
    EXPECT_EQ(applied.vOrientTop.y, 1.0f);
    EXPECT_EQ(applied.flRolloffFactor, 2.0f);
    EXPECT_EQ(applied.flDistanceFactor, 16.0f);
    EXPECT_EQ(applied.flDopplerFactor, 1.0f);
    // The cached orientation, front +x and top +z, is not the one the device was given, front +z
    // and top +y. Later calls are compared with the cache.
    EXPECT_EQ(audio.listener_front[0], 1.0f);
    EXPECT_EQ(audio.listener_top[2], 1.0f);

    // A voice made before keeps its distances: at 100 the old voice (minimum
    // 100) is heard whole, the new one (minimum 50, roll-off 3) at an eighth.
    std::vector<int16_t> mixed;
    platform::test::capture_audio(&mixed);
    work.write("Fx.wav", Effect(4, 16384));
    GSoundEffect* fx = audio.registry.Acquire(audio.registry.FindOrCreate("Fx"));
    fx->Play(0, 0, 100);
    // The distance factor comes first here but last in SetUp. The new voice starts at twice its
    // minimum distance with roll-off 3, which gives (50 / 100)^3 = 1/8 of 16384, or 2048. The
    // clock has not moved since the first play, so that voice is still busy and both are heard in
    // the same frame.
    audio.ApplySoundSettings(8.0f, 50.0f, 500.0f, 3.0f);
    EXPECT_EQ(audio.min_distance, 50.0f);
    EXPECT_EQ(audio.max_distance, 500.0f);
    ASSERT_EQ(audio.listener->GetAllParameters(&applied), DS_OK);
    EXPECT_EQ(applied.flRolloffFactor, 3.0f);
    EXPECT_EQ(applied.flDistanceFactor, 8.0f);
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::listener_parameters), 2);
    fx->Play(0, 0, 100);
    EXPECT_EQ(fx->VoiceCount(), 2u);
    platform::test::advance_audio(1);
    platform::test::capture_audio(nullptr);
    EXPECT_EQ(mixed, (std::vector<int16_t>{16384 + 2048, 16384 + 2048}));
    EXPECT_TRUE(Logged().empty());
    audio.TakeDown();
    EXPECT_EQ(Logged(), Lines{"Sfx's Destroyed"});
    EXPECT_EQ(audio.device, nullptr);
}

TEST_F(AudioSetUp, AFailedStepLeavesNoDeviceAndTheGameGoesOnSilently)
{
    struct Case {
        dsound_call call;
        bool result;
        Lines logged;
    };
    // A failed cooperative level is logged and set-up goes on. Each of the other failures undoes
    // the set-up within SetUp itself, hence the second log line, and device, primary buffer and
    // listener are then all null.
    const Case cases[] = {
        {dsound_call::create_device, false, {"Audio Error DirectSoundCreate8 failed", "Sfx's Destroyed"}},
        {dsound_call::cooperative_level, true, {"Audio Error SetCooperativeLevel failed"}},
        {dsound_call::create_buffer, false, {"Audio Error Could not get Primary Buffer", "Sfx's Destroyed"}},
        {dsound_call::query_interface, false, {"Audio Error Could not create 3D Listener", "Sfx's Destroyed"}},
    };
    work.write("Fx.wav", Effect(4));
    for (const Case& c : cases) {
        GAudioSystem audio;
        platform::test::fail_dsound_calls(c.call, 1);
        EXPECT_EQ(SetUpAudio(audio), c.result);
        EXPECT_EQ(Logged(), c.logged);
        EXPECT_EQ(audio.device != nullptr, c.result);
        EXPECT_EQ(audio.primary_buffer != nullptr, c.result);
        EXPECT_EQ(audio.listener != nullptr, c.result);
        if (c.result)
            continue;
        EXPECT_EQ(platform::test::live_dsound_devices(), 0);
        // Without a device everything does nothing.
        GSoundEffect* fx = audio.registry.Acquire(audio.registry.FindOrCreate("Fx"));
        ASSERT_NE(fx, nullptr);
        fx->Play(0, 0, 0);
        audio.registry.Update();
        audio.SetListenerPosition(1, 2, 3);
        audio.ApplySoundSettings(1, 2, 3, 4);
        EXPECT_FALSE(fx->Loaded());
        EXPECT_EQ(audio.LoadMusic("Missing"), nullptr);
        EXPECT_TRUE(Logged().empty());
    }
}

TEST_F(AudioSetUp, UnchangedListenerValuesNeverReachTheDevice)
{
    GAudioSystem audio;
    ASSERT_TRUE(SetUpAudio(audio));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y, z;
        int calls;
    };
    // The position starts at the origin, so the first row sends nothing, and one changed
    // coordinate is enough to send all three. NaN is unequal to itself, so it reaches the device
    // at each call, even when repeated.
    const Case positions[] = {{0, 0, 0, 0}, {5, 6, 7, 1}, {5, 6, 7, 1}, {5, 6, 8, 2}, {nan, 0, 0, 3}, {nan, 0, 0, 4}};
    for (const Case& c : positions) {
        audio.SetListenerPosition(c.x, c.y, c.z);
        EXPECT_EQ(platform::test::dsound_call_count(dsound_call::listener_position), c.calls);
    }
    // Equals the cached front and top, so it is dropped although the device was set up with other
    // vectors.
    audio.SetListenerOrientation(1, 0, 0, 0, 0, 1);
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::listener_orientation), 0) << "the set-up cache";
    audio.SetListenerOrientation(0, 0, 1, 0, 1, 0);
    audio.SetListenerOrientation(0, 0, 1, 0, 1, 0);
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::listener_orientation), 1);
    // One changed component of the six is enough to send the orientation again.
    audio.SetListenerOrientation(0, 0, 1, 0, 1, 0.5f);
    EXPECT_EQ(platform::test::dsound_call_count(dsound_call::listener_orientation), 2);
    DS3DLISTENER applied;
    audio.listener->GetAllParameters(&applied);
    EXPECT_EQ(applied.vOrientTop.z, 0.5f);
    audio.TakeDown();
}

} // namespace
