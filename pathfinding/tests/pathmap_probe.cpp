// pathmap_probe: runs a command file against one path map and prints one line
// per query (or a count line and one line per item). Cell commands work on
// the core; region, regions, passable, wnearest, place, unplace, process and
// height work on the world map around it (world = cells x 8). Usage: pathmap_probe FILE (or - for standard input). A malformed
// line stops the run with "line N: <reason>" on standard error and status 2.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pathfinding/gpathmap.h"
#include "pathfinding/owner_availability.h"
#include "pathfinding/path_mesh_cache.h"
#include "util/exception.h"
#include "util/stream.h"

namespace {

// Turns each line of text into a call on one probe object, which holds the map and whatever the
// commands have gathered so far. run_stream cuts comments and splits words, probe::run checks the
// name, the word count and the need for a map against a table, and the handler converts the words
// and prints the answer. Lifts and replaced owners pile up until a rebuild uses them; queued world
// regions wait for process. Bad input is thrown as probe_error from whatever depth finds it and
// caught in run_stream, where the line number is known.
struct probe_error {
    std::string reason;
};

using args = std::vector<std::string>;

// Owners whose availability the file switched off; all others pass.
std::set<uint32_t> unavailable_owners;

// The probe's owners: each an empty garrison of room one, by the game's rule.
bool probe_owner_test(const void*, uint32_t owner_id, int32_t argument)
{
    if (unavailable_owners.count(owner_id) != 0)
        return false;
    return cpath_garrison_has_room({0, 0, 1, 1}, argument);
}

int32_t to_int(const std::string& text)
{
    int32_t value = 0;
    // The whole word must be consumed, so "12x" fails, as do an empty word, a leading plus and a
    // number beyond 32 bits.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw probe_error{"bad number '" + text + "'"};
    return value;
}

// Decimal, or hexadecimal after 0x.
uint32_t to_unsigned(const std::string& text)
{
    // from_chars takes no 0x prefix, so it is skipped here. A bare "0x" is too short to count as
    // hexadecimal; it is read as decimal, stops at the x and is refused. A minus sign is refused
    // too, since the target is unsigned.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value, hex ? 16 : 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw probe_error{"bad number '" + text + "'"};
    return value;
}

// Coordinates, sizes and counts stay far from the limits of 32-bit arithmetic.
constexpr int32_t coordinate_limit = 1000000;

int32_t to_coordinate(const std::string& text)
{
    const int32_t value = to_int(text);
    if (value < -coordinate_limit || value > coordinate_limit)
        throw probe_error{"bad number '" + text + "'"};
    return value;
}

float to_float(const std::string& text)
{
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // strtof accepts "nan" and "inf" and turns "1e99" into infinity. The finite test is needed
    // beside the limit because a comparison with NaN is false and would let it through.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > static_cast<float>(coordinate_limit))
        throw probe_error{"bad number '" + text + "'"};
    return value;
}

// Both bounds are allowed. The value comes back so that the check can sit inside an expression;
// class 5 against 1 to 4 gives "bad size class 5".
int32_t in_range(int32_t value, int32_t low, int32_t high, const char* what)
{
    if (value < low || value > high)
        throw probe_error{std::string("bad ") + what + " " + std::to_string(value)};
    return value;
}

class probe {
public:
    void run(const std::string& command, const args& a);

private:
    // What run checks before a call. Handlers rely on it: they index the first min_args words and
    // use map_ and world_ without testing them again.
    struct command_info {
        size_t min_args, max_args;
        bool needs_map;
        void (probe::*handler)(const args&);
    };
    static const std::map<std::string, command_info>& commands();

    void map(const args& a);
    void fill(const args& a);
    void disc(const args& a);
    void lift(const args& a);
    void replace(const args& a);
    void teleporter(const args& a);
    void destroy(const args& a);
    void avail(const args& a);
    void rebuild(const args& a);
    void clearance(const args& a);
    void area(const args& a);
    void connected(const args& a);
    void nearest(const args& a);
    void line(const args& a);
    void path(const args& a);
    void reach(const args& a);
    void nearest_passable(const args& a);
    void records(const args& a);
    void region(const args& a);
    void regions(const args& a);
    void passable(const args& a);
    void world_nearest(const args& a);
    void mesh(const args& a);
    void place(const args& a);
    void unplace(const args& a);
    void process(const args& a);
    void height(const args& a);
    void quadtree(const args& a);

    // The words shared by path and reach, already converted.
    struct search_args {
        cpath_level_cell from, to;
        int32_t size_class;
        uint32_t mask_low, mask_high;
        int32_t argument;
    };
    search_args read_search(const args& a) const;
    static gpath_location location(const std::string& x, const std::string& y, const std::string& level)
    {
        return {to_float(x), to_float(y), in_range(to_int(level), 0, 1, "level")};
    }

    // The level becomes an array index, so it is checked first. Commands that pass a level on
    // inside a cell leave it to the map to refuse.
    cpath_grid& grid(const std::string& level) { return map_->grids[in_range(to_int(level), 0, 1, "level")]; }
    static int32_t size_class(const std::string& s) { return in_range(to_int(s), 1, 4, "size class"); }
    // The fallback depends on the side. Lifts and teleporters default to all bits set and so carry
    // everything; queries default to 0 and ask for nothing. A link serves a query when it has the
    // bits asked for: low mask 0x3 serves 0x1 but not 0x4.
    static uint32_t optional_mask(const args& a, size_t i, uint32_t fallback)
    {
        return i < a.size() ? to_unsigned(a[i]) : fallback;
    }

    std::unique_ptr<gpathmap> world_;
    // Points into world_, so it is null until the first map command and must be set again whenever
    // world_ is replaced.
    cpathmap* map_ = nullptr;
    // Accepted placements by object id, kept so that unplace can hand the instance back and
    // process can draw its footprint.
    std::map<uint32_t, std::shared_ptr<gpath_mesh_instance>> placed_;
    // Filled by lift and replace, then passed to the next rebuild command, which empties both;
    // process does not use them.
    cpathmap::new_lift_list new_lifts_;
    std::set<uint32_t> replaced_;
};

const std::map<std::string, probe::command_info>& probe::commands()
{
    // Built once, on first use. Mind the names: "nearest" runs nearest_passable, while
    // "nearest-in-area" runs nearest.
    static const std::map<std::string, command_info> table = {
        {"map", {2, 2, false, &probe::map}},
        {"fill", {6, 6, true, &probe::fill}},
        {"disc", {5, 5, true, &probe::disc}},
        {"lift", {5, 7, true, &probe::lift}},
        {"replace", {1, 1, true, &probe::replace}},
        {"teleporter", {7, 10, true, &probe::teleporter}},
        {"destroy", {1, 1, true, &probe::destroy}},
        {"avail", {2, 2, false, &probe::avail}},
        {"rebuild", {4, 4, true, &probe::rebuild}},
        {"clearance", {5, 5, true, &probe::clearance}},
        {"area", {4, 4, true, &probe::area}},
        {"connected", {7, 10, true, &probe::connected}},
        {"nearest-in-area", {6, 6, true, &probe::nearest}},
        {"line", {6, 6, true, &probe::line}},
        {"path", {7, 10, true, &probe::path}},
        {"reach", {7, 10, true, &probe::reach}},
        {"nearest", {5, 5, true, &probe::nearest_passable}},
        {"records", {4, 4, true, &probe::records}},
        {"region", {4, 4, true, &probe::region}},
        {"regions", {0, 0, true, &probe::regions}},
        {"passable", {4, 4, true, &probe::passable}},
        {"wnearest", {5, 5, true, &probe::world_nearest}},
        {"mesh", {1, 1, false, &probe::mesh}},
        {"place", {4, 4, true, &probe::place}},
        {"unplace", {1, 1, true, &probe::unplace}},
        {"process", {0, 0, true, &probe::process}},
        {"height", {3, 3, true, &probe::height}},
        {"quadtree", {0, 0, true, &probe::quadtree}},
    };
    return table;
}

void probe::run(const std::string& command, const args& a)
{
    const auto found = commands().find(command);
    if (found == commands().end())
        throw probe_error{"unknown command '" + command + "'"};
    const command_info& info = found->second;
    // Optional masks come in pairs: lift 5 or 7, teleporter 7, 9 or 10,
    // connected, path and reach 7, 9 or 10.
    const bool odd_mask_count = info.max_args > info.min_args && a.size() == info.min_args + 1;
    // A path command with 8 words has a low mask but no high one: 8 is 7 + 1, so it is refused.
    // With 9 both masks are there, and a tenth word is the argument.
    if (a.size() < info.min_args || a.size() > info.max_args || odd_mask_count)
        throw probe_error{"wrong number of arguments for '" + command + "'"};
    if (info.needs_map && !map_)
        throw probe_error{"no map yet"};
    (this->*info.handler)(a);
}

void probe::map(const args& a)
{
    const int32_t w = to_coordinate(a[0]), h = to_coordinate(a[1]);
    // The largest size allowed, 4032, is 63 times 64.
    for (int32_t size : {w, h})
        if (size <= 0 || size > 4032 || size % 64 != 0)
            throw probe_error{"bad map size " + a[0] + " x " + a[1]};
    // The instances belong to the world about to be replaced, so they go first.
    placed_.clear();
    world_ = std::make_unique<gpathmap>(static_cast<float>(w * 8), static_cast<float>(h * 8));
    // The assignment above destroyed the old world, and with it the core that map_ pointed to.
    map_ = &world_->core;
    map_->set_owner_test({probe_owner_test});
    // Lifts and owners queued for the old map must not reach the first rebuild of the new one.
    // Switched-off owners are not reset and carry over.
    new_lifts_.clear();
    replaced_.clear();
}

void probe::fill(const args& a)
{
    cpath_grid& g = grid(a[0]);
    const auto value = static_cast<uint8_t>(in_range(to_coordinate(a[5]), 0, 4, "value"));
    g.fill_rect(to_coordinate(a[1]), to_coordinate(a[2]), to_coordinate(a[3]), to_coordinate(a[4]), value);
}

void probe::disc(const args& a)
{
    cpath_grid& g = grid(a[0]);
    const auto value = static_cast<uint8_t>(in_range(to_int(a[4]), 0, 4, "value"));
    // The grid keeps its clip between calls, so it is opened to the full size first; a narrower
    // one left by earlier work would cut the disc.
    g.set_clip(0, 0, g.width, g.height);
    g.fill_disc({to_float(a[1]), to_float(a[2])}, to_float(a[3]), value);
}

void probe::lift(const args& a)
{
    auto lift = std::make_shared<cpath_lift>(cpath_fpoint{to_float(a[1]), to_float(a[2])},
                                             cpath_fpoint{to_float(a[3]), to_float(a[4])},
                                             optional_mask(a, 5, 0xFFFFFFFFu),
                                             optional_mask(a, 6, 0xFFFFFFFFu));
    // Nothing reaches the map yet: the lift waits here for the next rebuild command.
    new_lifts_.emplace_back(to_unsigned(a[0]), lift);
}

void probe::replace(const args& a)
{
    replaced_.insert(to_unsigned(a[0]));
}

void probe::teleporter(const args& a)
{
    const uint32_t owner = to_unsigned(a[0]);
    const cpath_level_cell end_a{to_coordinate(a[1]), to_coordinate(a[2]), to_coordinate(a[3])};
    const cpath_level_cell end_b{to_coordinate(a[4]), to_coordinate(a[5]), to_coordinate(a[6])};
    // The wait is the tenth word, so it can be given only after both masks.
    const int32_t wait = a.size() > 9 ? to_int(a[9]) : 0;
    const bool added = map_->add_teleporter(owner, end_a, end_b, optional_mask(a, 7, 0xFFFFFFFFu),
                                            optional_mask(a, 8, 0xFFFFFFFFu), wait);
    std::cout << (added ? "added" : "refused") << '\n';
}

void probe::destroy(const args& a)
{
    // The area links keep the destroyed owner until the next rebuild, and connected passes over it
    // instead of asking it. A link that was refused because its owner was switched off can
    // therefore answer true after destroy, and false again once the map is rebuilt.
    map_->destroy_teleporter(to_unsigned(a[0]));
}

void probe::avail(const args& a)
{
    const uint32_t owner = to_unsigned(a[0]);
    // Works before any map exists, since the set lives outside the probe. Repeating a command
    // changes nothing.
    if (in_range(to_int(a[1]), 0, 1, "availability") == 1)
        unavailable_owners.erase(owner);
    else
        unavailable_owners.insert(owner);
}

void probe::rebuild(const args& a)
{
    map_->rebuild_region(to_coordinate(a[0]), to_coordinate(a[1]), to_coordinate(a[2]), to_coordinate(a[3]), new_lifts_,
                         replaced_);
    // Each lift and replaced owner is handed over once; a later rebuild starts with empty lists.
    new_lifts_.clear();
    replaced_.clear();
}

void probe::clearance(const args& a)
{
    const cpath_grid& g = grid(a[0]);
    const int32_t x0 = to_coordinate(a[1]), y0 = to_coordinate(a[2]), x1 = to_coordinate(a[3]), y1 = to_coordinate(a[4]);
    // The upper bounds are exclusive: 0 0 3 2 prints two rows of three digits. The values are
    // small enough for one character each.
    for (int32_t y = y0; y < y1; ++y) {
        std::string row;
        for (int32_t x = x0; x < x1; ++x)
            row += static_cast<char>('0' + g.get(x, y));
        std::cout << row << '\n';
    }
}

void probe::area(const args& a)
{
    const int32_t level = in_range(to_coordinate(a[0]), 0, 1, "level");
    // The command gives the level first, but area_of takes it last. Cells in no area print 0.
    std::cout << map_->areas.area_of(size_class(a[1]), to_coordinate(a[2]), to_coordinate(a[3]), level) << '\n';
}

void probe::connected(const args& a)
{
    const cpath_level_cell from{to_coordinate(a[0]), to_coordinate(a[1]), to_coordinate(a[2])};
    const cpath_level_cell to{to_coordinate(a[3]), to_coordinate(a[4]), to_coordinate(a[5])};
    const int32_t argument = a.size() > 9 ? to_int(a[9]) : 0;
    // The area links chain at most two owners, so an open way that needs three teleporters in a
    // row prints false.
    const bool result = map_->areas.connected(from, to, size_class(a[6]), optional_mask(a, 7, 0),
                                              optional_mask(a, 8, 0), argument);
    std::cout << (result ? "true" : "false") << '\n';
}

void probe::nearest(const args& a)
{
    cpath_level_cell cell{to_coordinate(a[0]), to_coordinate(a[1]), to_coordinate(a[2])};
    // Area ids have 16 bits; the range check comes before the cast, which would otherwise turn
    // 65537 into 1.
    const auto id = static_cast<uint16_t>(in_range(to_coordinate(a[4]), 0, 65535, "area id"));
    // On success the call overwrites cell with its find. A count of 1 tests only the cell itself,
    // and a count of 3 reaches ring 2.
    if (map_->areas.find_nearest_in_area(cell, size_class(a[3]), id, to_coordinate(a[5])))
        std::cout << cell.x << ' ' << cell.y << '\n';
    else
        std::cout << "false\n";
}

void probe::line(const args& a)
{
    const cpath_grid& g = grid(a[0]);
    const cpath_cell from{to_coordinate(a[1]), to_coordinate(a[2])}, to{to_coordinate(a[3]), to_coordinate(a[4])};
    // Both ends must lie in the grid before line_clear walks between them.
    for (const cpath_cell& c : {from, to})
        if (c.x < 0 || c.y < 0 || c.x >= g.width || c.y >= g.height)
            throw probe_error{"cell outside the map"};
    // A true result means that something blocks the line, whatever the name suggests.
    std::cout << (g.line_clear(from, to, size_class(a[5])) ? "blocked" : "clear") << '\n';
}

probe::search_args probe::read_search(const args& a) const
{
    search_args s;
    // Levels pass unchecked, so a file can ask for level 2 and see the search answer 0.
    s.from = {to_coordinate(a[0]), to_coordinate(a[1]), to_coordinate(a[2])};
    s.to = {to_coordinate(a[3]), to_coordinate(a[4]), to_coordinate(a[5])};
    s.size_class = size_class(a[6]);
    s.mask_low = optional_mask(a, 7, 0);
    s.mask_high = optional_mask(a, 8, 0);
    s.argument = a.size() > 9 ? to_int(a[9]) : 0;
    return s;
}

void probe::path(const args& a)
{
    const search_args s = read_search(a);
    cpath_path found;
    // The cast loses nothing, as read_search has limited the class to 1 to 4.
    const int32_t result = map_->find_path(s.from, s.to, static_cast<uint8_t>(s.size_class), s.mask_low,
                                           s.mask_high, s.argument, found);
    // The point count comes first so that a reader knows how many lines follow. A refusal prints
    // "path 0 0", and so does a start equal to the goal.
    std::cout << "path " << result << ' ' << found.size() << '\n';
    for (const cpath_point& p : found)
        std::cout << p.x << ',' << p.y << ',' << p.level << ',' << p.kind << '\n';
}

void probe::reach(const args& a)
{
    const search_args s = read_search(a);
    // Unlike path, this answers true for equal ends when the class fits there.
    const bool result = map_->can_reach(s.from, s.to, s.size_class, s.mask_low, s.mask_high, s.argument);
    std::cout << (result ? "true" : "false") << '\n';
}

void probe::nearest_passable(const args& a)
{
    cpath_level_cell cell{to_coordinate(a[0]), to_coordinate(a[1]), to_coordinate(a[2])};
    if (map_->find_nearest_passable(cell, size_class(a[3]), to_coordinate(a[4])))
        std::cout << cell.x << ' ' << cell.y << '\n';
    else
        std::cout << "false\n";
}

void probe::records(const args& a)
{
    const int32_t s = size_class(a[0]);
    const int32_t column = to_coordinate(a[1]), row = to_coordinate(a[2]);
    const int32_t list = in_range(to_int(a[3]), 0, 6, "list");
    // Column and row count blocks, not cells, and may be negative or too large here, so has_block
    // must agree before block is asked.
    if (!map_->portals.has_block(column, row))
        throw probe_error{"no such block"};
    const auto& records = map_->portals.block(s, column, row).lists[list];
    std::cout << "records " << records.size() << '\n';
    for (const auto& r : records)
        std::cout << r->corner1.x << ',' << r->corner1.y << ',' << r->corner2.x << ',' << r->corner2.y
                  << ',' << r->level << '\n';
}

void probe::region(const args& a)
{
    // Only queues the region, in world units; a later process command does the work.
    world_->add_update_region({to_float(a[0]), to_float(a[1]), to_float(a[2]), to_float(a[3])});
}

void probe::regions(const args&)
{
    std::cout << "regions " << world_->pending.size() << '\n';
    char line[160];
    for (const cpathmap_update_region& r : world_->pending) {
        // %g keeps six significant digits and drops trailing zeros, so 512.0 prints as 512.
        std::snprintf(line, sizeof line, "%g,%g,%g,%g", r.x0, r.y0, r.x1, r.y1);
        std::cout << line << '\n';
    }
}

void probe::passable(const args& a)
{
    const bool result = world_->is_passable(location(a[0], a[1], a[2]), to_float(a[3]));
    std::cout << (result ? "true" : "false") << '\n';
}

void probe::world_nearest(const args& a)
{
    gpath_location p = location(a[0], a[1], a[2]);
    // The call moves p to the place it finds, and p is printed only on success.
    if (!world_->find_nearest_passable(p, to_float(a[3]), to_float(a[4]))) {
        std::cout << "false\n";
        return;
    }
    char line[80];
    std::snprintf(line, sizeof line, "%g %g", p.x, p.y);
    std::cout << line << '\n';
}

// Loads through the pack manager from the working folder; a damaged file is
// no mesh (and a line in the program log).
void probe::mesh(const args& a)
{
    const std::shared_ptr<gpath_mesh_real> loaded = gpath_mesh_cache::load(a[0]);
    if (!loaded) {
        std::cout << "mesh none\n";
        return;
    }
    // Three indices make one triangle, hence the division.
    std::cout << "mesh " << loaded->vertices.size() << ' ' << loaded->indices.size() / 3 << ' '
              << loaded->lift_edges.size() << '\n';
}

// A translation only; the lifts carry every mask bit. Silent: a refused
// placement shows as no queued region.
void probe::place(const args& a)
{
    const uint32_t id = to_unsigned(a[0]);
    if (id == 0)
        throw probe_error{"object id 0"};
    const std::shared_ptr<gpath_mesh_real> loaded = gpath_mesh_cache::load(a[1]);
    const float x = to_float(a[2]), y = to_float(a[3]);
    // The last column holds the shift, so x 80 moves the mesh by ten cells.
    const gpath_transform transform{{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, 0}}};
    // Written out by hand and valid only for a pure shift; if the transform gains a rotation or
    // scale, this must change with it.
    const gpath_transform inverse{{{1, 0, 0, -x}, {0, 1, 0, -y}, {0, 0, 1, 0}}};
    auto instance = world_->add_walk_mesh_object(id, transform, inverse, 0xFFFFFFFFu, 0xFFFFFFFFu, loaded);
    // loaded may be null after a failed load and is still passed on. A refused placement returns
    // null and is not recorded, so unplace on an id that was never accepted stops the run.
    if (instance)
        placed_[id] = instance;
}

void probe::unplace(const args& a)
{
    const auto found = placed_.find(to_unsigned(a[0]));
    if (found == placed_.end())
        throw probe_error{"nothing placed as " + a[0]};
    world_->remove_walk_mesh_object(found->second);
    // Erased last, because the call above uses the entry. From here on process no longer draws
    // this mesh.
    placed_.erase(found);
}

// The map tick's work on the front region; the file's fills stand for the
// terrain and the object footprints on level 0.
void probe::process(const args&)
{
    // front() on an empty queue would be undefined, so an idle process command does nothing and
    // prints nothing.
    if (world_->pending.empty())
        return;
    const cpath_rect cells = world_->front_cell_rect();
    // The same region twice: cells holds it in cells, front in world units. front is a reference
    // into the queue, so the queue must not change before the drawing below is done.
    const cpathmap_update_region& front = world_->pending.front();
    cpath_grid& upper = map_->grids[1];
    // Level 1 is wiped inside the region and drawn again from the placed meshes, so a fill made
    // there on level 1 is lost. Level 0 keeps its fills.
    upper.fill_rect(cells.x0, cells.y0, cells.x1, cells.y1, 0);
    // Holds the drawing inside the region; cells outside it were not wiped and must stay as they
    // are.
    for (cpath_grid& g : map_->level_grids)
        g.set_clip(cells.x0, cells.y0, cells.x1, cells.y1);
    for (const auto& [id, instance] : placed_)
        instance->rasterise_footprint(4, front.x0, front.y0, front.x1, front.y1, upper);
    world_->rebuild_front();
}

void probe::height(const args& a)
{
    // The level goes through without the 0 to 1 check that location makes.
    const gpath_location p{to_float(a[0]), to_float(a[1]), to_int(a[2])};
    uint32_t id = 0;
    const float h = world_->walk_mesh_height(p.x, p.y, p.level, id, {});
    // NaN stands for no height here. It differs even from itself, so it takes isnan and not a
    // comparison.
    if (std::isnan(h)) {
        std::cout << "height nan\n";
        return;
    }
    char line[80];
    std::snprintf(line, sizeof line, "height %g %u", h, id);
    std::cout << line << '\n';
}

void probe::quadtree(const args&)
{
    const gpath_mesh_quadtree& q = world_->quadtree;
    std::cout << "quadtree " << q.leaves_across << ' ' << q.leaves_down << ' ' << q.node_count << '\n';
}

int run_stream(std::istream& in)
{
    probe p;
    std::string text;
    // The count also rises for blank and comment lines, so the reported number matches the file.
    for (int number = 1; std::getline(in, text); ++number) {
        const size_t comment = text.find('#');
        if (comment != std::string::npos)
            text.erase(comment);
        std::istringstream words(text);
        std::string command;
        if (!(words >> command))
            continue;
        args a;
        // Words split at white space and there is no quoting, so a mesh name cannot contain a
        // space.
        for (std::string word; words >> word;)
            a.push_back(word);
        try {
            p.run(command, a);
        } catch (const probe_error& e) {
            // Flushed first, so that the answers of earlier lines come out before the error when
            // both streams go to one place.
            std::cout.flush();
            std::cerr << "line " << number << ": " << e.reason << '\n';
            return 2;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: pathmap_probe FILE|-\n";
        return 2;
    }
    const std::string name = argv[1];
    std::ifstream file;
    if (name != "-") {
        file.open(name);
        if (!file) {
            std::cerr << "cannot open " << name << '\n';
            return 2;
        }
    }
    // Refused walk meshes are logged: a log that cannot be written ends the
    // run with its reason, not with an uncaught exception.
    try {
        // The file is opened only for a name other than "-"; both choices reach run_stream as a
        // plain istream.
        return run_stream(name == "-" ? std::cin : file);
    } catch (const stx::lout_exception& e) {
        std::cout.flush();
        std::cerr << "program log: " << e.what() << '\n';
        return 2;
    }
}
