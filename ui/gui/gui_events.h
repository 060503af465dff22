// The mouse records that the GUI manager hands to windows and controls, in
// back-buffer pixels.
#pragma once

#include <cstdint>

// Click kinds (the script table "ClickType"); there is no kind 5.
enum GUIClickKind : int32_t {
    GUIClick_LeftDown = 0,
    GUIClick_RightDown = 1,
    GUIClick_MiddleDown = 2,
    GUIClick_LeftUp = 3,
    GUIClick_RightUp = 4,
    GUIClick_MiddleUp = 6,
    GUIClick_LeftDouble = 7,
    GUIClick_RightDouble = 8,
    GUIClick_MiddleDouble = 9,
};

inline bool GUIIsPress(int32_t kind) { return kind >= GUIClick_LeftDown && kind <= GUIClick_MiddleDown; }

// The button (0 left, 1 right, 2 middle) a kind concerns, -1 for none.
inline int GUIClickButton(int32_t kind)
{
    switch (kind) {
    case GUIClick_LeftDown: case GUIClick_LeftUp: case GUIClick_LeftDouble: return 0;
    case GUIClick_RightDown: case GUIClick_RightUp: case GUIClick_RightDouble: return 1;
    case GUIClick_MiddleDown: case GUIClick_MiddleUp: case GUIClick_MiddleDouble: return 2;
    default: return -1;
    }
}

struct GUIPoint {
    int32_t x = -1;
    int32_t y = -1;
};

struct GUIClickEvent {
    GUIPoint press[3]; // left, right, middle
    int32_t cursor_x = 0;
    int32_t cursor_y = 0;
    int32_t kind = 0;
    bool shift = false;
    bool control = false;

    // Makes every x relative to left and every y relative to top.
    void Offset(int32_t left, int32_t top)
    {
        for (GUIPoint& p : press) {
            p.x -= left;
            p.y -= top;
        }
        cursor_x -= left;
        cursor_y -= top;
    }
};

struct GUIMoveEvent {
    int32_t cursor_x = 0;
    int32_t cursor_y = 0;
    int32_t last_x = 0;
    int32_t last_y = 0;
    bool shift = false;
    bool control = false;
    bool drag[3] = {false, false, false}; // at most one: the button whose captured window drags
    GUIPoint press[3];

    void Offset(int32_t left, int32_t top)
    {
        for (GUIPoint& p : press) {
            p.x -= left;
            p.y -= top;
        }
        cursor_x -= left;
        cursor_y -= top;
        last_x -= left;
        last_y -= top;
    }
};
