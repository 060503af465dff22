/*
 * Turns the nine script arguments of a map copy into a parameter record, runs the copy on the
 * receiving map, logs the call and returns the outcome as a boolean. Both script methods share one
 * body and differ only in the path-map flag and the logged name.
 */
#include "bindings/lua_map_copy.h"

#include "scenario/ai_map.h"
#include "scenario/map_copy.h"
#include "script/args.h"
#include "util/log.h"

#include <sstream>
#include <string>

namespace {

const char* Text(bool b) { return b ? "true" : "false"; }

int MapCopyMethod(LuaState* L, GAIMap& map, LuaArgs& a, const char* method, bool update_path_map)
{
    a.Count(9);
    GMapCopyParameters p;
    p.name = std::string(a.String());
    const float rotation = a.Number();
    const float x = a.Number();
    const float y = a.Number();
    const bool unused = a.Boolean();
    p.copy_terrain = a.Boolean();
    p.copy_heights = a.Boolean();
    p.copy_water = a.Boolean();
    p.keep_script_names = a.Boolean();
    p.update_path_map = update_path_map;
    // Truncated, then the signed remainder; a negative one is turned into 0..3.
    p.rotation = MapCopyQuarterTurns(TruncToInt(rotation));
    // Both the conversion and the division go towards zero: 70.9 becomes 70 and then cell 2, while
    // -31 becomes cell 0.
    p.cx = TruncToInt(x) / 32;
    p.cy = TruncToInt(y) / 32;

    bool copied = false;
    // The text is copied out so that the script error is raised after the catch block has ended.
    std::string failure;
    try {
        copied = map.MapCopy(p, L);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty())
        L->RaiseError(failure);

    std::ostringstream line;
    line << method << "(" << p.name << "," << rotation << "," << x << "," << y << "," << Text(unused) << ","
         << Text(p.copy_terrain) << "," << Text(p.copy_heights) << "," << Text(p.copy_water) << ","
         << Text(p.keep_script_names) << ")";
    program_log() << line.str() << std::endl;
    L->PushBoolean(copied);
    return 1;
}

} // namespace

int LuaMap_MapCopy(LuaState* L, GAIMap& map, LuaArgs& a) { return MapCopyMethod(L, map, a, "MapCopy", true); }

int LuaMap_MapCopy_NoPathUpdate(LuaState* L, GAIMap& map, LuaArgs& a)
{
    return MapCopyMethod(L, map, a, "MapCopy_NoPathUpdate", false);
}
