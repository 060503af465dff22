// The program-wide way to open, test and list resource files. A name is first
// tried as a plain file relative to the working folder; failing that, its
// first component (lower-cased) picks the resource pack "<component>.quenpak"
// in the working folder and the rest names the member, matched ignoring case
// and "\" versus "/".
//
// The pack table is filled by Initialize and emptied by Destroy, both on the
// main thread while no other thread runs; lookups read it without a lock.
// Each pack has one member slot: a stream from a pack must be dropped before
// the next member of the same pack is opened, and two threads must not open
// members of one pack at the same time.
#pragma once

#include "util/pack_folders.h"
#include "util/stream.h"
#include "util/zip_archive.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

namespace CPackManager {

struct carchive {
    explicit carchive(const std::string& path);

    stx::zip::archive_reader archive;
    // Every member name's prefix up to one of its "/", in path normal form.
    pack_folders folders;
};

// Lower-cases ASCII letters and turns "\" into "/".
void NormaliseMemberName(std::string& name);

// Opens every "*.quenpak" of the working folder. A file that is not a zip
// archive becomes a pack without members.
void Initialize();
// Empties the pack table, closing every pack (shut-down).
void Destroy();

// The pack named by the path's first component, the rest of the path in rest;
// empty when the path has no separator or no such pack is open.
std::shared_ptr<carchive> FindPack(const std::string& path, std::string& rest);

std::shared_ptr<stx::abstract_reader> Open(const std::string& path);
std::shared_ptr<stx::abstract_reader> Open(const std::string& name, const std::string& extension);
bool FileExists(const std::string& path);
bool FileExists(const std::string& name, const std::string& extension);
bool DirectoryExists(const std::string& path);
// The whole file; false with an emptied text when it does not open. A damaged
// pack member raises stx::critical_exception.
bool ReadFile(const std::string& path, std::string& text);

// Bare names matching a wildcard pattern ("*" one or more characters in a
// pack, "?" one), from disk and from the pattern's pack, folders flagged.
std::set<std::pair<std::string, bool>> FindFiles(const std::string& pattern);

} // namespace CPackManager
