// The clipboard and the movable memory blocks that carry its data, in the
// Windows shapes the interface's edits use.
//
// Formats: CF_TEXT holds bytes up to a closing zero (the engine writes UTF-8);
// CF_UNICODETEXT holds UTF-16 units up to a closing zero. Either is offered
// whenever text is held: the one not written is converted from the other, the
// bytes read as UTF-8 with invalid bytes becoming U+FFFD.
//
// Backends: under the window backend the text lives in SDL's clipboard, shared
// with other programs; headless, it lives in this process only.
//
// Main thread only. OpenClipboard fails while the clipboard is open already;
// a block handed to SetClipboardData belongs to the clipboard from then on, and
// a block GetClipboardData answers stays valid until the clipboard closes.
#pragma once

#include <cstddef>

#include "platform/win32_types.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT GMEM_MOVEABLE = 0x0002;

using HGLOBAL = HANDLE;

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's bytes; null for no block.
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
// Null on success, the block when it could not be freed.
HGLOBAL GlobalFree(HGLOBAL block);

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Only CF_TEXT and CF_UNICODETEXT are kept; the clipboard must be open.
HANDLE SetClipboardData(UINT format, HANDLE block);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
