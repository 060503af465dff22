// What the lobby server keeps across restarts, in one SQLite database:
// accounts with their e-mail, referrer and online values, friends, alliances
// with their members, trade offers, polls with their votes, and news. Every
// value reaches SQL as a bound parameter; texts are stored as blobs so that
// any bytes come back as they went in.
//
// Threads: one; the server's thread owns its store.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/sql.h"

namespace lobby {

struct alliance_row {
    std::string name;
    std::string tag;
    std::string motto;
    uint64_t leader = 0;
    uint64_t treasurer = 0;
    uint64_t recruiter = 0;
    uint32_t color = 0;
    uint32_t symbol = 0;
    uint32_t bank = 0;
    uint32_t member_cap = 0;
};

struct trade_row {
    uint64_t seller = 0;
    int32_t offer_type = 0;
    int32_t offer_quantity = 0;
    int32_t cost_type = 0;
    int32_t cost_quantity = 0;
    uint64_t buyer = 0; // 0 while nobody has bought it
};

struct friend_row {
    uint64_t id = 0;
    bool flag = false;
};

struct ranking_row {
    int32_t value = 0;
    std::string name;
};

struct poll_option {
    uint32_t number = 0;
    std::string text;
    uint32_t votes = 0;
};

struct poll_row {
    uint32_t number = 0;
    std::string text;
    std::vector<poll_option> options; // by number
};

struct news_row {
    std::string date;
    std::string title;
    std::string body;
};

class store {
public:
    // ":memory:" keeps nothing once the store is gone; a file name keeps
    // everything in that file. A store that did not open answers every read
    // with nothing and ignores every write; error() then says why.
    explicit store(const std::string& file_name = ":memory:");
    store(const store&) = delete;
    store& operator=(const store&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // The first statement failure since the last call (empty: none), so that
    // the server can log a write that did not reach the file.
    std::string take_failure() { return std::exchange(failure_, {}); }

    // Accounts: made at the first login, named after the latest one.
    void remember_account(uint64_t user, const std::string& name);
    bool account_exists(uint64_t user);
    std::string account_name(uint64_t user); // empty when unknown
    std::string email(uint64_t user);
    void set_email(uint64_t user, const std::string& email);
    uint64_t referrer(uint64_t user); // 0: none
    void set_referrer(uint64_t user, uint64_t referrer);
    uint32_t referral_count(uint64_t user);
    std::map<uint32_t, int32_t> online_values(uint64_t user);
    void set_online_value(uint64_t user, uint32_t key, int32_t value);

    // Rankings: the accounts that hold an online value under key, highest
    // value first, equal values by name, then by user id.
    uint32_t ranked_count(uint32_t key);
    std::vector<ranking_row> ranking(uint32_t key, uint32_t offset, uint32_t count);

    // Friends of one user, by friend id; and who has that user as a friend.
    std::vector<friend_row> friends(uint64_t user);
    std::optional<friend_row> find_friend(uint64_t user, uint64_t friend_id);
    std::vector<uint64_t> befriended_by(uint64_t user);
    void set_friend(uint64_t user, uint64_t friend_id, bool flag);
    bool delete_friend(uint64_t user, uint64_t friend_id);

    // Alliances by name (names and tags are unique byte strings).
    std::optional<alliance_row> alliance(const std::string& name);
    bool tag_taken(const std::string& tag);
    std::vector<alliance_row> alliances(); // by name
    // Makes the alliance with its leader as its one member.
    bool create_alliance(const alliance_row& a);
    // The alliance and every membership of it.
    void delete_alliance(const std::string& name);
    void update_alliance(const alliance_row& a);
    std::string alliance_of(uint64_t user); // empty: none
    std::vector<uint64_t> members(const std::string& alliance); // by user id
    uint32_t member_count(const std::string& alliance);
    void add_member(uint64_t user, const std::string& alliance);
    void remove_member(uint64_t user);

    // One trade offer per seller.
    std::optional<trade_row> trade(uint64_t seller);
    void set_trade(const trade_row& t);
    void delete_trade(uint64_t seller);
    std::vector<trade_row> open_trades(); // not bought yet, by seller id

    // Polls: the current one is the one with the highest number.
    std::optional<poll_row> current_poll();
    std::optional<poll_row> poll(uint32_t number);
    // A new poll with options numbered from 1; its number.
    uint32_t add_poll(const std::string& text, const std::vector<std::string>& options);
    // One vote per user and poll; a later vote replaces the earlier one.
    void vote(uint32_t poll, uint64_t user, uint32_t option);

    // News, newest first: skip the first items, then at most count of them.
    void add_news(const news_row& item);
    std::vector<news_row> news(uint32_t skip, uint32_t count);
    bool has_news(const news_row& item);

private:
    using parameters = std::vector<stx::sql::parameter>;
    // Runs a statement without rows; false (error() set) when it failed.
    bool run(const char* statement, const parameters& p = {});
    // Runs a query; null (error() set) when it failed.
    std::shared_ptr<stx::sql::query> query(const char* statement, const parameters& p = {});
    std::optional<int64_t> integer(const char* statement, const parameters& p);

    stx::sql db_;
    bool ok_ = false;
    std::string error_;
    std::string failure_;
};

} // namespace lobby
