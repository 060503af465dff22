/*
 * Resets a scenario request to its idle values, also at construction.
 */
#include "app/records/engine.h"

void cscenario_request::clear()
{
    name.clear();
    local_player = 1;
    random_seed = 13;
    loading_ogg.clear();
}

cengine::cengine()
{
    scenario_request.clear();
}
