// brx-make-sounds FOLDER: synthesises the sample data's sound effects and the
// intro music into FOLDER (the data folder). Every sound is made here from
// sines, decays and a fixed-seed noise, so a run always writes the same files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/sound_files.h"

namespace {

constexpr long kEffectRate = 22050;
constexpr long kMusicRate = 44100;
constexpr double kTau = 6.283185307179586;

// A fixed-seed generator, so that the noise is the same on every run.
class noise {
public:
    // The shift keeps the upper 53 bits, and dividing by 2^52 maps them to 0 up to just under 2,
    // so the result lies in [-1, 1).
    double next()
    {
        // The multiplication and addition wrap modulo 2^64, which is defined for unsigned integers
        // and gives the same sequence on every platform.
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    uint64_t state_ = 0x6272785F736F756Eull;
};

// A partial falls to 1/e of its amplitude after 1/decay seconds: a decay of 25 gives 40 ms.
struct partial {
    double frequency, amplitude, decay; // decay: 1/s
};

// seconds of partials and decaying noise, with a 2 ms attack.
std::vector<double> Tone(double seconds, const std::vector<partial>& partials, double noise_level = 0.0,
                         double noise_decay = 40.0)
{
    const long n = std::lround(seconds * kEffectRate);
    std::vector<double> out(static_cast<size_t>(n));
    // The generator starts anew in each call, so a sound's noise doesn't depend on which sounds
    // were made before it.
    noise random;
    for (long i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kEffectRate;
        double v = 0.0;
        for (const partial& p : partials)
            v += p.amplitude * std::exp(-p.decay * t) * std::sin(kTau * p.frequency * t);
        v += noise_level * std::exp(-noise_decay * t) * random.next();
        const double attack = std::min(1.0, t / 0.002);
        // The last 10 ms ramp down towards zero. Together with the attack, which starts at exactly
        // zero, this lets Then join two tones without a click.
        const double release = std::min(1.0, (seconds - t) / 0.01);
        out[static_cast<size_t>(i)] = v * attack * release;
    }
    return out;
}

// Taking the first tone by value lets it be extended in place and returned; the second starts
// right after its last sample, with no gap or overlap.
std::vector<double> Then(std::vector<double> a, const std::vector<double>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Wav(const std::vector<double>& samples)
{
    std::vector<int16_t> pcm;
    for (double s : samples)
        pcm.push_back(static_cast<int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767.0)));
    testsupport::wav_format format;
    // The rate must be the one Tone sampled at, or the effects would play at another speed and
    // pitch.
    format.rate = kEffectRate;
    return testsupport::wav_file(format, pcm);
}

// A slow arpeggio over four chords in stereo, the voices spread left and right.
std::vector<float> IntroMusic(double seconds)
{
    // One chord per row, as frequencies in Hz from low to high; the pad below uses the first and
    // the last of a row.
    const double chords[4][3] = {{220.0, 261.63, 329.63}, {174.61, 220.0, 261.63},
                                 {196.0, 246.94, 293.66}, {164.81, 207.65, 246.94}};
    const double note = 0.25;
    const long n = std::lround(seconds * kMusicRate);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(n * 2));
    for (long i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kMusicRate;
        // The step number picks everything about a note. At t = 2.3 s, step is 9 and in_note 0.05
        // s; 9 / 6 gives chord 1, 9 % 3 its lowest note, and 9 % 6 = 3 doubles it from 174.61 to
        // 349.22 Hz. A chord lasts six steps or 1.5 s, so the four of them fill 6 s.
        const int step = static_cast<int>(t / note);
        const double in_note = t - step * note;
        const double* chord = chords[(step / 6) % 4];
        const double f = chord[step % 3] * (step % 6 < 3 ? 1.0 : 2.0);
        // The decay restarts with each note, while the sines run on the time since the start of
        // the piece. The second sine adds a softer octave above.
        const double pluck = std::exp(-6.0 * in_note) * (std::sin(kTau * f * t) + 0.3 * std::sin(kTau * 2 * f * t));
        const double pad = 0.12 * (std::sin(kTau * chord[0] * 0.5 * t) + std::sin(kTau * chord[2] * 0.5 * t));
        // Half a second of fade-in and one second of fade-out; the smaller ramp wins, so a short
        // piece still starts and ends quietly.
        const double fade = std::min(1.0, std::min(t / 0.5, (seconds - t) / 1.0));
        // The pan is 0, 0.5 or 1 for the three chord notes. The left gain goes 1, 0.75, 0.5 and
        // the right one 0.5, 0.75, 1, so their sum stays 1.5 and no note leaves either side
        // entirely.
        const double pan = (step % 3) / 2.0;
        out.push_back(static_cast<float>(fade * (0.35 * pluck * (1.0 - 0.5 * pan) + pad)));
        out.push_back(static_cast<float>(fade * (0.35 * pluck * (0.5 + 0.5 * pan) + pad)));
    }
    return out;
}

// Creates the missing folders first, since introvid.ws may not exist yet. A file that can't be
// opened leaves the stream failed, so the write does nothing and the result is false.
bool Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: brx-make-sounds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    struct effect {
        const char* name;
        std::vector<double> samples;
    };
    const effect effects[] = {
        {"UnitSelect", Then(Tone(0.06, {{880, 0.5, 30}}), Tone(0.09, {{1320, 0.5, 25}}))},
        {"UnitAcknowledge", Then(Tone(0.1, {{660, 0.45, 12}, {1320, 0.1, 20}}), Tone(0.15, {{990, 0.45, 12}}))},
        {"SwordHit", Tone(0.35, {{1870, 0.3, 9}, {2710, 0.2, 11}, {4130, 0.15, 14}, {5020, 0.1, 18}}, 0.5, 60)},
        {"ArrowHit", Tone(0.2, {{120, 0.6, 25}, {240, 0.2, 35}}, 0.35, 80)},
        {"BuildingPlaced", Tone(0.5, {{70, 0.55, 8}, {110, 0.3, 7}, {165, 0.15, 6}}, 0.2, 30)},
        {"Footstep", Tone(0.09, {{90, 0.3, 40}}, 0.4, 50)},
    };
    bool ok = true;
    // Write stands before "&& ok" so that it runs even after an earlier failure: one bad file
    // doesn't stop the others, yet the exit status is still 1.
    for (const effect& e : effects)
        ok = Write(folder / (std::string(e.name) + ".wav"), Wav(e.samples)) && ok;
    ok = Write(folder / "introvid.ws" / "sound.ogg", testsupport::ogg_file(2, kMusicRate, IntroMusic(6.0), 0.2f)) && ok;
    if (!ok)
        std::fprintf(stderr, "brx-make-sounds: could not write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
