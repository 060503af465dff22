/*
 * Turns points picked in the view, or fractions of the playable rectangle, into task events
 * appended to the caller's pending list. Pick resolves a point to an object and a ground position,
 * and CommandTask chooses from that between a task on the object and one at a location. Points off
 * the map add no event.
 */
#include "view/view_scene.h"

#include "view/picking.h"

#include <cmath>

namespace {

GScriptValue Number(float n)
{
    GScriptValue v;
    v.kind = GScriptValue::number;
    v.n = n;
    return v;
}

// Strictly inside the map: its edges are not on it.
bool OnMap(const GFXMapScene& scene, float x, float y)
{
    // The point (0, 0), from which Pick starts its ground position, fails this test too.
    return x > 0.0f && x < scene.WorldWidth() && y > 0.0f && y < scene.WorldHeight();
}

} // namespace

GFXPickResult GFXViewScene::Pick(float x, float y) const
{
    GFXPickResult r;
    float ground[3] = {0.0f, 0.0f, 0.0f};
    GFXObjectRef target;
    if (PickTaskTarget(*this, x, y, ground, target)) {
        r.object = target.object;
        r.id = target.id;
    }
    // The picker's third ground value is a level, not a height. It is kept as an integer and then
    // used to look up the height stored in the result.
    r.level = static_cast<int32_t>(ground[2]);
    r.ground[0] = ground[0];
    r.ground[1] = ground[1];
    r.ground[2] = GetGroundHeight(ground[0], ground[1], r.level);
    return r;
}

void GFXViewScene::CommandTask(bool run, std::vector<GInputEvent>& pending, const float first[2],
                               const float second[2])
{
    const GFXPickResult at = Pick(second[0], second[1]);
    const float apart = std::hypot(second[0] - first[0], second[1] - first[1]);
    // A longer drag means a location even when it ends on an object: from (10, 10), ending at (12,
    // 12) is about 2.8 apart and takes the object, while (13, 14) is 5 apart and does not.
    if (at.object && apart < 4.0f) {
        GInputEvent e(GInputEventType::TaskOnObject);
        e.Arguments = {GScriptValue(run), GScriptValue(at.id)};
        pending.push_back(std::move(e));
        HighlightTaskTarget(at.id);
        return;
    }
    if (!OnMap(*this, at.ground[0], at.ground[1]))
        return;
    const GFXPickResult from = Pick(first[0], first[1]);
    GInputEvent e(GInputEventType::TaskAtLocation);
    e.Arguments = {GScriptValue(run),        Number(from.ground[0]), Number(from.ground[1]),
                   Number(at.ground[0]),     Number(at.ground[1]),   Number(static_cast<float>(at.level))};
    pending.push_back(std::move(e));
}

void GFXViewScene::CommandTaskToPercentOfMap(bool run, std::vector<GInputEvent>& pending, float fx, float fy)
{
    float playable[4];
    if (!PlayableRectangle(playable))
        return;
    const float x = playable[0] + (playable[2] - playable[0]) * fx;
    const float y = playable[1] + (playable[3] - playable[1]) * fy;
    if (!OnMap(*this, x, y))
        return;
    GInputEvent e(GInputEventType::TaskAtLocation);
    // Start and end are the same point, so the event carries no drag, and the level is always 0.
    e.Arguments = {GScriptValue(run), Number(x), Number(y), Number(x), Number(y), Number(0.0f)};
    pending.push_back(std::move(e));
}
