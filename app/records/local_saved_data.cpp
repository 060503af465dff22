/*
 * Keeps named bool, float and string values in memory, reads them from XML and writes them back
 * after changes. Loading parses a file into an element tree, cutting a damaged one back to its
 * last complete entry, then merges the entries into the map. Setters mark the store dirty only on
 * a change, and writing serialises the whole map to replace the file. Functions ending in _locked
 * expect the caller to hold the shared mutex. Script functions pick the main store or a named one
 * by argument count; the table loads a named store on first use.
 */
#include "app/records/local_saved_data.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/records/engine.h"
#include "app/records/user_file_name.h"
#include "platform/file.h"
#include "platform/replace_file.h"
#include "script/args.h"
#include "script/state.h"
#include "util/file.h"
#include "util/log.h"
#include "util/string_functions.h"
#include "util/xml_document.h"

namespace {

// Used for writing, for accepting a file and for closing a cut-off one; a file with another root
// name is ignored, so changing this drops existing data.
constexpr char kRootName[] = "local_saved_data";

// These names must match the ones parse_locked compares with, or the entries written would be
// skipped on the next load.
const char* TypeName(uint8_t type)
{
    switch (type) {
    case clocal_saved_data::type_bool:
        return "bool";
    case clocal_saved_data::type_float:
        return "float";
    default:
        return "string";
    }
}

std::string ValueText(const clocal_saved_data::value& v)
{
    switch (v.type) {
    case clocal_saved_data::type_bool:
        return v.b ? "1" : "0";
    case clocal_saved_data::type_float: {
        // %f gives six decimals, so a third is written as 0.333333. The largest float has 39
        // digits before the point, which with sign, point, decimals and terminator fits in 64
        // bytes.
        char text[64];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(v.f));
        return text;
    }
    default:
        return v.s;
    }
}

bool ParseWholeFloat(const std::string& text, float& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    float parsed = 0.0f;
    const auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    // The number must use up the whole text: "1.5" passes, while "1.5x" and an empty text fail and
    // leave out untouched.
    if (error != std::errc() || end != last)
        return false;
    out = parsed;
    return true;
}

// Byte offset of a 1-based line and column.
size_t OffsetOf(const std::string& text, int line, int column)
{
    size_t offset = 0;
    for (int l = 1; l < line && offset < text.size(); ++l) {
        const size_t feed = text.find('\n', offset);
        if (feed == std::string::npos)
            return text.size();
        offset = feed + 1;
    }
    if (column > 1)
        offset += static_cast<size_t>(column - 1);
    return std::min(offset, text.size());
}

// The document of a damaged file as far as it goes: everything up to the last
// entry that ends before the error, with the root closed after it. Empty when
// nothing before the error can be saved.
std::shared_ptr<stx::xml::element> ReadableStart(const std::string& source_name, const std::string& text,
                                                 size_t error_offset)
{
    const std::string end_tag = "</v>";
    // rfind takes the last position where a match may begin, so the tag's length is subtracted:
    // with an error at 20 the search starts at 16, and a tag found there ends exactly at the
    // error.
    const size_t last_end = text.rfind(end_tag, error_offset >= end_tag.size() ? error_offset - end_tag.size() : 0);
    // The second test matters when the error lies within the first four bytes: the search then
    // starts at 0 and could find a tag that ends after the error.
    if (last_end == std::string::npos || last_end + end_tag.size() > error_offset)
        return nullptr;
    std::string start = text.substr(0, last_end + end_tag.size());
    start += "</";
    start += kRootName;
    start += ">";
    try {
        return stx::xml::document(source_name, std::move(start)).root;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<stx::xml::element> ReadRoot(const std::string& source_name, const std::string& text)
{
    try {
        return stx::xml::document(source_name, text).root;
    } catch (const stx::parsing_exception& e) {
        // Only an error with a position can be salvaged, since the position decides where the text
        // is cut.
        return ReadableStart(source_name, text, OffsetOf(text, e.line(), e.column()));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The text of an entry element, or false when the element is not an entry.
bool EntryParts(const stx::xml::node& n, std::string& name, std::string& type, std::string& text)
{
    // Fails for nodes that are not elements, so text or other nodes between entries are passed
    // over by parse_locked.
    const auto* e = dynamic_cast<const stx::xml::element*>(&n);
    if (!e || e->value != "v" || e->children.size() > 1)
        return false;
    const auto name_attribute = e->attributes.find("name");
    const auto type_attribute = e->attributes.find("type");
    if (name_attribute == e->attributes.end() || type_attribute == e->attributes.end())
        return false;
    name = name_attribute->second;
    type = type_attribute->second;
    // An empty string value is written without a text child; other entries
    // without text are not entries.
    if (e->children.empty()) {
        text.clear();
        return type == "string";
    }
    const auto* t = dynamic_cast<const stx::xml::text*>(e->children.front().get());
    if (!t)
        return false;
    // White space around a value is dropped on reading, so a string set as " a " comes back as "a"
    // after a reload.
    text = stx::trim(t->value);
    return true;
}

} // namespace

clocal_saved_data::clocal_saved_data(std::mutex& mutex) : mutex_(mutex) {}

// write_if_dirty takes the mutex, so a thread must not hold it when it releases the last reference
// to a store. Exceptions stop here because one leaving a destructor would end the program.
clocal_saved_data::~clocal_saved_data()
{
    try {
        write_if_dirty();
    } catch (...) {
        // Nothing can be reported at exit; the values are lost.
    }
}

bool clocal_saved_data::load(const std::string& folder, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = folder + "\\" + name;
    // The test is for existence, not for readable content: a damaged file at path_ still keeps the
    // working-folder copy from being read. With neither file present the store just gains no
    // entries.
    if (platform::exists(path_))
        parse_locked(path_);
    else if (platform::exists(name))
        parse_locked(name);
    return true;
}

void clocal_saved_data::parse(const std::string& file_name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    parse_locked(file_name);
}

// The caller holds mutex_. Entries are merged into those already present: a name read again, from
// this file or an earlier one, takes the later value. dirty_ is left alone, since what was read
// needs no writing back.
void clocal_saved_data::parse_locked(const std::string& file_name)
{
    std::string text;
    try {
        if (!stx::file::read_all(file_name, text))
            return;
    } catch (const std::exception&) {
        return;
    }
    const std::shared_ptr<stx::xml::element> root = ReadRoot(file_name, text);
    if (!root || root->value != kRootName)
        return;
    for (const auto& child : root->children) {
        std::string name, type, value_text;
        if (!child || !EntryParts(*child, name, type, value_text))
            continue;
        if (type == "bool") {
            value& v = entries_[name];
            v.type = type_bool;
            // Just "1" is true; any other text, "true" included, reads as false.
            v.b = value_text == "1";
        } else if (type == "float") {
            value& v = entries_[name];
            v.type = type_float;
            // A number that does not parse ends the reading; entries before it stay loaded and
            // those after it are not reached.
            if (!ParseWholeFloat(value_text, v.f))
                return;
        } else if (type == "string") {
            value& v = entries_[name];
            v.type = type_string;
            v.s = value_text;
        }
    }
}

// Takes the lock for outside callers; write_locked uses text_locked directly because locking a
// second time would deadlock.
std::string clocal_saved_data::text()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return text_locked();
}

std::string clocal_saved_data::text_locked() const
{
    stx::xml::document document;
    document.root = std::make_shared<stx::xml::element>(kRootName);
    document.nodes.push_back(document.root);
    for (const auto& [name, v] : entries_) {
        auto entry = std::make_shared<stx::xml::element>("v");
        entry->attributes["name"] = name;
        entry->attributes["type"] = TypeName(v.type);
        entry->children.push_back(std::make_shared<stx::xml::text>(ValueText(v)));
        document.root->children.push_back(entry);
    }
    return document.write();
}

// Writes whether or not the store is dirty, unlike write_if_dirty.
void clocal_saved_data::write()
{
    std::lock_guard<std::mutex> lock(mutex_);
    write_locked();
}

void clocal_saved_data::write_if_dirty()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (dirty_)
        write_locked();
}

void clocal_saved_data::write_locked()
{
    std::string error;
    if (!platform::replace_file(path_, text_locked(), &error)) {
        // The old file stays and the store stays dirty, so the next write tries again.
        log_failure("Local saved data not saved: " + error);
        return;
    }
    // Cleared under the mutex, so a change made by another thread after this
    // write stays marked.
    dirty_ = false;
}

uint8_t clocal_saved_data::get(const std::string& name, bool& b, float& f, std::string& s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(name);
    if (found == entries_.end())
        return type_none;
    const value& v = found->second;
    switch (v.type) {
    case type_bool:
        b = v.b;
        break;
    case type_float:
        f = v.f;
        break;
    // Only string entries get here, as type_none is returned for a missing entry and is not stored
    // by the setters or the parser. The value is copied out, so the caller holds nothing that
    // points into the map.
    default:
        s = v.s;
        break;
    }
    return v.type;
}

bool clocal_saved_data::get_bool(const std::string& name, bool& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(name);
    // No conversion between types is made: a float entry holding 1 is not readable as a bool.
    if (found == entries_.end() || found->second.type != type_bool)
        return false;
    out = found->second.b;
    return true;
}

bool clocal_saved_data::get_float(const std::string& name, float& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(name);
    if (found == entries_.end() || found->second.type != type_float)
        return false;
    out = found->second.f;
    return true;
}

bool clocal_saved_data::get_string(const std::string& name, std::string& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = entries_.find(name);
    if (found == entries_.end() || found->second.type != type_string)
        return false;
    out = found->second.s;
    return true;
}

// The caller holds mutex_. Setting 2.0 over 2.0 changes nothing, while the string "2" over the
// float 2.0 replaces the entry and marks the store dirty, because the type differs.
void clocal_saved_data::set_locked(const std::string& name, const value& v)
{
    auto [it, inserted] = entries_.try_emplace(name, v);
    value& stored = it->second;
    if (inserted) {
        dirty_ = true;
        return;
    }
    // Just the field belonging to the type is compared; the other fields carry no meaning for the
    // entry.
    bool same = stored.type == v.type;
    if (same) {
        switch (v.type) {
        case type_bool:
            same = stored.b == v.b;
            break;
        case type_float:
            same = stored.f == v.f;
            break;
        default:
            same = stored.s == v.s;
            break;
        }
    }
    if (!same) {
        stored = v;
        dirty_ = true;
    }
}

void clocal_saved_data::set_bool(const std::string& name, bool b)
{
    value v;
    v.type = type_bool;
    v.b = b;
    std::lock_guard<std::mutex> lock(mutex_);
    set_locked(name, v);
}

void clocal_saved_data::set_float(const std::string& name, float f)
{
    value v;
    v.type = type_float;
    v.f = f;
    std::lock_guard<std::mutex> lock(mutex_);
    set_locked(name, v);
}

void clocal_saved_data::set_string(const std::string& name, const std::string& s)
{
    value v;
    v.type = type_string;
    // The string is copied before the lock is taken, which keeps the copy out of the time other
    // threads wait.
    v.s = s;
    std::lock_guard<std::mutex> lock(mutex_);
    set_locked(name, v);
}

bool clocal_saved_data::dirty()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dirty_;
}

std::string clocal_saved_data::path()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

// --- the named-store table ---

clocal_saved_data_table::~clocal_saved_data_table()
{
    // The stores write themselves as they are destroyed, each under the mutex.
    std::map<std::string, std::shared_ptr<clocal_saved_data>> doomed;
    {
        // The swap happens under the lock, but doomed is destroyed after this block. Each store's
        // destructor locks the same mutex, so destroying them inside the block would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        doomed.swap(stores_);
    }
}

// Stores are keyed by name alone: once a name is in the table, the folder passed by later calls is
// ignored.
std::shared_ptr<clocal_saved_data> clocal_saved_data_table::open(const std::string& folder,
                                                                  const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = stores_.find(name);
        if (found != stores_.end())
            return found->second;
    }
    // Created and loaded without the lock, because load takes the mutex itself.
    auto store = std::make_shared<clocal_saved_data>(mutex_);
    store->load(folder, name);
    // When another thread was first, this thread's store is discarded. It was declared before the
    // lock and so is destroyed after the unlock, which its locking destructor needs.
    std::lock_guard<std::mutex> lock(mutex_);
    // Another thread may have opened the same store meanwhile; the first one stays.
    return stores_.try_emplace(name, store).first->second;
}

void clocal_saved_data_table::remove(const std::string& folder, const std::string& name)
{
    std::shared_ptr<clocal_saved_data> doomed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = stores_.find(name);
        if (found != stores_.end()) {
            // Moved out first, so that erase only drops an empty pointer and no store destructor
            // runs under the lock.
            doomed = std::move(found->second);
            stores_.erase(found);
        }
    }
    doomed.reset(); // written here when dirty and no one else holds it
    // Deleting comes after the release above, since a dirty store written afterwards would create
    // the file again. The file is deleted even when the store was not in the table.
    platform::remove_file(folder + "\\" + name);
}

void clocal_saved_data_table::write_dirty()
{
    // Copies the pointers under the lock and writes without it, since write_if_dirty locks for
    // itself. The copies keep the stores alive if another thread removes them meanwhile.
    std::vector<std::shared_ptr<clocal_saved_data>> stores;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [name, store] : stores_)
            stores.push_back(store);
    }
    for (const auto& store : stores)
        store->write_if_dirty();
}

// Tells whether the store is open in the table; a file on disk alone does not count.
bool clocal_saved_data_table::contains(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stores_.count(name) != 0;
}

void WriteChangedLocalSavedData()
{
    // Each store is locked separately, so a value set after its store was handled stays dirty
    // until the next call.
    main_local_saved_data().write_if_dirty();
    local_saved_data_stores().write_dirty();
}

// --- script functions ---

namespace {

// A script's store name must stay in the user folder and must not name a file of the engine's own.
void CheckStoreName(LuaState* L, const std::string& file)
{
    if (!IsNameInsideFolder(file))
        L->RaiseError("Local saved data file name \"" + file + "\" leaves the user folder");
    if (IsEngineUserFileName(file))
        L->RaiseError("Local saved data file name \"" + file + "\" names a file of the engine");
}

std::shared_ptr<clocal_saved_data> NamedStore(LuaState* L, const std::string& file)
{
    // The name is checked before open, which joins it to the folder and may read the file.
    CheckStoreName(L, file);
    return local_saved_data_stores().open(engine().user_folder, file);
}

// The store a get or set call names: with its longer argument count the first
// argument names a store file, otherwise the main store is meant.
struct TargetStore {
    std::shared_ptr<clocal_saved_data> named; // keeps a named store alive for the call
    // Does not own: it points to the main store or to the store held by named.
    clocal_saved_data* target = nullptr;
    bool is_named = false;
};

// Leaves the cursor at the key, the argument after the store name if any.
TargetStore PickStore(LuaState* L, LuaArgs& a, int plain_count)
{
    a.CountEither(plain_count, plain_count + 1);
    // The first argument is a string in both forms: the key, or the store name when there is one
    // more argument.
    const std::string first(a.String());
    TargetStore result;
    // For a set call plain_count is 2: ("hp", 5) has two arguments and means the main store, while
    // ("slot", "hp", 5) has three and means the store "slot".
    result.is_named = a.Size() == plain_count + 1;
    result.target = &main_local_saved_data();
    if (result.is_named) {
        // Reads the key ahead of opening the store; the result is dropped because the cursor is
        // set back to the key below.
        a.String();
        result.named = NamedStore(L, first);
        result.target = result.named.get();
    }
    a.At(result.is_named ? 2 : 1);
    return result;
}

int Script_get_local_saved_data(LuaState* L)
{
    LuaArgs a(L);
    TargetStore store = PickStore(L, a, 1);
    clocal_saved_data* target = store.target;
    bool b = false;
    float f = 0.0f;
    std::string s;
    // The returned type tells which local was filled. A missing entry becomes nil, which a script
    // can tell apart from false, 0 and an empty string.
    switch (target->get(std::string(a.String()), b, f, s)) {
    case clocal_saved_data::type_bool:
        L->PushBoolean(b);
        break;
    case clocal_saved_data::type_float:
        L->PushNumber(f);
        break;
    case clocal_saved_data::type_string:
        L->PushString(s);
        break;
    default:
        L->PushNil();
        break;
    }
    return 1;
}

int Script_set_local_saved_data(LuaState* L)
{
    LuaArgs a(L);
    TargetStore store = PickStore(L, a, 2);
    clocal_saved_data* target = store.target;
    const std::string key(a.String());
    const LuaValue v = a.Value();
    // Other types, nil included, are ignored without an error, so setting nil does not remove an
    // entry.
    if (v.tag != LUA_TBOOLEAN && v.tag != LUA_TNUMBER && v.tag != LUA_TSTRING)
        return 0;
    // Strings are built from pointer and length, so zero bytes inside them are kept.
    if (v.tag == LUA_TBOOLEAN)
        target->set_bool(key, v.u != 0);
    else if (v.tag == LUA_TNUMBER)
        target->set_float(key, v.n);
    else
        target->set_string(key, std::string(v.s->bytes, v.s->length));
    return 0;
}

int Script_remove_local_saved_data_file(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string file(a.String());
    CheckStoreName(L, file);
    // A later get or set call with this name finds no table entry and opens a new store.
    local_saved_data_stores().remove(engine().user_folder, file);
    return 0;
}

} // namespace

// The functions reach the stores through the global accessors, so all states registered here share
// the same values.
void clocal_saved_data::register_script_functions(LuaState* L)
{
    L->RegisterFunction("get_local_saved_data", Script_get_local_saved_data);
    L->RegisterFunction("set_local_saved_data", Script_set_local_saved_data);
    L->RegisterFunction("remove_local_saved_data_file", Script_remove_local_saved_data_file);
}
