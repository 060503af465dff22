// Writing new zip archives: deflate at the default level into a raw stream
// (15-bit window, memory level 8), no dates, extra fields or comments. An
// archive is complete when its writer is closed or destroyed, a member when its
// stream is. The archive is written to a temporary file beside its name and
// renamed over it only when every write succeeded, so a failed write never
// leaves a damaged archive where the old one was.
#include "util/zip_archive.h"

#include "platform/file.h"
#include "platform/replace_file.h"
#include "util/exception.h"
#include "util/zip_crypt.h"

#include <zip.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace stx::zip {

struct archive_writer::handle {
    std::unique_ptr<platform::replacement_file> target;
    zipFile file = nullptr;
    bool failed = false;
    bool finished_well = false;

    handle(std::unique_ptr<platform::replacement_file> t, zipFile f) : target(std::move(t)), file(f) {}
    ~handle() { finish(); }
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;

    void check(int result)
    {
        if (result != ZIP_OK)
            failed = true;
    }
    bool finish()
    {
        if (file) {
            check(zipClose(file, nullptr));
            file = nullptr;
            finished_well = !failed && target->commit();
        }
        return finished_well;
    }
};

archive_writer::archive_writer(const std::string& path)
{
    auto target = std::make_unique<platform::replacement_file>(path);
    if (!target->is_open())
        return;
    if (zipFile file = zipOpen64(target->temporary_path().c_str(), APPEND_STATUS_CREATE))
        archive_ = std::make_shared<handle>(std::move(target), file);
}

archive_writer::~archive_writer() = default;

bool archive_writer::close()
{
    if (!archive_)
        return false;
    if (!open_member_.expired())
        archive_->failed = true; // that member is cut short
    return archive_->finish();
}

std::shared_ptr<archive_writer::member> archive_writer::create_member(const std::string& name)
{
    check_one_member();
    if (!archive_)
        return {};
    const int opened = zipOpenNewFileInZip3_64(archive_->file, name.c_str(), nullptr, nullptr, 0,
                                               nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                                               0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0);
    if (opened != ZIP_OK) {
        archive_->failed = true;
        return {};
    }
    auto m = std::make_shared<member>(archive_);
    open_member_ = m;
    return m;
}

void archive_writer::check_one_member() const
{
    if (!open_member_.expired())
        throw critical_exception()
            << "stx::zip::archive_writer can only have one valid member file open at a time";
}

void archive_writer::write_member(const std::string& name, const std::string& text)
{
    if (auto m = create_member(name))
        m->write(text);
}

namespace {

// Raw deflate of the whole text, as the plain members are compressed.
bool deflate_all(const std::string& text, std::vector<unsigned char>& out)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&z, static_cast<uLong>(text.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return result == Z_STREAM_END;
}

} // namespace

// The encryption header carries a check byte taken from the CRC, so the whole
// text is compressed and encrypted here and stored raw.
void archive_writer::write_member(const std::string& name, const std::string& text,
                                  const std::string& password)
{
    check_one_member();
    std::vector<unsigned char> data;
    if (!archive_ || !archive_->file)
        return;
    if (!deflate_all(text, data)) {
        archive_->failed = true;
        return;
    }
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    traditional_keys keys(password);
    const std::string header = encryption_header(keys, crc);
    keys.encrypt(data.data(), data.size());

    const uLong encrypted_flag = 1;
    if (zipOpenNewFileInZip4_64(archive_->file, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8,
                                Z_DEFAULT_STRATEGY, nullptr, 0, 0, encrypted_flag, 0) != ZIP_OK) {
        archive_->failed = true;
        return;
    }
    archive_->check(zipWriteInFileInZip(archive_->file, header.data(), static_cast<unsigned>(header.size())));
    if (!data.empty())
        archive_->check(zipWriteInFileInZip(archive_->file, data.data(), static_cast<unsigned>(data.size())));
    archive_->check(zipCloseFileInZipRaw(archive_->file, static_cast<uLong>(text.size()), crc));
}

archive_writer::member::member(std::shared_ptr<handle> archive) : archive_(std::move(archive)) {}

archive_writer::member::~member()
{
    if (archive_->file)
        archive_->check(zipCloseFileInZip(archive_->file));
}

uint32_t archive_writer::member::write(const void* source, uint32_t n)
{
    if (!archive_->file || zipWriteInFileInZip(archive_->file, source, n) != ZIP_OK) {
        archive_->failed = true;
        return 0;
    }
    written_ += n;
    return n;
}

} // namespace stx::zip
