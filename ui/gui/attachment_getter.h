// How windows attached to a map object learn where it is on screen; the
// interface's update gives the manager one each step.
#pragma once

#include <cstdint>

class CGUIAttachmentGetter {
public:
    virtual ~CGUIAttachmentGetter() = default;
    // The screen position of the object of that id; false when it cannot be had.
    virtual bool GetScreenPosition(uint32_t id, int32_t& x, int32_t& y) = 0;
};
