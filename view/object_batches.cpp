#include "view/object_batches.h"

#include <cmath>

#include "render/animation.h"

int32_t GFXAnimationFrame(const GAnimation& animation, float time, float end, float offset)
{
    float t = time + offset;
    if (t > end)
        t = end;
    const uint32_t count = animation.frame_count;
    if (count == 0 || !(animation.frame_duration > 0.0f))
        return 0;
    // Truncated toward zero, then wrapped into 0 .. count - 1 (a time before
    // the start counts back from the last frame); a time that is not a
    // number shows the first frame.
    const double whole = std::trunc(static_cast<double>(t / animation.frame_duration));
    if (!std::isfinite(whole))
        return 0;
    double frame = std::fmod(whole, static_cast<double>(count));
    if (frame < 0.0)
        frame += count;
    return static_cast<int32_t>(frame);
}
