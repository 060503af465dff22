#include "platform/system.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/win32_test.h"

namespace {

HANDLE const current_process = reinterpret_cast<HANDLE>(intptr_t{-1});
HANDLE const current_thread = reinterpret_cast<HANDLE>(intptr_t{-2});

struct system_state {
    std::mutex mutex;
    bool dpi_aware = false;
    std::vector<platform::test::affinity_record> affinity_calls;
    std::vector<std::string> fonts;
    std::vector<std::string> urls;
};

system_state& state()
{
    static system_state instance;
    return instance;
}

// The processors the process may use, as the kernel numbers them; taken once,
// before any thread is pinned.
const std::vector<int>& allowed_processors()
{
    static const std::vector<int> processors = [] {
        std::vector<int> result;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0)
            for (int i = 0; i < CPU_SETSIZE; ++i)
                if (CPU_ISSET(i, &set))
                    result.push_back(i);
        if (result.empty())
            result.push_back(0);
        return result;
    }();
    return processors;
}

DWORD_PTR full_mask()
{
    size_t count = std::min<size_t>(allowed_processors().size(), sizeof(DWORD_PTR) * 8);
    return count >= sizeof(DWORD_PTR) * 8 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << count) - 1;
}

DWORD_PTR thread_mask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(pthread_self(), sizeof(set), &set) != 0)
        return full_mask();
    DWORD_PTR mask = 0;
    const std::vector<int>& processors = allowed_processors();
    for (size_t bit = 0; bit < processors.size() && bit < sizeof(DWORD_PTR) * 8; ++bit)
        if (CPU_ISSET(processors[bit], &set))
            mask |= DWORD_PTR{1} << bit;
    return mask;
}

bool starts_with_ignoring_case(const std::string& text, const char* prefix)
{
    size_t n = std::char_traits<char>::length(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool is_web_address(const std::string& address)
{
    size_t scheme = starts_with_ignoring_case(address, "https://") ? 8
                    : starts_with_ignoring_case(address, "http://") ? 7
                                                                     : 0;
    if (scheme == 0 || address.size() == scheme)
        return false;
    // Blanks and control bytes have no place in an address; refusing them keeps
    // a crafted text from turning into more than one argument of a viewer.
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

BOOL SetProcessDPIAware()
{
    system_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dpi_aware = true;
    return TRUE;
}

HANDLE GetCurrentThread() { return current_thread; }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
HANDLE GetCurrentProcess() { return current_process; }

DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask)
{
    {
        system_state& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.affinity_calls.push_back({thread, mask});
    }
    if (thread != current_thread || mask == 0 || (mask & ~full_mask()) != 0)
        return 0;
    DWORD_PTR previous = thread_mask();
    cpu_set_t set;
    CPU_ZERO(&set);
    const std::vector<int>& processors = allowed_processors();
    for (size_t bit = 0; bit < processors.size() && bit < sizeof(DWORD_PTR) * 8; ++bit)
        if (mask & (DWORD_PTR{1} << bit))
            CPU_SET(processors[bit], &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof(set), &set) != 0)
        return 0;
    return previous ? previous : full_mask();
}

BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* process_mask, DWORD_PTR* system_mask)
{
    if (process != current_process || !process_mask || !system_mask)
        return FALSE;
    *process_mask = full_mask();
    *system_mask = full_mask();
    return TRUE;
}

HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                        const char* folder, int show)
{
    if (!verb || std::string(verb) != "open")
        return reinterpret_cast<HINSTANCE>(uintptr_t{31});
    std::string address = file ? file : "";
    if (!is_web_address(address))
        return reinterpret_cast<HINSTANCE>(uintptr_t{2});
    system_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.urls.push_back(address);
    return reinterpret_cast<HINSTANCE>(uintptr_t{42});
}

int AddFontResourceA(const char* file_name)
{
    if (!file_name)
        return 0;
    platform::file_status status;
    if (!platform::get_file_status(file_name, status) || status.is_directory)
        return 0;
    system_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fonts.push_back(file_name);
    return 1;
}

BOOL RemoveFontResourceA(const char* file_name)
{
    if (!file_name)
        return FALSE;
    system_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = std::find(s.fonts.begin(), s.fonts.end(), std::string(file_name));
    if (it == s.fonts.end())
        return FALSE;
    s.fonts.erase(it);
    return TRUE;
}

namespace platform::detail {
void reset_system()
{
    system_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dpi_aware = false;
    s.affinity_calls.clear();
    s.fonts.clear();
    s.urls.clear();
}
} // namespace platform::detail

namespace platform::test {
bool dpi_aware()
{
    system_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dpi_aware;
}

std::vector<affinity_record> thread_affinity_calls()
{
    system_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.affinity_calls;
}

std::vector<std::string> font_resources()
{
    system_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.fonts;
}

std::vector<std::string> opened_urls()
{
    system_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.urls;
}
} // namespace platform::test
