#include "scene/map_scene.h"

#include "util/trace.h"

#include <mutex>
#include <string>

GFXMapScene::~GFXMapScene() { DeletePending(); }

void GFXMapScene::BeginFill() { undrawn_markers.clear(); }

void GFXMapScene::FlushPendingDeletes()
{
    Trace("FlushPendingDeletes");
    DeletePending();
}

GFXMapSector* GFXMapScene::CellAt(float x, float y)
{
    const int32_t column = x > 0.0f ? static_cast<int32_t>(x) / 512 : 0;
    const int32_t row = y > 0.0f ? static_cast<int32_t>(y) / 512 : 0;
    return Cell(column, row);
}

GFXMapSector* GFXMapScene::Cell(int32_t column, int32_t row)
{
    std::unique_ptr<GFXMapSector>& cell = cells[{row, column}];
    if (!cell)
        cell = std::make_unique<GFXMapSector>(this, column, row);
    return cell.get();
}

void GFXMapScene::Trace(const char* call) const { stx::trace("map scene " + std::to_string(buffer), call); }

void GFXMapScene::DeletePending()
{
    std::set<GFXMapObjectBase*> doomed;
    {
        std::lock_guard<std::mutex> lock(gfx_twin_delete_mutex());
        doomed.swap(pending_deletes);
    }
    for (GFXMapObjectBase* twin : doomed) {
        twin->UnlinkFromSector();
        delete twin;
    }
}
