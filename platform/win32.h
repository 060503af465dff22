// The window-system stand-in as one include: types, windows and messages,
// message boxes, cursors and system services.
#pragma once

#include "platform/cursor.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/win32_types.h"
#include "platform/window.h"
