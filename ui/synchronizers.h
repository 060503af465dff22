// The game-reading halves of the GUI's synchronisers (ui/gui/synchronizers.h)
// and the attachment getter of the map view.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/gui/attachment_getter.h"
#include "ui/gui/synchronizers.h"

// Binding 0 to 999: the selection entry's unit as the main state's global Unit; 1000 to 1999:
// the group number as GroupNumber. The expression is compiled anew each time; a non-number
// result, a compile error or a run error give 0, like any other binding.
float EvaluateBinding(LuaState* main, GPlayer* player, int32_t binding, const std::string& expression);

CGeneric_Syncronizer MakeGenericSyncronizer(LuaState* main, GPlayer* player);
// Portraits from a template of the template registry by name, or from the unit of a selection
// binding (a battalion's leader); a name or entry without a unit template leaves the record.
CPortrait_Syncronizer MakePortraitSyncronizer(GPlayer* player);

class GUnitBITemplate;
// The record's unset indices and its resources from the template; player 1, fully opaque.
void FillPortraitFromTemplate(const GUnitBITemplate& t, GUIPortraitRecord& record);

// Screen positions of the objects and battalions the map view collected for one buffer swap.
class AttachmentGetter : public CGUIAttachmentGetter {
public:
    struct Point {
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };
    // view_projection: row-major; positions farther along the view direction than
    // max_distance are not shown.
    AttachmentGetter(const float eye[3], const float direction[3], const float view_projection[16],
                     const float& max_distance, int32_t width, int32_t height);

    bool GetScreenPosition(uint32_t id, int32_t& x, int32_t& y) override;

    // World positions of the collected render twins.
    std::map<uint32_t, Point> singles;
    std::map<uint32_t, std::vector<Point>> battalions;

    // Pixel position and depth of a world point.
    void Project(const Point& p, int32_t& x, int32_t& y, float& depth) const;

private:
    float eye_[3];
    float direction_[3];
    float matrix_[16];
    const float& max_distance_;
    int32_t width_;
    int32_t height_;
};
