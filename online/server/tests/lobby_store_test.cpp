// The lobby server's database: what one store writes a second store over the
// same file reads back, the orders that answers rely on, and the one-per-user
// rules of trades and votes.
#include <gtest/gtest.h>

#include "online/server/lobby_store.h"
#include "testsupport/temp_dir.h"

namespace {

using lobby::store;

// The inner block closes the first store before the second one opens, so each value checked
// afterwards has to come from the file and not from memory.
TEST(LobbyStore, EverythingSurvivesARestart)
{
    testsupport::temp_dir dir;
    const std::string file = dir.file("lobby.db");
    const uint64_t high_id = 0xFEDCBA9876543210ull; // above the signed range of SQLite integers
    {
        store s(file);
        ASSERT_TRUE(s.ok()) << s.error();
        s.remember_account(high_id, "Ann");
        // The explicit length keeps the zero byte and the "b" after it; built from the literal
        // alone, the string would end at "B".
        s.remember_account(7, std::string("B\0b", 3));
        s.set_email(high_id, "ann@example.org");
        s.set_referrer(7, high_id);
        s.set_online_value(high_id, 4, -12);
        s.set_friend(7, high_id, true);
        lobby::alliance_row a;
        a.name = "Wolves";
        a.tag = "WLF";
        a.motto = "Howl";
        // The founder is never passed to add_member. The membership checks on the second store
        // therefore show that create_alliance enrols the leader itself.
        a.leader = a.treasurer = a.recruiter = high_id;
        a.color = 3;
        // The largest 32-bit value has to come back as 4294967295, not as -1 or cut to the signed
        // range.
        a.symbol = 0xFFFFFFFFu;
        a.member_cap = 20;
        ASSERT_TRUE(s.create_alliance(a));
        s.add_member(7, "Wolves");
        s.set_trade({7, 1, 2, 3, 4, 0});
        const uint32_t poll = s.add_poll("Best map?", {"Hills", "River"});
        // Choices count from 1 while the options vector counts from 0, so choice 2 is options[1],
        // "River".
        s.vote(poll, 7, 2);
        s.add_news({"2026-12-01", "Opening", "The lobby is open."});
    }
    store s(file);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s.account_name(high_id), "Ann");
    EXPECT_EQ(s.account_name(7), std::string("B\0b", 3)) << "names keep every byte";
    EXPECT_EQ(s.email(high_id), "ann@example.org");
    EXPECT_EQ(s.referrer(7), high_id);
    EXPECT_EQ(s.referral_count(high_id), 1u);
    EXPECT_EQ(s.online_values(high_id), (std::map<uint32_t, int32_t>{{4, -12}}));
    ASSERT_EQ(s.friends(7).size(), 1u);
    EXPECT_EQ(s.friends(7)[0].id, high_id);
    EXPECT_TRUE(s.friends(7)[0].flag);
    EXPECT_EQ(s.befriended_by(high_id), (std::vector<uint64_t>{7}));
    const std::optional<lobby::alliance_row> a = s.alliance("Wolves");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tag, "WLF");
    EXPECT_EQ(a->leader, high_id);
    EXPECT_EQ(a->symbol, 0xFFFFFFFFu);
    // Members come in unsigned id order. The founder joined first, and high_id read as a signed
    // 64-bit number is negative, so join order or signed order would both put it ahead of 7.
    EXPECT_EQ(s.members("Wolves"), (std::vector<uint64_t>{7, high_id}));
    EXPECT_EQ(s.alliance_of(high_id), "Wolves");
    ASSERT_TRUE(s.trade(7));
    EXPECT_EQ(s.trade(7)->cost_quantity, 4);
    const std::optional<lobby::poll_row> p = s.current_poll();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->options.size(), 2u);
    EXPECT_EQ(p->options[1].text, "River");
    EXPECT_EQ(p->options[1].votes, 1u);
    ASSERT_EQ(s.news(0, 10).size(), 1u);
    EXPECT_EQ(s.news(0, 10)[0].title, "Opening");
}

// A store that failed to open still accepts calls: writes do nothing and lookups answer false or
// empty, so callers need no check of ok() before each call.
TEST(LobbyStore, AFolderThatIsNoDatabaseIsReportedAndIgnored)
{
    testsupport::temp_dir dir;
    store s(dir.path()); // a folder cannot be opened as a database
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.error().empty());
    s.remember_account(1, "Ann");
    EXPECT_FALSE(s.account_exists(1));
    EXPECT_TRUE(s.alliances().empty());
}

TEST(LobbyStore, RankingsRunFromTheHighestValueAndPageThroughOffsets)
{
    store s;
    struct row {
        uint64_t user;
        const char* name;
        int32_t value;
    };
    // Cid and Bob tie at 5, and Cid has both the lower id and the earlier insertion, so only
    // ordering by name can put Bob first.
    for (const row& r : {row{1, "Cid", 5}, row{2, "Ann", 9}, row{3, "Bob", 5}, row{4, "Dee", -3}}) {
        s.remember_account(r.user, r.name);
        s.set_online_value(r.user, 10, r.value);
    }
    s.set_online_value(1, 11, 100); // another key ranks apart
    EXPECT_EQ(s.ranked_count(10), 4u);
    EXPECT_EQ(s.ranked_count(12), 0u);
    const std::vector<lobby::ranking_row> all = s.ranking(10, 0, 10);
    std::vector<std::string> names;
    for (const lobby::ranking_row& r : all)
        names.push_back(r.name + "=" + std::to_string(r.value));
    EXPECT_EQ(names, (std::vector<std::string>{"Ann=9", "Bob=5", "Cid=5", "Dee=-3"})) << "equal values by name";
    // The arguments are key, offset and count: skipping Ann and taking two gives the tied pair, in
    // the same order as in the full list.
    const std::vector<lobby::ranking_row> page = s.ranking(10, 1, 2);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].name, "Bob");
    EXPECT_EQ(page[1].name, "Cid");
    // An offset equal to the number of ranked users is past the end and gives an empty page, not
    // an error.
    EXPECT_TRUE(s.ranking(10, 4, 10).empty());
}

TEST(LobbyStore, AllianceNamesAndTagsAreUniqueAndDeletingFreesTheMembers)
{
    store s;
    lobby::alliance_row a;
    a.name = "Wolves";
    a.tag = "WLF";
    a.leader = a.treasurer = a.recruiter = 1;
    ASSERT_TRUE(s.create_alliance(a));
    s.add_member(2, "Wolves");
    // Each copy changes one of the two unique fields and keeps the other, so the refusal can only
    // come from the field left equal. Leader 3 belongs to no alliance, which makes a leftover
    // membership visible.
    lobby::alliance_row same_name = a;
    same_name.tag = "OTHER";
    same_name.leader = 3;
    EXPECT_FALSE(s.create_alliance(same_name));
    // take_failure hands over the message and clears it, so the second call returns an empty
    // string.
    EXPECT_NE(s.take_failure().find("UNIQUE"), std::string::npos) << "the failed statement is reported once";
    EXPECT_EQ(s.take_failure(), "");
    EXPECT_EQ(s.alliance_of(3), "") << "a refused alliance leaves no membership behind";
    lobby::alliance_row same_tag = a;
    same_tag.name = "Bears";
    same_tag.leader = 3;
    EXPECT_FALSE(s.create_alliance(same_tag));
    EXPECT_TRUE(s.tag_taken("WLF"));
    EXPECT_FALSE(s.tag_taken("wlf"));
    // The two are leader 1 and the added user 2; neither refused alliance changed the count.
    EXPECT_EQ(s.member_count("Wolves"), 2u);

    s.delete_alliance("Wolves");
    EXPECT_FALSE(s.alliance("Wolves"));
    EXPECT_EQ(s.alliance_of(1), "");
    EXPECT_EQ(s.alliance_of(2), "");
    EXPECT_FALSE(s.tag_taken("WLF"));
}

TEST(LobbyStore, OneTradePerSellerAndOneVotePerUser)
{
    store s;
    s.set_trade({5, 1, 1, 2, 2, 0});
    s.set_trade({5, 3, 3, 4, 4, 0}); // replaces the first offer
    // A last field other than zero takes the offer out of open_trades, which leaves seller 5 alone
    // in the list.
    s.set_trade({2, 1, 1, 1, 1, 9}); // bought already
    const std::vector<lobby::trade_row> open = s.open_trades();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].seller, 5u);
    EXPECT_EQ(open[0].offer_type, 3);
    s.delete_trade(5);
    EXPECT_FALSE(s.trade(5));

    EXPECT_FALSE(s.current_poll());
    s.add_poll("Old", {"a"});
    const uint32_t poll = s.add_poll("New", {"x", "y", "z"});
    // Poll ids count up from 1 in a new store, and the poll added last is the current one.
    EXPECT_EQ(poll, 2u);
    s.vote(poll, 1, 1);
    s.vote(poll, 2, 1);
    // Option 1 held two votes; moving user 1 to option 3 takes one away, so the counts end as 1,
    // 0, 1.
    s.vote(poll, 1, 3); // changes the first vote
    const std::optional<lobby::poll_row> p = s.current_poll();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text, "New");
    ASSERT_EQ(p->options.size(), 3u);
    EXPECT_EQ(p->options[0].votes, 1u);
    EXPECT_EQ(p->options[1].votes, 0u);
    EXPECT_EQ(p->options[2].votes, 1u);
}

// All three items share the date "d", so the order rests on when they were added. Offset 1 skips
// "three", and a count of 5 simply returns the two that remain.
TEST(LobbyStore, NewsRunsNewestFirst)
{
    store s;
    for (const char* title : {"one", "two", "three"})
        s.add_news({"d", title, "b"});
    std::vector<std::string> titles;
    for (const lobby::news_row& n : s.news(1, 5))
        titles.push_back(n.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"two", "one"}));
    EXPECT_TRUE(s.has_news({"d", "one", "b"}));
    // A differing body alone makes it another item, even with the same date and title.
    EXPECT_FALSE(s.has_news({"d", "one", "c"}));
}

} // namespace
