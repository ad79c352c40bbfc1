// The temp area and the thumbnail directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using sandbox::exists;
using sandbox::read_file;
using sandbox::write_file;

// A missing path, or one that is not a link, gives "", so a comparison with a target fails instead
// of throwing.
std::string link_text(const char *path) {
    std::error_code error;
    fs::path target = fs::read_symlink(path, error);
    return error ? "" : target.string();
}

// stat follows links, so the mode is the target's. The zeroed struct turns a failed stat into mode
// 0, and the mask keeps the sticky bit that 01777 needs.
unsigned mode_of(const std::string &path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class WorkDirs : public sandbox::Test {};

TEST_F(WorkDirs, TempAreaBesideTheDefaultShare) {
    sandbox::configure_default_share();
    testing::internal::CaptureStdout();
    EXPECT_EQ(recreate_tempdir(), -1) << "the link was missing before the repair";
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n\tRecreating Tempdir...\n\t uid=[" + std::to_string(geteuid()) + "] gid=[" +
                       std::to_string(getegid()) + "]\n");
    EXPECT_EQ(link_text("/share/.@__thumb_tmp"), "/share/VOL1/.@__thumb_tmp");
    EXPECT_EQ(mode_of("/share/VOL1/.@__thumb_tmp"), 01777u) << "open to all, names kept by their owners";
    // The result is the length of the link text found on entry, here 25; the first call found no
    // link and gave -1.
    EXPECT_EQ(recreate_tempdir(), static_cast<int>(strlen("/share/VOL1/.@__thumb_tmp"))) << "a right link stays";
}

TEST_F(WorkDirs, ExistingTempAreaGetsTheStickyBit) {
    sandbox::configure_default_share();
    sandbox::make_dirs("/share/VOL1/.@__thumb_tmp");
    // An explicit chmod is not subject to the umask, so the directory starts at exactly 0777 and
    // only the call under test can add the sticky bit.
    chmod("/share/VOL1/.@__thumb_tmp", 0777);
    testing::internal::CaptureStdout();
    recreate_tempdir();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mode_of("/share/VOL1/.@__thumb_tmp"), 01777u);
}

// A null area means that no link may appear. The area lies where the path is cut, at the first "/"
// plus share name: "/share/VOL1/Photos" leaves "/share/VOL1", while "/sh" already matches at the
// start of "/share" and leaves nothing before "/.@__thumb_tmp". "/share/VOL1/Other" holds no
// "/Photos" to cut at, hence -2.
TEST_F(WorkDirs, TempAreaCases) {
    struct Case {
        const char *share, *path, *area;
        int result;
    } cases[] = {
        {"Photos", "/share/VOL1/Photos", "/share/VOL1/.@__thumb_tmp", -1},
        {"sh", "/share/VOL1/sh", "/.@__thumb_tmp", -1},  // cut at the first "/sh"
        {"Photos", "/share/VOL1/Other", nullptr, -2},
        {"Missing", "/share/VOL1/Photos", nullptr, -2},  // no section: "@@@"
        {"Ph'o $x", "/share/VOL 2/Ph'o $x", "/share/VOL 2/.@__thumb_tmp", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Without a fresh tree, a link left by the case before would give its length instead of
        // -1.
        sandbox::reset();
        sandbox::make_dirs(c.path);
        write_file("/etc/config/nas.conf", std::string("[Shares]\ndefMultimedia = ") + c.share + "\n");
        // The three sections carry the same path, so the share's name alone decides whether one is
        // found and where the path is cut.
        write_file("/etc/config/smb.conf", std::string("[Photos]\npath = ") + c.path + "\n[sh]\npath = " + c.path +
                                               "\n[Ph'o $x]\npath = " + c.path + "\n");
        testing::internal::CaptureStdout();
        EXPECT_EQ(recreate_tempdir(), c.result);
        testing::internal::GetCapturedStdout();
        if (c.area) {
            EXPECT_EQ(link_text("/share/.@__thumb_tmp"), c.area);
            EXPECT_TRUE(fs::is_directory(c.area));
        } else {
            EXPECT_FALSE(exists("/share/.@__thumb_tmp"));
        }
    }
}

TEST_F(WorkDirs, WrongLinkIsReplaced) {
    sandbox::configure_default_share();
    sandbox::make_dirs("/share/elsewhere");
    fs::create_symlink("/share/elsewhere", "/share/.@__thumb_tmp");
    testing::internal::CaptureStdout();
    // This is 16, the length of the wrong target: a positive result tells that a link was there,
    // not that it was right.
    EXPECT_EQ(recreate_tempdir(), static_cast<int>(strlen("/share/elsewhere")));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(link_text("/share/.@__thumb_tmp"), "/share/VOL1/.@__thumb_tmp");
    // An empty directory shows that the new link replaced the old one rather than landing inside
    // the directory it led to.
    EXPECT_TRUE(fs::is_empty("/share/elsewhere"));
}

TEST_F(WorkDirs, RealDirectoryInTheLinksPlaceGetsTheLinkInside) {
    sandbox::configure_default_share();
    sandbox::make_dirs("/share/.@__thumb_tmp");
    testing::internal::CaptureStdout();
    // A real directory has no link text to read, so it gives the same -1 as a missing name.
    EXPECT_EQ(recreate_tempdir(), -1);
    testing::internal::GetCapturedStdout();
    // symlink_status does not follow links, so this holds only while the directory itself is
    // there, not a link to one.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status("/share/.@__thumb_tmp")));
    EXPECT_EQ(link_text("/share/.@__thumb_tmp/.@__thumb_tmp"), "/share/VOL1/.@__thumb_tmp");
}

TEST_F(WorkDirs, TempAreaThatCannotBeMadeIsAFailure) {
    write_file("/etc/config/nas.conf", "[Shares]\ndefMultimedia = Photos\n");
    write_file("/etc/config/smb.conf", "[Photos]\npath = /share/file/Photos\n");
    // With a regular file as the parent, mkdir fails whatever the user's rights, root's included.
    write_file("/share/file", "a file where the volume should be");
    fs::create_symlink("/share/old", "/share/.@__thumb_tmp");
    testing::internal::CaptureStdout();
    EXPECT_EQ(recreate_tempdir(), IMR_TEMPDIR_FAILED) << "the caller goes on";
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\t mkdir /share/file/.@__thumb_tmp err<BR>\n"), std::string::npos) << out;
    EXPECT_FALSE(exists("/share/.@__thumb_tmp")) << "the link is removed first";
}

// The three calls build on one another: forced with nothing there, unforced over a directory that
// holds a file, then forced over the same one. The temp area is made first because the last check
// looks into it, and is_empty throws on a missing path.
TEST_F(WorkDirs, ThumbDirCreatedKeptOrForced) {
    sandbox::configure_default_share();
    testing::internal::CaptureStdout();
    recreate_tempdir();
    testing::internal::GetCapturedStdout();
    const std::string thumbs = "/share/VOL1/Photos/.@__thumb";
    testing::internal::CaptureStdout();
    recreate_thumbdir("/share/VOL1/Photos", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tRecreating Thumbdir...\n\t\tForced\n")
        << "forcing without a directory removes nothing";
    EXPECT_EQ(mode_of(thumbs), 01777u) << "open to all, each thumbnail kept by its owner";
    write_file(thumbs + "/s100a.jpg", "thumb");
    // The narrowed mode lets the next call show that it restores 01777 even when it keeps the
    // contents.
    chmod(thumbs.c_str(), 0700);
    testing::internal::CaptureStdout();
    recreate_thumbdir("/share/VOL1/Photos", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tRecreating Thumbdir...\n");
    EXPECT_TRUE(exists(thumbs + "/s100a.jpg"));
    EXPECT_EQ(mode_of(thumbs), 01777u);
    testing::internal::CaptureStdout();
    recreate_thumbdir("/share/VOL1/Photos", 1);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(exists(thumbs + "/s100a.jpg"));
    EXPECT_TRUE(fs::is_empty(thumbs));
    EXPECT_TRUE(fs::is_empty("/share/VOL1/.@__thumb_tmp")) << "the old directory is gone from the temp area too";
}

// Whatever stands at the thumbnail directory's name and is no real
// directory (a user's link to a directory elsewhere above all) is never
// followed: the folder gets no thumbnail directory, and what the link leads
// to keeps its mode and contents.
TEST_F(WorkDirs, ThumbDirThatCannotBeHadIsAFailure) {
    sandbox::configure_default_share();
    sandbox::make_dirs("/etc/victim");
    // 0755 differs from the 01777 a thumbnail directory gets, so a chmod through the link would
    // show in the checks at the end.
    chmod("/etc/victim", 0755);
    write_file("/etc/victim/passwd", "root");
    sandbox::make_dirs("/share/VOL1/Photos/linked");
    fs::create_symlink("/etc/victim", "/share/VOL1/Photos/linked/.@__thumb");
    sandbox::make_dirs("/share/VOL1/Photos/file");
    write_file("/share/VOL1/Photos/file/.@__thumb", "a file");
    sandbox::make_dirs("/share/VOL1/Photos/dangling");
    fs::create_symlink("/nowhere", "/share/VOL1/Photos/dangling/.@__thumb");
    sandbox::make_dirs("/share/elsewhere");
    fs::create_symlink("/share/elsewhere", "/share/VOL1/Photos/out");  // a folder that leads out of its share
    // In turn: no parent folder, a link to a directory, a plain file, a dangling link, and a
    // folder that is itself a link. The tree is not reset between calls, so the forced call meets
    // whatever the unforced one left.
    for (const char *folder : {"/share/no/such/folder", "/share/VOL1/Photos/linked", "/share/VOL1/Photos/file",
                               "/share/VOL1/Photos/dangling", "/share/VOL1/Photos/out"}) {
        for (int force : {0, 1}) {
            SCOPED_TRACE(std::string(folder) + " force " + std::to_string(force));
            testing::internal::CaptureStdout();
            EXPECT_EQ(recreate_thumbdir(folder, force), -1);
            std::string out = testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find(std::string("mkdir[") + folder + "/.@__thumb] faile\n"), std::string::npos) << out;
        }
    }
    // These checks follow all ten calls, so a change made by any of them shows.
    EXPECT_EQ(mode_of("/etc/victim"), 0755u);
    EXPECT_EQ(read_file("/etc/victim/passwd"), "root");
    EXPECT_FALSE(exists("/share/elsewhere/.@__thumb"));
    EXPECT_EQ(read_file("/share/VOL1/Photos/file/.@__thumb"), "a file");
}

}  // namespace
