// File streams over the runtime's buffered files, the whole-file functions and
// the folder listing. A stream belongs to one thread at a time; the free
// functions keep no state.
#pragma once

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "util/exception.h"
#include "util/stream.h"

namespace stx::file {

class reader : public abstract_reader {
public:
    struct key; // only the open functions make streams
    reader(const key&, std::string file_name, std::FILE* file);
    ~reader() override;
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    uint32_t size() override;
    int32_t tell() override;
    // Seconds since 1970 of the file as named at open; 0 when it is gone.
    int64_t modified_time() override;
    void read(void* destination, uint32_t n) override;
    int32_t seek_from_start(int32_t offset) override;
    int32_t seek_from_current(int32_t offset) override;
    int32_t seek_from_end(int32_t offset) override;

    const std::string& file_name() const { return file_name_; }

private:
    std::string file_name_;
    std::FILE* file_;
};

class writer : public abstract_writer {
public:
    struct key;
    writer(const key&, std::string file_name, std::FILE* file);
    ~writer() override;
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    using abstract_writer::write;
    uint32_t size() override;
    int32_t tell() override;
    uint32_t write(const void* source, uint32_t n) override;
    void flush() override;

    const std::string& file_name() const { return file_name_; }

private:
    std::string file_name_;
    std::FILE* file_;
};

// Empty pointers when the file cannot be opened.
std::shared_ptr<reader> open_reader(const char* file_name);
inline std::shared_ptr<reader> open_reader(const std::string& file_name) { return open_reader(file_name.c_str()); }
std::shared_ptr<writer> open_writer(const std::string& file_name);
// Throws stx::file_not_found_exception carrying the name as given.
std::shared_ptr<reader> open_reader_or_throw(const std::string& file_name);

// False (text untouched) when the file cannot be opened. Throws
// past_end_exception when the file shrinks while it is read.
bool read_all(const std::string& file_name, std::string& text);
// Creates or truncates the file and writes text; failures are ignored.
void write_all(const std::string& file_name, const std::string& text);

// (name, is folder) of every entry matching a wildcard pattern such as
// "*.quenpak" or "Maps\*.vyrscn"; names without their folder.
using entry_set = std::set<std::pair<std::string, bool>>;
entry_set find_files(const std::string& pattern);

} // namespace stx::file
