// Telling whether a locale orders names byte by byte, which lets the folder
// listing compare names with strcmp instead of strcoll.
#include <gtest/gtest.h>
#include <clocale>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "browse/collation.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// Names whose order differs between bytes and a language's rules: case,
// accents, punctuation, digits, bytes that are not UTF-8.
const std::vector<std::string> kNames = {
    "a",    "B", "b",   "A",  "\xc3\xa9t\xc3\xa9", "ete", "Zebra", "apple", "_x", "x-ray", "xray", "10", "9", ".hidden",
    "\xff", "",  "a b", "ab", "\xe2\x82\xac",      "e"};

// True when strcoll and strcmp agree on every pair of kNames.
bool strcoll_is_strcmp() {
    for (const std::string &a : kNames)
        for (const std::string &b : kNames)
            if (sign(std::strcoll(a.c_str(), b.c_str())) != sign(std::strcmp(a.c_str(), b.c_str()))) return false;
    return true;
}

// Runs check with the process's collation that of the locale called name,
// then back in C; false when there is no such locale.  (setlocale: glibc's
// newlocale leaks the search path it builds from LOCPATH.)
template <class Check>
bool in_locale(const char *name, Check check) {
    if (!std::setlocale(LC_COLLATE, name)) return false;
    check();
    std::setlocale(LC_COLLATE, "C");
    return true;
}

TEST(Collation, ByteLocalesCompareByBytes) {
    for (const char *name : {"C", "POSIX"}) {
        bool found = in_locale(name, [&] { EXPECT_TRUE(imr::collates_by_bytes()) << name; });
        EXPECT_TRUE(found) << name;
    }
}

TEST(Collation, WhereItSaysBytesStrcollAgreesWithStrcmp) {
    for (const char *name : {"C", "POSIX", "C.UTF-8"}) {
        in_locale(name, [&] {
            if (imr::collates_by_bytes()) {
                EXPECT_TRUE(strcoll_is_strcmp()) << name;
            }
        });
    }
}

// A language's locale, compiled into a folder of the test's own: its rules
// put "a" before "B", so it must not be taken for bytes.
TEST(Collation, ALanguageWithRulesIsNotBytes) {
    char dir[] = "/tmp/imr-locale-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string command = std::string("localedef -i en_US -f UTF-8 ") + dir + "/en_US.UTF-8 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "localedef (the locales package) made no locale";
    setenv("LOCPATH", dir, 1);
    bool found = in_locale("en_US.UTF-8", [] {
        EXPECT_FALSE(strcoll_is_strcmp()) << "the locale has no rules of its own";
        EXPECT_FALSE(imr::collates_by_bytes());
    });
    unsetenv("LOCPATH");
    std::system((std::string("rm -rf ") + dir).c_str());
    EXPECT_TRUE(found);
}

}  // namespace
