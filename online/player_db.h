// cplayer_db: the named values of one local user, held in memory and mirrored
// at every change into the table user_data of "\user.vyrdb" in the user
// folder, where the values of all local users share one table:
//   user_data (user_id int, name1 text, name2 text, value none)
// A key is a single name ("level") or a group and a member ("unit.hp": cut at
// the first dot); "group.*" reads a whole group as a table or replaces it.
//
// Values come back as they were written. Every statement binds its values, and:
//   - a Number is stored as its exact value (REAL, or INTEGER when whole);
//   - a String is stored as a blob, which the column's numeric affinity leaves
//     alone, so "007" and "true" stay Strings; texts of older files load as
//     before ("true" and "false" as Booleans, numbers as Numbers);
//   - a Boolean is stored as the text 'true' or 'false', as older files hold it;
//   - a member with an empty name ("unit.") keeps its row apart from the single
//     value "unit" by an empty blob as its name2 (a single value's is the text '').
//
// Threads: GetValue, SetValue and Load each run under the database's mutex,
// from the main thread and the step thread alike; hold the database through a
// shared pointer for the length of a call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class LuaState;
namespace stx {
class sql;
}

struct cplayer_value {
    enum kind_type : uint8_t { nil = 0, number = 1, boolean = 2, text = 3 };
    kind_type kind = nil;
    float number_value = 0.0f;
    bool boolean_value = false;
    std::string text_value;

    static cplayer_value Number(float x);
    static cplayer_value Boolean(bool b);
    static cplayer_value Text(std::string t);

    friend bool operator==(const cplayer_value& a, const cplayer_value& b);
};

class cplayer_db {
public:
    // The database file: "\user.vyrdb" in the user folder unless a test names another.
    cplayer_db();
    explicit cplayer_db(std::string file_name);
    ~cplayer_db();
    cplayer_db(const cplayer_db&) = delete;
    cplayer_db& operator=(const cplayer_db&) = delete;

    // Opens the file (made when missing) and reads user n's rows; false when
    // the file or the query failed, the maps then stay empty and later sets
    // change the memory copy only.
    bool Load(int32_t user);
    // Pushes exactly one value; returns 1.
    int GetValue(LuaState* L, const std::string& key);
    // Stores the value at stack index; pushes nothing.
    void SetValue(LuaState* L, int index, const std::string& key);

    int32_t user() const { return user_; }

private:
    using members = std::map<std::string, cplayer_value>;
    void WriteValue(const std::string& name1, const std::string& name2, bool is_member,
                    const cplayer_value& value);
    void Store(const std::string& name1, const std::string& name2, bool is_member, cplayer_value& entry,
               const cplayer_value& value);

    std::mutex mutex_;
    std::string file_name_;
    std::shared_ptr<stx::sql> connection_;
    int32_t user_ = 0;
    members values_;
    std::map<std::string, members> groups_;
};
