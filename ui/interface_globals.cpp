// The interface state's own global functions: frame time, program exit, map
// rendering, the local player, the match state and the circle searches over
// the drawn scene (its render cells and the markers of the last step).
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "game/object_template.h"
#include "game/player.h"
#include "game/template_registry.h"
#include "online/online.h"
#include "platform/window.h"
#include "scenario/scenario.h"
#include "scene/map_scene.h"
#include "scene/visibility.h"
#include "script/args.h"
#include "script/point_args.h"
#include "ui/interface.h"
#include "ui/interface_globals.h"

namespace {

int GetLastFrameTime(LuaState* L)
{
    // The division by 1048576 (2 to the 20th) is done in double and only the result is narrowed to
    // float: a frame_delta of 524288 gives 0.5.
    LuaArgs a(L);
    a.Count(0);
    L->PushNumber(static_cast<float>(static_cast<double>(engine().frame_delta) / 1048576.0));
    return 1;
}

// ExitProgram: the main window goes, and its destroy message sets the quit flag.
int ExitProgram(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    if (HWND window = app_state.main_window) {
        DestroyWindow(window);
        SendMessageA(window, WM_DESTROY, 0, 0);
    }
    return 0;
}

int EnableMapRendering(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    engine().render_map = a.Boolean();
    return 0;
}

int GetLocalPlayer(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    // The script gets nil both without a scenario and when the scenario has no local player.
    GPlayer* player = the_scenario ? the_scenario->LocalPlayer() : nullptr;
    if (player)
        L->PushNumber(static_cast<float>(player->Index));
    else
        L->PushNil();
    return 1;
}

int InMultiplayerGame(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    conline& client = online_client();
    // Held until the function returns, so the null test and the state read concern the same match.
    auto lock = client.account_lock();
    L->PushBoolean(client.match && client.match->state == conline_match::state_in_game);
    return 1;
}

// One search hit. For a drawn object x and y stay 0, because PushEntry reads its position from the
// world matrix; a marker has no twin and brings its own. The distance serves the sorting and is
// not handed to the script.
struct Found {
    const GFXMapObjectBase* twin = nullptr; // null for a marker record
    const GMapObjectBaseTemplate* object_template = nullptr;
    float x = 0.0f, y = 0.0f;
    float distance = 0.0f;
};

// The template names of the filters (strings, also inside tables); class and subtype filters
// are taken and have no effect here.
void AddFilter(const LuaValue& v, std::set<const GMapObjectBaseTemplate*>& templates)
{
    // Values that are not strings and names the registry does not know are passed over without an
    // error; the set makes a repeated name count once.
    if (!v.IsString() || !the_template_registry)
        return;
    if (const GMapObjectBaseTemplate* t = the_template_registry->FindByName(std::string(v.s->bytes, v.s->length)))
        templates.insert(t);
}

void PushEntry(LuaState* L, const Found& f)
{
    // The entry is an array: 1 the template name, 2 to 4 the position, 5 and 6 the direction in
    // the plane, 7 the scaled collision radius, for drawn units only. A marker gets height 0 and
    // the fixed direction (1, 0).
    L->PushNewTable();
    const auto set = [L](int key, float value) {
        L->PushNumber(static_cast<float>(key));
        L->PushNumber(value);
        L->SetTable(-3);
    };
    L->PushNumber(1.0f);
    L->PushString(f.object_template ? f.object_template->Name : std::string());
    L->SetTable(-3);
    if (!f.twin) {
        set(2, f.x);
        set(3, f.y);
        set(4, 0.0f);
        set(5, 1.0f);
        set(6, 0.0f);
        return;
    }
    const auto* model = static_cast<const GFXModeledObject*>(f.twin);
    set(2, model->world[0][3]);
    set(3, model->world[1][3]);
    set(4, model->world[2][3]);
    // The matrix's first column is the model's own x axis in the world. Dividing by its length in
    // the plane removes the scale: (3, 4) becomes (0.6, 0.8). A zero length is left alone to avoid
    // dividing by zero.
    float fx = model->world[0][0], fy = model->world[1][0];
    const float length = std::sqrt(fx * fx + fy * fy);
    if (length > 0.0f) {
        fx /= length;
        fy /= length;
    }
    set(5, fx);
    set(6, fy);
    // The larger of the two plane scales counts: radius 2 with scales 1 and 1.5 gives 3.
    if (const GUnitObjectTemplate* unit = f.object_template ? f.object_template->AsUnit() : nullptr)
        set(7, unit->CollisionRadius * std::max(model->scale[0], model->scale[1]));
}

// The first and the end (exclusive) cell of one axis.
void CellRange(float centre, float r, int32_t cells, int32_t& first, int32_t& end)
{
    // Cells are 512 units wide, and the range is widened by one cell on each side, then clamped to
    // the map. With centre 2000, r 300 and 16 cells, low is 3 and high is 4, so first is 2 and end
    // is 6. A circle far off the map gives first equal to end, hence no cells.
    const int32_t low = static_cast<int32_t>(centre - r) / 512;
    first = low > 0 ? std::min(low - 1, cells) : 0;
    const int32_t high = static_cast<int32_t>(centre + r) / 512;
    end = high < -2 ? 0 : std::min(high + 2, cells);
}

int Search(LuaState* L, bool sorted)
{
    LuaArgs a(L);
    a.CountAtLeast(3);
    LuaLocationRecord at;
    a.Take([&at](LuaState* S, int pos, int n) {
        LuaCheckLocationArg(S, pos, n, at);
        return 0;
    });
    const float r = a.Number();
    const float player_number = a.Number();
    GFXMapScene* scene = the_scenario ? the_scenario->CurrentScene() : nullptr;
    // Tested before the ranges of radius and player, so without a scene the script gets nil even
    // for values that would otherwise raise an error.
    if (!scene) {
        L->PushNil();
        return 1;
    }
    // Written as a negated comparison so that NaN is refused too.
    if (!(r > 0.0f))
        L->RaiseError("SearchCircle_Sorted got bad Radius (1st parameter) wants number greater then zero");
    // A non-finite number becomes -2, which the next check refuses, since converting it to an
    // integer is undefined. Fractions are cut off: 2.7 means player 2.
    const int32_t player = std::isfinite(player_number) ? static_cast<int32_t>(player_number) : -2;
    if (player < -1 || player >= GScenario::player_slots)
        L->RaiseError("SearchCircle_Sorted got bad Player (2nd parameter) wants 0-" +
                      std::to_string(GScenario::player_slots) + " or -1 for any player");
    std::set<const GMapObjectBaseTemplate*> templates;
    while (a.Has()) {
        const LuaValue v = a.Value();
        if (!v.IsTable()) {
            AddFilter(v, templates);
            continue;
        }
        LuaValue key, value;
        // Tables are read one level deep: a table inside a table is not a string, so AddFilter
        // ignores it.
        while (v.t->Next(key, value))
            AddFilter(value, templates);
    }

    std::vector<Found> found;
    // Without a single known template nothing is searched, and the script gets a table whose _last
    // is 0.
    if (!templates.empty()) {
        const float centre[2] = {at.x, at.y};
        int32_t c0, c1, r0, r1;
        CellRange(at.x, r, scene->cells_across, c0, c1);
        CellRange(at.y, r, scene->cells_down, r0, r1);
        std::vector<GFXMapObjectBase*> twins;
        for (int32_t row = r0; row < r1; ++row)
            for (int32_t column = c0; column < c1; ++column)
                if (const GFXMapSector* cell = scene->Cell(column, row))
                    cell->SearchCircle(player, templates, twins, centre, r);
        for (const GFXMapObjectBase* twin : twins) {
            const auto* model = static_cast<const GFXModeledObject*>(twin);
            const float dx = model->world[0][3] - at.x, dy = model->world[1][3] - at.y;
            found.push_back({twin, twin->objectTemplate, 0.0f, 0.0f, std::sqrt(dx * dx + dy * dy)});
        }
        // Markers are kept in one list for the scene, not by cell, so the whole list is walked.
        // Only template and distance decide here, and a marker exactly at the radius is left out.
        for (const GFXUndrawnMarker& marker : scene->hidden_markers) {
            if (templates.count(marker.object_template) == 0)
                continue;
            const float dx = marker.x - at.x, dy = marker.y - at.y;
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (distance < r)
                found.push_back({nullptr, marker.object_template, marker.x, marker.y, distance});
        }
    }
    // Nearest first; hits at equal distance come in no fixed order. Unsorted hits keep the order
    // of the cell walk, with the markers last.
    if (sorted)
        std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) { return x.distance < y.distance; });

    const int stack = L->PushNewStack();
    const size_t n = found.size();
    L->PushCString("_last");
    L->PushNumber(static_cast<float>(n));
    L->SetTable(stack);
    for (size_t k = 0; k < n; ++k) {
        // Keys run backwards: of three sorted hits the nearest gets key 3 and the farthest key 1,
        // so a script counting down from _last meets the nearest first.
        L->PushNumber(static_cast<float>(n - k));
        PushEntry(L, found[k]);
        L->SetTable(stack);
    }
    return 1;
}

int SearchCircle(LuaState* L) { return Search(L, false); }
int SearchCircleSorted(LuaState* L) { return Search(L, true); }

} // namespace

void LuaInterface_AddFrameGlobals(LuaState* L)
{
    L->RegisterFunction("GetLastFrameTime", GetLastFrameTime);
    L->RegisterFunction("ExitProgram", ExitProgram);
    L->RegisterFunction("EnableMapRendering", EnableMapRendering);
    L->RegisterFunction("SearchCircle", SearchCircle);
    L->RegisterFunction("SearchCircleSorted", SearchCircleSorted);
}

void LuaInterface_AddPlayerGlobals(LuaState* L)
{
    L->RegisterFunction("GetLocalPlayer", GetLocalPlayer);
    L->RegisterFunction("InMultiplayerGame", InMultiplayerGame);
}
