// Opens arbitrary bytes as a zip archive (through a file, as the reader takes a
// path), reads every member plainly and with a password, seeks in them, and
// builds the folder tree of a pack from the member names. Damage may only show
// as empty results or the reader's exceptions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "util/exception.h"
#include "util/pack_folders.h"
#include "util/pack_manager.h"
#include "util/stream.h"
#include "util/zip_archive.h"

namespace {

const std::string& ArchivePath()
{
    static const std::string path = [] {
        char name[] = "/tmp/brx_zip_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

void ReadMember(stx::zip::archive_reader& reader, const std::string& name, bool with_password)
{
    try {
        auto member = with_password ? reader.open_member(name, "Fuzz3dPassword0123456789abcdefgh")
                                    : reader.open_member(name);
        if (!member)
            return;
        std::string text;
        stx::read_whole(*member, text);
        member->seek_from_start(0);
        member->seek_from_end(-1);
    } catch (const std::exception&) { // what the loaders reading packs and archives catch
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(ArchivePath().c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    stx::zip::archive_reader reader(ArchivePath(), CPackManager::NormaliseMemberName);
    CPackManager::pack_folders folders;
    int members = 0;
    for (const auto& [name, position] : reader.index()) {
        folders.add(name);
        if (++members > 16)
            continue;
        ReadMember(reader, name, false);
        ReadMember(reader, name, true);
    }
    for (const auto& [name, position] : reader.index())
        (void)folders.contains(name);
    folders.for_each_with_components(2, [](const std::string& folder) {
        if (folder.find('/') == std::string::npos)
            std::abort();
    });
    return 0;
}
