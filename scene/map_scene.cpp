/*
 * Holds what one scene buffer draws: a grid of 512-unit cells with the twins linked into them,
 * plus the lights, sky, view and selection around it. At a swap CopyFromMap takes the step's
 * results from the map and the interface's state from the other scene, while TakeSelection fills
 * the selection and the flag points. UpdateSceneObjects turns those points into flags, using the
 * step number and cinematic switch that CopyFromMap stored. Height, cell and object queries read
 * the same state. Doomed twins wait in pending_deletes, guarded by a shared mutex, until
 * DeletePending deletes them.
 */
#include "scene/map_scene.h"

#include "pathfinding/gpathmap.h"
#include "render/resources.h"
#include "util/trace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

namespace {

CResourceManager& Textures() { return render_resources().TextureManager; }

// The scene's use moves from the old texture to the new one; an unchanged one
// is neither released nor acquired again.
void Retake(GTexture*& mine, GTexture* theirs)
{
    // The test has to come first: the old use is given back before the new one is taken, so for
    // one and the same texture the count would dip and might reach zero in between.
    if (mine == theirs)
        return;
    Textures().Release(mine);
    mine = theirs;
    Textures().Acquire(mine);
}

void ReleaseSky(GFXSkyState& sky)
{
    Textures().Release(sky.ColorTexture);
    for (auto& s : sky.Satellites)
        Textures().Release(s.Texture);
    Textures().Release(sky.CloudTexture);
    sky.ColorTexture = sky.CloudTexture = nullptr;
    for (auto& s : sky.Satellites)
        s.Texture = nullptr;
}

// Accepts a whole word of decimal digits with an optional sign, and no spaces. The output is
// written on success alone.
bool ParseInt(const std::string& word, int64_t& out)
{
    if (word.empty())
        return false;
    size_t at = 0;
    bool negative = false;
    if (word[0] == '-' || word[0] == '+') {
        negative = word[0] == '-';
        at = 1;
    }
    if (at == word.size())
        return false;
    int64_t v = 0;
    for (; at < word.size(); ++at) {
        if (word[at] < '0' || word[at] > '9')
            return false;
        v = v * 10 + (word[at] - '0');
        // Checked after every digit, so the value going into the next multiplication is at most
        // 4294967295 and cannot overflow 64 bits. "4294967295" passes, "4294967296" is refused.
        if (v > 0xFFFFFFFFll)
            return false;
    }
    out = negative ? -v : v;
    return true;
}

} // namespace

// The rate is the height change per step worked out in CopyFromMap; an object without a height
// modifier gets no offset.
float GFXMapScene::HeightOffsetAt(uint32_t id) const
{
    const auto at = vertical_move_rates.find(id);
    return at != vertical_move_rates.end() ? at->second * vertical_move_factor : 0.0f;
}

GFXMapScene::GFXMapScene(const GFXSceneShape& shape)
    : buffer(shape.buffer), cells_across(std::max(0, shape.cells_across)),
      cells_down(std::max(0, shape.cells_down)), heights(shape.heights), corner_heights(shape.corner_heights),
      map_index(shape.map_index), terrain_vertices(shape.terrain_vertices), fog_of_war(shape.fog_of_war),
      path_map(shape.path_map), water(shape.water), target_masks(shape.target_masks),
      template_traits(shape.template_traits), cursor_templates(shape.cursor_templates)
{
    // A cell is 16 height squares of 32 units across, and the samples sit on the corners of the
    // squares, hence one more than there are squares. Two cells across give 33 samples per row,
    // with 32 as the last column.
    height_stride = cells_across * 16 + 1;
    last_height_column = cells_across * 16;
    last_height_row = cells_down * 16;
    world_width = static_cast<float>(cells_across) * 512.0f;
    world_height = static_cast<float>(cells_down) * 512.0f;
    water_stride = height_stride;
    water_last_column = last_height_column;
    water_last_row = last_height_row;
    // Row by row, so the cell at column c and row r is r * cells_across + c. Negative counts
    // became 0 above, which makes a scene without cells.
    cells_ = std::make_unique<GFXMapSector[]>(static_cast<size_t>(cells_across) * static_cast<size_t>(cells_down));
    for (int32_t r = 0; r < cells_down; ++r)
        for (int32_t c = 0; c < cells_across; ++c) {
            GFXMapSector& cell = cells_[r * cells_across + c];
            cell.scene = this;
            cell.column = c;
            cell.row = r;
            cell.index = r * cells_across + c;
        }
    for (int i = 0; i < gfx_players; ++i) {
        player_colors[i][3] = 1.0f;
        player_minimap_colors[i][3] = 1.0f;
    }
    view_settings = shape.view;
    // Pitch and far plane follow from the hover height through the settings, so the settings must
    // be stored first.
    view.pitch = view_settings.PitchAt(view.hover);
    view.farPlane = view_settings.FarPlaneAt(view.hover);
    camera_blend.farPlane = view_settings.ViewZoomedOutFarPlane;
}

GFXMapScene::~GFXMapScene()
{
    for (auto& layer : splatter) {
        Textures().Release(layer.texture);
        layer.texture = nullptr;
    }
    cells_.reset(); // unlinks the twins still in the cells
    ReleaseSky(sky);
    // After the cells have gone: the twins that were still linked are unlinked by then, and the
    // unlinking in DeletePending has no dead cell to reach into.
    DeletePending();
}

// --- the fill ---

void GFXMapScene::ResetCellBounds()
{
    for (int32_t i = 0; i < CellCount(); ++i)
        cells_[i].ResetBounds();
}

void GFXMapScene::UpdateCellBounds()
{
    for (int32_t i = 0; i < CellCount(); ++i)
        cells_[i].UpdateBounds();
}

void GFXMapScene::TickCells(float frame_fraction)
{
    fraction = frame_fraction;
    // All cells are marked before the first one ticks, so a tick that looks at another cell finds
    // it marked whatever their order in the grid.
    for (int32_t i = 0; i < CellCount(); ++i)
        cells_[i].tick = true;
    for (int32_t i = 0; i < CellCount(); ++i)
        cells_[i].Tick(frame_fraction);
}

// --- the swap ---

void GFXMapScene::CopyFromMap(GFXMapState& map, const GFXMapScene& other)
{
    // Two sources meet here. The map gives what the simulation step produced; the other scene
    // gives what changes between steps, such as the camera, the view, the cursor and the running
    // highlights, which would jump back at a swap if they were not carried over.
    camera = other.camera;
    step_number = map.step_counter;
    paused = map.paused;
    step_arrived = true;
    // A minimap redraw the drawn scene still owes carries over: when a step
    // arrives every frame, each scene would otherwise be swapped out before
    // its second frame and the minimap never redrawn.
    minimap_pending = other.minimap_pending;
    fog_of_war_shown = map.fog_of_war_on && !map.cinematic;
    for (int i = 0; i < gfx_players; ++i) {
        // The local player shares vision with himself. With no local player (a negative index)
        // neither side holds, so nobody's vision is shared and the vision table is not read.
        shared_vision[i] = i == map.local_player || (map.local_player >= 0 && map.local_vision[i]);
        const GFXMapState::player& p = map.players[i];
        std::copy(p.Color, p.Color + 3, player_colors[i]);
        player_colors[i][3] = 1.0f;
        std::copy(p.MiniMapColor, p.MiniMapColor + 3, player_minimap_colors[i]);
        player_minimap_colors[i][3] = 1.0f;
        show_on_minimap[i] = p.ShowOnMiniMap;
    }
    for (int i = 0; i < gfx_splatter_layers; ++i) {
        splatter[i].stretch = map.splatter[i].Stretch;
        Retake(splatter[i].texture, map.splatter[i].Texture);
    }
    std::copy(map.ambient, map.ambient + 3, ambient_color);
    std::copy(map.sun_color, map.sun_color + 3, sun_color);
    sun_angle = map.sun_angle;
    sun_pitch = map.sun_pitch;
    const float a = sun_angle * 0.017453292f, p = sun_pitch * 0.017453292f;
    // Angle turns about the vertical axis and pitch lifts from the ground, both in degrees: angle
    // 90 and pitch 45 give about (0, 0.71, 0.71).
    float d[3] = {std::cos(a) * std::cos(p), std::sin(a) * std::cos(p), std::sin(p)};
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A length that is not a number fails this test as well, and the last good direction stays.
    if (l > 0.0f)
        for (int i = 0; i < 3; ++i)
            sun_direction[i] = d[i] / l;
    shadow_light.SetFromMap(map.shadow_intensity, map.max_shadow_distance, map.sun_angle, map.sun_pitch);

    // The sky: the numbers copied, each texture's use moved only when it changed.
    {
        GFXSkyState next = map.sky;
        Retake(sky.ColorTexture, next.ColorTexture);
        Retake(sky.CloudTexture, next.CloudTexture);
        for (int i = 0; i < 3; ++i)
            Retake(sky.Satellites[i].Texture, next.Satellites[i].Texture);
        // The retaken pointers go into the copy so that the assignment below keeps exactly the
        // textures this scene holds a use of.
        next.ColorTexture = sky.ColorTexture;
        next.CloudTexture = sky.CloudTexture;
        for (int i = 0; i < 3; ++i)
            next.Satellites[i].Texture = sky.Satellites[i].Texture;
        sky = next;
    }
    hdr = map.hdr;

    view = other.view;
    if (GMapView* box = map.view) {
        view.targetMin[0] = box->TargetMinX;
        view.targetMin[1] = box->TargetMinY;
        view.targetMax[0] = box->TargetMaxX;
        view.targetMax[1] = box->TargetMaxY;
        // Each Set mark is a request for one swap. It is cleared when taken, because a mark left
        // standing would force the script's value back at every swap and undo the movement carried
        // over from the other scene.
        if (box->GroundSet) {
            box->GroundSet = false;
            view.target[0] = box->GroundX;
            view.target[1] = box->GroundY;
        }
        if (box->HoverSet) {
            box->HoverSet = false;
            view.hover = box->Hover;
        }
        if (box->AngleSet) {
            box->AngleSet = false;
            view.angle = box->Angle;
        }
        if (box->PitchSet) {
            box->PitchSet = false;
            view.pitch = box->Pitch;
        }
        // Scripts read back what is shown.
        box->GroundX = view.target[0];
        box->GroundY = view.target[1];
        box->Hover = view.hover;
        box->Angle = view.angle;
        box->Pitch = view.pitch;
    }

    cursor_object.CopyFrom(other.cursor_object);
    cinematic = map.cinematic;
    // A far plane not beyond the near one (a map's MaxFarPlane that was not
    // a number reads 0) would cull the whole world: the zoomed-out one shows.
    const float far_plane = map.max_far_plane > 8.0f ? map.max_far_plane : view_settings.ViewZoomedOutFarPlane;
    // Without a track the far plane alone is set; the rest of the blend keeps its last values.
    if (map.track)
        camera_blend.Sample(*map.track, far_plane);
    else
        camera_blend.farPlane = far_plane;
    timed_highlights = other.timed_highlights;

    fraction = 0.0f;
    // Built anew at each swap, so a modifier that has ended leaves no rate behind. A change of 30
    // over 60 steps is stored as 0.5 per step; of two modifiers for one object the later one
    // counts.
    vertical_move_rates.clear();
    for (const GFXHeightRate& h : map.height_modifiers)
        if (h.duration > 0) // the map never keeps one of 0 steps or less
            vertical_move_rates[h.id] = h.change / static_cast<float>(h.duration);
    selection_summary = map.selection;

    for (auto& [texture, list] : minimap_flares)
        list.clear(); // lists keep their room from swap to swap
    // Flares are grouped by texture and kept for the local player alone; without a local player
    // there are none.
    for (const GFXMinimapFlare& f : map.flares)
        if (map.local_player >= 0 && f.Player == map.local_player)
            minimap_flares[f.Texture].push_back(f);
    // Textures left without a flare lose their entry, so each remaining list has something to draw
    // and the map does not grow with every texture once used.
    for (auto at = minimap_flares.begin(); at != minimap_flares.end();)
        at = at->second.empty() ? minimap_flares.erase(at) : std::next(at);
    timed_revealers.clear();
    for (const GFXTimedRevealer& r : map.revealers)
        if (map.local_player >= 0 && r.Player == map.local_player)
            timed_revealers.push_back(r);

    // A null from the map means nothing new: the scene goes on with the grid it already has. The
    // same holds for the path map and the terrain vertices.
    if (map.fog_of_war)
        fog_of_war = map.fog_of_war;
    if (map.path_map)
        path_map = map.path_map;
    if (map.terrain_vertices)
        terrain_vertices = map.terrain_vertices;
}

void GFXMapScene::TakeSelection(const GSelectionDrawInfo& info)
{
    // The lists and masks are replaced, not merged, so anything added through SelectObject since
    // the last call is gone unless the new selection holds it too.
    selected_objects.clear();
    selection_or_mask = info.IncludeSubTypes;
    selection_and_mask = info.ExcludeSubTypes;
    action_targets.player = destinations.player = info.Player;
    action_targets.points.clear();
    destinations.points.clear();
    // Scene-owned twins all carry one ID and would collide in a map keyed by ID, so they are kept
    // out, as are null twins.
    for (const auto& [id, twin] : info.Twins)
        if (twin && id != gfx_scene_owned_id)
            selected_objects.emplace(id, twin);
    // One flag per key: a later point of a key takes its place.
    for (const auto& p : info.RallyPoints)
        action_targets.points[p.ID] = {p.X, p.Y, p.Z};
    for (const auto& p : info.Destinations)
        destinations.points[p.ID] = {p.X, p.Y, p.Z};
}

void GFXMapScene::FlushPendingDeletes()
{
    Trace("FlushPendingDeletes");
    DeletePending();
}

void GFXMapScene::DeletePending()
{
    std::set<GFXMapObjectBase*> doomed;
    {
        std::lock_guard<std::mutex> lock(gfx_twin_delete_mutex());
        // The set is emptied under the lock and the twins are deleted outside it. The mutex is
        // thus held briefly, and a destructor that queued another twin would not wait on its own
        // thread; such a twin stays for the next call.
        doomed.swap(pending_deletes);
    }
    for (GFXMapObjectBase* twin : doomed) {
        // The selection holds plain pointers, so the entry has to go before the twin does.
        selected_objects.erase(twin->id);
        twin->UnlinkFromSector();
        delete twin;
    }
}

void GFXMapScene::Trace(const char* call) const
{
    if (stx::tracing()) // names are built only for a sink
        stx::trace("map scene " + std::to_string(buffer), call);
}

// --- cells ---

GFXMapSector* GFXMapScene::CellAt(float x, float y)
{
    if (cells_across <= 0 || cells_down <= 0)
        return nullptr;
    // Truncation toward zero, then each axis clamped on its own; a NaN is column 0.
    auto index = [](float v, int32_t count) {
        const float cell = v / 512.0f;
        // Written as a negation so that a NaN, which fails every comparison, lands here together
        // with negative values.
        if (!(cell >= 1.0f))
            return 0;
        // Compared as a float before the cast, since converting a value too large for an int is
        // undefined. With 4 cells across, 1300 gives 2.54 and so column 2, while 1e20 gives column
        // 3.
        if (cell >= static_cast<float>(count))
            return count - 1;
        return std::min(static_cast<int32_t>(cell), count - 1);
    };
    const int32_t c = index(x, cells_across), r = index(y, cells_down);
    return &cells_[r * cells_across + c];
}

GFXMapSector* GFXMapScene::Cell(int32_t column, int32_t row)
{
    // Unlike CellAt this does not clamp: a place off the grid is null, which lets a search over
    // neighbours step past the edge without visiting an edge cell twice.
    if (column < 0 || row < 0 || column >= cells_across || row >= cells_down)
        return nullptr;
    return &cells_[row * cells_across + column];
}

const GFXMapSector* GFXMapScene::Cell(int32_t column, int32_t row) const
{
    // The cast is sound because the other overload changes nothing, and the result is const again
    // on return.
    return const_cast<GFXMapScene*>(this)->Cell(column, row);
}

GFXWaterRecord GFXMapScene::WaterAt(float x, float y) const
{
    if (!water || water->empty())
        return {};
    // Samples stand 32 units apart and the one at the low corner is taken, without blending: x =
    // 100 reads column 3. Places off the map read the nearest edge.
    const int32_t c = std::clamp(static_cast<int32_t>(x) / 32, 0, water_last_column);
    const int32_t r = std::clamp(static_cast<int32_t>(y) / 32, 0, water_last_row);
    const size_t at = static_cast<size_t>(r) * static_cast<size_t>(water_stride) + static_cast<size_t>(c);
    return at < water->size() ? (*water)[at] : GFXWaterRecord{};
}

// --- queries ---

float GFXMapScene::HeightAt(int32_t column, int32_t row) const
{
    // Clamping repeats the edge samples outwards, so GetTerrainHeight may ask for the next column
    // or row even at the last one.
    column = std::clamp(column, 0, last_height_column);
    row = std::clamp(row, 0, last_height_row);
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(height_stride) + static_cast<size_t>(column);
    return heights && at < heights->size() ? static_cast<float>((*heights)[at]) : 0.0f;
}

float GFXMapScene::GetTerrainHeight(float x, float y) const
{
    const int32_t c = static_cast<int32_t>(x) >> 5, r = static_cast<int32_t>(y) >> 5;
    const float fx = std::fmod(x, 32.0f), fy = std::fmod(y, 32.0f);
    const float h00 = HeightAt(c, r);
    // Each square is two triangles split along the diagonal from its low corner, and the larger
    // remainder tells which one holds the point. With h00 = 0, the next column at 32 and the far
    // corner at 64, the offset (16, 8) gives 0 + 16 + 8 = 24. On the diagonal both formulas agree.
    if (fx > fy)
        return h00 + (HeightAt(c + 1, r) - h00) * fx / 32.0f + (HeightAt(c + 1, r + 1) - HeightAt(c + 1, r)) * fy / 32.0f;
    return h00 + (HeightAt(c, r + 1) - h00) * fy / 32.0f + (HeightAt(c + 1, r + 1) - HeightAt(c, r + 1)) * fx / 32.0f;
}

float GFXMapScene::GetGroundHeight(float x, float y, int32_t level) const
{
    const float terrain = GetTerrainHeight(x, y);
    // Only level 1 asks the walk mesh; the other levels stand on the terrain.
    if (level != 1 || !path_map)
        return terrain;
    uint32_t owner = 0;
    const float mesh = path_map->walk_mesh_height(x, y, level, owner, {});
    // NaN means no mesh at this point. Where there is one, the higher surface counts, so terrain
    // rising through a mesh is not stood under.
    return std::isnan(mesh) ? terrain : std::max(terrain, mesh);
}

void GFXMapScene::GetCameraFrame(float eye[3], float forward[3], float up[3], float side[3]) const
{
    std::copy(camera.eye, camera.eye + 3, eye);
    std::copy(camera.forward, camera.forward + 3, forward);
    std::copy(camera.up, camera.up + 3, up);
    std::copy(camera.side, camera.side + 3, side);
}

void GFXMapScene::RayHitTerrain(const float origin[3], const float direction[3], float out[3]) const
{
    // The origin is the answer when nothing is hit, so it is written before the early return.
    std::copy(origin, origin + 3, out);
    if (!corner_heights || cells_across <= 0 || cells_down <= 0)
        return;
    // The ray meets a coarse ground of two triangles per cell, spanned by the cell corners and not
    // by the 32-unit samples. A row has one corner more than it has cells.
    const int32_t stride = cells_across + 1;
    auto corner = [&](int32_t c, int32_t r) {
        const size_t at = static_cast<size_t>(r) * static_cast<size_t>(stride) + static_cast<size_t>(c);
        return at < corner_heights->size() ? (*corner_heights)[at] : 0.0f;
    };
    auto dot = [](const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    float best = 1e9f;
    bool found = false;
    for (int32_t r = 0; r < cells_down; ++r)
        for (int32_t c = 0; c < cells_across; ++c) {
            const float x0 = static_cast<float>(c) * 512.0f, y0 = static_cast<float>(r) * 512.0f;
            const float a[3] = {x0, y0, corner(c, r)};
            const float b[3] = {x0 + 512.0f, y0, corner(c + 1, r)};
            const float d[3] = {x0, y0 + 512.0f, corner(c, r + 1)};
            const float e[3] = {x0 + 512.0f, y0 + 512.0f, corner(c + 1, r + 1)};
            const float* triangles[2][3] = {{a, b, d}, {b, e, d}};
            for (int k = 0; k < 2; ++k) {
                const float* p0 = triangles[k][0];
                const float* p1 = triangles[k][1];
                const float* p2 = triangles[k][2];
                const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
                const float v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
                const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                const float nd = dot(n, direction);
                if (nd == 0.0f)
                    continue; // parallel to the plane
                // The point is origin minus t times direction, so t is negative ahead of the
                // origin. From height 100 straight down onto flat ground at 0, t is -100 and the
                // point comes out at height 0.
                const float t = (dot(n, origin) - dot(n, p0)) / nd;
                const float p[3] = {origin[0] - t * direction[0], origin[1] - t * direction[1],
                                    origin[2] - t * direction[2]};
                const float sx = p[0] - x0, sy = p[1] - y0;
                // Three edges bound each triangle, the shared one being where the offsets add up
                // to 512. Offsets (100, 200) fall in the first, (400, 300) in the second.
                const bool inside = k == 0 ? (p[0] >= x0 && p[1] >= y0 && sx + sy <= 512.0f)
                                           : (p[0] <= x0 + 512.0f && p[1] <= y0 + 512.0f && sx + sy >= 512.0f);
                if (!inside)
                    continue;
                // Measured from the world's origin, which puts points on one ray in the same order
                // as measuring from the ray's own start. The smallest value wins over all cells.
                const float along = dot(p, direction);
                if (along < best) {
                    best = along;
                    std::copy(p, p + 3, out);
                    found = true;
                }
                break; // the second triangle only when the first gives no point
            }
        }
    if (!found)
        std::copy(origin, origin + 3, out);
}

GFXMapObjectBase* GFXMapScene::FindObjectByText(const std::string& text) const
{
    // The text is five whole numbers parted by commas: map, column, row, player, ID.
    // "0,3,5,1,1204" looks on map 0 for object 1204 around column 3, row 5. An empty text makes
    // one empty word and finds nothing.
    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        words.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (words.size() != 5)
        return nullptr;
    int64_t v[5];
    for (int i = 0; i < 5; ++i)
        if (!ParseInt(words[i], v[i]))
            return nullptr;
    if (v[0] != map_index || v[1] >= cells_across || v[2] >= cells_down || v[3] >= gfx_players)
        return nullptr;
    // Column or row -1 is let through because its neighbour 0 is on the grid.
    if (v[4] < 0 || v[1] < -1 || v[2] < -1) // further out no neighbour of the grid is searched
        return nullptr;
    return FindObjectNear(static_cast<uint32_t>(v[4]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                          static_cast<int32_t>(v[3]));
}

GFXMapObjectBase* GFXMapScene::FindObjectNear(uint32_t id, int32_t column, int32_t row, int32_t player) const
{
    if (id == gfx_scene_owned_id)
        return nullptr; // scene-owned twins are no object to find
    static const GFXListKind models[] = {GFXListKind::StaticModels, GFXListKind::MaskedModels,
                                         GFXListKind::AnimatedModels, GFXListKind::AnimatedMaskedModels};
    auto search = [id](const GFXTwinList& list) -> GFXMapObjectBase* {
        // Twins that can be picked by their mesh alone are passed over even when the ID matches.
        for (GFXMapObjectBase* t = list.head; t; t = t->next)
            if (t->id == id && !(t->flags & GFXMapObjectBase::MeshPickOnly))
                return t;
        return nullptr;
    };
    // The cell and its eight neighbours, row by row, so an object one cell off the given place is
    // still found. The first match is returned.
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const GFXMapSector* cell = Cell(column + dc, row + dr);
            if (!cell)
                continue;
            // Emitters and spheres are looked for under player 0 alone, ahead of the models of the
            // same cell. The player is not compared with a twin's owner.
            if (player == 0) {
                if (GFXMapObjectBase* t = search(cell->List(GFXListKind::ParticleEmitters)))
                    return t;
                if (GFXMapObjectBase* t = search(cell->List(GFXListKind::SphereIcons)))
                    return t;
            }
            for (GFXListKind kind : models)
                if (GFXMapObjectBase* t = search(cell->List(kind)))
                    return t;
        }
    return nullptr;
}

void GFXMapScene::SelectObject(GFXMapObjectBase* twin)
{
    if (!twin || (twin->flags & GFXMapObjectBase::MeshPickOnly) || twin->id == gfx_scene_owned_id)
        return;
    uint32_t include = 0, exclude = 0;
    if (target_masks && target_masks(twin->objectTemplate, include, exclude)) {
        // One mask gathers the bits of any selected object, the other keeps those common to all: 6
        // and 3 leave 2. Without masks for the template the twin is still selected and both stay
        // as they were.
        selection_or_mask |= include;
        selection_and_mask &= exclude;
    }
    selected_objects.emplace(twin->id, twin);
}

void GFXMapScene::CollectAttachmentObjects(std::map<uint32_t, GFXModeledObject*>& singles,
                                           std::map<uint32_t, std::set<GFXModeledObject*>>& groups,
                                           const GFXCamera& cam, float margin) const
{
    static const GFXListKind models[] = {GFXListKind::StaticModels, GFXListKind::MaskedModels,
                                         GFXListKind::AnimatedModels, GFXListKind::AnimatedMaskedModels};
    const auto& m = cam.viewProjection;
    // Whole cells are tested against the camera first, which spares the models of unseen cells the
    // projection below. Found models are added to what the caller's maps already hold.
    for (int32_t i = 0; i < CellCount(); ++i) {
        const GFXMapSector& cell = cells_[i];
        if (cam.TestBox(cell.boxMin, cell.boxMax, cell.sphere, cell.sphere[3]) == 0)
            continue;
        for (GFXListKind kind : models)
            for (GFXMapObjectBase* t = cell.List(kind).head; t; t = t->next) {
                if (t->flags & GFXMapObjectBase::Hidden)
                    continue;
                // Valid because only the four model lists are walked.
                auto* model = static_cast<GFXModeledObject*>(t);
                const float p[4] = {model->world[0][3], model->world[1][3], model->world[2][3], 1.0f};
                float q[4];
                for (int r = 0; r < 4; ++r)
                    q[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3] * p[3];
                if (q[3] == 0.0f)
                    continue;
                // Both screen coordinates run from -1 to 1 after the division; a margin of 0.1
                // also takes models up to 1.1. The negated test drops a NaN.
                if (!(std::fabs(q[0] / q[3]) < 1.0f + margin && std::fabs(q[1] / q[3]) < 1.0f + margin))
                    continue;
                // Battalion 0 means none. Such models are keyed by their sub-ID, where a later one
                // replaces an earlier; the others are gathered in one set per battalion.
                if (model->battalionId == 0)
                    singles[model->subId] = model;
                else
                    groups[model->battalionId].insert(model);
            }
    }
}

void GFXMapScene::SetTimedHighlight(uint32_t id, const float color[4], float seconds)
{
    if (id == gfx_scene_owned_id)
        return; // the cursor ghost and the flags share that ID with one another
    // A running highlight of the same object is restarted with the new colour and time.
    GFXTimedHighlight& h = timed_highlights[id];
    std::copy(color, color + 4, h.color);
    h.timer = seconds;
}

const GFXTimedHighlight* GFXMapScene::FindTimedHighlight(uint32_t id) const
{
    if (id == gfx_scene_owned_id)
        return nullptr;
    const auto at = timed_highlights.find(id);
    // A timer of exactly 0 still shows; below that the entry stays in the map unseen until
    // CountDownTimedHighlights erases it at -1. The pointer leads into the map, so it should not
    // be kept across a countdown or a swap.
    return at != timed_highlights.end() && at->second.timer >= 0.0f ? &at->second : nullptr;
}

const GFXTimedHighlight* GFXMapScene::FindTimedHighlight(const GFXMapObjectBase* twin) const
{
    if (!twin)
        return nullptr;
    if (twin->id == gfx_scene_owned_id) {
        // The ghost and the flags share the ID, so the ghost's red is not an entry of it.
        static const GFXTimedHighlight invalid_ghost{{1.0f, 0.0f, 0.0f, 1.0f}, 5.0f};
        // This entry is not in the map, so its timer does not run down and the red lasts for as
        // long as the ghost is invalid.
        return twin == cursor_object.twin && cursor_object.invalid ? &invalid_ghost : nullptr;
    }
    return FindTimedHighlight(twin->id);
}

void GFXMapScene::HighlightTaskTarget(uint32_t id)
{
    const float yellow[4] = {1.0f, 1.0f, 0.3f, 1.0f};
    SetTimedHighlight(id, yellow, 0.5f);
}

void GFXMapScene::CountDownTimedHighlights(float dt)
{
    for (auto at = timed_highlights.begin(); at != timed_highlights.end();) {
        at->second.timer -= dt;
        // The next position is taken from erase itself, since the erased iterator can no longer be
        // advanced.
        at = at->second.timer <= -1.0f ? timed_highlights.erase(at) : std::next(at);
    }
}

void GFXMapScene::UpdateSceneObjects(GFXRallyFlagResources flags)
{
    GFXCursorTemplate flag;
    // The flags came by value, so the template's fields change this frame's copy alone. A
    // cinematic hides the flags, which makes the lookup needless; when it fails, the caller's
    // template and draw distance stand.
    if (!cinematic && cursor_templates && cursor_templates("RallyFlag", flag)) {
        flags.objectTemplate = flag.objectTemplate;
        flags.drawDistance = flag.maxDrawDistance;
    }
    action_targets.UpdatePlaced(*this, cinematic, step_number, flags);
    destinations.UpdateOnGround(*this, cinematic, step_number, flags);
    cursor_object.Update(*this, step_number);
}
