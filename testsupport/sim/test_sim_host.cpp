/*
 * Holds the host's answers and records that take more than returning or appending to one field.
 */
#include "testsupport/sim/test_sim_host.h"

#include <algorithm>

// Restarts the generator that RandomDraw reads, so the same seed gives the same draws again.
void GTestSimHost::SeedRandom(uint32_t seed)
{
    seeds.push_back(seed);
    random.seed(seed);
}

void GTestSimHost::ResetStepAccumulator()
{
    ++accumulator_resets;
    step_accumulator = 0;
}

void GTestSimHost::PlayerColor(int slot, bool minimap, float out[3])
{
    const auto& table = minimap ? minimap_colours : colours;
    const auto found = table.find(slot);
    const std::array<float, 3> colour = found == table.end() ? std::array<float, 3>{} : found->second;
    std::copy(colour.begin(), colour.end(), out);
}

bool GTestSimHost::InterfaceDataText(LuaState* L, std::string& text)
{
    // Without data, text stays as the caller left it; an empty string still counts as data.
    if (!interface_data)
        return false;
    text = *interface_data;
    return true;
}
