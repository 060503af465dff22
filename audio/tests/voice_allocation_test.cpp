// The mixer loop and a play that reuses an idle voice allocate nothing: every
// allocation of this program is counted.
#include <atomic>
#include <cstdlib>
#include <new>

#include "audio/tests/audio_fixture.h"
#include "testsupport/sound_files.h"

namespace {
// Constant-initialised, so allocations made by other static objects before main already find a
// valid counter.
std::atomic<long> allocations{0};
}

// The standard operator new[] forwards to this function, so array allocations are counted as well.
void* operator new(size_t size)
{
    allocations.fetch_add(1);
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

class VoiceAllocation : public AudioTest {};

TEST_F(VoiceAllocation, MixingAndReusingVoicesAllocateNothing)
{
    GAudioSystem audio;
    ASSERT_TRUE(SetUpAudio(audio, 64));
    testsupport::wav_format mono;
    work.write("Fx.wav", testsupport::wav_file(mono, std::vector<int16_t>(2205, 1000)));
    GSoundEffect* fx = audio.registry.Acquire(audio.registry.FindOrCreate("Fx"));
    ASSERT_NE(fx, nullptr);
    // No audio is mixed between these plays, so no voice falls idle and each play needs its own:
    // 64 plays, 64 voices.
    for (int i = 0; i < 64; ++i)
        fx->Play(static_cast<float>(i), 0, 0);
    ASSERT_EQ(fx->VoiceCount(), 64u);

    const long before_mixing = allocations.load();
    platform::test::advance_audio(48000);
    EXPECT_EQ(allocations.load() - before_mixing, 0) << "one second of 64 voices";

    // A new baseline keeps whatever the assertions above allocated out of the second count.
    const long before_plays = allocations.load();
    for (int i = 0; i < 64; ++i)
        fx->Play(0, 0, static_cast<float>(i));
    platform::test::advance_audio(480);
    EXPECT_EQ(allocations.load() - before_plays, 0) << "64 plays on idle voices";
    EXPECT_EQ(fx->VoiceCount(), 64u);
    audio.TakeDown();
}

} // namespace
