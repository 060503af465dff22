#include "scenario/fog_of_war.h"

fog_of_war_t::fog_of_war_t(int32_t w, int32_t h)
    : width(w), height(h), bit_count(static_cast<uint32_t>(w) * static_cast<uint32_t>(h))
{
    bits.assign((bit_count + 7) / 8, 0xFF);
}
