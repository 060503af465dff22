// Reading zip members. Plain members are inflated by minizip; encrypted ones
// are read raw and pass through our traditional keys and zlib (zip_crypt.h).
//
// Seeking is done by reading: a backward seek restarts decompression (and
// decryption) from the member's start. Every byte of a member is read in
// order from its start, so the CRC of what was read is checked against the
// directory entry when the last byte arrives: a wrong password or damaged
// data never passes as good data.
#include "util/zip_archive.h"

#include "platform/file.h"
#include "util/exception.h"
#include "util/zip_crypt.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

namespace stx::zip {

struct archive_reader::handle {
    unzFile file = nullptr;
    bool member_open = false;

    explicit handle(unzFile f) : file(f) {}
    ~handle()
    {
        if (member_open)
            unzCloseCurrentFile(file);
        unzClose(file);
    }
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
};

// The raw bytes of an encrypted entry after its header: decrypted, then
// inflated (method 8) or taken as they are (method 0).
struct archive_reader::member::decryptor {
    traditional_keys keys;
    int method;
    z_stream inflater{};
    bool inflating = false;
    bool ended = false;
    unsigned char input[16384];

    decryptor(const std::string& password, int m) : keys(password), method(m)
    {
        if (method == Z_DEFLATED)
            inflating = inflateInit2(&inflater, -MAX_WBITS) == Z_OK;
    }
    ~decryptor()
    {
        if (inflating)
            inflateEnd(&inflater);
    }
    decryptor(const decryptor&) = delete;
    decryptor& operator=(const decryptor&) = delete;

    // Bytes produced, 0 at the end of the data, -1 on an error.
    int read(unzFile file, unsigned char* out, uint32_t n)
    {
        if (method != Z_DEFLATED) {
            const int r = unzReadCurrentFile(file, out, n);
            if (r > 0)
                keys.decrypt(out, static_cast<size_t>(r));
            return r;
        }
        if (!inflating)
            return -1;
        inflater.next_out = out;
        inflater.avail_out = n;
        while (inflater.avail_out > 0 && !ended) {
            if (inflater.avail_in == 0) {
                const int r = unzReadCurrentFile(file, input, sizeof input);
                if (r < 0)
                    return -1;
                if (r == 0)
                    break;
                keys.decrypt(input, static_cast<size_t>(r));
                inflater.next_in = input;
                inflater.avail_in = static_cast<uInt>(r);
            }
            const int result = inflate(&inflater, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                ended = true;
            else if (result != Z_OK)
                return -1;
        }
        return static_cast<int>(n - inflater.avail_out);
    }
};

namespace {

[[noreturn]] void read_error()
{
    throw critical_exception() << "stx::zip::archive_reader unzReadCurrentFile error";
}

// The stored name of the current entry, its exact bytes.
bool current_name(unzFile file, std::string& name)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    std::vector<char> buffer(info.size_filename + 1);
    if (unzGetCurrentFileInfo64(file, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return false;
    name.assign(buffer.data(), info.size_filename);
    return true;
}

bool go_to(unzFile file, const entry_position& position)
{
    unz64_file_pos pos;
    pos.pos_in_zip_directory = position.offset;
    pos.num_of_file = position.index;
    return unzGoToFilePos64(file, &pos) == UNZ_OK;
}

// Opens the entry as the current file of the archive; for an encrypted entry
// also makes its decryptor and reads the encryption header through it. Where
// the entry's data starts in the file goes to data_start, before any read.
bool start(unzFile file, const archive_reader::member::details& d,
           std::unique_ptr<archive_reader::member::decryptor>& decrypting, uint64_t* data_start = nullptr)
{
    decrypting.reset();
    if (!go_to(file, d.position))
        return false;
    if (!d.password) {
        if (unzOpenCurrentFile(file) != UNZ_OK)
            return false;
        if (data_start)
            *data_start = unzGetCurrentFileZStreamPos64(file);
        return true;
    }
    if (d.method != 0 && d.method != Z_DEFLATED)
        return false;
    if (unzOpenCurrentFile2(file, nullptr, nullptr, 1) != UNZ_OK)
        return false;
    if (data_start)
        *data_start = unzGetCurrentFileZStreamPos64(file);
    auto dec = std::make_unique<archive_reader::member::decryptor>(*d.password, d.method);
    unsigned char header[encryption_header_size];
    if (unzReadCurrentFile(file, header, sizeof header) != static_cast<int>(sizeof header)) {
        unzCloseCurrentFile(file);
        return false;
    }
    dec->keys.decrypt(header, sizeof header);
    decrypting = std::move(dec);
    return true;
}

} // namespace

archive_reader::archive_reader(const std::string& path, name_normaliser normaliser)
    : normaliser_(std::move(normaliser))
{
    const std::string native = platform::native_path(path);
    platform::file_status status;
    if (!platform::get_file_status(native, status))
        return;
    length_ = status.size;
    unzFile file = unzOpen64(native.c_str());
    if (!file)
        return;
    archive_ = std::make_shared<handle>(file);
    for (int step = unzGoToFirstFile(file); step == UNZ_OK; step = unzGoToNextFile(file)) {
        std::string name;
        unz64_file_pos pos;
        if (!current_name(file, name) || unzGetFilePos64(file, &pos) != UNZ_OK)
            break;
        if (normaliser_)
            normaliser_(name);
        index_[name] = entry_position{pos.pos_in_zip_directory, pos.num_of_file};
    }
}

archive_reader::~archive_reader() = default;

std::shared_ptr<archive_reader::member> archive_reader::open_member(std::string name)
{
    return open(std::move(name), std::nullopt);
}

std::shared_ptr<archive_reader::member> archive_reader::open_member(std::string name,
                                                                    const std::string& password)
{
    return open(std::move(name), password);
}

std::shared_ptr<archive_reader::member> archive_reader::open(std::string name,
                                                             std::optional<std::string> password)
{
    if (!open_member_.expired())
        throw critical_exception()
            << "stx::zip::archive_reader can only have one valid member file open at a time";
    if (normaliser_)
        normaliser_(name);
    const auto found = index_.find(name);
    if (!archive_ || found == index_.end())
        return {};
    unz_file_info64 info;
    if (!go_to(archive_->file, found->second) ||
        unzGetCurrentFileInfo64(archive_->file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return {};

    // Sizes are 32-bit here: a larger entry is damage, never a size to cut down.
    // 0xffffffff is the directory's "see the zip64 field" mark, which this
    // minizip leaves unresolved, so it counts as larger too.
    if (info.uncompressed_size >= UINT32_MAX)
        throw critical_exception() << "stx::zip::archive_reader member size above 4 GiB";
    check_claimed_size(name, info);
    member::details d;
    d.position = found->second;
    if (info.flag & 1) // the password matters only for an encrypted entry
        d.password = std::move(password);
    d.method = static_cast<int>(info.compression_method);
    d.size = static_cast<uint32_t>(info.uncompressed_size);
    d.crc = static_cast<uint32_t>(info.crc);
    d.dos_time = static_cast<uint32_t>(info.dosDate);
    std::unique_ptr<member::decryptor> decrypting;
    uint64_t data_start = 0;
    if (!start(archive_->file, d, decrypting, &data_start))
        return {};
    archive_->member_open = true;
    // The compressed bytes must lie inside the file; where they start is
    // known only once the member is open.
    if (data_start + info.compressed_size > length_) {
        unzCloseCurrentFile(archive_->file);
        archive_->member_open = false;
        throw critical_exception() << "stx::zip::archive_reader member \"" << name
                                   << "\" claims more bytes than the archive holds";
    }
    auto m = std::make_shared<member>(archive_, std::move(d), std::move(decrypting));
    open_member_ = m;
    return m;
}

// Readers size their arrays by the stream's size, which for a member is what
// the directory claims: a claim that its compressed bytes cannot hold is
// damage. Stored data is as long as it is (with the encryption header before
// it); deflate makes at most 1032 bytes of each byte.
void archive_reader::check_claimed_size(const std::string& name, const unz_file_info64& info) const
{
    const uint64_t stored = info.compressed_size, claimed = info.uncompressed_size;
    const uint64_t header = (info.flag & 1) ? encryption_header_size : 0;
    bool fits = stored <= length_;
    if (info.compression_method == 0)
        fits = fits && stored >= header && claimed <= stored - header;
    else if (info.compression_method == Z_DEFLATED)
        fits = fits && claimed <= stored * 1032 + 64;
    if (!fits)
        throw critical_exception() << "stx::zip::archive_reader member \"" << name << "\" claims " << claimed
                                   << " bytes from " << stored << " stored";
}

bool archive_reader::read_member(const std::string& name, std::string& text)
{
    auto m = open_member(name);
    if (!m)
        return false;
    read_whole(*m, text);
    return true;
}

archive_reader::member::member(std::shared_ptr<handle> archive, details d,
                               std::unique_ptr<decryptor> decrypting)
    : archive_(std::move(archive)), details_(std::move(d)), decryptor_(std::move(decrypting))
{
}

archive_reader::member::~member()
{
    // minizip's CRC complaint at close is of no use here; reads check it.
    unzCloseCurrentFile(archive_->file);
    archive_->member_open = false;
}

int archive_reader::member::read_some(unsigned char* out, uint32_t n)
{
    if (!decryptor_)
        return unzReadCurrentFile(archive_->file, out, n);
    n = std::min(n, details_.size - position_);
    return n == 0 ? 0 : decryptor_->read(archive_->file, out, n);
}

void archive_reader::member::read(void* destination, uint32_t n)
{
    auto* out = static_cast<unsigned char*>(destination);
    uint32_t got = 0;
    while (got < n) {
        const int r = read_some(out + got, std::min<uint32_t>(n - got, 1u << 30));
        if (r < 0)
            read_error();
        if (r == 0)
            break;
        running_crc_ = static_cast<uint32_t>(crc32(running_crc_, out + got, static_cast<uInt>(r)));
        got += static_cast<uint32_t>(r);
        position_ += static_cast<uint32_t>(r);
        if (position_ == details_.size && running_crc_ != details_.crc)
            read_error();
    }
    if (got < n) {
        if (position_ < details_.size) // the data ends before its recorded size
            read_error();
        throw past_end_exception();
    }
}

void archive_reader::member::restart()
{
    unzCloseCurrentFile(archive_->file);
    position_ = 0;
    running_crc_ = 0;
    if (!start(archive_->file, details_, decryptor_)) {
        archive_->member_open = false;
        read_error();
    }
}

void archive_reader::member::skip(uint64_t n)
{
    unsigned char buffer[4096];
    while (n > 0) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(n, sizeof buffer));
        read(buffer, chunk);
        n -= chunk;
    }
}

int32_t archive_reader::member::seek_from_start(int32_t offset)
{
    const int32_t before = tell();
    if (offset > before) {
        skip(static_cast<uint64_t>(offset - before));
    } else if (offset < before) {
        restart();
        if (offset > 0)
            skip(static_cast<uint64_t>(offset));
    }
    return before;
}

int32_t archive_reader::member::seek_from_current(int32_t offset)
{
    const int32_t before = tell();
    if (offset >= 0) {
        skip(static_cast<uint64_t>(offset));
    } else {
        const int64_t target = static_cast<int64_t>(before) + offset;
        restart();
        if (target > 0)
            skip(static_cast<uint64_t>(target));
    }
    return before;
}

int32_t archive_reader::member::seek_from_end(int32_t offset)
{
    const int64_t target = static_cast<int64_t>(details_.size) + offset;
    return seek_from_start(static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)));
}

} // namespace stx::zip
