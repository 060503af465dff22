/*
 * Replaces a file as a whole: the new bytes go to a temporary file beside the target, are synced,
 * and are then renamed over it, so a reader opening the path finds the old contents or the new,
 * not a mixture. A replacement_file creates the temporary, commit renames it, and the destructor
 * removes it if no commit succeeded. All writing must be finished before commit. Two process-wide
 * atomics let tests force failures.
 */
#include "platform/replace_file.h"

#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<long long> failing_write_bytes{-1};
std::atomic<bool> failing_commit{false};

bool fail(std::string* error, const std::string& what)
{
    // Reads errno, so it must be called before anything else can change it; 0 is reported as EIO.
    if (error)
        *error = what + ": " + std::strerror(errno ? errno : EIO);
    return false;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string folder_of(const std::string& native)
{
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : native.substr(0, slash);
}

// The rename is durable only once the folder's entry is on disk too.
void sync_folder(const std::string& folder)
{
    // Best effort: the rename has already happened, so a failure here is not reported.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool write_bytes(int fd, std::string_view bytes)
{
    // Read once, so one limit holds for the whole call; negative means none. With a limit of 5 and
    // 8 bytes to write, 5 are written and the next pass fails with ENOSPC.
    const long long cut = failing_write_bytes;
    size_t done = 0;
    while (done < bytes.size()) {
        size_t n = bytes.size() - done;
        if (cut >= 0) {
            if (done >= static_cast<size_t>(cut)) {
                errno = ENOSPC;
                return false;
            }
            n = std::min(n, static_cast<size_t>(cut) - done);
        }
        const ssize_t written = ::write(fd, bytes.data() + done, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // write may take fewer bytes than asked, so the loop continues from where it stopped.
        done += static_cast<size_t>(written);
    }
    return true;
}

} // namespace

replacement_file::replacement_file(std::string_view path) : target_(native_path(path))
{
    // Sharing the target's folder keeps both names on one file system, which rename requires.
    // mkstemp replaces the X's in place.
    std::string name = target_ + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return;
    // Keep the old file's permissions; a new file gets the usual ones.
    struct stat old {};
    ::fchmod(fd, ::stat(target_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    ::close(fd);
    temporary_ = name;
}

replacement_file::~replacement_file()
{
    if (!temporary_.empty() && !committed_)
        ::unlink(temporary_.c_str());
}

bool replacement_file::commit(std::string* error)
{
    errno = 0;
    if (temporary_.empty())
        return fail(error, "cannot create a file beside " + target_);
    // A read-only descriptor is enough: fsync flushes the file's data, whichever descriptor wrote
    // it.
    const int fd = ::open(temporary_.c_str(), O_RDONLY);
    if (fd < 0)
        return fail(error, "cannot reopen " + temporary_);
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        return fail(error, "cannot sync " + temporary_);
    // exchange clears the flag, so only one commit fails.
    if (failing_commit.exchange(false)) {
        errno = EIO;
        return fail(error, "cannot rename " + temporary_);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail(error, "cannot rename " + temporary_);
    committed_ = true;
    sync_folder(folder_of(target_));
    return true;
}

bool replace_file(std::string_view path, std::string_view bytes, std::string* error)
{
    replacement_file file(path);
    errno = 0;
    if (!file.is_open())
        return fail(error, "cannot create a file beside " + native_path(path));
    const int fd = ::open(file.temporary_path().c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return fail(error, "cannot open " + file.temporary_path());
    const bool written = write_bytes(fd, bytes);
    // close can overwrite errno, so the write's own error is kept for the message.
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written) {
        errno = write_errno;
        return fail(error, "cannot write " + file.temporary_path());
    }
    // close can report a delayed write error, so the target is left untouched.
    if (!closed)
        return fail(error, "cannot close " + file.temporary_path());
    return file.commit(error);
}

namespace test {

// Stays in force until set again; a negative count lifts it.
void fail_writes_after(long long bytes) { failing_write_bytes = bytes; }

void fail_next_commit() { failing_commit = true; }

} // namespace test

} // namespace platform
