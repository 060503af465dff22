// The command line of brx-lobby: the options that fill the database's
// starting content, the match seed, and a database that does not open stopping the start.
#include <gtest/gtest.h>

#include "online/server/lobby.h"
#include "testsupport/temp_dir.h"

namespace {

// Checks how command line options turn into lobby settings, and what a server start does with
// those settings. The helper puts a program name in front of the given options and passes them on
// as argc and argv, so each case lists options alone. The second test skips parsing: it fills the
// settings by hand, starts and shuts down servers over one file in a temporary folder, then reads
// that file through a store of its own.
bool parse(std::vector<std::string> args, lobby::settings& s, std::string& error)
{
    args.insert(args.begin(), "brx-lobby");
    std::vector<const char*> argv;
    // The pointers refer to the strings inside args, so the insert above has to come first: it can
    // move them.
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return lobby::parse_arguments(int(argv.size()), argv.data(), s, error);
}

TEST(LobbyArguments, DatabaseNewsAndPollOptions)
{
    lobby::settings s;
    std::string error;
    ASSERT_TRUE(parse({"--db", "lobby.db", "--news", "2026-12-01|Opening|The lobby is open.", "--news", "d||",
                       "--poll", "Best map?|Hills|River", "--match-seed", "4294967295"},
                      s, error))
        << error;
    EXPECT_EQ(s.database, "lobby.db");
    ASSERT_EQ(s.news.size(), 2u);
    EXPECT_EQ(s.news[0].title, "Opening");
    EXPECT_EQ(s.news[0].body, "The lobby is open.");
    EXPECT_EQ(s.news[1].date, "d");
    EXPECT_EQ(s.news[1].body, "");
    EXPECT_EQ(s.poll_text, "Best map?");
    EXPECT_EQ(s.poll_options, (std::vector<std::string>{"Hills", "River"}));
    // This is the largest 32-bit value; one more, 4294967296, is among the refused cases below.
    EXPECT_EQ(s.rules.match_seed, 4294967295u);
    EXPECT_FALSE(lobby::settings().rules.match_seed) << "a random seed per match unless one is given";

    const std::vector<std::vector<std::string>> bad = {
        {"--db", ""},
        {"--db"},
        {"--news", "only|two"},
        {"--news", "a|b|c|d"},
        {"--poll", "No options"},
        {"--poll", "|a|b"},
        {"--match-seed", "4294967296"},
        {"--match-seed", "-1"},
    };
    for (const std::vector<std::string>& args : bad) {
        // Fresh settings for each case, so nothing carries over from an earlier parse.
        lobby::settings t;
        EXPECT_FALSE(parse(args, t, error)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
}

TEST(LobbyArguments, TheStartAddsNewsAndThePollOnceAndStopsWithoutADatabase)
{
    testsupport::temp_dir dir;
    lobby::settings s;
    s.transport.port = 0;
    s.transport.log = [](const std::string&) {};
    s.database = dir.file("lobby.db");
    s.news = {{"d", "t", "b"}};
    s.poll_text = "Map?";
    s.poll_options = {"Hills", "River"};
    for (int run = 0; run < 2; ++run) {
        lobby::server server;
        ASSERT_TRUE(server.start(s));
        server.shut_down();
    }
    // The question stays the same and only the second option differs, which is enough to make poll
    // 2.
    s.poll_options = {"Hills", "Lake"};
    {
        lobby::server server;
        ASSERT_TRUE(server.start(s));
        server.shut_down();
    }
    lobby::store db(s.database);
    EXPECT_EQ(db.news(0, 10).size(), 1u) << "the same item is not added twice";
    ASSERT_TRUE(db.current_poll());
    EXPECT_EQ(db.current_poll()->number, 2u) << "the same poll once, a changed one anew";
    EXPECT_EQ(db.current_poll()->options[1].text, "Lake");

    std::vector<std::string> lines;
    s.transport.log = [&](const std::string& line) { lines.push_back(line); };
    s.database = dir.path(); // a folder is no database
    lobby::server server;
    EXPECT_FALSE(server.start(s));
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 can match only at the start, so the reason after the colon is left
    // open.
    EXPECT_EQ(lines[0].rfind("brx-lobby: the database " + dir.path() + " did not open: ", 0), 0u) << lines[0];
}

} // namespace
