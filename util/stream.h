// The abstract byte streams every loader and saver works through, and the
// shared array that holds pixel and effect data. Sizes and positions are
// 32-bit: streams past 2 GiB are outside the design.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace stx {

class abstract_reader {
public:
    // A reader asked for more bytes than remain. A std::exception, so that a
    // loader's one catch of std::exception turns a cut or damaged file into its
    // error line.
    struct past_end_exception : std::exception {
        const char* what() const noexcept override { return "read past the end of the data"; }
    };

    virtual ~abstract_reader() = default;
    virtual uint32_t size() = 0;
    virtual int32_t tell() = 0;
    virtual int64_t modified_time() = 0;
    // Copies exactly n bytes or throws past_end_exception.
    virtual void read(void* destination, uint32_t n) = 0;
    // Each seek returns the position before the move.
    virtual int32_t seek_from_start(int32_t offset) = 0;
    virtual int32_t seek_from_current(int32_t offset) = 0;
    virtual int32_t seek_from_end(int32_t offset) = 0;

    // One variable-length unsigned integer: 7 bits per byte in bits 1 to 7,
    // lowest group first, bit 0 set while another byte follows. The data comes
    // from the network, so a sequence longer than the 5 bytes that 32 bits need
    // throws past_end_exception like a short one.
    static uint32_t read_varint(abstract_reader& reader);
};

class abstract_writer {
public:
    virtual ~abstract_writer() = default;
    virtual uint32_t size() = 0;
    virtual int32_t tell() = 0;
    virtual uint32_t write(const void* source, uint32_t n) = 0;
    virtual void flush() {}

    void write(const std::string& text)
    {
        if (!text.empty())
            write(text.data(), static_cast<uint32_t>(text.size()));
    }
};

// The rest of the stream from its position, read in pieces so that the text
// grows only as the bytes arrive: a size the stream claims is never allocated
// up front. Raises what the stream's read raises.
void read_whole(abstract_reader& stream, std::string& text);

template <class T>
class shared_array {
public:
    shared_array() = default;

    void reset(uint32_t n)
    {
        if (n > 0)
            data_ = std::shared_ptr<T[]>(new T[n]);
        else
            data_.reset();
        count_ = n;
    }

    T* get() const noexcept { return data_.get(); }
    T& operator[](uint32_t i) const noexcept { return data_[i]; }
    uint32_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    explicit operator bool() const noexcept { return static_cast<bool>(data_); }

private:
    std::shared_ptr<T[]> data_;
    uint32_t count_ = 0;
};

} // namespace stx
