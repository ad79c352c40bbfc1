// check_thumb and the EXIF side file, with fake tools.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using sandbox::Call;
using sandbox::exists;
using sandbox::FakeTool;
using sandbox::names_in;
using sandbox::read_file;
using sandbox::write_file;
using Args = std::vector<std::string>;

constexpr const char *kFolder = "/share/P";
constexpr const char *kThumbs = "/share/P/.@__thumb";
constexpr const char *kTempLink = "/share/.@__thumb_tmp/";
constexpr const char *kTempArea = "/share/VOL1/.@__thumb_tmp";

std::string photo_path(const std::string &name) { return std::string(kFolder) + "/" + name; }
std::string s100(const std::string &thumb) { return std::string(kThumbs) + "/s100" + thumb; }
std::string s800(const std::string &thumb) { return std::string(kThumbs) + "/s800" + thumb; }
std::string exif(const std::string &name) { return std::string(kThumbs) + "/" + name + ".exif"; }

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

bool starts_with(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

struct stat stat_of(const std::string &path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st;
}

// Sets the modification (and access) time of path itself, links not followed.
void set_mtime(const std::string &path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool ran(const std::string &tool) {
    for (const std::string &line : sandbox::tool_log())
        if (starts_with(line, tool + " ")) return true;
    return false;
}

// The smallest file giflib opens: header, logical screen, trailer.
std::string gif_header(int w, int h) {
    std::string gif = "GIF89a";
    for (int v : {w, h}) {
        gif.push_back(static_cast<char>(v & 0xff));
        gif.push_back(static_cast<char>(v >> 8));
    }
    return gif + std::string("\0\0\0;", 4);
}

// A fresh sandbox: the temp area, the folder's thumbnail directory and fake
// tools that make every engine succeed.
struct Scene {
    Scene() {
        sandbox::configure_default_share();
        sandbox::make_dirs(kThumbs);
        testing::internal::CaptureStdout();
        recreate_tempdir();
        testing::internal::GetCapturedStdout();
        jhead.prints("1600 x 1200\n");
        djpeg.prints("pnm from djpeg");
        convert.writes(-1, "thumbnail");
        cjpeg.writes(4, "jpeg from bmp");
        gifinter.prints("gif stream");
        gifrsize.prints("resized gif");
    }

    bool reset_ = (sandbox::reset(), true);
    FakeTool jhead{"/usr/local/sbin/jhead"};
    FakeTool djpeg{"/usr/local/sbin/djpeg"};
    FakeTool convert{"/usr/local/sbin/convert"};
    FakeTool cjpeg{"/usr/local/sbin/cjpeg"};
    FakeTool gifinter{"/usr/local/sbin/gifinter"};
    FakeTool gifrsize{"/usr/local/sbin/gifrsize"};
};

struct Outcome {
    int result;
    std::string out;
};

Outcome check(const std::string &thumb, const std::string &photo, const char *folder = kFolder) {
    testing::internal::CaptureStdout();
    int result = check_thumb(folder, thumb.c_str(), photo.c_str());
    return {result, testing::internal::GetCapturedStdout()};
}

// ---- check_thumb -----------------------------------------------------------

TEST(CheckThumb, NullArgumentsAndMissingPhoto) {
    Scene t;
    write_file(photo_path("IMG.JPG"), "photo");
    const char *const args[][3] = {
        {nullptr, "IMG.JPG", "IMG.JPG"}, {kFolder, nullptr, "IMG.JPG"}, {kFolder, "IMG.JPG", nullptr}};
    for (const auto &a : args) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(check_thumb(a[0], a[1], a[2]), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    Outcome missing = check("gone.JPG", "gone.JPG");
    EXPECT_EQ(missing.result, -1);
    EXPECT_EQ(missing.out, "Original photo file does not exist!!\n");
    EXPECT_TRUE(names_in(kThumbs).empty());
    EXPECT_TRUE(sandbox::tool_log().empty());
}

TEST(CheckThumb, ExtensionChoosesTheWay) {
    enum Way { kJpeg, kGif, kBmp, kNone };
    struct Case {
        const char *name;
        Way way;
    } cases[] = {
        {"a.jpg", kJpeg},     {"a.JPG", kJpeg}, {"a.Jpg", kJpeg}, {"a.png.jpg", kJpeg}, {"a.gif", kGif},
        {"a.GIF", kGif},      {"a.bmp", kBmp},  {"a.Bmp", kBmp},  {"a.jpeg", kNone},    {"a.png", kNone},
        {"a.jpg.png", kNone}, {"noext", kNone}, {"a.", kNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene t;
        std::string thumb = std::string(c.name) + (c.way == kBmp ? ".JPG" : "");
        write_file(photo_path(c.name), c.way == kGif ? gif_header(1024, 768) : "photo bytes");
        Outcome o = check(thumb, c.name);
        if (c.way == kNone) {
            EXPECT_EQ(o.result, -1);
            EXPECT_EQ(o.out, "\tcreating thumb " + photo_path(c.name) + "\nfile extension not supported");
            EXPECT_TRUE(names_in(kThumbs).empty());
            EXPECT_TRUE(names_in(kTempArea).empty());
            EXPECT_TRUE(sandbox::tool_log().empty());
            continue;
        }
        EXPECT_EQ(o.result, 1);
        EXPECT_TRUE(starts_with(o.out, "\tcreating thumb " + photo_path(c.name) + "\n")) << o.out;
        std::vector<std::string> expected = {"s100" + thumb, "s800" + thumb};
        if (c.way == kJpeg) expected.insert(expected.begin(), std::string(c.name) + ".exif");
        EXPECT_EQ(names_in(kThumbs), sorted(expected)) << "an EXIF side file for JPEG photos only";
        EXPECT_EQ(ran("jhead"), c.way != kGif);
        EXPECT_EQ(ran("cjpeg"), c.way == kBmp);
        EXPECT_EQ(ran("gifinter"), c.way == kGif);
        EXPECT_TRUE(names_in(kTempArea).empty());
    }
}

TEST(CheckThumb, JpegIsBuiltFromAPrivateCopy) {
    Scene t;
    const std::string name = "IMG 1.JPG", photo = photo_path(name);
    write_file(photo, "the photo");
    struct stat before = stat_of(photo);
    // The EXIF probe writes through the name it is given: that must be the
    // copy, never the photo.
    t.jhead.prints("EXIF of the photo\n", 1).writes(1, "written by the EXIF probe", 1);
    t.convert.writes(-1, "s100 thumbnail", 1).writes(-1, "s800 thumbnail", 2);

    Outcome o = check(name, name);
    EXPECT_EQ(o.result, 1);
    EXPECT_TRUE(starts_with(o.out, "\tcreating thumb " + photo + "\n")) << o.out;
    EXPECT_EQ(read_file(s100(name)), "s100 thumbnail");
    EXPECT_EQ(read_file(s800(name)), "s800 thumbnail");
    EXPECT_EQ(read_file(exif(name)), "EXIF of the photo\n");

    // The EXIF probe and the engine read the copy under its temp name; the
    // engine writes fresh temp names.
    std::vector<Call> jhead = t.jhead.calls(), djpeg = t.djpeg.calls(), convert = t.convert.calls();
    ASSERT_GE(jhead.size(), 2u);
    const std::string copy = jhead[0].args.at(0);
    EXPECT_TRUE(starts_with(copy, std::string(kTempLink) + "old-")) << copy;
    for (size_t i = 0; i < jhead.size(); ++i) EXPECT_EQ(jhead[i].args, Args{copy});
    ASSERT_EQ(djpeg.size(), 1u);
    EXPECT_EQ(djpeg[0].args.back(), copy);
    ASSERT_EQ(convert.size(), 2u);
    EXPECT_EQ(convert[0].args.at(1), "100") << "s100 first";
    EXPECT_EQ(convert[1].args.at(1), "800");
    EXPECT_EQ(convert[1].args.at(4), copy);
    for (const Call &call : convert)
        EXPECT_TRUE(starts_with(call.args.back(), std::string("JPEG:") + kTempLink + "new-"));
    for (const std::vector<Call> &calls : {jhead, djpeg, convert})
        for (const Call &call : calls)
            for (const std::string &arg : call.args) EXPECT_EQ(arg.find(kFolder), std::string::npos) << arg;

    // The photo stays where it was, as it was; the thumbnails take its time.
    struct stat after = stat_of(photo);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(read_file(photo), "the photo");
    EXPECT_EQ(stat_of(s100(name)).st_mtime, before.st_mtime);
    EXPECT_EQ(stat_of(s800(name)).st_mtime, before.st_mtime);
    EXPECT_TRUE(names_in(kTempArea).empty());
    EXPECT_EQ(names_in(kFolder), (std::vector<std::string>{".@__thumb", name}));

    Outcome again = check(name, name);
    EXPECT_EQ(again.result, 0) << "the new thumbnails are current";
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(t.jhead.calls().size(), jhead.size());
}

TEST(CheckThumb, BmpIsConvertedWithCjpegFirst) {
    Scene t;
    write_file(photo_path("scan.bmp"), "BM photo");
    EXPECT_EQ(check("scan.bmp.JPG", "scan.bmp").result, 1);
    std::vector<Call> cjpeg = t.cjpeg.calls();
    ASSERT_EQ(cjpeg.size(), 1u);
    ASSERT_EQ(cjpeg[0].args.size(), 5u);
    EXPECT_EQ(Args(cjpeg[0].args.begin(), cjpeg[0].args.begin() + 3), (Args{"-quality", "95", "-outfile"}));
    const std::string bmp = cjpeg[0].args[3], old = cjpeg[0].args[4];
    EXPECT_TRUE(starts_with(bmp, std::string(kTempLink) + "bmp-")) << bmp;
    EXPECT_TRUE(starts_with(old, std::string(kTempLink) + "old-")) << old;
    std::vector<Call> jhead = t.jhead.calls();
    ASSERT_FALSE(jhead.empty());
    for (const Call &call : jhead) EXPECT_EQ(call.args, Args{bmp}) << "the engine reads cjpeg's JPEG, no EXIF probe";
    EXPECT_EQ(t.djpeg.calls().at(0).args.back(), bmp);
    EXPECT_EQ(names_in(kThumbs), (std::vector<std::string>{"s100scan.bmp.JPG", "s800scan.bmp.JPG"}));
    EXPECT_EQ(read_file(s100("scan.bmp.JPG")), "thumbnail");
    EXPECT_TRUE(names_in(kTempArea).empty());
    EXPECT_EQ(read_file(photo_path("scan.bmp")), "BM photo");
}

TEST(CheckThumb, GifGoesToTheGifEngineWithTheCopy) {
    Scene t;
    write_file(photo_path("anim.GIF"), gif_header(1024, 768));
    EXPECT_EQ(check("anim.GIF", "anim.GIF").result, 1);
    std::vector<Call> gifinter = t.gifinter.calls(), gifrsize = t.gifrsize.calls();
    ASSERT_EQ(gifinter.size(), 2u);
    EXPECT_TRUE(starts_with(gifinter[0].args.at(1), std::string(kTempLink) + "old-"));
    EXPECT_EQ(gifinter[1].args, gifinter[0].args);
    ASSERT_EQ(gifrsize.size(), 2u);
    EXPECT_EQ(gifrsize[0].args, (Args{"-S", "100", "75"}));
    EXPECT_EQ(gifrsize[1].args, (Args{"-S", "800", "600"}));
    EXPECT_EQ(read_file(s100("anim.GIF")), "resized gif");
    EXPECT_EQ(read_file(s800("anim.GIF")), "resized gif");
    EXPECT_TRUE(names_in(kTempArea).empty());
}

TEST(CheckThumb, Freshness) {
    struct Case {
        const char *what;
        std::optional<int> s100, s800;  // seconds from the photo's status-change time; none: missing
        int result;
    } cases[] = {
        {"both at the status-change time", 0, 0, 0}, {"both newer", 5, 5, 0},
        {"s100 a second older", -1, 0, 1},           {"s800 a second older", 0, -1, 1},
        {"only s100", 0, std::nullopt, 1},           {"only s800", std::nullopt, 0, 1},
        {"neither", std::nullopt, std::nullopt, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene t;
        write_file(photo_path("IMG.JPG"), "photo");
        time_t ctime = stat_of(photo_path("IMG.JPG")).st_ctime;
        for (auto [path, offset] : {std::pair{s100("IMG.JPG"), c.s100}, std::pair{s800("IMG.JPG"), c.s800}}) {
            if (!offset) continue;
            write_file(path, "old thumbnail");
            set_mtime(path, ctime + *offset);
        }
        Outcome o = check("IMG.JPG", "IMG.JPG");
        EXPECT_EQ(o.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(o.out, "");
            EXPECT_TRUE(sandbox::tool_log().empty());
            EXPECT_FALSE(exists(exif("IMG.JPG"))) << "the side file plays no part";
        } else {
            EXPECT_EQ(read_file(s100("IMG.JPG")), "thumbnail");
            EXPECT_EQ(read_file(s800("IMG.JPG")), "thumbnail");
        }
    }
}

// A link in the store is no thumbnail, however current what it leads to
// looks: the build replaces the link itself and never writes through it.
TEST(CheckThumb, ThumbnailLinksAreReplacedNotFollowed) {
    Scene t;
    write_file(photo_path("IMG.JPG"), "photo");
    time_t ctime = stat_of(photo_path("IMG.JPG")).st_ctime;
    write_file("/share/current", "thumbnail elsewhere");
    set_mtime("/share/current", ctime);
    fs::create_symlink("/share/current", s100("IMG.JPG"));
    fs::create_symlink("/share/current", s800("IMG.JPG"));
    EXPECT_EQ(check("IMG.JPG", "IMG.JPG").result, 1);
    EXPECT_EQ(read_file("/share/current"), "thumbnail elsewhere");
    for (const std::string &thumb : {s100("IMG.JPG"), s800("IMG.JPG")}) {
        EXPECT_FALSE(fs::is_symlink(thumb)) << thumb;
        EXPECT_EQ(read_file(thumb), "thumbnail");
    }
    EXPECT_EQ(check("IMG.JPG", "IMG.JPG").result, 0);
}

TEST(CheckThumb, PhotoChangedAfterItsTimeIsRebuiltEveryTime) {
    Scene t;
    write_file(photo_path("IMG.JPG"), "photo");
    struct utimbuf old_times = {1000, 1000};
    utime(photo_path("IMG.JPG").c_str(), &old_times);  // status change now, modification long ago
    EXPECT_EQ(check("IMG.JPG", "IMG.JPG").result, 1);
    EXPECT_EQ(stat_of(s100("IMG.JPG")).st_mtime, 1000);
    EXPECT_EQ(check("IMG.JPG", "IMG.JPG").result, 1);
}

TEST(CheckThumb, SizeLimits) {
    constexpr off_t k32MiB = 0x2000000, k40MiB = 40 << 20, k64MiB = 0x4000000, k4GiB = off_t(1) << 32;
    struct Case {
        const char *name;
        off_t size;
        bool built;
    } cases[] = {
        {"a.jpg", k32MiB, true}, {"a.jpg", k32MiB + 1, false}, {"a.JPG", k4GiB + 10, false},
        {"a.gif", k32MiB, true}, {"a.gif", k40MiB, false},     {"a.bmp", k40MiB, true},
        {"a.bmp", k64MiB, true}, {"a.bmp", k64MiB + 1, false}, {"a.BMP", k4GiB + 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.size) + " bytes");
        Scene t;
        std::string name = c.name, photo = photo_path(name);
        bool bmp = name.substr(name.size() - 4) == ".bmp" || name.substr(name.size() - 4) == ".BMP";
        std::string thumb = name + (bmp ? ".JPG" : "");
        write_file(photo, name[2] == 'g' ? gif_header(1024, 768) : "photo");
        ASSERT_EQ(truncate(photo.c_str(), c.size), 0);  // sparse
        Outcome o = check(thumb, name);
        EXPECT_EQ(o.result, 1);
        EXPECT_TRUE(starts_with(o.out, "\tcreating thumb " + photo + "\n"));
        EXPECT_TRUE(names_in(kTempArea).empty());
        if (c.built) {
            EXPECT_FALSE(sandbox::tool_log().empty());
            EXPECT_NE(read_file(s100(thumb)), sandbox::kPlaceholder100);
            continue;
        }
        EXPECT_EQ(o.out, "\tcreating thumb " + photo + "\n");
        EXPECT_TRUE(sandbox::tool_log().empty());
        EXPECT_EQ(read_file(s100(thumb)), sandbox::kPlaceholder100);
        EXPECT_EQ(read_file(s800(thumb)), sandbox::kPlaceholder100) << "the small placeholder for both sizes";
        EXPECT_FALSE(exists(exif(name)));
        EXPECT_EQ(check(thumb, name).result, 0) << "the placeholders carry the time of the copy";
    }
}

// The size limit holds for the photo that is opened and read, not for
// what stood at its name when it was looked at: here the build is held on
// its line "creating thumb" (after it looked, before it opens) while a
// sparse 48 MiB file takes the photo's name.  Nothing of it is copied or
// read; both thumbnails are the limit's placeholder.
TEST(CheckThumb, SizeLimitHoldsForThePhotoOpened) {
    Scene t;
    write_file(photo_path("a.jpg"), "photo");
    write_file(photo_path("big"), "photo");
    ASSERT_EQ(truncate(photo_path("big").c_str(), 48 << 20), 0);
    int out[2], ready[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(ready[0]);
        setvbuf(stdout, nullptr, _IONBF, 0);
        fcntl(1, F_SETFL, O_NONBLOCK);  // filled up, so that the first line waits
        static const char block[4096] = {};
        while (write(1, block, sizeof block) > 0) {}
        fcntl(1, F_SETFL, 0);
        if (write(ready[1], "r", 1) != 1) _exit(2);
        _exit(check_thumb(kFolder, "a.jpg", "a.jpg") == 1 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    close(out[1]);
    close(ready[1]);
    char r;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    // until the build sleeps on its line, the pipe full (it sleeps nowhere
    // before); the bound only ends the test should it never get there
    auto held = [pid] {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        size_t end = stat.rfind(") ");
        return end != std::string::npos && stat.compare(end + 2, 1, "S") == 0;
    };
    for (int i = 0; i < 10000 && !held(); ++i) usleep(1000);
    ASSERT_TRUE(held());
    ASSERT_EQ(rename(photo_path("big").c_str(), photo_path("a.jpg").c_str()), 0);
    char drained[65536];
    while (read(out[0], drained, sizeof drained) > 0) {}
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sandbox::tool_log().empty()) << "a tool read the grown photo";
    EXPECT_EQ(read_file(s100("a.jpg")), sandbox::kPlaceholder100);
    EXPECT_EQ(read_file(s800("a.jpg")), sandbox::kPlaceholder100);
    EXPECT_TRUE(names_in(kTempArea).empty());
}

// A thumbnail name is one name of the store: with a '/' it would reach
// through a link there (the store is open to all) to wherever it leads.
// Such a call builds nothing and writes nowhere.
TEST(CheckThumb, ThumbnailNameWithASlashWritesNothing) {
    Scene t;
    write_file(photo_path("a.jpg"), "photo");
    sandbox::make_dirs("/etc/target");
    for (const char *link : {"/s100x", "/s800x"})
        ASSERT_EQ(symlink("/etc/target", (std::string(kThumbs) + link).c_str()), 0);
    for (const char *thumb : {"x/a.jpg", "/a.jpg", "x/"}) {
        SCOPED_TRACE(thumb);
        EXPECT_EQ(check(thumb, "a.jpg").result, -1);
        EXPECT_TRUE(names_in("/etc/target").empty());
    }
    EXPECT_TRUE(sandbox::tool_log().empty()) << "a tool ran";
}

// A link planted at a thumbnail's name is replaced, never written through.
TEST(CheckThumb, PlantedLinksAtTheThumbnailNames) {
    for (off_t size : {off_t{5}, off_t{0x2000000} + 1}) {
        SCOPED_TRACE(size);
        Scene t;
        write_file(photo_path("a.jpg"), "photo");
        ASSERT_EQ(truncate(photo_path("a.jpg").c_str(), size), 0);
        write_file("/share/victim", "victim");
        set_mtime("/share/victim", 1000);  // older than the photo: not current
        fs::create_symlink("/share/victim", s100("a.jpg"));
        fs::create_symlink("/share/victim", s800("a.jpg"));
        EXPECT_EQ(check("a.jpg", "a.jpg").result, 1);
        EXPECT_EQ(read_file("/share/victim"), "victim");
        EXPECT_FALSE(fs::is_symlink(s100("a.jpg")));
        EXPECT_FALSE(fs::is_symlink(s800("a.jpg")));
    }
}

// A FIFO put in a photo's place reads as an empty photo: the build ends
// with placeholders instead of waiting for a writer.  The alarm only ends
// the test should the build hang.
TEST(CheckThumb, FifoInAPhotosPlaceDoesNotHang) {
    Scene t;
    t.jhead.exits(1);
    ASSERT_EQ(mkfifo(photo_path("a.jpg").c_str(), 0666), 0);
    int status = sandbox::run_in_child([] {
        alarm(10);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        _exit(check_thumb(kFolder, "a.jpg", "a.jpg") == 1 ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(s100("a.jpg")), sandbox::kPlaceholder100);
}

TEST(CheckThumb, EngineFailures) {
    struct Case {
        const char *what;
        const char *name;
        std::function<void(Scene *)> script;
        const char *s100, *s800;  // what the thumbnails hold
        const char *event;        // the one event, after the photo path
        bool side_file;
    } cases[] = {
        {"JPEG that cannot be read", "IMG.JPG",
         [](Scene *t) { t->jhead.exits(1).prints("EXIF text\n", 1).exits(0, 1); }, sandbox::kPlaceholder100,
         sandbox::kPlaceholder800, " failed. (Unable to open image file.)", false},
        {"JPEG whose s800 fails", "IMG.JPG", [](Scene *t) { t->convert.exits(1, 2); }, "thumbnail",
         sandbox::kPlaceholder800, " failed. (Unable to create thumbnail.)", true},
        {"GIF that is no GIF", "anim.gif", [](Scene *) {}, sandbox::kPlaceholder100, sandbox::kPlaceholder100,
         " failed. (Invalid image format.)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene t;
        c.script(&t);
        write_file(photo_path(c.name), "not an image");
        bool jpeg = std::string(c.name).find(".JPG") != std::string::npos;
        if (jpeg) write_file(exif(c.name), "side file of an earlier build");
        Outcome o = check(c.name, c.name);
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(read_file(s100(c.name)), c.s100);
        EXPECT_EQ(read_file(s800(c.name)), c.s800);
        EXPECT_EQ(sandbox::events(), std::vector<std::string>{"ImR_all: Generate " + photo_path(c.name) + c.event});
        EXPECT_EQ(exists(exif(c.name)), c.side_file);
        if (c.side_file) {
            EXPECT_EQ(read_file(exif(c.name)), "1600 x 1200\n");
        }
        EXPECT_TRUE(names_in(kTempArea).empty());
    }
}

TEST(CheckThumb, WithoutThumbnailDirectoryNothingIsStored) {
    Scene t;
    fs::remove_all(kThumbs);
    write_file(photo_path("IMG.JPG"), "photo");
    EXPECT_EQ(check("IMG.JPG", "IMG.JPG").result, -1) << "nothing built";
    EXPECT_FALSE(exists(kThumbs));
    EXPECT_EQ(read_file(photo_path("IMG.JPG")), "photo");
}

// ---- The EXIF side file ------------------------------------------------------

const std::string kHostileNames[] = {
    "IMG 1.JPG", "it's \"quoted\".JPG", "$HOME.JPG",       "`touch x`.JPG", "$(touch y).JPG", "line\nbreak.JPG",
    "-v.JPG",    "a;b|c&d>e.JPG",       "back\\slash.JPG", "*.JPG",         "\xfe\xff.JPG"};

// jhead reads the build's private copy under its temp name, whatever the
// photo is called; nothing of the name runs as a command.
TEST(ExifSideFile, HostileNamesNeverReachJhead) {
    for (const std::string &name : kHostileNames) {
        SCOPED_TRACE(name);
        Scene t;
        t.jhead.prints("EXIF text\n", 1);
        write_file(photo_path(name), "photo");
        EXPECT_EQ(check(name, name).result, 1);
        std::vector<Call> jhead = t.jhead.calls();
        ASSERT_GE(jhead.size(), 2u);
        EXPECT_TRUE(starts_with(jhead[0].args.at(0), std::string(kTempLink) + "old-")) << jhead[0].args.at(0);
        EXPECT_EQ(jhead[0].args, jhead[1].args) << "the side file and the engine read the same copy";
        EXPECT_EQ(read_file(exif(name)), "EXIF text\n");
        EXPECT_EQ(names_in(kThumbs), sorted({name + ".exif", "s100" + name, "s800" + name}));
        EXPECT_EQ(names_in(kFolder), sorted({".@__thumb", name}));
        EXPECT_TRUE(names_in(kTempArea).empty());
        EXPECT_FALSE(exists("x") || exists("y")) << "nothing of the name ran as a command";
    }
}

// With the real jhead: the side file reads as jhead's report on the photo
// under its own name in the temp area, byte for byte, whatever the name,
// though jhead never read that name.
TEST(ExifSideFile, ReadsAsJheadsReportOnThePhotosName) {
    sandbox::reset();
    sandbox::install_real_tools();
    sandbox::configure_default_share();
    sandbox::make_dirs(kThumbs);
    testing::internal::CaptureStdout();
    recreate_tempdir();
    testing::internal::GetCapturedStdout();
    for (const std::string &name : kHostileNames) {
        SCOPED_TRACE(name);
        images::make_marked(photo_path(name), 64, 48);
        images::set_orientation(photo_path(name), 6);
        set_mtime(photo_path(name), 1500000000);                        // jhead tells the file's date
        const std::string shown = std::string(kTempArea) + "/" + name;  // where jhead read it before
        fs::copy_file(photo_path(name), shown);
        set_mtime(shown, 1500000000);
        images::Result report = images::run({"/usr/local/sbin/jhead", kTempLink + name});
        fs::remove(shown);
        ASSERT_EQ(report.status, 0) << report.err;

        create_exif(kFolder, name.c_str());
        EXPECT_EQ(read_file(exif(name)), report.out);
        EXPECT_EQ(stat_of(exif(name)).st_mode & 07777, 0644u);
        EXPECT_TRUE(names_in(kTempArea).empty());
    }
}

// Every source jhead reads is a private file of the temp area: a copy
// that is one already, else a copy of it (or of the photo in place) made
// for it.  What jhead might write through its name lands there, never in
// the source.
TEST(ExifSideFile, JheadReadsOnlyAPrivateFile) {
    const std::string given = std::string(kTempArea) + "/old-abc123";
    struct Case {
        const char *what;
        std::string source;
        unsigned mode;
        bool read_itself;
        std::function<void()> run;
    } cases[] = {
        {"from a private copy", given, 0600, true,
         [] { create_exif2(kFolder, "IMG 1.JPG", "/share/.@__thumb_tmp/old-abc123"); }},
        {"from a copy open to others", given, 0644, false,
         [] { create_exif2(kFolder, "IMG 1.JPG", "/share/.@__thumb_tmp/old-abc123"); }},
        {"in place", photo_path("IMG 1.JPG"), 0644, false, [] { create_exif(kFolder, "IMG 1.JPG"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene t;
        write_file(photo_path("IMG 1.JPG"), "photo");
        write_file(c.source, "source");
        chmod(c.source.c_str(), c.mode);
        write_file(exif("IMG 1.JPG"), "an older side file");
        struct stat before = stat_of(c.source);
        t.jhead.prints("EXIF text\n").writes(1, "written through jhead's name");
        c.run();
        std::vector<Call> jhead = t.jhead.calls();
        ASSERT_EQ(jhead.size(), 1u);
        ASSERT_EQ(jhead[0].args.size(), 1u);
        const std::string read = jhead[0].args[0];
        if (c.read_itself) {
            EXPECT_EQ(read, "/share/.@__thumb_tmp/old-abc123");
            EXPECT_EQ(read_file(c.source), "written through jhead's name");
        } else {
            EXPECT_TRUE(starts_with(read, std::string(kTempLink) + "old-")) << read;
            EXPECT_NE(read, "/share/.@__thumb_tmp/old-abc123");
            EXPECT_EQ(read_file(c.source), "source");
        }
        EXPECT_EQ(stat_of(c.source).st_ino, before.st_ino) << "the source is not moved";
        EXPECT_EQ(read_file(exif("IMG 1.JPG")), "EXIF text\n");
        std::vector<std::string> left = names_in(kTempArea);
        left.erase(std::remove(left.begin(), left.end(), "old-abc123"), left.end());
        EXPECT_TRUE(left.empty());
    }
}

// The photo's own name in the temp area plays no part any more: whatever a
// user plants there, however dated, is neither read nor written through
// nor removed, and is not in the way of the side file.
TEST(ExifSideFile, WhatIsPlantedAtThePhotosNameIsLeftAlone) {
    const time_t now = std::time(nullptr);
    struct Case {
        const char *what;
        std::function<void(const std::string &)> plant;
    } cases[] = {
        {"a link to a victim, left long ago",
         [&](const std::string &name) {
             fs::create_symlink("/share/victim", name);
             set_mtime(name, now - 120);
         }},
        {"a link with a time in the future",
         [&](const std::string &name) {
             fs::create_symlink("/share/victim", name);
             set_mtime(name, now + 3600);
         }},
        {"a file of its own",
         [&](const std::string &name) {
             write_file(name, "left behind");
             set_mtime(name, now - 3600);
         }},
        {"a directory", [](const std::string &name) { mkdir(name.c_str(), 0777); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene t;
        const std::string planted = std::string(kTempArea) + "/IMG.JPG", copy = std::string(kTempArea) + "/old-abc123";
        write_file("/share/victim", "victim");
        write_file(copy, "copy");
        c.plant(planted);
        fs::file_type planted_type = fs::symlink_status(planted).type();
        t.jhead.prints("EXIF text\n").writes(1, "written through jhead's name");
        create_exif2(kFolder, "IMG.JPG", "/share/.@__thumb_tmp/old-abc123");
        EXPECT_EQ(read_file(exif("IMG.JPG")), "EXIF text\n");
        EXPECT_EQ(read_file("/share/victim"), "victim");
        EXPECT_EQ(fs::symlink_status(planted).type(), planted_type);
        if (planted_type == fs::file_type::regular) {
            EXPECT_EQ(read_file(planted), "left behind");
        }
        ASSERT_EQ(t.jhead.calls().size(), 1u);
        EXPECT_NE(t.jhead.calls()[0].args, Args{std::string(kTempLink) + "IMG.JPG"});
    }
}

// A photo name is one name of its folder: one with a '/', or none at all,
// would put a side file outside the store.  jhead is not run for it.
TEST(ExifSideFile, NamesOutsideTheStoreGetNoSideFile) {
    for (const char *photo_name : {"../Photos/IMG.JPG", ""}) {
        SCOPED_TRACE(photo_name);
        Scene t;
        sandbox::make_dirs("/share/VOL1/Photos");
        write_file("/share/VOL1/Photos/IMG.JPG", "a user's photo");
        write_file(std::string(kTempArea) + "/old-abc123", "copy");
        t.jhead.prints("EXIF text\n");
        create_exif2(kFolder, photo_name, "/share/.@__thumb_tmp/old-abc123");
        create_exif(kFolder, photo_name);
        EXPECT_EQ(read_file("/share/VOL1/Photos/IMG.JPG"), "a user's photo");
        EXPECT_TRUE(t.jhead.calls().empty());
        EXPECT_EQ(names_in(kThumbs), std::vector<std::string>{});
    }
}

// check_thumb's side file holds to the same rule: a photo name with a '/'
// that leads to the photo from the folder leads elsewhere from the store,
// through a link its owner put in the store (open to all), here to /etc.
// No side file is written or removed there.
TEST(ExifSideFile, CheckThumbOfANameWithASlashWritesNoSideFileOutsideTheStore) {
    Scene t;
    t.jhead.prints("EXIF text\n", 1);
    sandbox::make_dirs(photo_path("esc"));
    write_file(photo_path("IMG.JPG"), "a user's photo");
    write_file(photo_path("kept.JPG"), "another photo");
    ASSERT_EQ(symlink("/etc/ssl", (std::string(kThumbs) + "/esc").c_str()), 0);
    write_file("/etc/kept.JPG.exif", "root's own file");
    EXPECT_EQ(check("IMG.JPG", "esc/../IMG.JPG").result, 1);
    EXPECT_FALSE(exists("/etc/IMG.JPG.exif")) << read_file("/etc/IMG.JPG.exif");
    EXPECT_EQ(check("kept.JPG", "esc/../kept.JPG").result, 1);
    EXPECT_EQ(read_file("/etc/kept.JPG.exif"), "root's own file");
}

// Nothing planted at the photo's name in the temp area holds up the build.
// The child's alarm only ends the test should the build hang; nothing is
// measured.
TEST(ExifSideFile, NothingPlantedAtThePhotosNameHangsTheBuild) {
    struct Case {
        const char *what;
        std::function<void(const std::string &)> plant;
    } cases[] = {
        {"a directory left at the name long ago",
         [](const std::string &name) {
             mkdir(name.c_str(), 0777);
             set_mtime(name, std::time(nullptr) - 120);
         }},
        {"a directory just made at the name", [](const std::string &name) { mkdir(name.c_str(), 0777); }},
        {"a link left behind with a time in the future",
         [](const std::string &name) {
             fs::create_symlink("/share/none", name);
             set_mtime(name, std::time(nullptr) + 3600);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene t;
        write_file(photo_path("IMG.JPG"), "photo");
        c.plant(std::string(kTempArea) + "/IMG.JPG");
        int status = sandbox::run_in_child([] {
            alarm(10);
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, 1);
            _exit(check_thumb(kFolder, "IMG.JPG", "IMG.JPG") == 1 ? 0 : 1);
        });
        EXPECT_FALSE(WIFSIGNALED(status)) << "the build was still waiting for the jhead name";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(exists(s100("IMG.JPG")));
        EXPECT_TRUE(exists(s800("IMG.JPG")));
    }
}

TEST(ExifSideFile, RemoveExif) {
    Scene t;
    sandbox::make_dirs("/share/dir/.@__thumb");
    sandbox::make_dirs("/.@__thumb");
    for (const char *path : {"/share/dir/.@__thumb/IMG.JPG.exif", "/share/dir/.@__thumb/other.JPG.exif",
                             "/share/P/.@__thumb/IMG.JPG.exif", "/.@__thumb/IMG.JPG.exif"})
        write_file(path, "exif");
    ASSERT_EQ(chdir("/share/P"), 0);

    char bare[] = "IMG.JPG";
    remove_exif(bare);
    EXPECT_STREQ(bare, "IMG.JPG");
    EXPECT_TRUE(exists("/share/P/.@__thumb/IMG.JPG.exif")) << "a path without '/' removes nothing";
    EXPECT_TRUE(exists("/.@__thumb/IMG.JPG.exif"));

    char path[] = "/share/dir/IMG.JPG";
    remove_exif(path);
    EXPECT_EQ(std::memcmp(path, "/share/dir/IMG.JPG", sizeof path), 0) << "the string comes back whole";
    EXPECT_FALSE(exists("/share/dir/.@__thumb/IMG.JPG.exif"));
    EXPECT_TRUE(exists("/share/dir/.@__thumb/other.JPG.exif"));
    EXPECT_TRUE(exists("/share/P/.@__thumb/IMG.JPG.exif"));

    ASSERT_EQ(chdir("/share"), 0);
    char relative[] = "P/IMG.JPG";
    remove_exif(relative);
    EXPECT_STREQ(relative, "P/IMG.JPG");
    EXPECT_FALSE(exists("/share/P/.@__thumb/IMG.JPG.exif"));
    remove_exif(relative);  // already gone: nothing happens
}

}  // namespace
