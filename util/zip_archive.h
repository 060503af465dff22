// Zip archives over minizip: members read as input streams (optionally
// protected with the traditional zip password) and new archives written
// member by member.
//
// Each archive has one member slot: while a member stream handed out by an
// archive is alive, asking the same archive for another member raises
// stx::critical_exception. Member streams share the archive's minizip handle,
// so a stream that outlives its archive keeps the handle open instead of
// reading freed memory. An archive and its members are used by one thread at
// a time.
#pragma once

#include "util/stream.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct unz_file_info64_s;

namespace stx::zip {

// Rewrites a member name in place (for instance to ignore case).
using name_normaliser = std::function<void(std::string&)>;

// Where an entry sits in the archive's central directory.
struct entry_position {
    uint64_t offset = 0;
    uint64_t index = 0;
};

class archive_reader {
public:
    class member;
    struct handle;

    // An archive that cannot be opened gives a reader without members.
    explicit archive_reader(const std::string& path, name_normaliser normaliser = {});
    ~archive_reader();
    archive_reader(const archive_reader&) = delete;
    archive_reader& operator=(const archive_reader&) = delete;

    // Empty when the member is missing or cannot be opened; raises
    // stx::critical_exception while another member stream is alive and for an
    // entry whose claimed size is damage: more than 4 GiB, more than its
    // compressed bytes can hold, or compressed bytes beyond the archive's end.
    std::shared_ptr<member> open_member(std::string name);
    std::shared_ptr<member> open_member(std::string name, const std::string& password);
    // The whole member, opened without password; false when it does not open.
    bool read_member(const std::string& name, std::string& text);

    // False when the archive did not open.
    bool is_open() const { return archive_ != nullptr; }
    // Normalised member names and their directory positions.
    const std::map<std::string, entry_position>& index() const { return index_; }

private:
    std::shared_ptr<member> open(std::string name, std::optional<std::string> password);
    void check_claimed_size(const std::string& name, const unz_file_info64_s& info) const;

    name_normaliser normaliser_;
    uint64_t length_ = 0; // of the archive file
    std::shared_ptr<handle> archive_;
    std::map<std::string, entry_position> index_;
    std::weak_ptr<member> open_member_;
};

class archive_reader::member : public abstract_reader {
public:
    struct details {
        entry_position position;
        std::optional<std::string> password; // set only for an encrypted entry
        int method = 0;
        uint32_t size = 0;
        uint32_t crc = 0;
        uint32_t dos_time = 0;
    };
    struct decryptor;
    member(std::shared_ptr<handle> archive, details d, std::unique_ptr<decryptor> decrypting);
    ~member() override;
    member(const member&) = delete;
    member& operator=(const member&) = delete;

    uint32_t size() override { return details_.size; }
    int32_t tell() override { return static_cast<int32_t>(position_); }
    // The directory entry's MS-DOS date (high 16 bits) and time (low 16 bits).
    int64_t modified_time() override { return details_.dos_time; }
    void read(void* destination, uint32_t n) override;
    int32_t seek_from_start(int32_t offset) override;
    int32_t seek_from_current(int32_t offset) override;
    int32_t seek_from_end(int32_t offset) override;

private:
    void restart();
    void skip(uint64_t n);
    int read_some(unsigned char* out, uint32_t n);

    std::shared_ptr<handle> archive_;
    details details_;
    std::unique_ptr<decryptor> decryptor_;
    uint32_t position_ = 0;
    uint32_t running_crc_ = 0;
};

class archive_writer {
public:
    class member;
    struct handle;

    // Creates the archive, replacing an existing file once it is complete: until
    // then it is a temporary file beside it, and a failed archive never replaces it.
    explicit archive_writer(const std::string& path);
    // Closes the archive when close() has not.
    ~archive_writer();
    archive_writer(const archive_writer&) = delete;
    archive_writer& operator=(const archive_writer&) = delete;

    // False when the file could not be created; every member is then empty.
    bool is_open() const { return archive_ != nullptr; }
    // Writes the central directory, syncs the file and puts it in place. False
    // when any write of the archive failed (the old file then stays) or a
    // member stream is still alive. Later members are refused.
    bool close();

    // A new deflated entry of exactly that name; empty on failure; raises
    // stx::critical_exception while another member stream is alive.
    std::shared_ptr<member> create_member(const std::string& name);
    void write_member(const std::string& name, const std::string& text);
    // The same, protected with the traditional zip password (resource packs).
    void write_member(const std::string& name, const std::string& text, const std::string& password);

private:
    void check_one_member() const;

    std::shared_ptr<handle> archive_;
    std::weak_ptr<member> open_member_;
};

class archive_writer::member : public abstract_writer {
public:
    explicit member(std::shared_ptr<handle> archive);
    ~member() override;
    member(const member&) = delete;
    member& operator=(const member&) = delete;

    uint32_t size() override { return written_; }
    int32_t tell() override { return static_cast<int32_t>(written_); }
    // Returns n, or 0 when the archive refuses the bytes.
    uint32_t write(const void* source, uint32_t n) override;
    using abstract_writer::write;
    void flush() override {}

private:
    std::shared_ptr<handle> archive_;
    uint32_t written_ = 0;
};

} // namespace stx::zip
