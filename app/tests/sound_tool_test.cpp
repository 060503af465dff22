// brx-sound run as a program: effects heard where they play, a track's fade
// in and out with its status lines, the WAV it writes, and lines it refuses.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/sound_files.h"
#include "testsupport/temp_dir.h"

namespace {

// The status stays -1 unless the program exits normally; both texts are read once it has ended.
struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// The user folder is <folder>/brx, folder the given one or a fresh temporary one.
run_result RunScript(const testsupport::temp_dir& work, const std::string& script, const std::string& folder = "")
{
    // Made even when a folder is passed in. It goes when this function returns, so a test that
    // wants to look into the user folder has to pass its own.
    testsupport::temp_dir appdata;
    work.write("lines.txt", script);
    // The script and the WAV are named relative to the work folder, which the shell enters first.
    // Output and errors go to separate files there, so each can be compared alone.
    const std::string command = "cd '" + work.path() + "' && BRX_APPDATA='" +
                                (folder.empty() ? appdata.path() : folder) + "' '" +
                                BRX_SOUND_PROGRAM "' lines.txt out.wav >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    run_result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = work.read("out.txt");
    r.err = work.read("err.txt");
    return r;
}

// Reads one 16-bit little-endian sample after the 44-byte header. The index counts samples, not
// frames: in stereo, frame n has its left sample at 2n and its right one at 2n + 1.
int Sample(const std::string& wav, size_t index)
{
    const size_t at = 44 + 2 * index;
    // The bytes are made unsigned first, since a negative char would spread its sign over the
    // other byte. Bytes 0x00 and 0x40 give 0x4000, which is 16384; the outer cast restores the
    // sign.
    return static_cast<int16_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8);
}

// Builds a little-endian number from its highest byte down, as the size fields of a WAV header are
// stored.
uint32_t U32(const std::string& wav, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(wav[at + static_cast<size_t>(i)]);
    return v;
}

class SoundTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::wav_format mono;
        mono.rate = 48000;
        // A constant level makes the mix easy to read: a voice at full gain gives 16384 and one at
        // half gain 8192.
        work.write("Fx.wav", testsupport::wav_file(mono, std::vector<int16_t>(96, 16384)));
        // Twenty seconds is longer than the four seconds the test advances after starting it, so
        // the track ends by its fade-out and not by running out.
        work.write("Song.ogg", testsupport::ogg_file(2, 44100, testsupport::sine(2, 44100, 20.0, 220.0, 0.3), 0.0f));
    }
    testsupport::temp_dir work;
};

// The fades run between -5000 and 0, and the first step after a fade command shows its starting
// value. Fading in over 2 seconds therefore adds 1250 per half second: -5000, -3750, -2500, -1250,
// 0. A volume of 0.5 lies halfway, at -2500. The fade-out of 1 second goes from there through
// -3750 to -5000, where the track stops and counts as finished.
TEST_F(SoundTool, EffectsAndAFadingTrackGiveTheirNumbers)
{
    const run_result r = RunScript(work,
                                   "setup 6\n"
                                   "cap Fx 50\n"
                                   "listener 0 0 0 0 0 1 0 1 0\n"
                                   "play Fx 3200 0 0\n"
                                   "play Fx -800 0 0\n"
                                   "advance 0.001\n"
                                   "update\n"
                                   "\n"
                                   "music Song 2 0\n"
                                   "status\n"
                                   "advance 0.5\nstatus\nadvance 0.5\nstatus\nadvance 0.5\nstatus\n"
                                   "advance 0.5\nstatus\nadvance 0.5\nstatus\n"
                                   "volume 0.5\nstatus\n"
                                   "fadeout 1\n"
                                   "advance 0.5\nstatus\nadvance 0.5\nstatus\nadvance 0.5\nstatus\n"
                                   "seek 3\nstop\nstatus\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "volume 0 playing 1 finished 0\n"
              "volume -5000 playing 1 finished 0\n"
              "volume -3750 playing 1 finished 0\n"
              "volume -2500 playing 1 finished 0\n"
              "volume -1250 playing 1 finished 0\n"
              "volume 0 playing 1 finished 0\n"
              "volume -2500 playing 1 finished 0\n"
              "volume -2500 playing 1 finished 0\n"
              "volume -3750 playing 1 finished 0\n"
              "volume -5000 playing 0 finished 1\n"
              "volume -5000 playing 0 finished 1\n");

    const std::string wav = work.read("out.wav");
    // At 48000 frames a second, the first advance of 0.001 gives 48 frames and the eight advances
    // of 0.5 give 24000 each. A frame is two 16-bit samples, hence the factor 4 below.
    const size_t frames = 48 + 8 * 24000;
    ASSERT_EQ(wav.size(), 44 + frames * 4);
    // The first size field leaves out the 8 bytes up to and including itself, so it is 36 plus the
    // data; the one at 40 is the data alone.
    EXPECT_EQ(U32(wav, 4), 36 + frames * 4);
    EXPECT_EQ(U32(wav, 40), frames * 4);
    // One voice on the right at twice the minimum distance, one on the left
    // inside it.
    EXPECT_EQ(Sample(wav, 0), 16384);
    // The right voice stands at 3200, twice the minimum distance, and so plays at half of 16384.
    // The left one, at 800, keeps its full level.
    EXPECT_EQ(Sample(wav, 1), 8192);
    // Frame 47 is the last one before the update, so the effect is still heard at full level
    // there.
    EXPECT_EQ(Sample(wav, 2 * 47), 16384);
    // The update gave the uses back and unloaded the effect.
    EXPECT_EQ(Sample(wav, 2 * 48 + 1), 0);
}

TEST_F(SoundTool, LinesThatAreNoCommandAreReportedAndTheRestRuns)
{
    const run_result r = RunScript(work, "setup 6\nplay Fx 1 2\nloud\nadvance x\nstatus\nvolume 0.5\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "volume -10000 playing 0 finished 1\n") << "no track yet";
    EXPECT_NE(r.err.find("lines.txt:2: cannot run \"play Fx 1 2\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lines.txt:3:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lines.txt:4:"), std::string::npos) << r.err;
    // The refused advance produced no sound, so the file is a bare header.
    EXPECT_EQ(work.read("out.wav").size(), 44u);
}

// A missing user folder is made with its parents; one that cannot be made
// fails the run (status 1) with the anti-virus box instead of passing for success.
TEST_F(SoundTool, TheUserFolderIsMadeOrTheRunFails)
{
    testsupport::temp_dir root;
    // A plain file cannot hold a folder, so the path "file/share" used below cannot be made,
    // whatever rights the user has.
    root.write("file", "in the way");
    const run_result fresh = RunScript(work, "setup 4\n", root.file("no/such/share"));
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    // The log has to be in the nested folder, which shows that the missing parents were made and
    // the folder was used.
    EXPECT_FALSE(root.read("no/such/share/brx/Log1.txt").empty());
    const run_result blocked = RunScript(work, "setup 4\n", root.file("file/share"));
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("[message box] Anti-virus Issue"), std::string::npos) << blocked.err;
}

} // namespace
