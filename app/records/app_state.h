// Window and input state, and the engine singleton pointers.
//
// Main thread only. All of it is zero-initialised before any code runs, so it
// takes no part in the construction order of the static objects. Deleting an
// object through a singleton pointer always clears the pointer
// (delete_singleton).
#pragma once

#include "platform/win32_types.h"

class GInterface;
class GScenario;
class cchat_queue;
class GTemplateRegistry;

struct capp_state {
    bool quit;
    bool ctrl_down;
    bool full_window;
    HWND main_window;
    bool left_double;
    bool middle_double;
    bool right_double;
};

extern capp_state app_state;

extern GInterface* the_interface;
extern GScenario* the_scenario;
extern cchat_queue* the_chat_queue;
extern GTemplateRegistry* the_template_registry;

template <class T>
void delete_singleton(T*& pointer)
{
    T* doomed = pointer;
    pointer = nullptr;
    delete doomed;
}
