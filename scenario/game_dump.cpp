// The out-of-sync dump: two machines that disagree about a step each write
// one, and the files are compared line by line. Everything here must come out
// the same on every machine for the same state, so objects go by ID and
// numbers in the classic locale.
#include "scenario/scenario.h"

#include "game/value_dump.h"
#include "platform/file.h"
#include "script/state.h"
#include "script/table.h"
#include "util/masked_value.h"

#include <algorithm>
#include <fstream>
#include <locale>
#include <utility>
#include <vector>

namespace {

constexpr const char* eol = "\r\n";

// Created anew; a file that cannot be made leaves the stream failed and the
// writes go nowhere.
std::ofstream OpenDumpFile(const char* name)
{
    // Binary: a raw byte of a unit's lines may be a line-feed or a zero byte.
    std::ofstream out(platform::native_path(name), std::ios::binary | std::ios::trunc);
    out.imbue(std::locale::classic());
    return out;
}

std::vector<GMapObjectBase*> ObjectsOfMap(const GObjectIDTable<GMapObjectBase>& table, const GAIMap* map)
{
    std::vector<GMapObjectBase*> objects;
    for (const auto& [id, object] : table)
        if (object && object->Map == map)
            objects.push_back(object);
    std::sort(objects.begin(), objects.end(),
              [](const GMapObjectBase* a, const GMapObjectBase* b) { return a->ID < b->ID; });
    return objects;
}

} // namespace

void GScenario::WriteGameDump()
{
    std::ofstream dump = OpenDumpFile("game_dump.txt");
    std::ofstream order = OpenDumpFile("object_order_dump.txt");
    WriteGameDump(dump, order);
}

void GScenario::WriteGameDump(std::ostream& dump, std::ostream& order)
{
    Record("WriteGameDump");
    dump << "StepCount=" << step_counter_ << eol;

    dump << "----Randoms----" << eol;
    dump << "LuaRandom=" << host_.RandomDraw() << eol;

    dump << "----Players----" << eol;
    for (int slot = 0; slot < player_slots; ++slot) {
        dump << "---Player" << slot << "---" << eol;
        const GPlayer* player = players_[slot].get();
        for (int r = 1; r <= GPlayer::resource_count; ++r)
            dump << "Resource" << r - 1 << '=' << (player ? ReadMaskedInt(player->MaskedResource(r)) : 0.0f) << eol;
    }

    dump << "----Objects----" << eol;
    dump << "NextMapObjectID=" << next_object_id_ << eol;
    for (size_t n = 0; n < maps_.size(); ++n) {
        dump << "---Map " << n << "---" << eol;
        for (GMapObjectBase* object : ObjectsOfMap(map_objects_, maps_[n].get()))
            object->DumpState(dump);
    }

    dump << "----Lua Globals----" << eol;
    LuaState* L = host_.MainState();
    if (const LuaTable* globals = L ? L->GlobalTable() : nullptr) {
        LuaValue key;
        LuaValue value;
        while (globals->Next(key, value)) {
            dump << '[';
            DumpScriptValue(key, dump, dump_handle_form::pointer);
            dump << "]=";
            DumpScriptValue(value, dump, dump_handle_form::pointer);
            dump << eol;
        }
    }

    dump << "----InterfaceData----" << eol;
    std::string interface_data;
    if (L && host_.InterfaceDataText(L, interface_data))
        dump << interface_data; // its lines already end with CR LF
    dump.flush();

    for (size_t n = 0; n < maps_.size(); ++n) {
        order << "---Map " << n << "---\n"; // the ID lines of the sectors end the same way
        maps_[n]->DumpSectors(order);
    }
    order.flush();
}
