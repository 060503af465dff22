/*
 * Decides from the text of a name alone, without touching the disk, whether it stays in the folder
 * it is joined to and whether it falls on something the engine keeps there. Both checks walk the
 * name component by component, taking "/" and "\" alike as separators, and share no state. The
 * second counts ".." as an ordinary component, so it relies on the first having refused such
 * names.
 */
#include "app/records/user_file_name.h"

#include <cctype>

bool IsNameInsideFolder(const std::string& name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return false; // a drive
    size_t start = 0;
    // start may equal size(), which gives an empty last piece for "" or "a/". For "a/.." the
    // pieces are 0-1 and 2-4, then start becomes 5 and the loop ends.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

bool SameIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both must end together, so "Log1" does not match "Log1.txt".
    return i == a.size() && !b[i];
}

} // namespace

bool IsEngineUserFileName(const std::string& name)
{
    // The components that are left once "." and empty components go.
    std::string file;
    int components = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string piece = name.substr(start, end - start);
        if (!piece.empty() && piece != ".") {
            // The saved games' folder and everything in it.
            if (components == 0 && SameIgnoringCase(piece, "Saves"))
                return true;
            file = piece;
            ++components;
        }
        start = end + 1;
    }
    // "./Log1.txt" leaves one component and is compared; "a/Log1.txt" leaves two and cannot be an
    // engine file.
    if (components != 1)
        return false;
    static const char* const engine_files[] = {
        "local_saved_data", "Gameplay.vyrdb", "Gameplay.vyrdb-journal", "Gameplay.vyrdb-wal",
        "Gameplay.vyrdb-shm", "InterfaceData.dat", "Log1.txt", "Log2.txt", "Log3.txt", "Log4.txt",
        "Log5.txt", "steam_achievements.txt",
    };
    for (const char* engine_file : engine_files)
        if (SameIgnoringCase(file, engine_file))
            return true;
    return false;
}
