// Stores of named bool, float and string values, each backed by an XML file
// (root "local_saved_data", one element "v" per entry with the attributes
// "name" and "type" and the value as text). The engine has one main store;
// scripts open further named stores in the user folder.
//
// Threads: one mutex, shared by every store and the named-store table, guards
// all of them; each operation holds it for its whole duration. Engine code on
// the main thread and script functions on the step thread or the main thread
// may use the stores at the same time. The mutex is not recursive, so nothing
// here calls another locking operation while holding it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class LuaState;

class clocal_saved_data {
public:
    static constexpr uint8_t type_bool = 0;
    static constexpr uint8_t type_float = 1;
    static constexpr uint8_t type_string = 2;
    static constexpr uint8_t type_none = 255;

    struct value {
        uint8_t type = type_bool;
        bool b = false;
        float f = 0.0f;
        std::string s;
    };

    // Empty path, not dirty, no entries; mutex guards this store and must
    // outlive it.
    explicit clocal_saved_data(std::mutex& mutex);
    // Writes the store when it is dirty.
    ~clocal_saved_data();
    clocal_saved_data(const clocal_saved_data&) = delete;
    clocal_saved_data& operator=(const clocal_saved_data&) = delete;

    // path = folder + "\" + name; reads that file, else the file name in the
    // working folder (the store is still written to path). Returns true.
    bool load(const std::string& folder, const std::string& name);
    // Adds the file's entries up to its first error; never marks the store dirty.
    void parse(const std::string& file_name);
    // Replaces the file at path with the whole store and clears the dirty flag.
    void write();
    // write() when dirty; the test is made under the mutex.
    void write_if_dirty();

    // The entry's type with its value in the matching out-parameter, or type_none.
    uint8_t get(const std::string& name, bool& b, float& f, std::string& s);
    // True with the value only when the entry exists with that type; otherwise
    // value keeps what the caller put there.
    bool get_bool(const std::string& name, bool& value);
    bool get_float(const std::string& name, float& value);
    bool get_string(const std::string& name, std::string& value);
    // Create or replace the entry; dirty only when it is new or its type or value changes.
    void set_bool(const std::string& name, bool value);
    void set_float(const std::string& name, float value);
    void set_string(const std::string& name, const std::string& value);

    bool dirty();
    std::string path();

    // The store's text as written to its file (entries in hash-map order).
    std::string text();

    // get_local_saved_data, set_local_saved_data and
    // remove_local_saved_data_file as globals of L. They use the main store,
    // the named-store table and the engine's user folder.
    static void register_script_functions(LuaState* L);

private:
    void parse_locked(const std::string& file_name);
    void write_locked();
    std::string text_locked() const;
    void set_locked(const std::string& name, const value& v);

    std::mutex& mutex_;
    std::string path_;
    bool dirty_ = false;
    std::unordered_map<std::string, value> entries_;
};

// The stores that scripts open by name, each loaded from the user folder on
// first use. Stores are shared so that a script function can go on using one
// that another thread removes meanwhile.
class clocal_saved_data_table {
public:
    explicit clocal_saved_data_table(std::mutex& mutex) : mutex_(mutex) {}
    ~clocal_saved_data_table(); // each dirty store is written
    clocal_saved_data_table(const clocal_saved_data_table&) = delete;
    clocal_saved_data_table& operator=(const clocal_saved_data_table&) = delete;

    // The named store, created and loaded from folder when it is new.
    std::shared_ptr<clocal_saved_data> open(const std::string& folder, const std::string& name);
    // Takes the store out of the table; it is written when dirty. Then the
    // file folder + "\" + name is deleted (a missing file is no error).
    void remove(const std::string& folder, const std::string& name);
    // Every dirty store, in name order.
    void write_dirty();
    bool contains(const std::string& name);

private:
    std::mutex& mutex_;
    std::map<std::string, std::shared_ptr<clocal_saved_data>> stores_;
};

// The static objects, constructed by construct_static_objects() in this order.
std::mutex& local_saved_data_mutex();
clocal_saved_data& main_local_saved_data();
clocal_saved_data_table& local_saved_data_stores();

// At the end of a frame: the main store, then the named stores, each only when dirty.
void WriteChangedLocalSavedData();

