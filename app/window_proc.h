// The main window's procedure: window messages to engine actions.
//
// Main thread only; it is entered from the message pumps of the entry routine,
// never while a frame function runs. Keyboard and mouse messages are ignored
// while no interface exists.
#pragma once

#include "platform/win32_types.h"
#include "ui/gui/key_names.h"

// Key codes handed to the interface beyond plain virtual-key codes.
constexpr int special_key_base = key_special_base;

// GUI click kinds (the script enum ClickType has the same numbers).
enum click_kind : int {
    LeftDown = 0,
    RightDown = 1,
    MiddleDown = 2,
    LeftUp = 3,
    RightUp = 4,
    MiddleUp = 6,
    LeftDouble = 7,
    RightDouble = 8,
    MiddleDouble = 9,
};

LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void OnActivateApp(bool active);

// Pause, Escape, the page, arrow and edit keys, and F1 to F9.
bool IsSpecialKey(int virtual_key);
// A typed character as the interface takes it: codes from 192 are the
// Windows-1251 Cyrillic letters, moved to their Unicode block.
int TypedCharacterCode(int character);
