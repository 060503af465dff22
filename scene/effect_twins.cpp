/*
 * Bounds script-given particle counts, repairs label text for drawing, and widens the bounds of
 * the sector list that a twin without a model is linked into. The UpdateSectorBounds methods do
 * nothing for an unlinked twin; otherwise ListKind picks the list, so a twin grows the bounds of
 * its own kind.
 */
#include "scene/effect_twins.h"

#include "scene/map_scene.h"

#include <algorithm>

int32_t GFXEmitterParticleCount(int32_t count) { return std::clamp(count, int32_t{0}, gfx_max_emitter_particles); }

std::string GFXSanitizeText(const std::string& text)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        // Stays -1 for a byte that starts no sequence: a stray continuation byte (0x80 to 0xBF) or
        // 0xF8 and above.
        int extra = -1;
        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xC0 && lead < 0xE0)
            extra = 1;
        else if (lead >= 0xE0 && lead < 0xF0)
            extra = 2;
        else if (lead >= 0xF0 && lead < 0xF8)
            extra = 3;
        // E2 82 41 wants two continuation bytes and gets one: a single replacement is written, two
        // bytes are skipped and 41 is read afresh as "A".
        int good = 0;
        if (extra >= 0)
            while (good < extra && p + 1 + good < end && p[1 + good] >= 0x80 && p[1 + good] <= 0xBF)
                ++good;
        if (extra < 0 || good < extra) {
            // The lead and the continuation bytes that did come are one bad sequence.
            out += replacement;
            p += 1 + (extra < 0 ? 0 : good);
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(1 + extra));
        p += 1 + extra;
    }
    return out;
}

void GFXParticleEffectBase::UpdateSectorBounds()
{
    if (!sector)
        return;
    const float r = Radius();
    const float lo[3] = {-r, -r, -r}, hi[3] = {r, r, r};
    GFXListBounds& bounds = sector->List(ListKind()).bounds;
    bounds.GrowTransformed(world, lo);
    bounds.GrowTransformed(world, hi);
}

void GFXSphereIcon::UpdateSectorBounds()
{
    if (!sector)
        return;
    const float lo[3] = {center[0] - radius, center[1] - radius, center[2] - radius};
    const float hi[3] = {center[0] + radius, center[1] + radius, center[2] + radius};
    GFXListBounds& bounds = sector->List(ListKind()).bounds;
    bounds.Grow(lo);
    bounds.Grow(hi);
}

void GFXLightObject::UpdateSectorBounds()
{
    if (!sector)
        return;
    // The brightest channel sets the reach: the default colour of 10 gives a box reaching 200
    // units to each side.
    const float reach = 20.0f * std::max({color[0], color[1], color[2]});
    const float lo[3] = {position[0] - reach, position[1] - reach, position[2] - reach};
    const float hi[3] = {position[0] + reach, position[1] + reach, position[2] + reach};
    GFXListBounds& bounds = sector->List(ListKind()).bounds;
    bounds.Grow(lo);
    bounds.Grow(hi);
}

void GFXTextObject::UpdateSectorBounds()
{
    if (sector)
        sector->List(ListKind()).bounds.Grow(position);
}

void GFXTextObject::SetText(const std::string& t)
{
    // Compared with the text as given, since the stored one may hold replacements and would then
    // differ on every call.
    if (t == given_)
        return;
    given_ = t;
    text = GFXSanitizeText(t);
}
