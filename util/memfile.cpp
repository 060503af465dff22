/*
 * Serves reads and writes over memory, checking bounds ahead of each copy, so a call that throws
 * leaves the position where it was. The reader's three seeks all go through move_to, which moves
 * the pointer that read advances and tell measures. The writer grows its vector on demand and caps
 * it at the largest int32_t, so tell can return any position it reaches.
 */
#include "util/memfile.h"

#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace stx::memfile {

// Defined only here, so code elsewhere cannot make a key, although the constructor is public for
// make_shared.
struct reader::key {};

namespace {
constexpr uint64_t max_stream_size = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}

reader::reader(const key&, const void* data, uint32_t count)
    : start_(static_cast<const uint8_t*>(data)), current_(start_), end_(start_ + count),
      creation_time_(static_cast<int64_t>(std::time(nullptr)))
{
}

std::shared_ptr<reader> open_reader(const void* data, uint32_t count)
{
    return std::make_shared<reader>(reader::key{}, data, count);
}

uint32_t reader::size() { return static_cast<uint32_t>(end_ - start_); }

int32_t reader::tell() { return static_cast<int32_t>(current_ - start_); }

int64_t reader::modified_time() { return creation_time_; }

void reader::read(void* destination, uint32_t n)
{
    if (n > static_cast<size_t>(end_ - current_))
        throw past_end_exception();
    // An empty block may have a null start, and memcpy must not get null even for zero bytes.
    if (n > 0)
        std::memcpy(destination, current_, n);
    current_ += n;
}

// Positions are computed as numbers, not pointers, so that a wild offset is
// caught before any pointer leaves the block.
int32_t reader::move_to(int64_t target)
{
    if (target < 0 || target > static_cast<int64_t>(end_ - start_))
        throw past_end_exception();
    // Seeks return the position before the move, not the new one.
    const int32_t before = tell();
    current_ = start_ + target;
    return before;
}

int32_t reader::seek_from_start(int32_t offset) { return move_to(offset); }
int32_t reader::seek_from_current(int32_t offset) { return move_to(int64_t{tell()} + offset); }
// With 10 bytes, offset -4 gives position 6 and 0 the end; a positive offset throws.
int32_t reader::seek_from_end(int32_t offset) { return move_to(int64_t{size()} + offset); }

writer::writer(size_t initial_capacity)
{
    if (initial_capacity > max_stream_size)
        throw std::length_error("memfile::writer capacity");
    buffer_.reserve(initial_capacity);
}

uint32_t writer::size() { return static_cast<uint32_t>(buffer_.size()); }

int32_t writer::tell() { return static_cast<int32_t>(position_); }

uint32_t writer::write(const void* source, uint32_t n)
{
    // Summed in 64 bits, so a large n cannot wrap round and slip under the limit.
    const uint64_t end = uint64_t{position_} + n;
    if (end > max_stream_size)
        throw std::length_error("memfile::writer size");
    if (end > buffer_.size())
        buffer_.resize(static_cast<size_t>(end));
    if (n > 0)
        std::memcpy(buffer_.data() + position_, source, n);
    position_ = static_cast<uint32_t>(end);
    return n;
}

} // namespace stx::memfile
