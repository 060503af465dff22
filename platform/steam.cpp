#include "platform/steam.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/file.h"
#include "platform/replace_file.h"
#include "platform/win32_test.h"

namespace {

struct steam_state {
    bool fail_init = false;
    platform::test::steam_record record;
    std::set<std::string> achieved;
    std::vector<std::string> unstored;
};

steam_state& state()
{
    static steam_state instance;
    return instance;
}

ISteamUser user_interface;
ISteamUserStats stats_interface;
ISteamUGC ugc_interface;

// The platform user ID of this process: BRX_USER_ID, else BRX_STEAM_ID, so
// that test clients on one machine log in as different users.
uint64_t user_id_from_environment()
{
    const char* text = std::getenv("BRX_USER_ID");
    if (!text || !*text)
        text = std::getenv("BRX_STEAM_ID");
    if (!text || !*text)
        return platform::test::default_steam_id;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || !end || *end != '\0' || value == 0 || text[0] == '-')
        return platform::test::default_steam_id;
    return value;
}

struct workshop_item {
    PublishedFileId_t id;
    std::string folder;
};

// Numeric folder names are the item's ID; any other name gets a stable hash.
PublishedFileId_t item_id(const std::string& name)
{
    bool digits = !name.empty() && name.size() <= 19 &&
                  std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        uint64_t value = std::strtoull(name.c_str(), nullptr, 10);
        if (value != 0)
            return value;
    }
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash ? hash : 1;
}

std::vector<workshop_item> workshop_items()
{
    std::vector<workshop_item> items;
    if (!state().record.running)
        return items;
    const char* root = std::getenv("BRX_WORKSHOP_DIR");
    if (!root || !*root || !platform::is_directory(root))
        return items;
    std::string base = root;
    std::vector<platform::find_entry> entries = platform::find_files(base + "/*");
    std::sort(entries.begin(), entries.end(),
              [](const platform::find_entry& a, const platform::find_entry& b) { return a.name < b.name; });
    for (const platform::find_entry& entry : entries) {
        if (!entry.is_directory || entry.name == "." || entry.name == "..")
            continue;
        items.push_back({item_id(entry.name), platform::native_path(base + "/" + entry.name)});
    }
    return items;
}

std::string user_folder()
{
    std::string folder = platform::local_appdata_folder();
    return folder + (platform::exists(".svn") ? "/brx_svn" : "/brx");
}

} // namespace

bool SteamAPI_Init()
{
    steam_state& s = state();
    ++s.record.init_calls;
    if (s.fail_init)
        return false;
    s.record.running = true;
    return true;
}

void SteamAPI_RunCallbacks()
{
    ++state().record.callback_runs;
}

void SteamAPI_Shutdown()
{
    steam_state& s = state();
    ++s.record.shutdown_calls;
    s.record.running = false;
}

ISteamUser* SteamUser() { return &user_interface; }
ISteamUserStats* SteamUserStats() { return &stats_interface; }
ISteamUGC* SteamUGC() { return &ugc_interface; }

CSteamID ISteamUser::GetSteamID()
{
    if (!state().record.running)
        return CSteamID();
    return CSteamID(user_id_from_environment());
}

bool ISteamUserStats::SetAchievement(const char* name)
{
    steam_state& s = state();
    if (!s.record.running || !name || !*name || std::strpbrk(name, "\r\n"))
        return false;
    if (s.achieved.insert(name).second)
        s.unstored.push_back(name);
    return true;
}

bool ISteamUserStats::StoreStats()
{
    steam_state& s = state();
    if (!s.record.running)
        return false;
    if (s.unstored.empty())
        return true;
    platform::create_directory(user_folder());
    // The file is replaced whole, never appended to in place: a failed write keeps the old
    // file and the achievements stay unstored for the next call.
    const std::string path = platform::test::steam_achievements_file();
    std::string text;
    if (std::FILE* old = platform::open_file(path, "rb")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, old)) > 0)
            text.append(buffer, n);
        const bool failed = std::ferror(old) != 0;
        std::fclose(old);
        if (failed)
            return false;
    }
    for (const std::string& name : s.unstored)
        text += name + "\n";
    if (!platform::replace_file(path, text))
        return false;
    s.unstored.clear();
    return true;
}

uint32_t ISteamUGC::GetNumSubscribedItems()
{
    return static_cast<uint32_t>(workshop_items().size());
}

uint32_t ISteamUGC::GetSubscribedItems(PublishedFileId_t* ids, uint32_t max_entries)
{
    if (!ids)
        return 0;
    std::vector<workshop_item> items = workshop_items();
    uint32_t count = std::min<uint32_t>(max_entries, static_cast<uint32_t>(items.size()));
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = items[i].id;
    return count;
}

bool ISteamUGC::GetItemInstallInfo(PublishedFileId_t id, uint64_t* size_on_disk, char* folder,
                                   uint32_t folder_size, uint32_t* time_stamp)
{
    for (const workshop_item& item : workshop_items()) {
        if (item.id != id)
            continue;
        if (!folder || folder_size <= item.folder.size())
            return false;
        std::memcpy(folder, item.folder.c_str(), item.folder.size() + 1);
        platform::file_status status;
        platform::get_file_status(item.folder, status);
        if (size_on_disk)
            *size_on_disk = 0;
        if (time_stamp)
            *time_stamp = static_cast<uint32_t>(status.modified_time);
        return true;
    }
    return false;
}

namespace platform::detail {
void reset_steam()
{
    state() = steam_state();
}
} // namespace platform::detail

namespace platform::test {
void steam_fail_init(bool fail)
{
    state().fail_init = fail;
}

steam_record steam()
{
    return state().record;
}

std::string steam_achievements_file()
{
    return user_folder() + "/steam_achievements.txt";
}
} // namespace platform::test
