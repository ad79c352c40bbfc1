// The platform layer: INI reads, share name, read permits, program runner,
// event log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "include/ImR.h"
#include "oStrel_platform.h"
#include "tests/support/sandbox.h"

namespace {

using sandbox::read_file;
using sandbox::write_file;

// Plants configuration files, scripts and fake tools at absolute paths inside the sandbox, calls
// the platform functions and compares return codes, filled buffers and written files. Tests share
// nothing but those paths, so each one sets up the files it needs and some rely on a file being
// absent at the start. Failure is part of most contracts here: a default value, a count of 0 with
// a null list, or a negative code.
class Platform : public sandbox::Test {};

// Each line sets a trap for the parser: padding around names and values, both comment signs, an
// empty value, a repeated key whose first value wins, CRLF line ends, and a section photos2 that a
// prefix match would confuse with Photos.
const char *kIni =
    "; a comment\n"
    "top = outside any section\n"
    "[Photos]\n"
    "  path   =   /share/VOL1/Photos  \n"
    "# comment = not a key\n"
    "comment = after the comment\n"
    "empty =\n"
    "path = /second/value/ignored\n"
    "[ Other Share ]\r\n"
    "Path=/share/VOL2/Other\r\n"
    "[photos2]\n"
    "path = /share/p2\n";

TEST_F(Platform, ProfileStringReadsIni) {
    write_file("/etc/config/test.conf", kIni);
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"Photos", "path", "/share/VOL1/Photos"},
        {"PHOTOS", "PATH", "/share/VOL1/Photos"},
        {"Other Share", "path", "/share/VOL2/Other"},
        {"photos2", "path", "/share/p2"},
        {"Photos", "comment", "after the comment"},
        {"Photos", "# comment", "@@@"},
        {"Photos", "empty", ""},
        {"Photos", "missing", "@@@"},
        {"Missing", "path", "@@@"},
        {"", "top", "@@@"},
    };
    for (const Case &c : cases) {
        char buf[256];
        // The fill leaves no NUL in the buffer, so a result that was not terminated would fail the
        // string comparison.
        std::memset(buf, 'x', sizeof buf);
        int n = GetPrivateProfileString(c.section, c.key, "@@@", buf, sizeof buf, "/etc/config/test.conf");
        EXPECT_STREQ(buf, c.value) << c.section << "/" << c.key;
        // The result is the length of what was copied, the default included: a missing key gives 3
        // for "@@@", while a key with an empty value gives 0 and not the default.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.value)));
    }
}

TEST_F(Platform, ProfileStringCutsToTheBuffer) {
    write_file("/etc/config/test.conf", kIni);
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // A size of 5 leaves room for four characters and the NUL, so the value is cut to "/sha" and
    // the result is 4, not the full length.
    EXPECT_EQ(GetPrivateProfileString("Photos", "path", "@@@", buf, 5, "/etc/config/test.conf"), 4);
    EXPECT_STREQ(buf, "/sha");
    // The byte just past the given size must be untouched.
    EXPECT_EQ(buf[5], 'x');
    // With size 0 not even a NUL is written: the buffer still starts with the slash from the call
    // before.
    EXPECT_EQ(GetPrivateProfileString("Photos", "path", "@@@", buf, 0, "/etc/config/test.conf"), 0);
    EXPECT_EQ(buf[0], '/');
    EXPECT_EQ(GetPrivateProfileString("Photos", "path", "@@@", buf, 8, "/etc/config/missing.conf"), 3);
    EXPECT_STREQ(buf, "@@@");
}

TEST_F(Platform, DefaultShareName) {
    // Room for 64 characters and the NUL; the 100-character name below must be cut to that.
    char name[65];
    Get_Default_Share_Name("defMultimedia", "Dmultimedia", name);
    EXPECT_STREQ(name, "Dmultimedia") << "no configuration file";
    write_file("/etc/config/nas.conf", "[Shares]\ndefMultimedia = Photos\n");
    Get_Default_Share_Name("defMultimedia", "Dmultimedia", name);
    EXPECT_STREQ(name, "Photos");
    write_file("/etc/config/nas.conf", "[Shares]\ndefMultimedia = " + std::string(100, 'n') + "\n");
    std::memset(name, 'x', sizeof name);
    Get_Default_Share_Name("defMultimedia", "Dmultimedia", name);
    EXPECT_EQ(std::string(name), std::string(64, 'n'));
}

TEST_F(Platform, PermitList) {
    write_file("/etc/config/ms_permit.conf",
               "[guest]\nread = Photos, Public\n[nobody]\nread =\n[admin]\nread=Photos,Public,Private\n");
    struct Case {
        const char *user;
        std::vector<std::string> shares;
    } cases[] = {
        {"guest", {"Photos", "Public"}},
        {"admin", {"Photos", "Public", "Private"}},
        {"nobody", {}},
        {"stranger", {}},
    };
    for (const Case &c : cases) {
        // Reset for each case, so that a null list after a count of 0 comes from this call and not
        // from an earlier one.
        Permit_Record *list = nullptr;
        int n = ms_read_permit_list(c.user, &list);
        // Stops the test on a wrong count, before the loop indexes either list with it.
        ASSERT_EQ(n, static_cast<int>(c.shares.size())) << c.user;
        for (int i = 0; i < n; ++i) EXPECT_STREQ(list[i].share_name, c.shares[i].c_str());
        if (n == 0) {
            EXPECT_EQ(list, nullptr);
        }
        // The caller owns the list and releases it with free, which does nothing for the null list
        // of an empty result.
        std::free(list);
    }
    std::remove("/etc/config/ms_permit.conf");
    Permit_Record *list = nullptr;
    EXPECT_EQ(ms_read_permit_list("guest", &list), 0) << "no permit file";
    EXPECT_EQ(list, nullptr);
}

TEST_F(Platform, ExecPassesArgumentsWhole) {
    sandbox::FakeTool tool("/usr/local/sbin/convert");
    // Blanks, quotes, a semicolon and $(id) must arrive as plain characters of one argument, which
    // holds only if no shell reads them. The null pointer ends the argument list.
    EXPECT_EQ(dulk_exec(0, 0, 0, "/usr/local/sbin/convert", "-rotate 90", "(", "a b;$(id)'\".jpg", ")",
                        static_cast<char *>(nullptr)),
              0);
    std::vector<sandbox::Call> calls = tool.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-rotate 90", "(", "a b;$(id)'\".jpg", ")"}));
}

TEST_F(Platform, ExecResults) {
    // The script has to outlive this temporary object, since the program is run only in the loop
    // below.
    sandbox::FakeTool("/usr/local/sbin/fails").exits(3);
    // The shell kills itself, so the program ends by a signal and has no exit status.
    write_file("/usr/local/sbin/killed", "#!/bin/sh\nkill -9 $$\n");
    chmod("/usr/local/sbin/killed", 0755);
    // An exit status comes back negated (3 gives -3), death by signal 9 gives -2, and a program
    // that cannot be started gives -1, be it missing or a directory.
    struct Case {
        const char *program;
        int result;
    } cases[] = {
        {"/bin/true", 0},
        {"/usr/local/sbin/fails", -3},
        {"/usr/local/sbin/killed", -2},
        {"/usr/local/sbin/missing", -1},
        {"/etc/config", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dulk_exec(0, 0, 0, c.program, static_cast<char *>(nullptr)), c.result) << c.program;
    EXPECT_EQ(dulk_exec(0, 0, 0, nullptr), -1);
}

// A program the platform runs and a tool the library runs get the same
// bounds: CPU seconds, file size (512-byte blocks), core files and, where
// no sanitizer needs the address space, memory (KiB).
TEST_F(Platform, ExecAndLibraryToolsRunUnderTheSameLimits) {
    // Appending lets both runs leave their limits in one file, one block after the other. The
    // printed size is there for get_img_size, which has to read it to return 0.
    write_file("/usr/local/sbin/identify",
               "#!/bin/sh\n{ ulimit -t; ulimit -f; ulimit -c; ulimit -v; } >> /tmp/limits\nprintf 640x480\n");
    chmod("/usr/local/sbin/identify", 0755);
    ASSERT_EQ(dulk_exec(0, 0, 0, "/usr/local/sbin/identify", static_cast<char *>(nullptr)), 0);
    char width[8] = "", height[8] = "";
    ASSERT_EQ(get_img_size("/tmp/any.jpg", width, sizeof width, height, sizeof height), 0);
#ifdef IMR_SANITIZED
    const char *memory = "unlimited";
#else
    const char *memory = "4194304";
#endif
    // 60 CPU seconds, 1048576 blocks of 512 bytes (512 MiB), no core file, and 4194304 KiB (4 GiB)
    // of memory unless sanitized.
    const std::string once = std::string("60\n1048576\n0\n") + memory + "\n";
    EXPECT_EQ(sandbox::read_file("/tmp/limits"), once + once);
}

TEST_F(Platform, EventLogOneLinePerEvent) {
    Event_Record event = {};
    event.event_type = 1;
    std::strcpy(event.text_1, "admin");
    // Newline, tab, backslash and a control byte would each blur the line or its fields if written
    // raw.
    std::strcpy(event.message, "Generate /share/a\nb\tc\\d\x01.jpg failed.");
    EXPECT_EQ(naslog_event_add(&event), 0);
    Event_Record full;
    std::memset(&full, 'm', sizeof full);  // no NUL anywhere: every field ends at its size
    // The fill also overwrote the type, so it is set again.
    full.event_type = 1;
    EXPECT_EQ(naslog_event_add(&full), 0);
    std::string log = read_file("/var/log/nas_event.log");
    size_t first_end = log.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    std::string first = log.substr(0, first_end);
    // The first 19 characters change with each run and are skipped. The two tabs in a row enclose
    // an empty field, and the backslash itself is doubled so that escapes stay unambiguous.
    EXPECT_EQ(first.substr(19), "\t1\tadmin\t\tGenerate /share/a\\nb\\tc\\\\d\\x01.jpg failed.");
    EXPECT_EQ(first[4], '-');
    std::string second = log.substr(first_end + 1);
    // The rest of the log is compared, so this also shows that nothing follows the second event.
    EXPECT_EQ(second.substr(19),
              "\t1\t" + std::string(130, 'm') + "\t" + std::string(65, 'm') + "\t" + std::string(1024, 'm') + "\n");
    EXPECT_EQ(naslog_event_add(nullptr), -1);
}

TEST_F(Platform, EventLogUnwritable) {
    // Without its directory the log cannot be opened, and the call reports that instead of
    // creating the directory.
    std::filesystem::remove_all("/var/log");
    Event_Record event = {};
    EXPECT_EQ(naslog_event_add(&event), -1);
}

}  // namespace
