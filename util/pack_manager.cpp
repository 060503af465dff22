/*
 * Resolves resource names against the disk first and then against a table of opened packs.
 * Initialize fills that shared table, and lookups reach it through FindPack, which splits a path
 * into a table key and a member name. Open hands the member name to the archive, while the
 * existence tests and FindFiles normalise it themselves and compare it with the archive's index or
 * the folder set. Lookups see packs only between Initialize and Destroy; outside that span the
 * disk alone answers.
 */
#include "util/pack_manager.h"

#include "platform/file.h"
#include "platform/pack_password.h"
#include "util/file.h"
#include "util/path.h"
#include "util/regex.h"

#include <algorithm>
#include <map>


namespace CPackManager {
namespace {

using pack_table = std::map<std::string, std::shared_ptr<carchive>>;

// The table is built on the first call, so it does not depend on the order in which static objects
// of other files are constructed.
pack_table& packs()
{
    static pack_table table;
    return table;
}

const std::string pack_extension = ".quenpak";

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string after_last_slash(const std::string& name)
{
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A pack-side wildcard as a regular expression. Characters other than the
// wildcards stand for themselves, so names with "(" or "+" match literally.
// The matcher works on the heap: member names may be 65,535 bytes long.
std::string wildcard_expression(const std::string& pattern)
{
    std::string expression = "^";
    for (char c : pattern) {
        switch (c) {
        case '?': expression += "[^/]"; break;
        case '*': expression += "[^/]+"; break;
        case '.': case '^': case '$': case '\\': case '|': case '+':
        case '(': case ')': case '[': case ']': case '{': case '}':
            expression += '\\';
            expression += c;
            break;
        default: expression += c; break;
        }
    }
    expression += '$';
    return expression;
}

} // namespace

carchive::carchive(const std::string& path) : archive(path, NormaliseMemberName)
{
    for (const auto& [name, position] : archive.index())
        folders.add(name);
}

void NormaliseMemberName(std::string& name)
{
    for (char& c : name) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

void Initialize()
{
    for (const auto& [found, is_folder] : stx::file::find_files("*" + pack_extension)) {
        const std::string name = lower(found);
        // Guards the subtraction below, which would wrap round for a shorter name. "data.quenpak"
        // has 12 characters and the extension 8, so the key is the first 4, "data".
        if (name.size() < pack_extension.size())
            continue;
        const std::string key = name.substr(0, name.size() - pack_extension.size());
        packs()[key] = std::make_shared<carchive>(name);
    }
}

void Destroy()
{
    packs().clear();
}

// The key is lower-cased to agree with Initialize, but rest keeps its case: "Data\Tex/A.png" gives
// the key "data" and the rest "Tex/A.png". On failure rest is left untouched.
std::shared_ptr<carchive> FindPack(const std::string& path, std::string& rest)
{
    const size_t separator = path.find_first_of("\\/");
    if (separator == std::string::npos)
        return {};
    const auto found = packs().find(lower(path.substr(0, separator)));
    if (found == packs().end())
        return {};
    rest = path.substr(separator + 1);
    return found->second;
}

std::shared_ptr<stx::abstract_reader> Open(const std::string& path)
{
    if (auto file = stx::file::open_reader(path.c_str()))
        return file;
    std::string rest;
    if (auto pack = FindPack(path, rest))
        if (auto m = pack->archive.open_member(rest, platform::pack_password()))
            return m;
    return {};
}

std::shared_ptr<stx::abstract_reader> Open(const std::string& name, const std::string& extension)
{
    return Open(name + "." + extension);
}

bool FileExists(const std::string& path)
{
    platform::file_status status;
    if (platform::get_file_status(path, status))
        return true;
    std::string rest;
    auto pack = FindPack(path, rest);
    if (!pack)
        return false;
    // The index is searched by exact text, so the name needs the same normalising the archive was
    // given. No member is opened here, which leaves the pack's member slot alone.
    NormaliseMemberName(rest);
    return pack->archive.index().count(rest) != 0;
}

bool FileExists(const std::string& name, const std::string& extension)
{
    return FileExists(name + "." + extension);
}

bool DirectoryExists(const std::string& path)
{
    if (platform::is_directory(path))
        return true;
    // A bare pack name such as "data" has no separator, so FindPack returns nothing and only a
    // real folder of that name counts.
    std::string rest;
    auto pack = FindPack(path, rest);
    if (!pack)
        return false;
    NormaliseMemberName(rest);
    return pack->folders.contains(rest);
}

bool ReadFile(const std::string& path, std::string& text)
{
    auto stream = Open(path);
    if (!stream) {
        text.clear();
        return false;
    }
    stx::read_whole(*stream, text);
    return true;
}

std::set<std::pair<std::string, bool>> FindFiles(const std::string& pattern)
{
    std::set<std::pair<std::string, bool>> result = stx::file::find_files(pattern);
    std::string rest;
    auto pack = FindPack(pattern, rest);
    if (!pack)
        return result;
    NormaliseMemberName(rest);
    const stx::regex expression(wildcard_expression(rest));
    // A match that runs into a limit counts as no match, so such a name is left out of the result.
    auto matches = [&](const std::string& name) {
        return expression.full_match(name) == stx::regex::outcome::match;
    };
    // The set merges equal names from disk and pack, but names differing in case, or a file and a
    // folder of one name, stay separate entries.
    for (const auto& [name, position] : pack->archive.index())
        if (matches(name))
            result.emplace(after_last_slash(stx::path(name).str()), false);
    // "/" matches only itself, so only folders of as many components can match.
    const size_t components = static_cast<size_t>(std::count(rest.begin(), rest.end(), '/')) + 1;
    pack->folders.for_each_with_components(components, [&](const std::string& folder) {
        if (matches(folder))
            result.emplace(after_last_slash(folder), true);
    });
    return result;
}

} // namespace CPackManager
