/*
 * Wraps C FILE handles as byte streams and builds whole-file reading and writing on them, with
 * folder listing taken from the platform layer. The open functions pass a stream a handle already
 * found to be non-null; the stream then owns it and closes it on destruction. Reading raises when
 * bytes are missing, while writing returns the count that went through.
 */
#include "util/file.h"

#include "platform/file.h"
#include "util/path.h"

namespace stx::file {

// Only declared in the header, so code elsewhere cannot build one to call the constructors, which
// are public because std::make_shared has to reach them.
struct reader::key {};
struct writer::key {};

namespace {

int32_t position_of(std::FILE* file) { return static_cast<int32_t>(std::ftell(file)); }

uint32_t size_of(std::FILE* file)
{
    const long before = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long end = std::ftell(file);
    // Puts the position back, so asking for the size between reads does not disturb them.
    std::fseek(file, before, SEEK_SET);
    // A stream without positions (a pipe) has no size rather than a huge one.
    return end < 0 ? 0 : static_cast<uint32_t>(end);
}

// Seeks never check their target: a read past the end raises instead.
int32_t seek(std::FILE* file, int32_t offset, int origin)
{
    // Taken before the move, so that passing the returned value to seek_from_start goes back.
    const int32_t before = position_of(file);
    std::fseek(file, offset, origin);
    return before;
}

} // namespace

reader::reader(const key&, std::string file_name, std::FILE* file)
    : file_name_(std::move(file_name)), file_(file)
{
}

reader::~reader() { std::fclose(file_); }

uint32_t reader::size() { return size_of(file_); }

int32_t reader::tell() { return position_of(file_); }

int64_t reader::modified_time()
{
    platform::file_status status;
    return platform::get_file_status(file_name_, status) ? status.modified_time : 0;
}

void reader::read(void* destination, uint32_t n)
{
    if (n == 0)
        return;
    // Items of one byte make the result a byte count. When it falls short, the bytes that were
    // there have already been copied and the position has moved.
    if (std::fread(destination, 1, n, file_) < n)
        throw past_end_exception();
}

int32_t reader::seek_from_start(int32_t offset) { return seek(file_, offset, SEEK_SET); }
int32_t reader::seek_from_current(int32_t offset) { return seek(file_, offset, SEEK_CUR); }
int32_t reader::seek_from_end(int32_t offset) { return seek(file_, offset, SEEK_END); }

writer::writer(const key&, std::string file_name, std::FILE* file)
    : file_name_(std::move(file_name)), file_(file)
{
}

writer::~writer() { std::fclose(file_); }

uint32_t writer::size() { return size_of(file_); }

int32_t writer::tell() { return position_of(file_); }

uint32_t writer::write(const void* source, uint32_t n)
{
    if (n == 0)
        return 0;
    return static_cast<uint32_t>(std::fwrite(source, 1, n, file_));
}

void writer::flush() { std::fflush(file_); }

std::shared_ptr<reader> open_reader(const char* file_name)
{
    const std::string name = file_name ? file_name : "";
    std::FILE* file = platform::open_file(name, "rb");
    if (!file)
        return nullptr;
    return std::make_shared<reader>(reader::key{}, name, file);
}

std::shared_ptr<writer> open_writer(const std::string& file_name)
{
    std::FILE* file = platform::open_file(file_name, "wb");
    if (!file)
        return nullptr;
    return std::make_shared<writer>(writer::key{}, file_name, file);
}

std::shared_ptr<reader> open_reader_or_throw(const std::string& file_name)
{
    auto stream = open_reader(file_name.c_str());
    if (!stream)
        throw file_not_found_exception(file_name);
    return stream;
}

bool read_all(const std::string& file_name, std::string& text)
{
    auto stream = open_reader(file_name.c_str());
    if (!stream)
        return false;
    // Resized only after the open succeeded; if the read then throws, text keeps this new size.
    text.resize(stream->size());
    if (!text.empty())
        stream->read(text.data(), static_cast<uint32_t>(text.size()));
    return true;
}

void write_all(const std::string& file_name, const std::string& text)
{
    auto stream = open_writer(file_name);
    // The count written is dropped, and the file closes when stream goes out of scope.
    if (stream)
        stream->write(text);
}

entry_set find_files(const std::string& pattern)
{
    entry_set found;
    // The set sorts by name, then by the folder flag, and merges equal pairs.
    for (const platform::find_entry& entry : platform::find_files(pattern))
        found.emplace(path(entry.name).str(), entry.is_directory);
    return found;
}

} // namespace stx::file
