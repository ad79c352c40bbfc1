// Turning a JPEG upright from a probe's EXIF orientation, with fake tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

using sandbox::Call;
using sandbox::FakeTool;
using sandbox::read_file;
using sandbox::write_file;

// Each test gets its own folder with an image and a separate probe file. The fake jhead stands for
// the source of the orientation, and the fake convert for the program that makes the turned file,
// so a test can steer both and read back the arguments they were started with.
class JpegRotate : public sandbox::Test {
  protected:
    void SetUp() override {
        sandbox::make_dirs("/share/Photos");
        write_file(kImage, "original");
        write_file(kProbe, "probe");
        // The -1 picks the last argument of convert, where jpeg_rotate puts its output name. The
        // image starts as "original", so reading "turned" from it later proves that the output
        // took its place.
        convert_.writes(-1, "turned");
    }

    // Files in the image's folder other than the image and the probe.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // The iterator yields paths that begin with the folder given here, so they compare
        // directly with the two full names. An empty result means the intermediate file was either
        // moved over the image or deleted.
        for (const auto &entry : std::filesystem::directory_iterator("/share/Photos"))
            if (entry.path() != kImage && entry.path() != kProbe) names.push_back(entry.path());
        return names;
    }

    static constexpr const char *kImage = "/share/Photos/s100IMG.JPG";
    static constexpr const char *kProbe = "/share/Photos/IMG.JPG";
    FakeTool jhead_{"/usr/local/sbin/jhead"};
    FakeTool convert_{"/usr/local/sbin/convert"};
};

TEST_F(JpegRotate, EachOrientationTurnsWithItsOption) {
    // convert takes the angle of -rotate as an argument of its own
    struct Case {
        int orientation;
        // One or two words, so the positions of the file names after them depend on the case.
        std::vector<std::string> option;
    } cases[] = {{2, {"-flop"}},         {3, {"-rotate", "180"}}, {4, {"-flip"}},         {5, {"-transpose"}},
                 {6, {"-rotate", "90"}}, {7, {"-transverse"}},    {8, {"-rotate", "270"}}};
    // Counts from 1 and does two jobs: it ties each jhead output to the run that is to print it,
    // and it is the number of convert runs expected so far.
    int call = 0;
    for (const Case &c : cases) {
        ++call;
        // The round before left "turned" in the image. Without this reset the content check below
        // would pass even if nothing was written.
        write_file(kImage, "original");
        jhead_.prints("Exif header\nOrientation: " + std::to_string(c.orientation) + "\nFlash: no\n", call);
        // The output name carries the time in seconds. Taking the clock on both sides of the call
        // gives the range the stamp must fall in, even when a second ends during the call.
        long before = std::time(nullptr);
        EXPECT_EQ(jpeg_rotate(kImage, 0, kProbe), 0);
        long after = std::time(nullptr);
        EXPECT_EQ(read_file(kImage), "turned");
        std::vector<Call> calls = convert_.calls();
        ASSERT_EQ(calls.size(), static_cast<size_t>(call));
        const Call &last = calls.back();
        size_t n = c.option.size();
        // For orientation 6, n is 2 and the arguments are -rotate, 90, the image and the output,
        // four in all. For orientation 2, n is 1 and there are three.
        ASSERT_EQ(last.args.size(), n + 2);
        EXPECT_EQ(std::vector<std::string>(last.args.begin(), last.args.begin() + n), c.option);
        EXPECT_EQ(last.args[n], kImage);
        std::string prefix = std::string("JPEG:") + kImage + ".rotate.";
        // Has to stop the test on a mismatch, because the stol below would throw on text that does
        // not start with a number.
        ASSERT_EQ(last.args[n + 1].substr(0, prefix.size()), prefix);
        long stamp = std::stol(last.args[n + 1].substr(prefix.size()));
        EXPECT_TRUE(stamp >= before && stamp <= after);
        EXPECT_TRUE(leftovers().empty());
    }
    EXPECT_EQ(jhead_.calls().size(), 7u);
    EXPECT_EQ(jhead_.calls()[0].args, std::vector<std::string>{kProbe});
}

TEST_F(JpegRotate, NoTurnWithoutAnOrientationToApply) {
    // Each output must end in -1 with the default orientation at 0. In "Camera: Orientation: 6"
    // the field starts after the first colon, so it is the word and not the 6. With eight blanks
    // before the 6, the seven bytes taken are all blank.
    const char *outputs[] = {"Orientation: 1\n", "Exif header\nNo orientation here\n", "Orientation: rotate 90\n",
                             "Orientation: 0\n", "Orientation: 9\n", "Orientation: -6\n", "",
                             // the field is the text after the line's first ':', at most 7 bytes of it
                             "Camera: Orientation: 6\n", "Orientation:        6\n",
                             // only the first line holding the word counts
                             "Orientation: 1\nOrientation: 6\n"};
    int call = 0;
    for (const char *out : outputs) {
        jhead_.prints(out, ++call);
        EXPECT_EQ(jpeg_rotate(kImage, 0, kProbe), -1) << out;
    }
    // A default outside 2 to 8 asks for no turn either.
    EXPECT_EQ(jpeg_rotate(kImage, 9, nullptr), -1);
    EXPECT_EQ(jpeg_rotate(kImage, 0, "/share/Photos/missing.jpg"), -1);
    EXPECT_EQ(read_file(kImage), "original");
    EXPECT_TRUE(convert_.calls().empty());
    EXPECT_EQ(jhead_.calls().size(), std::size(outputs)) << "no probe runs for a missing or null probe path";
}

TEST_F(JpegRotate, OrientationFieldEndsAtTheNextColonOrLineEnd) {
    // Three ways for the field to end: a second colon, the end of the output without a newline,
    // and a carriage return. Six blanks and the digit make exactly seven bytes, the most that is
    // read.
    const char *outputs[] = {"Orientation: 6:extra\n", "size 1 x 2\nOrientation:      6", "Orientation:6\r\n"};
    int call = 0;
    for (const char *out : outputs) {
        jhead_.prints(out, ++call);
        EXPECT_EQ(jpeg_rotate(kImage, 0, kProbe), 0) << out;
        EXPECT_EQ(convert_.calls().back().args.at(1), "90") << out;
    }
}

TEST_F(JpegRotate, ProbeOrientationReplacesTheDefault) {
    // The first run reports 1, which overrides the default 6 and leaves nothing to turn. The
    // second finds no orientation line, so the 6 stands and gives -rotate 90.
    jhead_.prints("Orientation: 1\n", 1).prints("no line\n", 2);
    EXPECT_EQ(jpeg_rotate(kImage, 6, kProbe), -1) << "an upright probe wins over the default";
    EXPECT_EQ(jpeg_rotate(kImage, 6, kProbe), 0) << "a probe without the line keeps the default";
    // The first convert run belongs to the second call, since the first call started none.
    EXPECT_EQ(convert_.calls().at(0).args.at(1), "90");
}

TEST_F(JpegRotate, DefaultOrientationWithoutProbe) {
    EXPECT_EQ(jpeg_rotate(kImage, 3, nullptr), 0);
    // A probe path that names no file counts as no probe: the default 8 applies, giving 270
    // degrees, and jhead is not started.
    EXPECT_EQ(jpeg_rotate(kImage, 8, "/share/Photos/missing.jpg"), 0);
    std::vector<Call> calls = convert_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args.at(1), "180");
    EXPECT_EQ(calls[1].args.at(1), "270");
    EXPECT_TRUE(jhead_.calls().empty());
}

TEST_F(JpegRotate, RelativePathsReachTheToolsWithDotSlash) {
    // Relative names resolve against the working directory, so it must be the image's folder
    // before the call.
    ASSERT_EQ(chdir("/share/Photos"), 0);
    jhead_.prints("Orientation: 6\n");
    EXPECT_EQ(jpeg_rotate("s100IMG.JPG", 0, "IMG.JPG"), 0);
    EXPECT_EQ(jhead_.calls().at(0).args, std::vector<std::string>{"./IMG.JPG"});
    std::vector<std::string> args = convert_.calls().at(0).args;
    EXPECT_EQ(args[2], "./s100IMG.JPG");
    // The 26 characters are 5 for "JPEG:", 2 for "./", 11 for the image's name and 8 for
    // ".rotate.".
    EXPECT_EQ(args[3].substr(0, 26), "JPEG:./s100IMG.JPG.rotate.");
    EXPECT_EQ(read_file(kImage), "turned");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(JpegRotate, HostileProbeNameIsOneArgument) {
    // A shell would split this name at the blank and the newline, act on the quotes, the
    // substitution, the semicolon and the pipe, and run touch. Getting it back as one equal
    // argument shows that no shell took it apart. The \xff byte is not valid UTF-8 and must pass
    // unchanged too.
    const std::string probe = "/share/Photos/-a b'\"$(touch x)`;|\n\xff.jpg";
    write_file(probe, "probe");
    jhead_.prints("Orientation: 6\n");
    EXPECT_EQ(jpeg_rotate(kImage, 0, probe.c_str()), 0);
    EXPECT_EQ(jhead_.calls().at(0).args, std::vector<std::string>{probe});
}

TEST_F(JpegRotate, FailedTurnKeepsTheImage) {
    // Run 1 leaves a partial file and exits with 1. Run 2 exits with 0 but leaves an empty file.
    convert_.writes(-1, "trunc").exits(1, 1);
    convert_.writes(-1, "", 2);
    EXPECT_LT(jpeg_rotate(kImage, 6, nullptr), 0) << "convert failed";
    EXPECT_EQ(read_file(kImage), "original");
    EXPECT_TRUE(leftovers().empty()) << "the partial output is removed";
    // A result of 0 therefore does not prove that the image changed: an empty output is dropped
    // and the original stays.
    EXPECT_EQ(jpeg_rotate(kImage, 6, nullptr), 0) << "convert succeeded but wrote nothing";
    EXPECT_EQ(read_file(kImage), "original");
    EXPECT_TRUE(leftovers().empty());
}

// Names made from the time can be taken in advance by anyone who may
// write beside the image: the turn then goes to a unique name after them,
// never through what was planted, and still happens.
TEST_F(JpegRotate, PlantedTurnNameIsNeitherWrittenThroughNorInTheWay) {
    write_file("/share/victim", "victim");
    long now = std::time(nullptr);
    std::vector<std::string> planted;
    // Links for three seconds in a row, so the name made from the time is taken even if the clock
    // moves on before the call gets to it.
    for (long t = now; t <= now + 2; ++t) {
        planted.push_back(std::string(kImage) + ".rotate." + std::to_string(t));
        std::filesystem::create_symlink("/share/victim", planted.back());
    }
    chmod(kImage, 0640);
    EXPECT_EQ(jpeg_rotate(kImage, 6, nullptr), 0);
    EXPECT_EQ(read_file("/share/victim"), "victim");
    EXPECT_EQ(read_file(kImage), "turned");
    struct stat st;
    ASSERT_EQ(stat(kImage, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the turned image keeps the image's mode";
    ASSERT_EQ(convert_.calls().size(), 1u);
    const std::string out = convert_.calls()[0].args.back();
    // The first five characters are "JPEG:", which the planted names lack.
    EXPECT_EQ(std::find(planted.begin(), planted.end(), out.substr(5)), planted.end()) << out;
    for (const std::string &name : planted) EXPECT_TRUE(std::filesystem::is_symlink(name));
}

// The turned image takes the image's permission bits but no set-id bit:
// the library's file (root's, in the daemon) is never made set-user-id.
TEST_F(JpegRotate, TurnedImageKeepsTheModeButNoSetIdBit) {
    // Only the nine permission bits survive: 04755 and 02755 both end as 0755, and 01777 loses its
    // sticky bit.
    struct Case {
        mode_t before, after;
    } cases[] = {{0644, 0644}, {0600, 0600}, {04755, 0755}, {02755, 0755}, {01777, 0777}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        write_file(kImage, "image");
        // Comes after the write, because on Linux writing to a file can clear its set-id bits.
        ASSERT_EQ(chmod(kImage, c.before), 0);
        EXPECT_EQ(jpeg_rotate(kImage, 6, nullptr), 0);
        struct stat st;
        ASSERT_EQ(stat(kImage, &st), 0);
        EXPECT_EQ(read_file(kImage), "turned");
        EXPECT_EQ(st.st_mode & 07777, c.after);
    }
}

// Beside an image that all may read, the turned image is its owner's alone
// while convert writes it, and takes the image's mode only once it has
// replaced the image.
TEST_F(JpegRotate, TurnedImageIsPrivateUntilItReplacesTheImage) {
    chmod(kImage, 0644);
    convert_.waits_for("/tmp/release");
    int result = -9;
    // The call blocks for as long as convert is held, so it needs a thread of its own while this
    // one looks at the folder.
    std::thread turn([&] { result = jpeg_rotate(kImage, 6, nullptr); });
    // Waits at most 1200 times 50 ms, one minute, for convert to start.
    for (int i = 0; i < 1200 && !convert_.started(1); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> writing = leftovers();
    struct stat st = {};
    if (writing.size() == 1) stat(writing[0].c_str(), &st);
    // Release and join come before any ASSERT: an early return with the thread still joinable
    // would end the whole test program. The join also makes result safe to read here.
    write_file("/tmp/release", "");
    turn.join();
    ASSERT_EQ(writing.size(), 1u) << "the turned image beside the image";
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(kImage), "turned");
    ASSERT_EQ(stat(kImage, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
