// The program log: every subsystem and thread writes time-stamped lines into
// one stream, and each end of line appends one line to "Log1.txt" in the user
// folder. The file is opened and closed per line so that it can be read,
// moved or deleted while the program runs.
//
// Threads: any. The mutex guards the line buffer and the file for each single
// insertion and each end of line, not for whole lines, so insertions of two
// threads logging at once can mix within one line. The mutex is not
// recursive: nothing inserted may log in turn.
//
// Use the one program log through program_log(); construct it first thing in
// main, inside the guard that catches stx::lout_exception.
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "util/exception.h"

namespace stx {

// The local application-data folder + "\brx", or + "\brx_svn" when an entry
// named ".svn" exists in the working folder. Not created here.
std::string user_folder_path();

class lout : public std::ostringstream {
public:
    // Makes the user folder (and missing folders above it), rotates Log1.txt..Log5.txt, creates an
    // empty Log1.txt and writes "opening log". Throws stx::lout_exception when
    // Log1.txt cannot be created.
    lout();
    ~lout() override = default;
    lout(const lout&) = delete;
    lout& operator=(const lout&) = delete;

    lout& operator<<(const char* text);
    lout& operator<<(const std::string& text);
    // Integers in decimal, booleans as 0 or 1, characters as themselves, and
    // anything else the standard stream formats (std::setw and the like).
    template <class V>
    lout& operator<<(const V& value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        line_buffer() << value;
        return *this;
    }
    // std::endl writes the buffered line to the file (throws stx::lout_exception
    // when the file stays closed to appending for about 100 ms; the text then
    // stays buffered). Other manipulators change the buffer's formatting only.
    lout& operator<<(std::ostream& (*manipulator)(std::ostream&));
    lout& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

    // The local time as "2019-03-07 09:05:01 " (trailing blank).
    static std::string time_stamp();
    static std::string time_stamp(const std::tm& time);

    // Full path of Log1.txt, as built from the user folder.
    const std::string& file_path() const { return file_path_; }

private:
    // With the mutex held: the line being built by the calling thread. The
    // stream itself holds the line of the thread that made the log; every
    // other thread builds its own, so lines of two threads never run together.
    std::ostream& line_buffer();
    void write_line();

    std::string file_path_;
    std::mutex mutex_;
    std::thread::id owner_ = std::this_thread::get_id();
    std::map<std::thread::id, std::ostringstream> other_lines_;
};

} // namespace stx

// The program's one log.
class lout : public stx::lout {};

// Constructs the program log on first use; call it first inside main's guard.
lout& program_log();

// One line in the program log from code that must not throw (writers that run
// on the step thread or at shut-down); false when the log itself failed.
bool log_failure(const std::string& line) noexcept;
