#include "util/log.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/file.h"

namespace stx {
namespace {

constexpr int open_attempts = 11;
constexpr auto open_retry_wait = std::chrono::milliseconds(10);

std::string log_name(const std::string& folder, int n)
{
    return folder + "\\Log" + std::to_string(n) + ".txt";
}

// Log1.txt becomes Log2.txt and so on; the former Log5.txt goes. Failures
// (missing files) are of no interest.
void rotate_logs(const std::string& folder)
{
    for (int n = 4; n >= 1; --n) {
        platform::remove_file(log_name(folder, n + 1));
        platform::rename_file(log_name(folder, n), log_name(folder, n + 1));
    }
}

} // namespace

std::string user_folder_path()
{
    platform::file_status status;
    bool svn = platform::get_file_status(".svn", status);
    return platform::local_appdata_folder() + (svn ? "\\brx_svn" : "\\brx");
}

lout::lout()
{
    // The folder is tested and made as built: lower-casing it would name
    // another folder on a case-sensitive file system.
    const std::string folder = user_folder_path();
    platform::create_directories(folder); // a folder that cannot be made fails at Log1.txt below
    rotate_logs(folder);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        file_path_ = log_name(folder, 1);
        std::FILE* file = platform::open_file(file_path_, "wb");
        if (!file)
            throw lout_exception() << "error opening log file for creation \"" << file_path_ << "\"";
        std::fclose(file);
    }
    *this << "opening log" << std::endl;
}

lout& lout::operator<<(const char* text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    line_buffer() << (text ? text : "");
    return *this;
}

lout& lout::operator<<(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    line_buffer() << text;
    return *this;
}

lout& lout::operator<<(std::ostream& (*manipulator)(std::ostream&))
{
    std::lock_guard<std::mutex> lock(mutex_);
    manipulator(line_buffer());
    if (manipulator == static_cast<std::ostream& (*)(std::ostream&)>(std::endl))
        write_line();
    return *this;
}

lout& lout::operator<<(std::ios_base& (*manipulator)(std::ios_base&))
{
    std::lock_guard<std::mutex> lock(mutex_);
    manipulator(line_buffer());
    return *this;
}

std::ostream& lout::line_buffer()
{
    const std::thread::id id = std::this_thread::get_id();
    if (id == owner_)
        return *this;
    return other_lines_[id];
}

// Called with the mutex held; the calling thread's buffer already ends in the line feed.
void lout::write_line()
{
    std::FILE* file = nullptr;
    for (int attempt = 1; attempt <= open_attempts; ++attempt) {
        file = platform::open_file(file_path_, "ab");
        if (file)
            break;
        if (attempt == open_attempts)
            throw lout_exception() << "error opening log file for endl\"" << file_path_ << "\"";
        std::this_thread::sleep_for(open_retry_wait);
    }
    std::ostringstream& buffer = std::this_thread::get_id() == owner_ ? *this : other_lines_[std::this_thread::get_id()];
    const std::string stamp = time_stamp();
    const std::string text = buffer.str();
    std::fwrite(stamp.data(), 1, stamp.size(), file);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    buffer.str(std::string());
    if (&buffer != this) // a finished thread leaves nothing behind
        other_lines_.erase(std::this_thread::get_id());
}

std::string lout::time_stamp() { return time_stamp(platform::local_time()); }

std::string lout::time_stamp(const std::tm& time)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d ", time.tm_year + 1900,
                  time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

} // namespace stx

lout& program_log()
{
    // Never destroyed, so that destructors of other static objects can still log.
    static lout* const log = new lout();
    return *log;
}

bool log_failure(const std::string& line) noexcept
{
    try {
        program_log() << line << std::endl;
        return true;
    } catch (...) {
        return false;
    }
}
