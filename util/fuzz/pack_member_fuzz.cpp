// Reads through a pack member whose directory claims sizes that its bytes do
// not hold: the input's payload becomes one member of an archive (deflated,
// and with bit 0 of byte 0 encrypted with the pack password), whose
// uncompressed size in both headers is then replaced by bytes 1 to 4 and, with
// bit 1, whose compressed size is moved by bytes 5 to 8. The member is then
// read as the loaders read: whole in pieces, and as a DDS texture sized by its
// own counts. Run with -malloc_limit_mb: a lie must never reach an allocation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <stdlib.h>

#include "util/dds.h"
#include "util/pack_manager.h"
#include "util/stream.h"
#include "util/zip_archive.h"

namespace {

constexpr char kPassword[] = "Fuzz3dPassword0123456789abcdefgh";
constexpr size_t kHeader = 9;

const std::string& ArchivePath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/brx_pack_member_fuzz_XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        return std::string(folder) + "/fuzz.quenpak";
    }();
    return path;
}

uint32_t U32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void PutU32(std::string& bytes, size_t at, uint32_t v)
{
    if (at + 4 <= bytes.size())
        std::memcpy(bytes.data() + at, &v, 4);
}

// The one entry's size fields, in its central header and its local header.
bool Patch(std::string& archive, uint32_t claimed, bool move_stored, int32_t stored_delta)
{
    if (archive.size() < 22 || U32(archive, archive.size() - 22) != 0x06054b50u)
        return false;
    const size_t central = U32(archive, archive.size() - 22 + 16);
    if (central + 46 > archive.size() || U32(archive, central) != 0x02014b50u)
        return false;
    const size_t local = U32(archive, central + 42);
    if (local + 30 > archive.size() || U32(archive, local) != 0x04034b50u)
        return false;
    PutU32(archive, central + 24, claimed);
    PutU32(archive, local + 22, claimed);
    if (move_stored) {
        const uint32_t stored = U32(archive, central + 20) + static_cast<uint32_t>(stored_delta);
        PutU32(archive, central + 20, stored);
        PutU32(archive, local + 18, stored);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    const bool encrypted = data[0] & 1, move_stored = data[0] & 2;
    uint32_t claimed = 0;
    int32_t stored_delta = 0;
    std::memcpy(&claimed, data + 1, 4);
    std::memcpy(&stored_delta, data + 5, 4);
    const std::string payload(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
    {
        stx::zip::archive_writer writer(ArchivePath());
        if (encrypted)
            writer.write_member("member.dds", payload, kPassword);
        else
            writer.write_member("member.dds", payload);
        if (!writer.close())
            std::abort();
    }
    std::string archive;
    {
        std::FILE* file = std::fopen(ArchivePath().c_str(), "rb");
        if (!file)
            std::abort();
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            archive.append(buffer, n);
        std::fclose(file);
    }
    if (!Patch(archive, claimed, move_stored, stored_delta))
        std::abort(); // the writer's own archive always has the records
    std::FILE* file = std::fopen(ArchivePath().c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(archive.data(), 1, archive.size(), file);
    std::fclose(file);

    stx::zip::archive_reader reader(ArchivePath(), CPackManager::NormaliseMemberName);
    try { // the loaders' catch
        auto member = reader.open_member("member.dds", kPassword);
        if (!member)
            return 0;
        std::string text;
        stx::read_whole(*member, text);
        member->seek_from_start(0);
        stx::image::read_dds(*member);
    } catch (const std::exception&) {
    }
    return 0;
}
