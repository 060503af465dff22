#include "app/records/engine.h"

#include "ui/mouse_cursor.h"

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
