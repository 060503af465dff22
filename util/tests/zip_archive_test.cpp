/*
 * Checks the zip archive reader and writer against real files in a temporary folder. Most tests
 * write a sample archive, open it with a reader, and read members whole or through a member stream
 * that can seek. Others damage the bytes, or build archives with false sizes, to show that damage
 * raises critical_exception while an absent member or archive is reported by a plain false or
 * null. Reader and writer each allow one open member at a time, and a written archive appears
 * under its name only once the writer has closed successfully.
 */
#include "util/zip_archive.h"

#include "platform/file.h"
#include "platform/replace_file.h"
#include "testsupport/temp_dir.h"
#include "testsupport/zip_bytes.h"
#include "util/exception.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

namespace {

using stx::zip::archive_reader;
using stx::zip::archive_writer;

const char* const password = "Pw0rdOfThirtyTwoLettersAndDigit5";

// Gives 48890 bytes, enough for the seek test to jump to 20000 and back. The numbered lines make
// the text differ from place to place, so that reading at a wrong offset shows.
std::string long_text()
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// Changes the name in place, which is the form the reader takes as a normaliser. Letters outside A
// to Z stay as they are.
void lower_and_slash(std::string& name)
{
    for (char& c : name) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

// Reads size() bytes from the current position, so the reader must still be at its start;
// otherwise the read would run past the end and throw.
std::string read_all(stx::abstract_reader& r)
{
    std::string text(r.size(), '\0');
    if (!text.empty())
        r.read(text.data(), static_cast<uint32_t>(text.size()));
    return text;
}

// A new fixture, and with it a new folder, is made for each test, so the tests can all use names
// such as "a.zip".
class ZipArchive : public ::testing::Test {
protected:
    std::string archive(const std::string& name) const { return dir.file(name); }

    // The archive is complete when this returns, because the writer closes as it goes out of
    // scope. A failed ASSERT here leaves only this function; the calling test goes on.
    void write_sample(const std::string& name) const
    {
        archive_writer w(archive(name));
        ASSERT_TRUE(w.is_open());
        w.write_member("plain.txt", "plain text");
        w.write_member("Data\\Units.TXT", "units");
        w.write_member("secret.txt", long_text(), password);
        w.write_member("empty.txt", "");
    }

    testsupport::temp_dir dir;
};

TEST_F(ZipArchive, WrittenMembersReadBack)
{
    write_sample("a.zip");
    archive_reader r(archive("a.zip"));
    EXPECT_EQ(r.index().size(), 4u);
    // The old content shows that read_member replaces the string and does not append to it.
    std::string text = "old";
    ASSERT_TRUE(r.read_member("plain.txt", text));
    EXPECT_EQ(text, "plain text");
    ASSERT_TRUE(r.read_member("empty.txt", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(r.read_member("missing.txt", text));

    auto secret = r.open_member("secret.txt", password);
    ASSERT_TRUE(secret);
    // The size is that of the unpacked text, known before anything is read.
    EXPECT_EQ(secret->size(), long_text().size());
    EXPECT_EQ(read_all(*secret), long_text());
}

TEST_F(ZipArchive, OneMemberAtATime)
{
    write_sample("a.zip");
    archive_reader r(archive("a.zip"));
    auto first = r.open_member("plain.txt");
    ASSERT_TRUE(first);
    try {
        r.open_member("empty.txt");
        FAIL() << "second member opened";
    } catch (const stx::critical_exception& e) {
        EXPECT_STREQ(e.what(), "stx::zip::archive_reader can only have one valid member file open at a time");
    }
    // The check for an open member comes before the name is looked up: a missing name throws here,
    // where otherwise it would give null.
    EXPECT_THROW(r.open_member("missing.txt"), stx::critical_exception);
    // The refused calls have not disturbed the member that is open.
    EXPECT_EQ(read_all(*first), "plain text");
    // Releasing the member is what frees the reader for the next one; there is no separate close
    // call.
    first.reset();
    EXPECT_TRUE(r.open_member("empty.txt"));

    archive_writer w(archive("b.zip"));
    auto m = w.create_member("x");
    ASSERT_TRUE(m);
    try {
        w.create_member("y");
        FAIL() << "second member created";
    } catch (const stx::critical_exception& e) {
        EXPECT_STREQ(e.what(), "stx::zip::archive_writer can only have one valid member file open at a time");
    }
    m->write("x data");
    EXPECT_EQ(m->size(), 6u);
    EXPECT_EQ(m->tell(), 6);
    // Until the stream is released, the writer refuses another member.
    m.reset();
    EXPECT_TRUE(w.create_member("y"));
}

TEST_F(ZipArchive, NormaliserDecidesHowNamesMatch)
{
    // The normaliser works on the stored names and on the name asked for, so both sides meet as
    // "data/units.txt". Without one, only the exact stored spelling matches, backslash included.
    write_sample("a.zip");
    archive_reader normalised(archive("a.zip"), lower_and_slash);
    archive_reader exact(archive("a.zip"));
    struct name_case {
        const char* name;
        bool normalised;
        bool exact;
    };
    const std::vector<name_case> cases = {
        {"Data\\Units.TXT", true, true},
        {"data/units.txt", true, false},
        {"DATA\\UNITS.TXT", true, false},
        {"Data/Units.TXT", true, false},
        {"data\\units.txt", true, false},
        {"Data\\Units.txt", true, false},
    };
    std::string text;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalised.read_member(c.name, text), c.normalised);
        EXPECT_EQ(exact.read_member(c.name, text), c.exact);
    }
    // The index is keyed by the normalised name, not the stored one.
    EXPECT_TRUE(normalised.index().count("data/units.txt"));
}

TEST_F(ZipArchive, FilesThatAreNotArchivesHaveNoMembers)
{
    dir.write("text.zip", "this is not a zip archive at all, just some text");
    dir.write("empty.zip", "");
    for (const char* name : {"text.zip", "empty.zip", "missing.zip"}) {
        SCOPED_TRACE(name);
        // Opening does not throw, even when the file is missing; the reader simply has an empty
        // index.
        archive_reader r(archive(name));
        EXPECT_TRUE(r.index().empty());
        std::string text;
        EXPECT_FALSE(r.read_member("x", text));
        EXPECT_FALSE(r.open_member("x", password));
    }
    archive_writer w(dir.file("no/such/folder/x.zip"));
    EXPECT_FALSE(w.is_open());
    EXPECT_FALSE(w.create_member("x"));
}

TEST_F(ZipArchive, SeeksReadFromTheRightPlace)
{
    write_sample("a.zip");
    archive_reader r(archive("a.zip"));
    const std::string text = long_text();
    auto m = r.open_member("secret.txt", password);
    ASSERT_TRUE(m);
    // Reads n bytes from wherever the member stands, which moves the position on by n.
    auto read_at_position = [&](size_t n) {
        std::string part(n, '\0');
        m->read(part.data(), static_cast<uint32_t>(n));
        return part;
    };

    EXPECT_EQ(read_at_position(100), text.substr(0, 100));
    // A seek returns the position before the move, here 100; tell gives the new one.
    EXPECT_EQ(m->seek_from_start(0), 100);
    EXPECT_EQ(m->tell(), 0);
    EXPECT_EQ(read_at_position(50), text.substr(0, 50)); // decrypted again from the start
    EXPECT_EQ(m->seek_from_start(20000), 50);
    EXPECT_EQ(read_at_position(10), text.substr(20000, 10));
    // The move goes from 20010 to 15010, and the read that follows ends at 15020.
    EXPECT_EQ(m->seek_from_current(-5000), 20010);
    EXPECT_EQ(read_at_position(10), text.substr(15010, 10));
    // Going back beyond the start stops at 0 and raises no error.
    EXPECT_EQ(m->seek_from_current(-100000), 15020);
    EXPECT_EQ(m->tell(), 0);
    EXPECT_EQ(m->seek_from_current(7), 0);
    EXPECT_EQ(read_at_position(3), text.substr(7, 3));
    EXPECT_EQ(m->seek_from_end(-4), 10);
    EXPECT_EQ(read_at_position(4), text.substr(text.size() - 4));

    m->seek_from_end(-4);
    char buffer[10];
    // Four bytes are left and ten are asked for: the read throws and does not return a short
    // count. A seek beyond the end throws too, unlike one before the start.
    EXPECT_THROW(m->read(buffer, 10), stx::abstract_reader::past_end_exception);
    EXPECT_THROW(m->seek_from_end(5), stx::abstract_reader::past_end_exception);
}

TEST_F(ZipArchive, WrongPasswordOrDamagedDataIsAnError)
{
    write_sample("a.zip");
    {
        archive_reader r(archive("a.zip"));
        auto m = r.open_member("secret.txt", "wrong password");
        if (m) { // refusing it at once is fine too; reading it must fail
            EXPECT_THROW(read_all(*m), stx::critical_exception);
        }
    }

    // Flip bytes inside the compressed data of the one big member.
    std::string bytes = dir.read("a.zip");
    // The first match is the name in the member's own header, since the zip directory comes after
    // the data. The sum skips the ten letters of the name and lands well inside the data that
    // follows.
    const size_t data = bytes.find("secret.txt") + 10 + 12 + 200;
    // Keeps the changed bytes inside the file.
    ASSERT_LT(data + 64, bytes.size());
    for (size_t i = 0; i < 64; i += 8)
        bytes[data + i] = static_cast<char>(bytes[data + i] ^ 0x5a);
    dir.write("damaged.zip", bytes);
    archive_reader r(archive("damaged.zip"));
    auto m = r.open_member("secret.txt", password);
    // Damage in the data does not show on opening; it comes out while reading.
    ASSERT_TRUE(m);
    EXPECT_THROW(read_all(*m), stx::critical_exception);
}

TEST_F(ZipArchive, DamagedStoredMemberFailsItsCrc)
{
    // A stored (uncompressed) member: nothing but the CRC can tell damage.
    zipFile z = zipOpen64(archive("stored.zip").c_str(), APPEND_STATUS_CREATE);
    ASSERT_TRUE(z);
    // Method 0 stores the bytes as they are, which is why the digits can be found in the file
    // below.
    ASSERT_EQ(zipOpenNewFileInZip(z, "s.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), ZIP_OK);
    zipWriteInFileInZip(z, "0123456789", 10);
    zipCloseFileInZip(z);
    zipClose(z, nullptr);
    std::string bytes = dir.read("stored.zip");
    // One byte changes and the length stays the same, so the sizes still agree.
    bytes[bytes.find("0123456789") + 4] = 'X';
    dir.write("stored.zip", bytes);

    archive_reader r(archive("stored.zip"));
    auto m = r.open_member("s.txt");
    ASSERT_TRUE(m);
    EXPECT_THROW(read_all(*m), stx::critical_exception);
    std::string text;
    // read_member throws on damage; its false is for a member that is not there.
    EXPECT_THROW(r.read_member("s.txt", text), stx::critical_exception);
}

TEST_F(ZipArchive, ModifiedTimeIsTheStoredDosStamp)
{
    // A member written by another tool, with a date: 2019-03-07 09:05:02.
    zipFile z = zipOpen64(archive("dated.zip").c_str(), APPEND_STATUS_CREATE);
    ASSERT_TRUE(z);
    zip_fileinfo info{};
    // The fields run from seconds up to the year, and months count from 0, so the 2 before the
    // year is March.
    info.tmz_date = {2, 5, 9, 7, 2, 2019};
    ASSERT_EQ(zipOpenNewFileInZip(z, "d.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    zipWriteInFileInZip(z, "abc", 3);
    zipCloseFileInZip(z);
    zipClose(z, nullptr);

    archive_reader r(archive("dated.zip"));
    auto m = r.open_member("d.txt");
    ASSERT_TRUE(m);
    // The date packs years since 1980, the month from 1 and the day: 39, 3 and 7 give 20071.
    const int64_t date = ((2019 - 1980) << 9) | (3 << 5) | 7;
    // Seconds are stored halved, so an odd second could not come back exactly. 9, 5 and 1 give
    // 18593.
    const int64_t time = (9 << 11) | (5 << 5) | (2 / 2);
    EXPECT_EQ(m->modified_time(), (date << 16) | time);
}

TEST_F(ZipArchive, MemberMayOutliveItsArchive)
{
    write_sample("a.zip");
    std::shared_ptr<archive_reader::member> m;
    {
        archive_reader r(archive("a.zip"));
        // The reader is gone at the closing brace, so the member itself must keep alive what it
        // reads from.
        m = r.open_member("plain.txt");
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(read_all(*m), "plain text");
}

} // namespace

TEST_F(ZipArchive, MemberSizeAbove4GiBIsDamageNotTruncated)
{
    // 4 GiB + 5 would read as a 5-byte member if cut to 32 bits.
    dir.write("big.zip", testsupport::stored_zip({"big.txt", "12345", (uint64_t{1} << 32) + 5}));
    stx::zip::archive_reader reader(dir.file("big.zip"));
    // The member is still listed; its size is judged when it is read.
    ASSERT_EQ(reader.index().count("big.txt"), 1u);
    std::string text;
    try {
        reader.read_member("big.txt", text);
        ADD_FAILURE() << "read " << text.size() << " bytes";
    } catch (const stx::critical_exception& e) {
        EXPECT_STREQ(e.what(), "stx::zip::archive_reader member size above 4 GiB");
    }
    // The same builder with a true size reads well, so the refusal above comes from the size
    // alone.
    dir.write("small.zip", testsupport::stored_zip({"small.txt", "12345", 5}));
    stx::zip::archive_reader small(dir.file("small.zip"));
    ASSERT_TRUE(small.read_member("small.txt", text));
    EXPECT_EQ(text, "12345");
}

// Readers size their arrays by a member's claimed size: a claim its stored
// bytes cannot hold is damage, found when the member opens.
TEST_F(ZipArchive, ClaimedSizesBeyondTheStoredBytesAreDamage)
{
    // Only opening is tried and the data is never unpacked, so the "deflated" bytes need not be a
    // real deflate stream. Deflate cannot expand beyond about 1032 to 1: 350 bytes can stand for
    // at most some 361000, which lets 350000 through and rules out 0xFFFFFFF0.
    const struct {
        const char* what;
        testsupport::claimed_member member;
        bool opens;
    } cases[] = {
        {"stored, as claimed", {"m.bin", std::string(84, 'a'), 84}, true},
        {"stored, claims 0xFFFFFFF0", {"m.bin", std::string(84, 'a'), 0xFFFFFFF0u}, false},
        {"stored, claims one byte more", {"m.bin", std::string(84, 'a'), 85}, false},
        {"deflated, within the deflate ratio", {"m.bin", std::string(350, 'a'), 350 * 1000, 8}, true},
        {"deflated, claims 0xFFFFFFF0", {"m.bin", std::string(350, 'a'), 0xFFFFFFF0u, 8}, false},
        {"compressed bytes beyond the archive", {"m.bin", std::string(84, 'a'), 84, 0, 84 + 5000}, false},
    };
    for (const auto& c : cases) {
        dir.write("claims.zip", testsupport::stored_zip(c.member));
        archive_reader reader(dir.file("claims.zip"));
        ASSERT_EQ(reader.index().count("m.bin"), 1u) << c.what;
        // Stays false when open_member throws, so null and an exception both count as a refusal.
        bool opened = false;
        try {
            opened = reader.open_member("m.bin") != nullptr;
        } catch (const stx::critical_exception& e) {
            // The message must name the member in quotes, so that a user can tell which one is
            // damaged.
            EXPECT_NE(std::string(e.what()).find("\"m.bin\""), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(opened, c.opens) << c.what;
    }

    // A real member near deflate's best ratio still reads.
    {
        archive_writer w(archive("zeros.zip"));
        w.write_member("zeros.bin", std::string(1 << 20, '\0'));
        // Closing by hand gives the result, which the destructor could not report.
        ASSERT_TRUE(w.close());
    }
    archive_reader zeros(archive("zeros.zip"));
    std::string text;
    ASSERT_TRUE(zeros.read_member("zeros.bin", text));
    EXPECT_EQ(text.size(), 1u << 20);
}

TEST_F(ZipArchive, AnArchiveReplacesTheOldFileOnlyWhenComplete)
{
    write_sample("a.zip");
    const std::string old = dir.read("a.zip");
    {
        archive_writer w(archive("a.zip"));
        ASSERT_TRUE(w.is_open());
        w.write_member("new.txt", "new text");
        // Until the writer closes, readers still find the whole old archive.
        EXPECT_EQ(dir.read("a.zip"), old);
        archive_reader r(archive("a.zip"));
        EXPECT_EQ(r.index().size(), 4u);
    }
    archive_reader r(archive("a.zip"));
    // The new archive takes the place of the old one; the four old members are not carried over.
    EXPECT_EQ(r.index().size(), 1u);

    // A write that fails (here the last step, the rename) leaves the archive and no other file.
    {
        archive_writer w(archive("a.zip"));
        w.write_member("other.txt", "other");
        // Must be set before the close, since that is when the finished file is renamed into
        // place.
        platform::test::fail_next_commit();
        EXPECT_FALSE(w.close());
    }
    EXPECT_EQ(archive_reader(archive("a.zip")).index().count("new.txt"), 1u);
    // The wildcard would also match a temporary file left beside the archive under a longer name.
    EXPECT_EQ(platform::find_files(dir.file("a.zip*")).size(), 1u);

    // A member still open when the archive closes is cut short: the archive is not put in place.
    archive_writer w(archive("a.zip"));
    auto m = w.create_member("open.txt");
    ASSERT_TRUE(m);
    EXPECT_FALSE(w.close());
    // The stream is released after its writer has closed, and this must not bring the unfinished
    // archive into place either.
    m.reset();
    EXPECT_EQ(archive_reader(archive("a.zip")).index().count("new.txt"), 1u);
    archive_writer good(archive("b.zip"));
    good.write_member("x.txt", "x");
    // Earlier failures do not carry over to another writer.
    EXPECT_TRUE(good.close());
    EXPECT_EQ(archive_reader(archive("b.zip")).index().count("x.txt"), 1u);
}
