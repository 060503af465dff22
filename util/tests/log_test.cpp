/*
 * Runs stx::lout against temporary folders and reads the log files back from disk. LogTest
 * redirects the user folder and the working folder, and the helpers split a file into lines and
 * strip each time stamp after checking its form. The tests follow a log from start-up, where older
 * files are shifted, through buffering and the append at std::endl, to outages, folders that
 * cannot be made and several threads writing at once.
 */
#include "util/log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "testsupport/temp_dir.h"

namespace {

// Length of a leading time stamp ("2019-03-07 09:05:01 "), 0 when there is none.
size_t stamp_length(const std::string& line)
{
    size_t year = 0;
    // The year may have more than four digits, so its length is measured first and the fixed part
    // is matched after it. "12345-10-10 10:10:10 " gives 5 + 16 = 21.
    while (year < line.size() && std::isdigit(static_cast<unsigned char>(line[year])))
        ++year;
    const std::string form = "-00-00 00:00:00 ";
    if (year < 4 || line.size() < year + form.size())
        return 0;
    for (size_t i = 0; i < form.size(); ++i) {
        const char c = line[year + i];
        // A '0' in the form stands for any digit, and other characters must match exactly. The
        // cast is needed because isdigit is undefined for negative char values.
        const bool ok = form[i] == '0' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == form[i];
        if (!ok)
            return 0;
    }
    return year + form.size();
}

// A log whose user folder is <appdata>/brx, with a working folder of its own
// so that no ".svn" of the build tree leaks in.
class LogTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so both folders exist before env
    // and cwd use their paths and outlive them.
    testsupport::temp_dir appdata;
    testsupport::temp_dir work;
    testsupport::scoped_env env{"BRX_APPDATA", appdata.path().c_str()};
    testsupport::scoped_cwd cwd{work.path()};

    std::string folder() const { return appdata.file("brx"); }
    // Relative to appdata, which has and read put in front.
    std::string log_file(int n) const { return "brx/Log" + std::to_string(n) + ".txt"; }
    bool has(int n) const { return std::filesystem::exists(appdata.file(log_file(n))); }
    std::string read(int n) const { return appdata.read(log_file(n)); }
};

// Splits a file into lines without their line feeds; a final unterminated
// piece would show up as a last line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The line without its time stamp, after checking the stamp's form.
std::string body_of(const std::string& line)
{
    // A missing stamp is reported but does not stop the test: n is then 0 and the whole line is
    // returned.
    const size_t n = stamp_length(line);
    EXPECT_GT(n, 0u) << line;
    return line.substr(n);
}

TEST_F(LogTest, StartWithFiveOlderLogsShiftsThemAndDropsTheOldest)
{
    // Each file holds its old number, so after the shift Log2 must read "old1" and Log5 "old4",
    // while "old5" is gone.
    for (int n = 1; n <= 5; ++n)
        appdata.write(log_file(n), "old" + std::to_string(n));
    stx::lout log;

    auto lines = lines_of(read(1));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(body_of(lines[0]), "opening log");
    EXPECT_EQ(read(1).back(), '\n');
    for (int n = 2; n <= 5; ++n)
        EXPECT_EQ(read(n), "old" + std::to_string(n - 1));
    EXPECT_FALSE(has(6));
}

TEST_F(LogTest, FirstStartMakesTheFolderAndOnlyLog1)
{
    ASSERT_FALSE(std::filesystem::exists(folder()));
    stx::lout log;
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Log1.txt"});
    EXPECT_EQ(log.file_path(), platform::local_appdata_folder() + "\\brx\\Log1.txt");
}

TEST_F(LogTest, SvnEntryInTheWorkingFolderPicksBrxSvn)
{
    // Asking before and after the entry appears, in one process, shows that the answer is worked
    // out on each call and not kept from the first.
    EXPECT_EQ(stx::user_folder_path(), appdata.path() + "\\brx");
    work.write(".svn", ""); // any kind of entry counts, a file too
    EXPECT_EQ(stx::user_folder_path(), appdata.path() + "\\brx_svn");
    stx::lout log;
    EXPECT_TRUE(std::filesystem::exists(appdata.file("brx_svn/Log1.txt")));
}

TEST(LogTimeStamp, FieldsAfterTheYearHaveTwoDigits)
{
    struct Case {
        int year, month, day, hour, minute, second;
        const char* expected;
    } cases[] = {
        {2019, 3, 7, 9, 5, 1, "2019-03-07 09:05:01 "},
        {2024, 12, 31, 23, 59, 59, "2024-12-31 23:59:59 "},
        {2000, 1, 1, 0, 0, 0, "2000-01-01 00:00:00 "},
        {12345, 10, 10, 10, 10, 10, "12345-10-10 10:10:10 "},
    };
    for (const Case& c : cases) {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so March 2019 is stored as 119 and 2.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(stx::lout::time_stamp(t), c.expected);
    }
    // The current time cannot be predicted, so only the form is checked, and that nothing follows
    // the stamp.
    const std::string now = stx::lout::time_stamp();
    EXPECT_EQ(stamp_length(now), now.size()) << now;
}

TEST_F(LogTest, InsertionsAndEndOfLineMakeOneStampedLine)
{
    stx::lout log;
    log << "a" << 5 << std::endl;
    // Ending the line writes the buffer to the file and empties it, so the next insertions start a
    // fresh line.
    EXPECT_EQ(log.str(), "");
    log << std::string("s") << int32_t{-5} << ' ' << uint32_t{4294967295u} << ' '
        << uint64_t{18446744073709551615ull} << ' ' << true << false << std::endl;

    auto lines = lines_of(read(1));
    ASSERT_EQ(lines.size(), 3u);
    // Index 0 is the "opening log" line written by the constructor.
    EXPECT_EQ(body_of(lines[1]), "a5");
    EXPECT_EQ(body_of(lines[2]), "s-5 4294967295 18446744073709551615 10");
    EXPECT_EQ(read(1).find('\r'), std::string::npos);
}

TEST_F(LogTest, OtherManipulatorsOnlyFormatTheBuffer)
{
    stx::lout log;
    const std::string before = read(1);
    // Only std::endl appends to the file. std::flush leaves the text in the buffer, and std::hex
    // acts on the number after it, turning 255 into "ff".
    log << "x" << std::flush << std::hex << 255;
    EXPECT_EQ(read(1), before);
    EXPECT_EQ(log.str(), "xff");
    log << std::dec << std::endl;
    EXPECT_EQ(body_of(lines_of(read(1)).back()), "xff");
}

TEST_F(LogTest, EndOfLineGivesUpAfterAboutAHundredMilliseconds)
{
    stx::lout log;
    // Without its folder the file cannot be opened for appending, and nothing here brings the
    // folder back, so each retry fails.
    std::filesystem::remove_all(folder());
    const auto start = std::chrono::steady_clock::now();
    try {
        log << "kept" << std::endl;
        FAIL() << "no exception";
    } catch (const stx::lout_exception& e) {
        EXPECT_EQ(std::string(e.what()), "error opening log file for endl\"" + log.file_path() + "\"");
    }
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    // The failed line stays in the buffer together with its line feed, so the text is not lost
    // with the exception.
    EXPECT_EQ(log.str(), "kept\n");
}

TEST_F(LogTest, EndOfLineWaitsForAShortOutage)
{
    stx::lout log;
    std::filesystem::remove_all(folder());
    // The folder returns after 30 ms, well within the roughly 100 ms for which std::endl keeps
    // trying.
    std::thread restore([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::filesystem::create_directory(folder());
    });
    EXPECT_NO_THROW(log << "late" << std::endl);
    // Joining is required before the thread object goes out of scope, as destroying a joinable
    // std::thread ends the program.
    restore.join();
    // A deleted Log1.txt is created again by the append.
    auto lines = lines_of(read(1));
    // The opening line went with the deleted folder, so "late" is alone in the new file.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(body_of(lines[0]), "late");
}

TEST_F(LogTest, MissingParentsOfTheUserFolderAreMade)
{
    // A fresh machine without "$HOME/.local/share", or an application-data
    // setting whose parent is missing.
    const std::string deeper_folder = appdata.file("no/such/share");
    // This hides the fixture's value for the rest of the test and, being declared later, is
    // destroyed before it.
    testsupport::scoped_env deeper("BRX_APPDATA", deeper_folder.c_str());
    stx::lout log;
    EXPECT_TRUE(std::filesystem::exists(appdata.file("no/such/share/brx/Log1.txt")));
}

TEST_F(LogTest, Log1ThatCannotBeCreatedRaisesTheCreationText)
{
    // A file where a folder should be: the folder truly cannot be made.
    appdata.write("no", "a file");
    const std::string missing = appdata.file("no/such");
    testsupport::scoped_env deeper("BRX_APPDATA", missing.c_str());
    try {
        stx::lout log;
        FAIL() << "no exception";
    } catch (const stx::lout_exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "error opening log file for creation \"" + missing + "\\brx\\Log1.txt\"");
    }
}

TEST_F(LogTest, ThreadsLoggingAtOnceWriteWholeLines)
{
    stx::lout log;
    // The thread count must stay at 10 or below, because the checks read the thread number as a
    // single digit.
    constexpr int threads = 4, lines_each = 50;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&log, t] {
            for (int i = 0; i < lines_each; ++i)
                log << "<" << t << ">" << std::endl;
        });
    for (auto& th : pool)
        th.join();
    const std::string text = read(1);
    // Every end of line writes one line of its own thread's insertions, whole.
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 1u + threads * lines_each);
    int per_thread[threads] = {};
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string body = body_of(lines[i]);
        // Text mixed from two threads, such as "<<12>", would break the length or the pattern. The
        // counts below then show that no thread lost a line.
        ASSERT_EQ(body.size(), 3u) << body;
        ASSERT_TRUE(body[0] == '<' && body[2] == '>' && body[1] >= '0' && body[1] < '0' + threads) << body;
        ++per_thread[body[1] - '0'];
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(per_thread[t], lines_each);
}

TEST_F(LogTest, ProgramLogIsOneObjectMadeOnFirstUse)
{
    // The first call in the process has to come from this test: the object opens its log under the
    // BRX_APPDATA in force at that moment, and read(1) looks in this test's folder.
    lout& first = program_log();
    EXPECT_EQ(&first, &program_log());
    first << "hello" << std::endl;
    EXPECT_EQ(body_of(lines_of(read(1)).back()), "hello");
}

} // namespace
