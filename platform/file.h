// The operating-system file layer. Engine code builds paths with "\" as the
// Windows program did; every call that reaches the file system goes through
// here, where "\" becomes "/" and a name that does not exist as written is
// resolved component by component without regard to case (resources ship
// with mixed case, lookups are lower-cased). Components that exist as written
// are never touched, so real folders above the working folder keep their case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// "\" to "/", then case-insensitive resolution of what does not exist as written.
// Components that match nothing are kept as written (a file about to be created).
std::string native_path(std::string_view path);

std::FILE* open_file(std::string_view path, const char* mode);

struct file_status {
    bool is_directory = false;
    uint64_t size = 0;
    int64_t modified_time = 0; // seconds since 1970-01-01 UTC
};
bool get_file_status(std::string_view path, file_status& status);
bool exists(std::string_view path);
bool is_directory(std::string_view path);

// One folder, not a chain; false when it exists or cannot be made.
bool create_directory(std::string_view path);
// The folder and every missing folder above it; true when the folder exists
// afterwards.
bool create_directories(std::string_view path);
bool remove_file(std::string_view path);
bool remove_directory(std::string_view path);
bool rename_file(std::string_view from, std::string_view to);
// A second name for the file (a hard link); false where the file system has
// none or to exists already.
bool link_file(std::string_view from, std::string_view to);

struct find_entry {
    std::string name; // as the file system reports it, without folder
    bool is_directory = false;
};
// Windows wildcard listing: "*" any run, "?" one character, case-insensitive on
// the last component; the folder part resolves like any path. "." and ".." are
// reported when the pattern matches them, as the Windows search does.
std::vector<find_entry> find_files(std::string_view pattern);
bool wildcard_match(std::string_view pattern, std::string_view name);

// Byte-wise equality ignoring ASCII letter case, as Windows compares names.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// $BRX_APPDATA, else $XDG_DATA_HOME, else $HOME/.local/share; "" when none is set.
std::string local_appdata_folder();

// The broken-down local time of now.
std::tm local_time();

namespace test {
// Called before every rename_file with its names; null: none (the default).
void watch_renames(void (*watcher)(std::string_view from, std::string_view to));
} // namespace test

} // namespace platform
