/*
 * Turns a command line into a scenario folder, a zip archive or a single walk-mesh file. The
 * arguments are read once from left to right through a cursor, and each map is built and
 * serialized in memory as its options are met. Only when the whole list has been accepted are the
 * collected members written, so a refused argument leaves no output. Problems found on the way are
 * thrown as one exception type, which the entry point turns into a message and exit code 2.
 */
#include "scenario/tools/make_scenario.h"

#include "scenario/ai_map.h"
#include "scenario/tools/walk_mesh_writer.h"
#include "util/memfile.h"
#include "util/zip_archive.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

const char help_text[] =
    "usage: mkscenario <out> [--zip] --map <name> <width> <height> [map options] [--map ...] [--text ...]\n"
    "       mkscenario --walk-mesh <description> <out.vyk>\n"
    "\n"
    "Writes a scenario folder <out> (with --zip a zip archive <out>) holding MapBin0.map,\n"
    "MapBin1.map, ... one per --map, in order. Sizes are in 32-unit cells, rounded down\n"
    "to multiples of 16 (16 to 1008). Maps are flat and dry unless map options say\n"
    "otherwise; rectangles are inclusive vertex columns and rows (0 to width):\n"
    "  --heights <c0> <r0> <c1> <r1> <height>          vertex heights (-32768 to 32767)\n"
    "  --layer <i> <c0> <r0> <c1> <r1> <weight>        weight (0 to 255) of splatter layer i (0 to 15)\n"
    "  --water <c0> <r0> <c1> <r1> <surface> <colour> <a> <b>\n"
    "                                                  water records: surface height, colour\n"
    "                                                  0xAARRGGBB and the two shading values\n"
    "Scenario options:\n"
    "  --text <member> <file>                          copies a text file as that member\n"
    "  --help                                          this text\n"
    "Walk meshes: the description holds lines \"vertex <x> <y> <z>\" and\n"
    "\"triangle <i> <j> <k>\" (vertices counted from 0, '#' starts a comment);\n"
    "bounds and radii are computed.\n"
    "Nothing is written when an argument is refused.\n";

// The only exception type MakeScenario catches, so errors of other types that stem from user input
// are converted to it. Its text is shown to the user after "mkscenario: ".
class refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Accepts text only if all of it is a number within low and high. Values too large for T, such as
// 40000 for int16_t, are already rejected by from_chars, so nothing wraps before the range test.
template <class T>
T Number(const std::string& text, T low, T high, const char* what)
{
    T value{};
    int base = 10;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars does not take a 0x prefix, so it is skipped here. A bare "0x" stays decimal,
    // stops at the x and is refused because text is left over.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    const auto [ptr, ec] = std::from_chars(begin, end, value, base);
    if (ec != std::errc() || ptr != end || begin == end || value < low || value > high)
        throw refusal(std::string("bad ") + what + " \"" + text + "\"");
    return value;
}

// A cursor over the argument list. It keeps a reference, so the list must outlive it.
class Args {
public:
    explicit Args(const std::vector<std::string>& args) : args_(args) {}
    bool done() const { return at_ >= args_.size(); }
    // Does not check for the end: call it only while done() is false.
    const std::string& peek() const { return args_[at_]; }
    const std::string& next(const char* what)
    {
        if (done())
            throw refusal(std::string("missing ") + what);
        return args_[at_++];
    }
    template <class T>
    T number(T low, T high, const char* what)
    {
        return Number<T>(next(what), low, high, what);
    }

private:
    const std::vector<std::string>& args_;
    size_t at_ = 0;
};

struct Rect {
    int32_t c0, r0, c1, r1;
};

// The limits come from the built map and not from the typed size, which may have been rounded
// down. Each last value must be at least the first one, so a rectangle holds one vertex or more.
// The reads are separate statements because each moves the cursor and their order matters.
Rect ReadRect(Args& args, const GAIMap& map)
{
    Rect r;
    r.c0 = args.number<int32_t>(0, map.Width, "first column");
    r.r0 = args.number<int32_t>(0, map.Height, "first row");
    r.c1 = args.number<int32_t>(r.c0, map.Width, "last column");
    r.r1 = args.number<int32_t>(r.r0, map.Height, "last row");
    return r;
}

// Calls f with the row-by-row index of each vertex, both ends included. With 17 vertex columns,
// column 2 of row 1 is 1 * 17 + 2 = 19. The cast makes the product a size_t before it can overflow
// 32 bits.
template <class F>
void ForEachVertex(const GAIMap& map, const Rect& r, F f)
{
    for (int32_t row = r.r0; row <= r.r1; ++row)
        for (int32_t column = r.c0; column <= r.c1; ++column)
            f(static_cast<size_t>(row) * map.VertexColumns + column);
}

// One map option at the cursor; false when the cursor holds none.
bool MapOption(Args& args, GAIMap& map)
{
    // Only looks at the argument, so that an option that is not the map's own stays in place for
    // Parse. The caller must make sure that one is left.
    const std::string& option = args.peek();
    if (option == "--heights") {
        args.next("option");
        const Rect r = ReadRect(args, map);
        const auto h = args.number<int16_t>(-32768, 32767, "height");
        // Options apply in the order given, so a later rectangle overwrites an earlier one where
        // they overlap.
        ForEachVertex(map, r, [&](size_t v) { map.Heights[v] = h; });
    } else if (option == "--layer") {
        args.next("option");
        const int layer = args.number<int>(0, GAIMap::layer_count - 1, "layer");
        const Rect r = ReadRect(args, map);
        const auto w = args.number<uint8_t>(0, 255, "weight");
        ForEachVertex(map, r, [&](size_t v) { map.Layers[layer][v] = w; });
    } else if (option == "--water") {
        args.next("option");
        const Rect r = ReadRect(args, map);
        GWaterRecord record;
        record.Height = args.number<int16_t>(-32768, 32767, "surface height");
        record.Color = args.number<uint32_t>(0, 0xFFFFFFFFu, "colour");
        record.ShadingA = args.number<int32_t>(INT32_MIN, INT32_MAX, "shading value a");
        record.ShadingB = args.number<int16_t>(-32768, 32767, "shading value b");
        ForEachVertex(map, r, [&](size_t v) { map.Water[v] = record; });
    } else {
        return false;
    }
    return true;
}

// Member names are plain file names: they never leave the scenario folder.
void CheckMemberName(const std::string& name)
{
    // "." and ".." hold no separator and need their own test. Both kinds of slash are refused on
    // every platform.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw refusal("bad member name \"" + name + "\"");
}

// Opened in binary mode, so line endings reach the scenario unchanged. An empty file gives an
// empty string.
std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw refusal("cannot read \"" + path + "\"");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Scenario {
    std::string out;
    bool zip = false;
    // Maps and text files share this list in command-line order. In a folder, a later member of
    // the same name replaces the earlier one.
    std::vector<std::pair<std::string, std::string>> members; // name, bytes
};

Scenario Parse(const std::vector<std::string>& list)
{
    Args args(list);
    Scenario s;
    s.out = args.next("output path");
    // A leading dash means the path was most likely forgotten, as in "mkscenario --map ...", and
    // the option would otherwise become the folder name.
    if (s.out.empty() || s.out[0] == '-')
        throw refusal("bad output path \"" + s.out + "\"");
    GAIMapHost host;
    int maps = 0;
    while (!args.done()) {
        const std::string option = args.next("option");
        if (option == "--zip") {
            s.zip = true;
        } else if (option == "--map") {
            const std::string name = args.next("map name");
            // Only negative and unreadable sizes are refused here; the map's constructor judges
            // the rest and throws GMapSizeException.
            const auto width = args.number<int32_t>(0, INT32_MAX, "width");
            const auto height = args.number<int32_t>(0, INT32_MAX, "height");
            std::unique_ptr<GAIMap> map;
            try {
                map = std::make_unique<GAIMap>(host, maps, name, width, height);
            } catch (const GMapSizeException& e) {
                throw refusal(e.message());
            }
            // Takes options for as long as they belong to this map. They must follow it directly:
            // after "--zip" or "--text", a "--heights" reaches the last branch below and is
            // refused as unknown.
            while (!args.done() && MapOption(args, *map)) {
            }
            stx::memfile::writer bytes;
            map->WriteMapBin(bytes);
            // The count goes up only now, so the file number equals the index given to the
            // constructor above: the first map is 0 and becomes MapBin0.map.
            s.members.emplace_back("MapBin" + std::to_string(maps++) + ".map",
                                   std::string(bytes.buffer().begin(), bytes.buffer().end()));
        } else if (option == "--text") {
            std::string member = args.next("member name");
            CheckMemberName(member);
            s.members.emplace_back(member, ReadTextFile(args.next("text file")));
        } else {
            throw refusal("unknown option \"" + option + "\"");
        }
    }
    if (maps == 0)
        throw refusal("no --map given");
    return s;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One test covers both steps, because a stream that failed to open also fails the write.
    if (!file)
        throw refusal("cannot write \"" + path + "\"");
}

void WriteFolder(const Scenario& s)
{
    // The error_code form reports failure without throwing a filesystem_error, which MakeScenario
    // would not catch. A folder that already exists is no error, and other files in it stay.
    std::error_code ec;
    std::filesystem::create_directories(s.out, ec);
    if (ec)
        throw refusal("cannot create \"" + s.out + "\": " + ec.message());
    for (const auto& [name, bytes] : s.members) {
        WriteFile((std::filesystem::path(s.out) / name).string(), bytes);
    }
}

void WriteZip(const Scenario& s)
{
    stx::zip::archive_writer archive(s.out);
    if (!archive.is_open())
        throw refusal("cannot create \"" + s.out + "\"");
    for (const auto& [name, bytes] : s.members)
        archive.write_member(name, bytes);
}

void WriteWalkMesh(const std::vector<std::string>& list)
{
    Args args(list);
    // Skips "--walk-mesh" itself, which the caller has already recognised.
    args.next("option");
    const std::string description = args.next("walk-mesh description");
    const std::string out = args.next("walk-mesh file");
    if (!args.done())
        throw refusal("unexpected \"" + args.peek() + "\"");
    try {
        // The calls run from the inside out: the description is read, parsed and turned into bytes
        // before the output is opened, so a bad description leaves an existing file as it was.
        WriteFile(out, WalkMeshFileBytes(ParseWalkMeshDescription(ReadTextFile(description))));
    } catch (const walk_mesh_refusal& e) {
        throw refusal(description + ": " + e.what());
    }
}

} // namespace

int MakeScenario(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Help wins wherever it stands, even where a value is expected, and before anything is read or
    // written.
    for (const std::string& a : args)
        if (a == "--help") {
            out << help_text;
            return 0;
        }
    try {
        // Recognised only as the first argument. An empty list goes on to Parse, which refuses it
        // for the missing output path.
        if (!args.empty() && args[0] == "--walk-mesh") {
            WriteWalkMesh(args);
            return 0;
        }
        const Scenario s = Parse(args);
        // Chosen after parsing, so "--zip" may stand before or after the maps.
        if (s.zip)
            WriteZip(s);
        else
            WriteFolder(s);
    } catch (const refusal& e) {
        err << "mkscenario: " << e.what() << "\n" << "try mkscenario --help\n";
        return 2;
    }
    return 0;
}
