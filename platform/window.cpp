// Headless window system: windows are records, queues are per thread.
#include "platform/window.h"

#include "platform/file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/d3d11_test.h"
#include "platform/input_replay.h"
#include "platform/sdl_window.h"
#include "platform/win32_test.h"

namespace {

constexpr int default_client_width = 1280;
constexpr int default_client_height = 720;

// Used for comparison and never dereferenced. It must not be null, since null means "this module"
// in class lookups.
HINSTANCE const module_instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x400000});

struct window_class {
    WNDCLASSEXA info;
    std::string name;
    std::string menu_name;
};

// A minimized window still counts as visible in the result of ShowWindow; hidden is the one state
// that does not.
enum class show_state { hidden, normal, maximized, minimized };

// Everything known about one window. The record is created before WM_CREATE and erased after
// WM_DESTROY, so both messages can still look it up.
struct window_record {
    std::string class_name;
    std::string title;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    // The creating thread. Messages posted to the window go to this thread's queue, whichever
    // thread posts them.
    std::thread::id owner;
    int width = default_client_width;
    int height = default_client_height;
    // The size that restoring returns to. Maximizing and minimizing change width and height but
    // leave this pair alone: a 1280 x 720 window becomes 0 x 0 when minimized and gets 1280 x 720
    // back from SW_RESTORE.
    int normal_width = default_client_width;
    int normal_height = default_client_height;
    show_state state = show_state::hidden;
    // Set for the time between the start of DestroyWindow and the erasing of the record. It blocks
    // a second destruction and new posts while the procedure handles WM_DESTROY.
    bool destroying = false;
    std::vector<int> show_commands;
};

// All shared state, guarded by the one mutex. The mutex is not recursive, so it must be released
// before a window procedure is called: procedures call back into functions that lock it.
struct desktop {
    std::mutex mutex;
    // Shared by all threads, each of which looks for a message in its own queue after waking.
    std::condition_variable posted;
    std::vector<window_class> classes;
    std::map<uintptr_t, window_record> windows; // ordered by creation
    // Starts at 1 so that no window gets the null handle. reset_windows leaves it running, so a
    // handle kept from before a reset cannot match a newer window.
    uintptr_t next_id = 1;
    std::map<std::thread::id, std::deque<MSG>> queues;
    // Key state by virtual-key code. It changes when a key message is removed from a queue or sent
    // directly, not when it is posted.
    std::array<bool, 256> keys{};
    bool app_active = false;
    HWND active = nullptr;
    int frames = 0;
    // BRX_INPUT_REPLAY, read at the first counted pass.
    bool replay_loaded = false;
    std::vector<platform::replay_event> replay;
    // Index of the first replay event that has not been looked at yet.
    size_t replay_next = 0;
};

desktop& the_desktop()
{
    static desktop instance;
    return instance;
}

// BRX_CLIENT_SIZE ("WxH") of windows made without a size, else 1280 x 720.
void default_client_size(int& width, int& height)
{
    width = default_client_width;
    height = default_client_height;
    const char* text = std::getenv("BRX_CLIENT_SIZE");
    if (!text || !*text)
        return;
    int w = 0, h = 0;
    char tail = 0;
    // The extra %c catches trailing text: "800x600" converts two items and is accepted, while
    // "800x600px" converts three and is refused. Both sides must lie between 1 and 32768.
    if (std::sscanf(text, "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0 && w <= 32768 &&
        h <= 32768) {
        width = w;
        height = h;
        return;
    }
    std::fprintf(stderr, "BRX_CLIENT_SIZE=%s is not WxH; ignored\n", text);
}

// Set while the calling thread is inside one pass of its thread-wide pump.
thread_local bool in_pump_pass = false;

uintptr_t id_of(HWND window) { return reinterpret_cast<uintptr_t>(window); }
HWND handle_of(uintptr_t id) { return reinterpret_cast<HWND>(id); }

bool same_name(const std::string& a, const char* b)
{
    return b && platform::equal_ignoring_case(a, b);
}

// Caller holds the mutex.
window_record* find_window(desktop& d, HWND window)
{
    // A null window has id 0, which is never handed out, so it is simply not found. The pointer
    // returned stays valid until the record is erased, hence the need to hold the mutex while
    // using it.
    auto it = d.windows.find(id_of(window));
    return it == d.windows.end() ? nullptr : &it->second;
}

window_class* find_class(desktop& d, HINSTANCE instance, const char* name)
{
    // A number in place of a name must be turned away before the comparison reads it as text. This
    // also means that a class cannot be looked up by the ATOM that RegisterClassExA returns.
    if (!name || IS_INTRESOURCE(name))
        return nullptr;
    for (window_class& c : d.classes) {
        // Null on either side stands for this module, so a class registered with a null instance
        // is found by a caller that passes GetModuleHandleA(nullptr), and the reverse.
        HINSTANCE owner = c.info.hInstance ? c.info.hInstance : module_instance;
        HINSTANCE wanted = instance ? instance : module_instance;
        if (owner == wanted && same_name(c.name, name))
            return &c;
    }
    return nullptr;
}

WNDPROC procedure_of(HWND window)
{
    desktop& d = the_desktop();
    // The lock covers the lookup alone; the caller runs the procedure after it is released.
    std::lock_guard<std::mutex> lock(d.mutex);
    window_record* w = find_window(d, window);
    return w ? w->procedure : nullptr;
}

DWORD now_ms()
{
    using namespace std::chrono;
    // Cutting to 32 bits makes the time wrap after about 49.7 days. Unsigned subtraction of two
    // times still gives the right distance across one wrap.
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool is_key_message(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN ||
           message == WM_SYSKEYUP;
}

// Caller holds the mutex.
void note_key(desktop& d, UINT message, WPARAM key)
{
    // The bound keeps a message with an odd wParam from indexing past the 256 entries.
    if (!is_key_message(message) || key >= d.keys.size())
        return;
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    d.keys[key] = down;
}

bool in_range(UINT message, UINT first, UINT last)
{
    // Two zeros mean no filter, not a range that holds just WM_NULL.
    if (first == 0 && last == 0)
        return true;
    return message >= first && message <= last;
}

// The first window that the calling thread owns, or null. Caller holds the mutex.
HWND first_window_of_this_thread(desktop& d)
{
    // The map is ordered by id, so this finds the oldest window of the thread. Windows being
    // destroyed are passed over because a message to them would be lost.
    for (auto& [id, w] : d.windows)
        if (w.owner == std::this_thread::get_id() && !w.destroying)
            return handle_of(id);
    return nullptr;
}

// Caller holds the mutex.
void post_locked(desktop& d, std::thread::id thread, const MSG& msg)
{
    // Indexing creates the queue when a thread receives its first message.
    d.queues[thread].push_back(msg);
    // Waking a single waiter could pick a thread whose own queue is still empty and leave the
    // right one asleep.
    d.posted.notify_all();
}

MSG make_msg(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    MSG msg;
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    msg.time = now_ms();
    return msg;
}

// Posts the replayed events of the frame just counted, behind what the queue holds.
void post_replay_events(desktop& d, HWND window)
{
    if (!d.replay_loaded) {
        // Set before the file is opened, so an unreadable file is reported once and not again in
        // each frame.
        d.replay_loaded = true;
        const std::string& file = platform::settings().input_replay;
        if (!file.empty()) {
            std::ifstream in(file, std::ios::binary);
            if (in) {
                // The parentheses around the first iterator keep the line from being parsed as a
                // function declaration.
                const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                d.replay = platform::parse_input_replay(text, file);
            } else {
                std::fprintf(stderr, "BRX_INPUT_REPLAY=%s cannot be read; ignored\n", file.c_str());
            }
        }
    }
    // The walk relies on events in ascending frame order. Frames are counted from 1, so an event
    // for frame 0 is stepped over without being posted.
    while (d.replay_next < d.replay.size() && d.replay[d.replay_next].frame <= d.frames) {
        const platform::replay_event& e = d.replay[d.replay_next++];
        if (e.frame == d.frames)
            post_locked(d, std::this_thread::get_id(), make_msg(window, e.message, e.wparam, e.lparam));
    }
}

// Counts the start of a pass of the thread-wide pump and, in the frame the
// settings name, posts WM_CLOSE so that this very pass delivers it.
void count_pump_pass(desktop& d)
{
    // A pass starts with the first thread-wide PeekMessageA and ends with one that finds nothing.
    // A loop that drains three messages makes four calls but counts once.
    if (in_pump_pass)
        return;
    in_pump_pass = true;
    HWND first = first_window_of_this_thread(d);
    if (!first)
        return;
    // Passes made before the thread has a window are not counted. The increment comes before the
    // replay, so that events of frame 1 are posted in the very first counted pass.
    ++d.frames;
    post_replay_events(d, first);
    // Zero or less turns the limit off. The test for equality posts WM_CLOSE once, even if the
    // program keeps pumping afterwards.
    int limit = platform::settings().quit_after_frames;
    if (limit > 0 && d.frames == limit)
        post_locked(d, std::this_thread::get_id(), make_msg(first, WM_CLOSE, 0, 0));
}

// Takes the first matching message of the calling thread's queue; messages of
// destroyed windows are dropped on the way. Caller holds the mutex.
bool take_message(desktop& d, MSG* msg, HWND window, UINT first, UINT last, bool remove)
{
    auto q = d.queues.find(std::this_thread::get_id());
    if (q == d.queues.end())
        return false;
    std::deque<MSG>& queue = q->second;
    for (auto it = queue.begin(); it != queue.end();) {
        // Messages without a window are kept, since there is no record whose absence could make
        // them stale.
        if (it->hwnd && !find_window(d, it->hwnd)) {
            it = queue.erase(it);
            continue;
        }
        // WM_QUIT has no window, so a caller that filters by window would otherwise never see it.
        bool for_window = !window || it->hwnd == window || it->message == WM_QUIT;
        if (for_window && in_range(it->message, first, last)) {
            *msg = *it;
            if (remove) {
                // The erase invalidates the iterator, so the key is read from the copy in msg.
                // Noting it here keeps GetKeyState in step with the messages the program has
                // taken; a peek without removal leaves the key state alone.
                queue.erase(it);
                note_key(d, msg->message, msg->wParam);
            }
            return true;
        }
        ++it;
    }
    return false;
}

LRESULT call_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    WNDPROC procedure = procedure_of(window);
    // A window that is gone answers 0, so callers may send to a handle that an earlier message has
    // destroyed.
    if (!procedure)
        return 0;
    return procedure(window, message, wparam, lparam);
}

void send_size(HWND window)
{
    int width = 0;
    int height = 0;
    WPARAM kind = SIZE_RESTORED;
    {
        desktop& d = the_desktop();
        std::lock_guard<std::mutex> lock(d.mutex);
        window_record* w = find_window(d, window);
        if (!w)
            return;
        // The size is copied out under the lock and sent after it. For 1280 x 720 the lParam is
        // 0x02D00500, with the height in the high word.
        width = w->width;
        height = w->height;
        if (w->state == show_state::maximized)
            kind = SIZE_MAXIMIZED;
        else if (w->state == show_state::minimized)
            kind = SIZE_MINIMIZED;
    }
    call_procedure(window, WM_SIZE, kind, MAKELPARAM(width, height));
}

// Sends WM_ACTIVATEAPP to every live window when the application state changes.
void change_app_activation(bool active)
{
    // Handles are collected first because a procedure may create or destroy windows, which would
    // disturb a walk over the map. One destroyed along the way is skipped by call_procedure.
    std::vector<HWND> targets;
    {
        desktop& d = the_desktop();
        std::lock_guard<std::mutex> lock(d.mutex);
        // Without this test each ShowWindow that activates would send WM_ACTIVATEAPP again.
        if (d.app_active == active)
            return;
        d.app_active = active;
        for (auto& [id, w] : d.windows)
            if (!w.destroying)
                targets.push_back(handle_of(id));
    }
    for (HWND window : targets)
        call_procedure(window, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

} // namespace

HINSTANCE GetModuleHandleA(const char* module_name)
{
    return module_name ? nullptr : module_instance;
}

ATOM RegisterClassExA(const WNDCLASSEXA* window_class_info)
{
    // The procedure is required because CreateWindowExA copies it into the window and sends
    // WM_CREATE through it at once.
    if (!window_class_info || !window_class_info->lpszClassName ||
        IS_INTRESOURCE(window_class_info->lpszClassName) || !window_class_info->lpfnWndProc)
        return 0;
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    // The same name may be registered again under a different instance. Upper and lower case do
    // not make names different.
    if (find_class(d, window_class_info->hInstance, window_class_info->lpszClassName))
        return 0; // already registered
    window_class c;
    c.info = *window_class_info;
    c.name = window_class_info->lpszClassName;
    if (window_class_info->lpszMenuName && !IS_INTRESOURCE(window_class_info->lpszMenuName))
        c.menu_name = window_class_info->lpszMenuName;
    d.classes.push_back(std::move(c));
    window_class& stored = d.classes.back();
    stored.info.lpszClassName = stored.name.c_str();
    if (!stored.menu_name.empty())
        stored.info.lpszMenuName = stored.menu_name.c_str();
    // The class has already been added, so the first one gets 0xC001 and the result cannot be
    // confused with the 0 of a failure.
    return static_cast<ATOM>(0xC000 + d.classes.size());
}

BOOL GetClassInfoExA(HINSTANCE instance, const char* class_name, WNDCLASSEXA* out)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    window_class* c = find_class(d, instance, class_name);
    if (!c)
        return FALSE;
    // A caller may pass null to ask merely whether the class exists.
    if (out)
        *out = c->info;
    return TRUE;
}

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* title, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param)
{
    HWND window = nullptr;
    {
        desktop& d = the_desktop();
        std::lock_guard<std::mutex> lock(d.mutex);
        window_class* c = find_class(d, instance, class_name);
        if (!c)
            return nullptr;
        window_record w;
        w.class_name = c->name;
        w.title = title ? title : "";
        w.procedure = c->info.lpfnWndProc;
        w.style = style;
        w.owner = std::this_thread::get_id();
        // Both sides must be positive, or both are replaced by the default: 800 x 0 does not keep
        // its 800. CW_USEDEFAULT as a height is negative and fails the same test.
        if (width != CW_USEDEFAULT && width > 0 && height > 0) {
            w.width = w.normal_width = width;
            w.height = w.normal_height = height;
        } else {
            default_client_size(w.width, w.height);
            w.normal_width = w.width;
            w.normal_height = w.height;
        }
        window = handle_of(d.next_id++);
        // The record has to be in the map before WM_CREATE, or call_procedure would find no
        // procedure and the handler could not use its own handle.
        d.windows.emplace(id_of(window), std::move(w));
    }
    {
        // The lock of the block above is gone by now, as GetClientRect takes it again. The
        // rectangle starts at 0,0, so right and bottom are the width and height.
        RECT client;
        GetClientRect(window, &client);
        platform::detail::backend_window_created(window, title ? title : "", client.right,
                                                 client.bottom);
    }
    // The procedure can refuse the window by returning -1. DestroyWindow then sends it WM_DESTROY
    // and removes the record. The lParam is the caller's param itself.
    if (call_procedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    // Going through ShowWindow activates the application, sends WM_SIZE and leaves SW_SHOW in the
    // recorded commands.
    if (style & WS_VISIBLE)
        ShowWindow(window, SW_SHOW);
    return window;
}

// Returns whether the window was visible before, not whether the call worked. State changes under
// the lock; the backend and the window procedures are called after it is released.
BOOL ShowWindow(HWND window, int command)
{
    bool was_visible = false;
    bool size_changed = false;
    bool activates = false;
    bool deactivates = false;
    {
        desktop& d = the_desktop();
        std::lock_guard<std::mutex> lock(d.mutex);
        window_record* w = find_window(d, window);
        if (!w)
            return FALSE;
        // Recorded even when the command changes nothing.
        w->show_commands.push_back(command);
        was_visible = w->state != show_state::hidden;
        show_state before = w->state;
        int old_width = w->width;
        int old_height = w->height;
        switch (command) {
        // Hiding takes away the active window but does not send the application to the background,
        // unlike minimizing.
        case SW_HIDE:
            w->state = show_state::hidden;
            break;
        case SW_SHOWMAXIMIZED:
            w->state = show_state::maximized;
            // Only the current size is overwritten, so a later restore still knows the normal one.
            platform::detail::primary_display_size(w->width, w->height);
            activates = true;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            w->state = show_state::minimized;
            w->width = 0;
            w->height = 0;
            deactivates = true;
            break;
        // A maximized or minimized window keeps its state and size here; SW_RESTORE is what brings
        // back the normal size.
        case SW_SHOW:
            if (w->state == show_state::hidden)
                w->state = show_state::normal;
            activates = true;
            break;
        default: // SW_SHOWNORMAL, SW_RESTORE and the rest restore the normal size
            w->state = show_state::normal;
            w->width = w->normal_width;
            w->height = w->normal_height;
            activates = true;
            break;
        }
        if (activates)
            d.active = window;
        else if (d.active == window)
            d.active = nullptr;
        // A hidden window that is shown gets WM_SIZE even at an unchanged size, because its state
        // differs. SW_SHOW on a window already visible sends none.
        size_changed = w->state != show_state::hidden &&
                       (before != w->state || old_width != w->width || old_height != w->height);
    }
    platform::detail::backend_show_window(window, command);
    // Activation is sent before WM_SIZE, and to all live windows rather than just this one.
    if (activates)
        change_app_activation(true);
    if (deactivates)
        change_app_activation(false);
    if (size_changed)
        send_size(window);
    return was_visible ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND window)
{
    {
        desktop& d = the_desktop();
        std::lock_guard<std::mutex> lock(d.mutex);
        window_record* w = find_window(d, window);
        // Makes a nested call from the WM_DESTROY handler return FALSE instead of sending the
        // message again.
        if (!w || w->destroying)
            return FALSE;
        w->destroying = true;
        // Every thread's queue is searched, since messages already posted must not reach the
        // procedure after WM_DESTROY.
        for (auto& [thread, queue] : d.queues)
            std::erase_if(queue, [window](const MSG& m) { return m.hwnd == window; });
    }
    call_procedure(window, WM_DESTROY, 0, 0);
    platform::detail::backend_window_destroyed(window);
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Erased last, because the WM_DESTROY handler may still ask for the size or style. The lookup
    // is by handle, as the record may have changed while the lock was free.
    d.windows.erase(id_of(window));
    if (d.active == window)
        d.active = nullptr;
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Still TRUE while WM_DESTROY is being handled, since the record is erased afterwards.
    return find_window(d, window) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    // When the backend has no rectangle to give, the client rectangle at 0,0 is returned instead.
    if (rect && IsWindow(window) && platform::detail::backend_window_rect(window, *rect))
        return TRUE;
    return GetClientRect(window, rect);
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    window_record* w = find_window(d, window);
    if (!w || index != GWL_STYLE)
        return 0;
    // Zero is returned for an unknown window or index as well, so it does not prove that the old
    // style was zero.
    const LONG before = static_cast<LONG>(w->style);
    w->style = static_cast<DWORD>(value);
    // Called with the mutex held, so this backend function must not call back into anything here
    // that locks it.
    platform::detail::backend_window_style(window, w->style);
    return before;
}

LONG GetWindowLongA(HWND window, int index)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    window_record* w = find_window(d, window);
    return w && index == GWL_STYLE ? static_cast<LONG>(w->style) : 0;
}

BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags)
{
    if (!IsWindow(window))
        return FALSE;
    // Width and height are taken as the client size. The call below also puts the window in the
    // normal state and sends WM_SIZE.
    if (!(flags & SWP_NOSIZE))
        platform::detail::set_window_client_size(window, width, height);
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    window_record* w = find_window(d, window);
    if (!w || !rect)
        return FALSE;
    *rect = RECT{0, 0, w->width, w->height};
    return TRUE;
}

HWND GetActiveWindow()
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    window_record* w = find_window(d, d.active);
    // The active window is shared by the process, but a thread is told of it only if it owns it
    // and the application is in the foreground.
    if (!w || w->owner != std::this_thread::get_id() || !d.app_active)
        return nullptr;
    return d.active;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove)
{
    if (!msg)
        return FALSE;
    // The backend is pumped once at the start of a pass, before the lock is taken, so that it can
    // post messages for this same pass.
    if (!window && !in_pump_pass)
        platform::detail::backend_pump();
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Peeks for one particular window neither start nor end a pass, so they do not disturb the
    // frame count.
    if (!window)
        count_pump_pass(d);
    if (take_message(d, msg, window, first, last, (remove & PM_REMOVE) != 0))
        return TRUE;
    // Finding nothing ends the pass; the next thread-wide peek pumps the backend and counts a new
    // frame.
    if (!window)
        in_pump_pass = false;
    return FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last)
{
    if (!msg)
        return -1;
    desktop& d = the_desktop();
    std::unique_lock<std::mutex> lock(d.mutex);
    // The error value -1 counts as true in a plain while condition, so a message loop has to test
    // for it.
    if (window && !find_window(d, window))
        return -1;
    // The predicate itself removes the message, under the lock. It is tried once before waiting,
    // so a message already queued is returned without sleeping.
    d.posted.wait(lock, [&] { return take_message(d, msg, window, first, last, true); });
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

namespace {

// The character a key makes on a US layout with the given modifiers; 0 for none.
int character_of_key(int key, bool shift, bool ctrl)
{
    if (key >= 'A' && key <= 'Z') {
        // Ctrl wins over Shift: Ctrl+C gives 'C' - 'A' + 1 = 3 with or without Shift.
        if (ctrl)
            return key - 'A' + 1;
        return shift ? key : key - 'A' + 'a';
    }
    // With Ctrl held, keys outside this list make no character, digits and space included.
    if (ctrl) {
        switch (key) {
        case VK_OEM_4: return 0x1B;
        case VK_OEM_5: return 0x1C;
        case VK_OEM_6: return 0x1D;
        case VK_BACK: return 0x7F;
        case VK_RETURN: return '\n';
        default: return 0;
        }
    }
    // The string is indexed by the digit, starting with 0: Shift+2 picks the entry at index 2,
    // '@'.
    if (key >= '0' && key <= '9')
        return shift ? ")!@#$%^&*("[key - '0'] : key;
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        return '0' + (key - VK_NUMPAD0);
    struct punctuation {
        int key;
        char plain;
        char shifted;
    };
    static constexpr punctuation table[] = {
        {VK_SPACE, ' ', ' '},      {VK_RETURN, '\r', '\r'},    {VK_BACK, '\b', '\b'},
        {VK_TAB, '\t', '\t'},      {VK_ESCAPE, 0x1B, 0x1B},    {VK_MULTIPLY, '*', '*'},
        {VK_ADD, '+', '+'},        {VK_SUBTRACT, '-', '-'},    {VK_DECIMAL, '.', '.'},
        {VK_DIVIDE, '/', '/'},     {VK_OEM_1, ';', ':'},       {VK_OEM_PLUS, '=', '+'},
        {VK_OEM_COMMA, ',', '<'},  {VK_OEM_MINUS, '-', '_'},   {VK_OEM_PERIOD, '.', '>'},
        {VK_OEM_2, '/', '?'},      {VK_OEM_3, '`', '~'},       {VK_OEM_4, '[', '{'},
        {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},       {VK_OEM_7, '\'', '"'},
    };
    // Arrows, function keys and others missing from the table fall through to 0, and no WM_CHAR is
    // made for them.
    for (const punctuation& p : table)
        if (p.key == key)
            return shift ? p.shifted : p.plain;
    return 0;
}

} // namespace

BOOL TranslateMessage(const MSG* msg)
{
    // TRUE means that this was a key message, not that a character was made: key releases return
    // TRUE too.
    if (!msg || !is_key_message(msg->message))
        return FALSE;
    // The window backend posts SDL's text input as WM_CHAR itself.
    if ((msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) ||
        platform::detail::window_backend())
        return TRUE;
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    int key = static_cast<int>(msg->wParam & 0xFF);
    // Modifiers come from key messages already removed from the queue, so Shift must have been
    // taken before the letter. Ctrl together with Alt is not treated as Ctrl, and the key then
    // gives its ordinary character.
    int c = character_of_key(key, d.keys[VK_SHIFT], d.keys[VK_CONTROL] && !d.keys[VK_MENU]);
    if (c != 0) {
        UINT kind = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
        // Put at the front, so the character comes right after its key press. With the release of
        // A already waiting, the program sees WM_KEYDOWN, WM_CHAR, WM_KEYUP.
        d.queues[std::this_thread::get_id()].push_front(
            make_msg(msg->hwnd, kind, static_cast<WPARAM>(c), msg->lParam));
        d.posted.notify_all();
    }
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    return call_procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!window) {
        // Without a window the message goes to the caller's own queue. DispatchMessageA ignores
        // it, so the loop has to handle it itself.
        post_locked(d, std::this_thread::get_id(), make_msg(nullptr, message, wparam, lparam));
        return TRUE;
    }
    window_record* w = find_window(d, window);
    // Refusing posts during destruction keeps the queues free of messages for a window about to
    // vanish.
    if (!w || w->destroying)
        return FALSE;
    post_locked(d, w->owner, make_msg(window, message, wparam, lparam));
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    {
        desktop& d = the_desktop();
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!find_window(d, window))
            return 0;
        // A sent message passes through no queue, so its key has to be noted here for the
        // procedure to read the right state.
        note_key(d, message, wparam);
    }
    // The procedure runs on the calling thread, even when another thread owns the window.
    return call_procedure(window, message, wparam, lparam);
}

void PostQuitMessage(int exit_code)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Added behind what the queue holds, so messages posted earlier are delivered before the loop
    // ends. The exit code travels in wParam.
    post_locked(d, std::this_thread::get_id(),
                make_msg(nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0));
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // A procedure that handles WM_CLOSE without passing it on here keeps its window open.
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

SHORT GetKeyState(int virtual_key)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (virtual_key < 0 || virtual_key >= static_cast<int>(d.keys.size()))
        return 0;
    // The high bit makes the result negative, so both a test for less than zero and a mask with
    // 0x8000 work. The low toggle bit is never set.
    return d.keys[virtual_key] ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int virtual_key)
{
    // Gives the state as of the last key message taken, the same as GetKeyState, not that of the
    // physical keyboard.
    return GetKeyState(virtual_key);
}

namespace platform::detail {

void reset_windows()
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.classes.clear();
    // Records are dropped without WM_DESTROY and without telling the backend.
    d.windows.clear();
    d.queues.clear();
    d.keys.fill(false);
    d.app_active = false;
    d.active = nullptr;
    d.frames = 0;
    // Makes the next counted pass read the replay file again.
    d.replay_loaded = false;
    d.replay.clear();
    d.replay_next = 0;
    // This flag is per thread, so the reset ends the pass of the calling thread alone.
    in_pump_pass = false;
}

int pump_frame()
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.frames;
}

} // namespace platform::detail

namespace platform::test {

std::vector<HWND> windows()
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    std::vector<HWND> result;
    // In order of creation, and including a window that is still handling WM_DESTROY.
    for (auto& [id, w] : d.windows)
        result.push_back(handle_of(id));
    return result;
}

std::string window_class(HWND window)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    window_record* w = find_window(d, window);
    // The name in the spelling used at registration, which may differ in case from the one given
    // to CreateWindowExA.
    return w ? w->class_name : std::string();
}

std::string window_title(HWND window)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    window_record* w = find_window(d, window);
    return w ? w->title : std::string();
}

DWORD window_style(HWND window)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    window_record* w = find_window(d, window);
    return w ? w->style : 0;
}

std::vector<int> show_commands(HWND window)
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    window_record* w = find_window(d, window);
    return w ? w->show_commands : std::vector<int>();
}

void set_client_size(HWND window, int width, int height)
{
    detail::set_window_client_size(window, width, height);
}

} // namespace platform::test

namespace platform::detail {

void set_window_client_size(HWND window, int width, int height)
{
    // Called before the lock is taken, and before it is known whether the window exists.
    backend_window_size(window, width, height);
    {
        desktop& d = the_desktop();
        std::lock_guard<std::mutex> lock(d.mutex);
        window_record* w = find_window(d, window);
        if (!w)
            return;
        w->state = show_state::normal;
        // Negative sizes become 0. The normal size is changed as well, so a later SW_RESTORE
        // returns to this size and not to an older one.
        w->width = w->normal_width = std::max(width, 0);
        w->height = w->normal_height = std::max(height, 0);
    }
    // Sent even when the size is the same as before.
    send_size(window);
}

void set_application_active(bool active)
{
    change_app_activation(active);
}

} // namespace platform::detail

namespace platform::test {

void set_app_active(bool active)
{
    detail::set_application_active(active);
}

bool app_active()
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.app_active;
}

std::vector<MSG> queued_messages()
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto q = d.queues.find(std::this_thread::get_id());
    if (q == d.queues.end())
        return {};
    // A copy: nothing is removed, no key state changes and no frame is counted.
    return std::vector<MSG>(q->second.begin(), q->second.end());
}

int frames_counted()
{
    desktop& d = the_desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.frames;
}

void reset()
{
    detail::reset_windows();
    detail::reset_message_boxes();
    detail::reset_cursors();
    detail::reset_system();
    detail::reset_steam();
    reset_graphics();
    // The settings are read afresh, while the replay file they name is opened at the first counted
    // pass after this.
    reload_settings();
}

} // namespace platform::test
