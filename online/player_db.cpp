/*
 * Keeps one user's script values in two maps, one for single names and one for groups of members,
 * and mirrors changes to a SQL table. Load opens the connection and fills the maps; GetValue then
 * answers from the maps alone, without a query. SetValue converts a stack value and sends only
 * entries that differ to the table. Keys and rows are both told apart by name, member and a member
 * flag, so a map entry and its row stay matched.
 */
#include "online/player_db.h"

#include "platform/file.h"
#include "script/state.h"
#include "script/string.h"
#include "script/table.h"
#include "util/log.h"
#include "util/sql.h"

#include <vector>

cplayer_value cplayer_value::Number(float x)
{
    cplayer_value v;
    v.kind = number;
    v.number_value = x;
    return v;
}

cplayer_value cplayer_value::Boolean(bool b)
{
    cplayer_value v;
    v.kind = boolean;
    v.boolean_value = b;
    return v;
}

cplayer_value cplayer_value::Text(std::string t)
{
    cplayer_value v;
    v.kind = text;
    v.text_value = std::move(t);
    return v;
}

// Values of different kinds never match, so replacing Number 1 by Text "1" counts as a change.
// Only the field that the kind selects is compared, and two nils are equal. A NaN differs even
// from itself, so setting it again writes again.
bool operator==(const cplayer_value& a, const cplayer_value& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case cplayer_value::number:
        return a.number_value == b.number_value;
    case cplayer_value::boolean:
        return a.boolean_value == b.boolean_value;
    case cplayer_value::text:
        return a.text_value == b.text_value;
    case cplayer_value::nil:
        break;
    }
    return true;
}

namespace {

// Tables, functions and other tags without a case here turn into nil, so setting one under a
// single name removes the stored value just as nil does.
cplayer_value FromScript(const LuaValue& v)
{
    switch (v.tag) {
    case LUA_TBOOLEAN:
        return cplayer_value::Boolean(v.u != 0);
    case LUA_TNUMBER:
        return cplayer_value::Number(v.n);
    case LUA_TSTRING:
        return cplayer_value::Text(std::string(v.s->bytes)); // up to the first zero byte
    default:
        return {};
    }
}

void Push(LuaState* L, const cplayer_value& v)
{
    switch (v.kind) {
    case cplayer_value::number:
        L->PushNumber(v.number_value);
        break;
    case cplayer_value::boolean:
        L->PushBoolean(v.boolean_value);
        break;
    case cplayer_value::text:
        L->PushString(v.text_value);
        break;
    case cplayer_value::nil:
        L->PushNil();
        break;
    }
}

// A key split at its first dot: no dot, a single name.
struct split_key {
    std::string name;
    std::string member;
    bool is_member = false;
};

// Only the first dot cuts: "unit.hp.max" gives name "unit" and member "hp.max". "unit." gives an
// empty member with is_member true, which the flag alone tells from plain "unit".
split_key Split(const std::string& key)
{
    const size_t dot = key.find('.');
    if (dot == std::string::npos)
        return {key, {}, false};
    return {key.substr(0, dot), key.substr(dot + 1), true};
}

// A member's name2: its text, but an empty name as an empty blob so that its
// row stays apart from the single value of the group's name.
stx::sql::parameter Name2(const std::string& member, bool is_member)
{
    if (is_member && member.empty())
        return stx::sql::blob{};
    return member;
}

stx::sql::parameter Literal(const cplayer_value& v)
{
    switch (v.kind) {
    case cplayer_value::number:
        return static_cast<double>(v.number_value);
    case cplayer_value::boolean:
        return std::string(v.boolean_value ? "true" : "false");
    case cplayer_value::text:
        // Bound as text, the String "true" would come back from Load as a Boolean; as a blob it
        // takes the branch that always makes a Text.
        return stx::sql::blob{v.text_value};
    case cplayer_value::nil:
        break;
    }
    return {};
}

} // namespace

// Neither constructor opens the file. The connection is made in Load, and until then WriteValue
// returns early and sets stay in memory.
cplayer_db::cplayer_db() : cplayer_db(platform::native_path(stx::user_folder_path() + "\\user.vyrdb")) {}

cplayer_db::cplayer_db(std::string file_name) : file_name_(std::move(file_name)) {}

cplayer_db::~cplayer_db() = default;

bool cplayer_db::Load(int32_t user)
{
    std::lock_guard<std::mutex> lock(mutex_);
    user_ = user;
    connection_ = std::make_shared<stx::sql>(file_name_);
    int32_t count = 0;
    // Runs before the select so that a new, empty file already has the table to query.
    connection_->execute("create table if not exists user_data ( user_id int, name1 text, name2 text, value none)",
                         count);
    auto rows = connection_->execute("select name1,name2,value from user_data where user_id=?",
                                     {int64_t{user}}, count);
    if (!connection_->last_error().empty() || !rows)
        return false;
    using column = stx::sql::query::column_type;
    while (rows->step()) {
        if (rows->type(0) != column::text)
            continue;
        const std::string name1 = rows->column_text(0);
        const column name2_type = rows->type(1);
        // A blob name2 marks a member even when it is empty, a text only when it is not. An empty
        // text or a null therefore means a single value, which goes to values_.
        const bool is_member = name2_type == column::blob || (name2_type == column::text && !rows->column_text(1).empty());
        const std::string name2 = is_member ? rows->column_text(1) : std::string();
        cplayer_value value;
        switch (rows->type(2)) {
        // Whole numbers can come back as integers, so both numeric column types become a Number. A
        // float holds whole numbers exactly only up to 16777216; 16777217 in a row would load as
        // 16777216.
        case column::integer:
            value = cplayer_value::Number(static_cast<float>(rows->column_integer(2)));
            break;
        case column::floating:
            value = cplayer_value::Number(static_cast<float>(rows->column_double(2)));
            break;
        case column::text: {
            const std::string t = rows->column_text(2);
            if (t == "true")
                value = cplayer_value::Boolean(true);
            else if (t == "false")
                value = cplayer_value::Boolean(false);
            else
                value = cplayer_value::Text(t);
            break;
        }
        case column::blob:
            value = cplayer_value::Text(rows->column_text(2));
            break;
        case column::null:
            break;
        }
        if (is_member)
            groups_[name1][name2] = value;
        else
            values_[name1] = value;
    }
    return true;
}

// Looks up with find rather than operator[], so asking for an unknown key adds no entry to the
// maps.
int cplayer_db::GetValue(LuaState* L, const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const split_key k = Split(key);
    if (!k.is_member) {
        auto it = values_.find(k.name);
        if (it == values_.end())
            L->PushNil();
        else
            Push(L, it->second);
        return 1;
    }
    auto group = groups_.find(k.name);
    // The star is tested before the lookup of a single member, so a member actually named "*"
    // can't be read by itself.
    if (k.member == "*") {
        if (group == groups_.end() || group->second.empty()) {
            L->PushNil();
            return 1;
        }
        L->PushNewTable();
        for (const auto& [member, value] : group->second) {
            L->PushString(member);
            Push(L, value);
            // With the key and value on top, the table sits at -3. SetTable pops both, which
            // leaves the table as the one result.
            L->SetTable(-3);
        }
        return 1;
    }
    if (group == groups_.end()) {
        L->PushNil();
        return 1;
    }
    auto it = group->second.find(k.member);
    if (it == group->second.end())
        L->PushNil();
    else
        Push(L, it->second);
    return 1;
}

void cplayer_db::Store(const std::string& name1, const std::string& name2, bool is_member, cplayer_value& entry,
                       const cplayer_value& value)
{
    // The caller's operator[] makes a nil entry for a new key, so setting nil on an unknown key
    // ends here without a statement. The callers already hold mutex_, which isn't recursive, so
    // neither Store nor WriteValue may lock it.
    if (entry == value)
        return;
    WriteValue(name1, name2, is_member, value);
    entry = value;
}

void cplayer_db::SetValue(LuaState* L, int index, const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const split_key k = Split(key);
    const LuaValue* slot = L->Slot(index);
    const LuaValue v = slot ? *slot : LuaValue();
    if (!k.is_member) {
        Store(k.name, {}, false, values_[k.name], FromScript(v));
        return;
    }
    if (k.member != "*") {
        Store(k.name, k.member, true, groups_[k.name][k.member], FromScript(v));
        return;
    }
    members& group = groups_[k.name];
    if (v.tag == LUA_TTABLE) {
        members old;
        // Moves the former members aside and leaves the group empty to be refilled. With old {hp
        // 5, mp 3} and a new table {hp 5, xp 1}, hp is unchanged and not written, xp is written,
        // and mp stays in old, so its row is deleted at the end.
        old.swap(group);
        LuaValue field;
        LuaValue value;
        while (v.t->Next(field, value)) {
            if (field.tag != LUA_TSTRING)
                continue;
            const std::string member(field.s->bytes);
            const cplayer_value next = FromScript(value);
            auto previous = old.find(member);
            const cplayer_value before = previous == old.end() ? cplayer_value() : previous->second;
            if (!(before == next))
                WriteValue(k.name, member, true, next);
            // Whatever is still in old after the loop is missing from the new table, so members
            // that were seen must leave it.
            if (previous != old.end())
                old.erase(previous);
            group[member] = next;
        }
        // Nil entries are skipped because setting nil has already deleted their rows.
        for (const auto& [member, value] : old)
            if (value.kind != cplayer_value::nil)
                WriteValue(k.name, member, true, cplayer_value());
        return;
    }
    // A value that isn't a table is given to each member the group already has and creates none.
    // Nil thus deletes all their rows but keeps the names in the map as nil entries.
    const cplayer_value next = FromScript(v);
    for (auto& [member, value] : group)
        Store(k.name, member, true, value, next);
}

void cplayer_db::WriteValue(const std::string& name1, const std::string& name2, bool is_member,
                            const cplayer_value& value)
{
    if (!connection_)
        return;
    int32_t count = 0;
    const stx::sql::parameter user = int64_t{user_};
    const stx::sql::parameter second = Name2(name2, is_member);
    if (value.kind == cplayer_value::nil) {
        connection_->execute("delete from user_data where user_id=? and name1=? and name2=?", {user, name1, second},
                             count);
        return;
    }
    const stx::sql::parameter literal = Literal(value);
    // The table declares no unique key, so the update is tried first and a row is inserted only
    // when the update reports none changed. Inserting directly would leave two rows for one key.
    connection_->execute("update user_data set value=? where user_id=? and name1=? and name2=?",
                         {literal, user, name1, second}, count);
    if (count == 0)
        connection_->execute("insert into user_data (user_id,name1,name2,value) values (?,?,?,?)",
                             {user, name1, second, literal}, count);
}
