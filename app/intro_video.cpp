/*
 * Plays a numbered image sequence with music at a fixed pace. PlayIntroVideo picks the folder by
 * the render target's shape, reads the frame count and loads the music, then passes them to
 * PlayFrames. That loop fetches each texture, draws and presents it, sleeps out the rest of the
 * frame and updates the music. The calling thread stays blocked until the frames run out or the
 * user skips.
 */
#include "app/intro_video.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "app/records/engine_clock.h"
#include "audio/audio_system.h"
#include "audio/music_track.h"
#include "platform/window.h"
#include "render/raster.h"
#include "render/resource_manager.h"
#include "util/pack_manager.h"
#include "util/trace.h"

namespace {

constexpr int kMaxFrames = 1024;
constexpr int kFrameMilliseconds = 41;
constexpr int kHeldFrames = 32;
constexpr float kMusicStep = 0.024f;

void Sleep(int64_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int DigitCount(int n)
{
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Polls the keys directly, since no window messages are dispatched during playback. Any nonzero
// result counts, not just the bit for a key held down now.
bool SkipRequested()
{
    return GetAsyncKeyState(VK_SPACE) != 0 || GetAsyncKeyState(VK_LBUTTON) != 0;
}

void ClearAndPresent(GTexture* texture)
{
    if (!raster.device || !raster.device->swap_chain)
        return;
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    raster.device->clear_render_target(*raster.device->swap_chain, black);
    if (texture) {
        const POINT size = raster.GetRenderTargetSize();
        float a[2];
        float b[2];
        raster.PixelToScreen(0, 0, a[0], a[1]);
        raster.PixelToScreen(size.x, size.y, b[0], b[1]);
        char corners[64];
        std::snprintf(corners, sizeof corners, "%g,%g,%g,%g", a[0], a[1], b[0], b[1]);
        stx::trace("intro video", "DrawTexturedRect(" + texture->name + "," + corners + ")");
        raster.DrawTexturedRect(a[0], a[1], b[0], b[1], 0.0f, false, GTexture::GetTextureOf(texture));
    }
    if (raster.device->swap_chain)
        raster.device->swap_chain->present(0);
}

// Milliseconds since last, as the frame clock counts them.
int64_t MillisecondsSince(engine_clock::time_point last)
{
    // A tick is 2^-20 s, so 1000 / 2^20 reduces to 125 / 131072: 262144 ticks give 250 ms.
    return (engine_clock::now() - last) * 125 / 131072;
}

// Plays once through, looping over its buffer while the updates refill it.
void StartMusic(GMusicTrack& music)
{
    music.finished = false;
    music.loop = false;
    if (music.buffer)
        music.buffer->Play(0, 0, DSBPLAY_LOOPING);
}

void ReleaseAll(std::vector<GTexture*>& textures)
{
    for (GTexture*& texture : textures) {
        raster.TextureManager.Release(texture);
        texture = nullptr;
    }
}

void PlayFrames(const std::string& folder, int count, GMusicTrack* music)
{
    std::vector<GTexture*> textures(static_cast<size_t>(count), nullptr);
    engine_clock::time_point last = engine_clock::now();
    for (int i = 0; i < count; ++i) {
        if (SkipRequested())
            break;
        GTexture* frame = raster.TextureManager.Get(IntroFrameName(folder, i, count));
        textures[static_cast<size_t>(i)] = frame;
        // Started only after the first texture has been fetched, so that wait does not put the
        // sound ahead of the picture.
        if (i == 0 && music)
            StartMusic(*music);
        ClearAndPresent(frame ? frame : raster.resources.white_texture);
        const int64_t spent = MillisecondsSince(last);
        // A frame that took 15 ms sleeps 26 more. A slower one is not made up for: no frame is
        // dropped, the video just runs longer.
        if (spent < kFrameMilliseconds)
            Sleep(kFrameMilliseconds - spent);
        last = engine_clock::now();
        if (music)
            music->Update(kMusicStep);
        if (i >= kHeldFrames) {
            // Frame 32 releases frame 0, and so on, which bounds the textures held. Nulling the
            // slot keeps ReleaseAll from releasing the same texture again.
            raster.TextureManager.Release(textures[static_cast<size_t>(i - kHeldFrames)]);
            textures[static_cast<size_t>(i - kHeldFrames)] = nullptr;
        }
    }
    ReleaseAll(textures);
}

} // namespace

int IntroFrameCount(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long n = 0;
    // Digits are still consumed but no longer added once n passes INT_MAX, so n cannot overflow
    // however long the text is.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if (n <= INT_MAX)
            n = n * 10 + (text[i] - '0');
    if (n > INT_MAX)
        n = INT_MAX;
    return static_cast<int>(negative ? -n : n);
}

std::string IntroFrameName(const std::string& folder, int index, int count)
{
    std::string number = std::to_string(index);
    // The width comes from the count, not the last index: with 100 frames, index 7 gives 007 and
    // index 99 gives 099.
    const int digits = DigitCount(count);
    if (static_cast<int>(number.size()) < digits)
        number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
    return folder + number;
}

bool IsWideTarget(int width, int height)
{
    // 1920 x 1080 gives 22 and is wide; 1024 x 768 gives 30 and is not. The width test also
    // prevents a division by zero.
    return width > 0 && static_cast<long long>(height) * 40 / width < 29;
}

void PlayIntroVideo(const std::string& base)
{
    const POINT size = raster.GetRenderTargetSize();
    const std::string folder = base + (IsWideTarget(size.x, size.y) ? ".ws/introvid" : ".st/introvid");
    std::string count_text;
    // Without a count file there is no video, and no pause or black frame either.
    if (!CPackManager::ReadFile(base + ".ws/framecount.txt", count_text))
        return;
    Sleep(1000);
    ClearAndPresent(nullptr);
    const int count = IntroFrameCount(count_text);
    if (count < 1 || count > kMaxFrames)
        return;
    std::shared_ptr<GMusicTrack> music = audio_system().LoadMusic(base + ".ws/sound");
    PlayFrames(folder, count, music.get());
    if (music)
        music->Stop(); // stops the buffer and raises the finished flag
}
