// Files are never rewritten in place: the new contents go to a temporary file
// in the same folder, which is flushed and synced and then renamed over the
// old file. A failure at any point leaves the old file as it was and removes
// the temporary; the caller learns of it and why.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The whole file at once. False, with the reason in error, when anything failed.
bool replace_file(std::string_view path, std::string_view bytes, std::string* error = nullptr);

// For writers that make the file themselves (zip archives): a new empty
// temporary file beside the target, to be written through its own name and
// then committed. Dropped without a commit, the temporary goes.
class replacement_file {
public:
    explicit replacement_file(std::string_view path);
    ~replacement_file();
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;

    bool is_open() const { return !temporary_.empty(); }
    // Native name of the temporary file.
    const std::string& temporary_path() const { return temporary_; }
    // Syncs the temporary and renames it over the target.
    bool commit(std::string* error = nullptr);

private:
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

namespace test {
// Writes through replace_file fail once this many bytes of a file are written;
// negative: no failure (the default). For tests of failing disks.
void fail_writes_after(long long bytes);
// The next commit fails before its rename.
void fail_next_commit();
} // namespace test

} // namespace platform
