// The store's file and string helpers, through the public header.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

using sandbox::exists;
using sandbox::read_file;
using sandbox::write_file;

// Gives the shared sandbox fixture this suite's name. The tests written with plain TEST touch no
// files.
class Store : public sandbox::Test {};

// The function works in place and puts a backslash before a backquote, unless one stands there
// already or the backquote is the first character: "``x" becomes "`\`x". The string grows, so the
// caller must provide the room.
TEST(ReplaceSpecialChar, EscapesBackquotes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a`b", "a\\`b"},
        {"\\`b", "\\`b"},
        {"`x", "`x"},
        {"``x", "`\\`x"},
        {"", ""},
        {"cjpeg -outfile \"a`id`\"", "cjpeg -outfile \"a\\`id\\`\""},
        {"x" + std::string(300, '`'), "x" +
                                          [] {
                                              std::string s;
                                              for (int i = 0; i < 300; ++i) s += "\\`";
                                              return s;
                                          }()},
    };
    for (const Case &c : cases) {
        // 400 spare bytes hold the largest growth here, 300 backslashes, and the '#' filling shows
        // how far the function wrote.
        std::vector<char> buf(c.in.size() + 400, '#');
        std::memcpy(buf.data(), c.in.c_str(), c.in.size() + 1);
        replace_special_char(buf.data());
        EXPECT_EQ(std::string(buf.data()), c.out);
        // The byte at c.out.size() is the terminating NUL, so the one after it must still be
        // filling.
        EXPECT_EQ(buf[c.out.size() + 1], '#') << "nothing written past the grown string";
    }
}

// The old file is longer, so a copy that did not truncate would leave its tail. It also has mode
// 0600, which opening an existing file does not change, so 0666 has to be set explicitly.
TEST_F(Store, CopyReplacesLongerFileAndSetsMode0666) {
    write_file("/share/src", "short");
    write_file("/share/dst", "a much longer destination");
    chmod("/share/dst", 0600);
    // The umask belongs to the whole process, so the old one is put back right after the copy.
    mode_t old = umask(022);
    mycopy("/share/src", "/share/dst");
    umask(old);
    EXPECT_EQ(read_file("/share/dst"), "short");
    struct stat st;
    ASSERT_EQ(stat("/share/dst", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST_F(Store, CopyOfLargeFileIsWhole) {
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats after 251 bytes, a prime, and so is out of step with buffers of a power
    // of two: a block lost, doubled or swapped changes the content.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    write_file("/share/big", big);
    mycopy("/share/big", "/share/copy");
    EXPECT_EQ(read_file("/share/copy"), big);
}

// A missing source must be noticed before the destination is created or truncated, and missing
// directories are not made.
TEST_F(Store, CopyFailuresChangeNothing) {
    write_file("/share/dst", "kept");
    mycopy("/share/missing", "/share/dst");
    EXPECT_EQ(read_file("/share/dst"), "kept");
    mycopy("/share/missing", "/share/new");
    EXPECT_FALSE(exists("/share/new"));
    write_file("/share/src", "data");
    mycopy("/share/src", "/share/no/such/dir/dst");
    EXPECT_FALSE(exists("/share/no"));
}

// The result tells which path failed: -1 for a null or empty one, -2 for a missing source, -3 for
// a missing target.
TEST_F(Store, ChangeThumbTime) {
    write_file("/share/from", "f");
    write_file("/share/to", "t");
    // The access time comes first in utimbuf, then the modification time.
    struct utimbuf times = {1234567, 7654321};
    utime("/share/from", &times);
    struct Case {
        const char *from, *to;
        int result;
    } cases[] = {
        {nullptr, "/share/to", -1},
        {"", "/share/to", -1},
        {"/share/from", "", -1},
        {"/share/from", nullptr, -1},
        {"/share/missing", "/share/to", -2},
        {"/share/from", "/share/missing", -3},
    };
    for (const Case &c : cases) EXPECT_EQ(change_thumb_time(c.from, c.to), c.result);
    struct stat st;
    ASSERT_EQ(stat("/share/to", &st), 0);
    EXPECT_NE(st.st_mtime, 7654321) << "failures change no time";
    EXPECT_EQ(change_thumb_time("/share/from", "/share/to"), 0);
    ASSERT_EQ(stat("/share/to", &st), 0);
    EXPECT_EQ(st.st_atime, 1234567);
    EXPECT_EQ(st.st_mtime, 7654321);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
}

TEST(Names, FileExtension) {
    struct Case {
        const char *name, *ext;
    } cases[] = {
        {"IMG_1.JPG", ".JPG"},  {"a.tar.gz", ".gz"},         {"photo", nullptr}, {"photo.", "."},
        {".hidden", ".hidden"}, {"dir.d/photo", ".d/photo"}, {"", nullptr},
    };
    for (const Case &c : cases) {
        // Starts as a non-null value, so a null result proves that the function set it.
        char *ext = reinterpret_cast<char *>(1);
        ImR_Get_File_Extension(c.name, &ext);
        if (!c.ext) {
            EXPECT_EQ(ext, nullptr) << c.name;
        } else {
            ASSERT_NE(ext, nullptr) << c.name;
            EXPECT_STREQ(ext, c.ext);
            EXPECT_GE(ext, c.name) << "points into the name";
            EXPECT_LT(ext, c.name + std::strlen(c.name));
        }
    }
}

// The depth is the number of slashes, so a trailing one counts too: "/share/Photos/May/" gives 4.
TEST(Names, DirDepth) {
    struct Case {
        const char *path;
        int depth;
    } cases[] = {{"", 0}, {"/", 1}, {"/share", 1}, {"/share/Photos", 2}, {"/share/Photos/May/", 4}, {"a", 0}};
    for (const Case &c : cases) EXPECT_EQ(ImR_Get_Dir_Depth(c.path), c.depth) << c.path;
}

// The pattern is lowered and the text is not, so "JPG" is found in "photo.jpg" but not in
// "PHOTO.JPG". An empty pattern matches at the start.
TEST(Names, StrCaseStrLowersOnlyThePattern) {
    const char *text = "photo.jpg";
    EXPECT_EQ(ImR_Str_Case_Str(text, "JPG"), text + 6);
    EXPECT_EQ(ImR_Str_Case_Str("PHOTO.JPG", "JPG"), nullptr);
    EXPECT_EQ(ImR_Str_Case_Str(text, ""), text);
    EXPECT_EQ(ImR_Str_Case_Str(text, "x"), nullptr);
    const char *long_text = "/share/a_fifteen_bytes/and_some_more_words_here";
    EXPECT_EQ(ImR_Str_Case_Str(long_text, "A_FIFTEEN_BYTES"), long_text + 7) << "15 bytes";
    EXPECT_EQ(ImR_Str_Case_Str(long_text, "A_FIFTEEN_BYTES/AND_SOME_MORE_WORDS"), long_text + 7) << "longer";
    // The pattern goes on past the end of the text, so nothing matches.
    EXPECT_EQ(ImR_Str_Case_Str(long_text, "A_FIFTEEN_BYTES/AND_SOME_MORE_WORDS_HERE_AND_BEYOND"), nullptr);
}

}  // namespace
