// Stand-in for the Steam client library: the few calls the engine makes, with
// answers taken from the environment and the file system.
//   BRX_USER_ID        the user's 64-bit ID in decimal; BRX_STEAM_ID is read when
//                      it is unset (default 76561197960287930)
//   BRX_WORKSHOP_DIR   a folder whose subfolders are the subscribed workshop items
// Achievements that are stored are appended, one name per line, to
// "steam_achievements.txt" in the user folder.
//
// Main thread only, as with the real client. Before SteamAPI_Init succeeds and
// after SteamAPI_Shutdown the interfaces answer with failures and no items.
#pragma once

#include <cstdint>
#include <string>

using PublishedFileId_t = uint64_t;

class CSteamID {
public:
    CSteamID() = default;
    explicit CSteamID(uint64_t id) : id_(id) {}
    uint64_t ConvertToUint64() const { return id_; }
    bool IsValid() const { return id_ != 0; }

private:
    uint64_t id_ = 0;
};

class ISteamUser {
public:
    CSteamID GetSteamID();
};

class ISteamUserStats {
public:
    bool SetAchievement(const char* name);
    bool StoreStats();
};

class ISteamUGC {
public:
    uint32_t GetNumSubscribedItems();
    // Fills up to max_entries IDs; returns how many were written.
    uint32_t GetSubscribedItems(PublishedFileId_t* ids, uint32_t max_entries);
    // False for an unknown item or a folder name that does not fit the buffer.
    bool GetItemInstallInfo(PublishedFileId_t id, uint64_t* size_on_disk, char* folder,
                            uint32_t folder_size, uint32_t* time_stamp);
};

bool SteamAPI_Init();
void SteamAPI_RunCallbacks();
void SteamAPI_Shutdown();

ISteamUser* SteamUser();
ISteamUserStats* SteamUserStats();
ISteamUGC* SteamUGC();

namespace platform::test {

// Makes the next SteamAPI_Init calls fail (or succeed again).
void steam_fail_init(bool fail);

struct steam_record {
    int init_calls = 0;
    int callback_runs = 0;
    int shutdown_calls = 0;
    bool running = false;
};
steam_record steam();

// The user ID the stand-in reports when neither setting is usable.
constexpr uint64_t default_steam_id = 76561197960287930ull;

// The file achievements are appended to.
std::string steam_achievements_file();

} // namespace platform::test
