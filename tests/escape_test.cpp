// Quoting of paths for the shell, paths for tools, temp names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "store/store.h"
#include "text/format.h"
#include "tools/quoting.h"
#include "tests/support/sandbox.h"

namespace {

// What the shell makes of an escaped word, as printf hands it back.
std::string through_shell(const std::string &word) {
    // The word goes into the command bare, so sh alone decides where it ends and what it expands
    // to. A character left unescaped would change what printf gets, and so what comes back.
    std::string command = "printf %s " + word;
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    char block[256];
    size_t n;
    while ((n = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, n);
    pclose(pipe);
    return out;
}

std::string escaped(const std::string &text) {
    // A newline becomes three bytes (quote, newline, quote) and any other byte two. The 3 on top
    // covers the empty text, which needs two quotes and the NUL.
    std::vector<char> out(3 * text.size() + 3);
    imr::escape_shell_arg(text.c_str(), out.data());
    return out.data();
}

TEST(EscapeShellArg, RandomBytesReachTheProgramUnchanged) {
    std::mt19937 random(20261231);
    // Zero is left out of the bytes because a C string would end there.
    std::uniform_int_distribution<int> byte(1, 255), length(1, 40);
    for (int round = 0; round < 300; ++round) {
        std::string name;
        for (int i = length(random); i > 0; --i) name.push_back(static_cast<char>(byte(random)));
        ASSERT_EQ(through_shell(escaped(name)), name) << "round " << round;
    }
}

TEST(EscapeShellArg, Forms) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a b.jpg", "\\a\\ \\b\\.\\j\\p\\g"},
        {"a\nb", "\\a'\n'\\b"},
        {"", "''"},
        {"$`'\"", "\\$\\`\\'\\\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(escaped(c.in), c.out);
        // The tail shows that the word closes itself: were a quote left open, or a backslash left
        // at the end, it would swallow the blank or the semicolon, and the x would not follow.
        EXPECT_EQ(through_shell(escaped(c.in) + " ; printf x"), c.in + "x") << "stays one word: " << c.in;
    }
}

TEST(ToolPath, RelativePathsGetDotSlash) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"/share/a.jpg", "/share/a.jpg"}, {"-rf.jpg", "./-rf.jpg"},
        {"msl:x.jpg", "./msl:x.jpg"},     {"|ls", "./|ls"},
        {"photo.jpg", "./photo.jpg"},     {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(imr::tool_path(c.in), c.out);
    // shell_arg does both steps in order: -x first becomes ./-x, then each of its four characters
    // is escaped.
    EXPECT_EQ(imr::shell_arg("-x"), "\\.\\/\\-\\x");
}

TEST(TempNames, ReservedExclusivelyWithTheirMode) {
    std::string a = imr::reserve_temp_file("/tmp/jhead-tmp-XXXXXX");
    std::string b = imr::reserve_temp_file("/tmp/jhead-tmp-XXXXXX", 0644);
    ASSERT_EQ(a.substr(0, 15), "/tmp/jhead-tmp-");
    // The prefix is 15 characters and the X's are replaced by six others, which makes 21.
    EXPECT_EQ(a.size(), 21u);
    EXPECT_NE(a, b);
    struct stat st;
    ASSERT_EQ(lstat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Failure is told by an empty name, be it a folder that does not exist or a template without
    // the X's at its end.
    EXPECT_EQ(imr::reserve_temp_file("/no/such/dir/x-XXXXXX"), "");
    EXPECT_EQ(imr::reserve_temp_file("/tmp/bad-template"), "");
}

TEST(Format, LongerThanAnyFixedBuffer) {
    std::string big(10000, 'p');
    // The whole result is compared, 10005 characters, so a cut anywhere in it shows.
    EXPECT_EQ(imr::format("<%s|%d>", big.c_str(), -7), "<" + big + "|-7>");
    EXPECT_EQ(imr::format("%s", ""), "");
}

}  // namespace
