// The lines the library prints for its callers, byte for byte where no
// other suite reads them: what a refused mode change, an unopenable folder
// and the GIF engine print, and the place of a tool's output among the
// library's lines.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using sandbox::FakeTool;
using sandbox::write_file;

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif

// From here on every mode change of the process (chmod, fchmod, fchmodat)
// fails with EPERM, as it does on a volume that keeps no modes.
void refuse_mode_changes() {
    constexpr unsigned kDeny = SECCOMP_RET_ERRNO | EPERM;
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#ifdef __NR_chmod
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_chmod, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kDeny),
#endif
#ifdef __NR_fchmodat2
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kDeny),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kDeny),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kDeny),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(98);
}

// What call prints on standard output when it runs in a child whose mode
// changes fail; *result gets what it returned (-100: the child did not
// end normally).
std::string printed_without_modes(const std::function<int()> &call, int *result) {
    testing::internal::CaptureStdout();
    int status = sandbox::run_in_child([&] {
        refuse_mode_changes();
        int r = call();
        std::fflush(nullptr);
        _exit(r & 0xff);
    });
    std::string out = testing::internal::GetCapturedStdout();
    *result = WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -100;
    return out;
}

class PrintedLines : public sandbox::Test {
  protected:
    PrintedLines() { sandbox::configure_default_share(); }
};

// A mode that cannot be set is said, and the work directory is used all
// the same.
TEST_F(PrintedLines, RefusedModeChangeIsSaidAndPassedOver) {
    const std::string id = "[" + std::to_string(geteuid()) + "] gid=[" + std::to_string(getegid()) + "]";
    struct Case {
        const char *name;
        std::function<int()> call;
        std::string out;
        int result;
        const char *made;
    } cases[] = {
        {"a new temp area", [] { return recreate_tempdir(); },
         "\n\tRecreating Tempdir...\n\t uid=" + id + "\n\t chmod /share/VOL1/.@__thumb_tmp err<BR>\n", -1,
         "/share/.@__thumb_tmp/"},
        {"a thumbnail directory", [] { return recreate_thumbdir("/share/VOL1/Photos", 0); },
         "\tRecreating Thumbdir...\nchmod /share/VOL1/Photos/.@__thumb err<BR>\n", 0, "/share/VOL1/Photos/.@__thumb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        EXPECT_EQ(printed_without_modes(c.call, &result), c.out);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(fs::is_directory(c.made)) << "made and linked all the same";
    }
}

// perror's line: the prefix, then the error of the failed open itself.
TEST_F(PrintedLines, UnopenableFolderSaysWhy) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ImR_Scan_New_Photo("/share/none"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("scan_new_photo: ") + std::strerror(ENOENT) + "\n");
}

// The GIF engine prints nothing on either stream, whether it resizes or
// copies its placeholder.
TEST_F(PrintedLines, GifEngineIsSilent) {
    FakeTool gifinter("/usr/local/sbin/gifinter"), gifrsize("/usr/local/sbin/gifrsize");
    gifinter.prints("gif stream");
    gifrsize.prints("resized gif");
    sandbox::make_dirs("/share/P");
    // the smallest file giflib opens: header, a 640 x 480 screen, trailer
    write_file("/share/P/a.gif", std::string("GIF89a\x80\x02\xe0\x01\0\0\0;", 14));
    write_file("/share/P/b.gif", "no gif");
    const struct {
        const char *src;
        int result;
    } cases[] = {{"/share/P/a.gif", 0}, {"/share/P/b.gif", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(resize_gif_image_ex(c.src, "/share/P/thumb.gif", 100, 1, "/share/P", c.src), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// Standard output held in the process's buffer (a file, as a log is) keeps
// the order of the writes: the library's line before a tool, the tool's
// output, then the library's next line.
TEST_F(PrintedLines, ToolOutputKeepsItsPlace) {
    FakeTool cjpeg("/usr/local/sbin/cjpeg"), jhead("/usr/local/sbin/jhead"), djpeg("/usr/local/sbin/djpeg"),
        convert("/usr/local/sbin/convert");
    cjpeg.prints("cjpeg: a line of its own\n").writes(4, "jpeg from bmp");
    jhead.prints("1600 x 1200\n");
    convert.writes(-1, "thumbnail");
    sandbox::make_dirs("/share/P/.@__thumb");
    write_file("/share/P/a.bmp", "BM bitmap");
    testing::internal::CaptureStdout();
    recreate_tempdir();
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(check_thumb("/share/P", "a.bmp.JPG", "a.bmp"), 1);
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    size_t creating = out.find("\tcreating thumb /share/P/a.bmp\n");
    size_t tool = out.find("cjpeg: a line of its own\n");
    size_t start = out.find("[100]\n");
    ASSERT_NE(creating, std::string::npos) << out;
    ASSERT_NE(tool, std::string::npos) << out;
    ASSERT_NE(start, std::string::npos) << out;
    EXPECT_LT(creating, tool) << out;
    EXPECT_LT(tool, start) << out;
}

}  // namespace
