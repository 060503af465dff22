/*
 * Runs the file helpers against real files. Each file test creates its own temporary folder and
 * prepares or reads back contents through it while stx::file does the other side, so reading and
 * writing are checked independently. Within a reader test the position carries over from call to
 * call, so the order of seeks and reads matters. The last test needs no file and checks that a
 * copied shared array keeps its block alive.
 */
#include "util/file.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <filesystem>

#include "testsupport/temp_dir.h"

namespace {

TEST(FileWholeFile, ReadAll)
{
    testsupport::temp_dir dir;
    dir.write("empty.bin", "");
    // The length is given because the text holds a zero byte; without it the string would end
    // after "a".
    dir.write("data.bin", std::string("a\0b\r\n", 5));

    // A marker value, to show that a failed read leaves the caller's string as it was.
    std::string text = "untouched";
    EXPECT_FALSE(stx::file::read_all(dir.file("missing.bin"), text));
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(stx::file::read_all(dir.file("empty.bin"), text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(stx::file::read_all(dir.file("data.bin"), text));
    EXPECT_EQ(text, std::string("a\0b\r\n", 5)); // binary: no line-end conversion
    EXPECT_FALSE(stx::file::read_all(dir.path(), text)) << "a folder is not a file";
}

TEST(FileWholeFile, WriteAllTruncatesEvenForAnEmptyText)
{
    testsupport::temp_dir dir;
    dir.write("f.txt", "a much longer old content");
    stx::file::write_all(dir.file("f.txt"), "new");
    EXPECT_EQ(dir.read("f.txt"), "new");
    stx::file::write_all(dir.file("f.txt"), "");
    EXPECT_TRUE(std::filesystem::exists(dir.file("f.txt")));
    EXPECT_EQ(dir.read("f.txt"), "");
    stx::file::write_all(dir.file("no/such/folder.txt"), "x"); // ignored
}

TEST(FileReader, ReadPastTheEndRaises)
{
    testsupport::temp_dir dir;
    dir.write("f.bin", "0123456789");
    auto r = stx::file::open_reader(dir.file("f.bin").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 10u);
    // Moves to position 6 of 10, so four bytes remain for the read of ten that follows.
    r->seek_from_end(-4);
    char buffer[10];
    EXPECT_THROW(r->read(buffer, 10), stx::abstract_reader::past_end_exception);
    EXPECT_EQ(std::string(buffer, 4), "6789"); // what did arrive is in the buffer
    r->seek_from_start(0);
    // A read of zero bytes is allowed and does not move the position, so the full read after it
    // still starts at 0.
    r->read(buffer, 0);
    r->read(buffer, 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_THROW(r->read(buffer, 1), stx::abstract_reader::past_end_exception);
}

TEST(FileReader, SeeksReturnThePositionBefore)
{
    testsupport::temp_dir dir;
    dir.write("f.bin", "0123456789");
    auto r = stx::file::open_reader(dir.file("f.bin").c_str());
    ASSERT_TRUE(r);
    char three[3];
    r->read(three, 3);
    // The three bytes just read put the position at 3, which this seek returns before moving to 7.
    EXPECT_EQ(r->seek_from_start(7), 3);
    char c;
    // Returns 7 and moves to 5; the next seek returns that 5 and moves to 9, one before the end.
    EXPECT_EQ(r->seek_from_current(-2), 7);
    EXPECT_EQ(r->seek_from_end(-1), 5);
    EXPECT_EQ(r->tell(), 9);
    // Since a seek returns the old position, one call both saves 9 and jumps to 1; seeking to the
    // mark later resumes where reading stopped.
    const int32_t mark = r->seek_from_start(1);
    r->read(&c, 1);
    EXPECT_EQ(c, '1');
    r->seek_from_start(mark);
    r->read(&c, 1);
    EXPECT_EQ(c, '9');
    // A seek past the end is not checked; the read after it raises.
    r->seek_from_start(50);
    EXPECT_THROW(r->read(&c, 1), stx::abstract_reader::past_end_exception);
    EXPECT_EQ(r->size(), 10u);
}

TEST(FileReader, ModifiedTimeComesFromTheNamedFile)
{
    testsupport::temp_dir dir;
    dir.write("f.bin", "x");
    // utimes takes the access time first and the modification time second, so two different values
    // show which one is reported.
    const ::timeval times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimes(dir.file("f.bin").c_str(), times), 0);
    auto r = stx::file::open_reader(dir.file("f.bin").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->modified_time(), 1234567890);
    // The reader is still open here. The time is looked up by name on each call, so once the name
    // is gone the result is 0.
    std::filesystem::remove(dir.file("f.bin"));
    EXPECT_EQ(r->modified_time(), 0);
}

TEST(FileOpen, FailuresAndNames)
{
    testsupport::temp_dir dir;
    const std::string missing = dir.path() + "\\Missing.File";
    EXPECT_FALSE(stx::file::open_reader(missing.c_str()));
    EXPECT_FALSE(stx::file::open_writer(dir.file("no/such/x")));
    try {
        stx::file::open_reader_or_throw(missing);
        FAIL() << "no exception";
    } catch (const stx::file_not_found_exception& e) {
        EXPECT_EQ(std::string(e.what()), missing);
    }
    // Engine paths with "\" and any letter case reach the file.
    dir.write("Data/Start.fus", "abc");
    auto r = stx::file::open_reader_or_throw(dir.path() + "\\data\\START.fus");
    EXPECT_EQ(r->size(), 3u);
    // The name is kept as the caller spelled it, not as the file is spelled on disk.
    EXPECT_EQ(r->file_name(), dir.path() + "\\data\\START.fus");
}

TEST(FileWriter, WritesSizesAndFlush)
{
    testsupport::temp_dir dir;
    auto w = stx::file::open_writer(dir.file("out.bin"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->write("abc", 3), 3u);
    w->write(std::string("de"));
    w->write(std::string());
    EXPECT_EQ(w->size(), 5u); // bytes still buffered count
    EXPECT_EQ(w->tell(), 5);
    // Without the flush, the bytes counted above could still sit in the buffer when the file is
    // read through another handle.
    w->flush();
    EXPECT_EQ(dir.read("out.bin"), "abcde");
    // A second owner: resetting w alone leaves the writer open, and the last byte is sure to be on
    // disk once this pointer is released too.
    std::shared_ptr<stx::abstract_writer> as_interface = w;
    as_interface->write("f", 1);
    w.reset();
    as_interface.reset();
    EXPECT_EQ(dir.read("out.bin"), "abcdef");
}

TEST(FileFindFiles, SortedNamesWithFolderFlags)
{
    testsupport::temp_dir dir;
    dir.write("Maps/b.vyrscn", "");
    dir.write("Maps/A.vyrscn", "");
    dir.write("Maps/c.txt", "");
    // Creates a folder whose own name matches the pattern, so that the folder flag is put to use.
    dir.write("Maps/Sub.vyrscn/x", "");

    using entry = std::pair<std::string, bool>;
    // Folder name and pattern both differ in letter case from what is on disk, while the results
    // carry the names as stored. They are listed in byte order, capitals before small letters.
    const stx::file::entry_set scenarios = stx::file::find_files(dir.path() + "\\maps\\*.VYRSCN");
    EXPECT_EQ(scenarios, (stx::file::entry_set{entry{"A.vyrscn", false}, entry{"Sub.vyrscn", true},
                                               entry{"b.vyrscn", false}}));

    // A bare star also returns the "." and ".." entries, so a caller that walks into folders must
    // skip them.
    const stx::file::entry_set all = stx::file::find_files(dir.path() + "\\Maps\\*");
    EXPECT_EQ(all, (stx::file::entry_set{entry{".", true}, entry{"..", true}, entry{"A.vyrscn", false},
                                         entry{"Sub.vyrscn", true}, entry{"b.vyrscn", false},
                                         entry{"c.txt", false}}));

    EXPECT_TRUE(stx::file::find_files(dir.path() + "\\nowhere\\*").empty());
    EXPECT_TRUE(stx::file::find_files(dir.path() + "\\Maps\\*.none").empty());
}

TEST(SharedArray, ResetAndSharing)
{
    stx::shared_array<int> a;
    a.reset(3);
    a[2] = 7;
    stx::shared_array<int> b = a;
    // A size of zero releases this holder's block and leaves a null pointer, not an empty
    // allocation.
    a.reset(0);
    EXPECT_FALSE(a);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b[2], 7); // the copy still holds the block
}

} // namespace
