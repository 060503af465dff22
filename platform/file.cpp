/*
 * Puts POSIX file calls behind engine paths. Functions that take a path send it through
 * native_path, which finds the spelling on disk, before the system call sees it; find_files does
 * so for the folder part and matches the last component itself. Failure comes back as false, null
 * or an empty list. The lookups read the disk afresh on each call, so no cache can go stale; the
 * rename watcher is the one piece of state kept between calls.
 */
#include "platform/file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Uses lstat, so a symbolic link whose target is gone still counts as existing and keeps its name.
// Every failure reads as absence, including a folder that may not be searched.
bool exists_as_written(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder that matches name without regard to case; name itself when none does.
std::string match_in_folder(const std::string& folder, const std::string& name)
{
    // An empty folder stands for the start of a relative path; opendir would refuse an empty name.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return name;
    // The first match in readdir order wins, and that order is not sorted: with both "Data" and
    // "DATA" on disk, a lookup of "data" may give either.
    std::string found = name;
    while (dirent* entry = ::readdir(dir)) {
        if (equal_ignoring_case(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Leaves a relative path relative when folder is empty, and does not double the slash after the
// root.
std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

std::string native_path(std::string_view path)
{
    std::string slashed(path);
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    // A path that exists as written costs one lstat and no folder is read. Returning on an empty
    // path here also makes slashed[0] below valid.
    if (slashed.empty() || exists_as_written(slashed))
        return slashed;

    // Walk the components; only those that do not exist as written are looked up.
    std::string resolved;
    size_t pos = 0;
    if (slashed[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    // Turns false once a component matches nothing. Nothing can exist below a missing folder, so
    // the rest is appended as written without further lookups.
    bool resolving = true;
    while (pos <= slashed.size()) {
        size_t end = slashed.find('/', pos);
        if (end == std::string::npos)
            end = slashed.size();
        std::string component = slashed.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty())
            continue;
        std::string candidate = join(resolved, component);
        // With "data/Maps" on disk, "Data\maps\new.txt" resolves "Data" to "data", then "maps" to
        // "Maps", and keeps "new.txt", giving "data/Maps/new.txt".
        if (resolving && component != "." && component != ".." && !exists_as_written(candidate)) {
            candidate = join(resolved, match_in_folder(resolved, component));
            resolving = exists_as_written(candidate);
        }
        resolved = candidate;
    }
    // The loop drops empty components, so "a//b" becomes "a/b" and a final slash is lost; it is
    // put back here, except after the root, which already ends in one.
    if (!slashed.empty() && slashed.back() == '/' && resolved.back() != '/')
        resolved += '/';
    return resolved;
}

std::FILE* open_file(std::string_view path, const char* mode)
{
    std::FILE* file = std::fopen(native_path(path).c_str(), mode);
    // A folder opens on Linux but not on Windows, where callers learnt to take
    // a successful open as "this is a file".
    struct stat st;
    if (file && ::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        // Set after fclose, which may change errno itself.
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

bool get_file_status(std::string_view path, file_status& status)
{
    struct stat st;
    // Follows symbolic links, unlike exists_as_written, so a link without a target gives false
    // here. On failure status is left as the caller passed it.
    if (::stat(native_path(path).c_str(), &st) != 0)
        return false;
    status.is_directory = S_ISDIR(st.st_mode);
    status.size = static_cast<uint64_t>(st.st_size);
    status.modified_time = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool exists(std::string_view path)
{
    file_status status;
    return get_file_status(path, status);
}

bool is_directory(std::string_view path)
{
    file_status status;
    return get_file_status(path, status) && status.is_directory;
}

bool create_directory(std::string_view path)
{
    return ::mkdir(native_path(path).c_str(), 0755) == 0;
}

bool create_directories(std::string_view path)
{
    if (path.empty())
        return false;
    if (is_directory(path))
        return true;
    // Every missing parent first, then the folder itself; the separator that
    // ends a parent is "\" or "/", as everywhere in engine paths.
    const size_t separator = path.find_last_of("\\/");
    // Recursion ends at the first parent that exists: for "a\b\c" with only "a" present, "a\b" is
    // made first and then "a\b\c". A separator at 0 means the parent is the root, which needs no
    // making.
    if (separator != std::string_view::npos && separator > 0) {
        const std::string_view parent = path.substr(0, separator);
        if (!create_directories(parent))
            return false;
    }
    if (separator == path.size() - 1) // a trailing separator names the parent itself
        return is_directory(path);
    return create_directory(path) || is_directory(path); // another process may have made it
}

bool remove_file(std::string_view path)
{
    return ::unlink(native_path(path).c_str()) == 0;
}

bool remove_directory(std::string_view path)
{
    return ::rmdir(native_path(path).c_str()) == 0;
}

namespace {
void (*rename_watcher)(std::string_view from, std::string_view to) = nullptr;
} // namespace

bool rename_file(std::string_view from, std::string_view to)
{
    // The watcher gets the names as the caller gave them, before native_path, and hears of a
    // rename even when it then fails.
    if (rename_watcher)
        rename_watcher(from, to);
    // A target that exists in another letter case resolves to that entry, so it is replaced
    // instead of gaining a twin that differs only in case.
    return std::rename(native_path(from).c_str(), native_path(to).c_str()) == 0;
}

bool link_file(std::string_view from, std::string_view to)
{
    return ::link(native_path(from).c_str(), native_path(to).c_str()) == 0;
}

namespace test {
void watch_renames(void (*watcher)(std::string_view from, std::string_view to)) { rename_watcher = watcher; }
} // namespace test

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool wildcard_match(std::string_view pattern, std::string_view name)
{
    // Iterative match with one backtrack point for the last "*".
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first matches nothing; resume remembers where in name its run began.
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' ||
                    std::tolower(static_cast<unsigned char>(pattern[p])) ==
                        std::tolower(static_cast<unsigned char>(name[n])))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star swallows one more character and matching restarts behind
            // it. With "*ab" against "aab", the "b" fails on the second "a", resume becomes 1, and
            // "ab" then matches the rest.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<find_entry> find_files(std::string_view pattern)
{
    std::string slashed(pattern);
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    size_t cut = slashed.rfind('/');
    // The slash stays with the folder, so "\*.txt" lists the root and not the working folder. A
    // pattern that ends in a separator leaves an empty mask, which matches no entry.
    std::string folder = cut == std::string::npos ? std::string() : slashed.substr(0, cut + 1);
    std::string mask = cut == std::string::npos ? slashed : slashed.substr(cut + 1);

    std::vector<find_entry> found;
    std::string native_folder = folder.empty() ? std::string(".") : native_path(folder);
    DIR* dir = ::opendir(native_folder.c_str());
    if (!dir)
        return found;
    while (dirent* entry = ::readdir(dir)) {
        if (!wildcard_match(mask, entry->d_name))
            continue;
        find_entry item;
        item.name = entry->d_name;
        struct stat st;
        std::string full = join(native_folder, item.name);
        // Follows links, so a link to a folder counts as a folder. An entry whose stat fails is
        // still listed, as not a directory.
        item.is_directory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        found.push_back(std::move(item));
    }
    ::closedir(dir);
    return found;
}

std::string local_appdata_folder()
{
    // A variable that is set but empty is passed over like an unset one.
    if (const char* value = std::getenv("BRX_APPDATA"); value && *value)
        return value;
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value)
        return value;
    if (const char* value = std::getenv("HOME"); value && *value)
        return std::string(value) + "/.local/share";
    return {};
}

std::tm local_time()
{
    std::time_t now = std::time(nullptr);
    // localtime_r fills this local object, so threads do not share the static buffer of localtime.
    std::tm result{};
    ::localtime_r(&now, &result);
    return result;
}

} // namespace platform
