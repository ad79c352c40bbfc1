// The imr program as a user runs it, in the sandbox with the real tools:
// exit statuses, the folder pass and its summary, folder pages as a table
// and as JSON (checked against the library's own record), thumbnails,
// sizes, edits, and the requests to the daemon's queue.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

// POSIX leaves it to the program to declare this; run_on_terminal passes it to posix_spawn so that
// the program started there gets this process's environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using images::Result;
using images::Size;
using sandbox::kPic100;
using sandbox::kPic800;
using sandbox::read_file;
using sandbox::write_file;

constexpr const char *kDir = "/share/Photos/Album";
constexpr uintmax_t kCutInHeader = 100;  // a JPEG cut here has no size for any tool

// Only joins with a slash and escapes nothing, so a name may hold a subpath such as
// ".@__thumb/s100a.jpg", a line end or bytes that are not UTF-8.
std::string at(const std::string &name) { return std::string(kDir) + "/" + name; }

// Takes the arguments by value because it puts the program's path in front of them. No shell is
// involved: each string reaches imr as one argument, even if it is empty or holds spaces, quotes
// or a line end.
Result imr(std::vector<std::string> args) {
    args.insert(args.begin(), IMR_CLI);
    return images::run(args);
}

// A line end closes a line and does not open another: "a\nb\n" and "a\nb" both give two lines,
// "a\n\nb" gives three with an empty one in the middle, and empty text gives none. Tests that
// count lines rely on this.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        // The last line may lack its line end. Treating the end of the text as one sets start to
        // size + 1 for the next round, which ends the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// For failure traces only. The brackets make an empty argument or one with spaces visible, but the
// text is not a command to paste into a shell.
std::string joined(const std::vector<std::string> &args) {
    std::string text = "imr";
    for (const std::string &a : args) text += " [" + a + "]";
    return text;
}

// Sets the access and the modification time alike, to whole seconds. A failed assertion leaves
// only this helper, not the test that called it; ASSERT_EQ also requires the function to return
// void.
void set_mtime(const std::string &path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Starts from a real picture, so the file still begins as a JPEG does and has a photo's name. What
// fails is reading it, not recognising its kind.
void make_broken_jpeg(const std::string &path) {
    images::make_marked(path, 640, 480);
    fs::resize_file(path, kCutInHeader);
}

// GoogleTest builds a new fixture object for each test, so the constructor's steps run before
// every test body. A test that wants another setup changes it afterwards, as the one that removes
// smb.conf does.
class Cli : public sandbox::Test {
  protected:
    Cli() {
        sandbox::install_real_tools();
        sandbox::configure_default_share();
        sandbox::make_dirs(kDir);
    }
};

// ---- exit statuses ------------------------------------------------------

TEST_F(Cli, BadArgumentsExitTwoWithOneLine) {
    // Needed by the request case near the end of the table, which must find something that exists
    // but is no folder.
    write_file(at("notes.txt"), "a file, not a folder");
    // The prefix is 7 characters, so the path has 1107. The limit is checked while the arguments
    // are read: the result is a usage error with status 2, not a failure to open the folder.
    const std::string long_path = "/share/" + std::string(1100, 'a');
    // The reason is a part of the expected line, not the whole of it, so a case can pin just the
    // words that matter to it.
    struct Case {
        std::vector<std::string> args;
        const char *reason;
    } cases[] = {
        {{}, "no subcommand"},
        {{"frobnicate"}, "unknown subcommand frobnicate"},
        {{"generate"}, "missing FOLDER"},
        {{"generate", kDir, "extra"}, "unexpected operand extra"},
        {{"generate", kDir, "--forse"}, "unknown option --forse"},
        {{"generate", kDir, "-f"}, "unknown option -f"},
        {{"generate", kDir, "--force=yes"}, "--force takes no value"},
        {{"generate", kDir, "--jobs"}, "--jobs needs a value"},
        {{"generate", kDir, "--jobs", "0"}, "--jobs 0: out of range"},
        {{"generate", kDir, "--jobs=-2"}, "--jobs -2: out of range"},
        {{"generate", kDir, "--jobs", "two"}, "--jobs two: not a whole number"},
        {{"generate", kDir, "--jobs", "1.5"}, "--jobs 1.5: not a whole number"},
        {{"generate", kDir, "--jobs", "99999999999"}, "--jobs 99999999999: out of range"},
        {{"generate", long_path}, "FOLDER is too long"},
        {{"list", kDir, "--page"}, "--page needs a value"},
        {{"list", kDir, "--page", "0"}, "--page 0: out of range"},
        {{"list", kDir, "--page", "2x"}, "--page 2x: not a whole number"},
        {{"list", kDir, "--page", ""}, "not a whole number"},
        {{"list", kDir, "--page", "99999999999"}, "out of range"},
        {{"list", kDir, "--page=1", "--page", "2"}, "--page given twice"},
        {{"list", kDir, "--sort", "colour"}, "--sort colour: not one of"},
        {{"list", kDir, "--sort", "x\nimr: forged"}, "--sort x\\nimr: forged: not one of"},
        {{"list", kDir, "--page", "1\n2"}, "--page 1\\n2: not a whole number"},
        {{"generate", kDir, "--x\nimr: forged"}, "unknown option --x\\nimr: forged"},
        {{"list", long_path}, "FOLDER is too long"},
        {{"thumb", "a.jpg"}, "missing DST"},
        {{"thumb", "a.jpg", "b.jpg"}, "missing --size"},
        {{"thumb", "a.jpg", "b.jpg", "--size", "0"}, "--size 0: out of range"},
        {{"thumb", "a.jpg", "b.jpg", "--size", "100", "--fit", "diagonal"}, "--fit diagonal: not one of"},
        {{"size"}, "missing FILE"},
        {{"size", "a.png", "b.png"}, "unexpected operand b.png"},
        {{"rotate", "a.jpg", "b.jpg"}, "missing one of --angle"},
        {{"rotate", "a.jpg", "b.jpg", "--flip", "--flop"}, "only one of"},
        {{"rotate", "a.jpg", "b.jpg", "--angle", "361"}, "--angle 361: out of range"},
        {{"rotate", "a.jpg", "b.jpg", "--angle", "-361"}, "out of range"},
        {{"rotate", "/" + std::string(4100, 'r'), "b.jpg", "--flip"}, "SRC is too long"},
        {{"watermark", "a.jpg", "m.png"}, "missing DST"},
        {{"watermark", "a.jpg", "m.png", "b.jpg", "--gravity", "Up"}, "--gravity Up: not one of"},
        {{"watermark", "a.jpg", "m.png", "b.jpg", "--dissolve", "101"}, "--dissolve 101: out of range"},
        {{"watermark", "a.jpg", "m.png", "b.jpg", "--quality", "0"}, "--quality 0: out of range"},
        {{"clean"}, "missing FOLDER"},
        {{"request", "Photos/Album"}, "FOLDER must be an absolute path"},
        {{"request", "/" + std::string(1100, 'q')}, "too long for a queue message"},
        {{"request", kDir, "--page", "-1"}, "out of range"},
        // what the daemon turns away is refused before it is sent
        {{"request", "/etc"}, "would not build /etc: it is not below /share"},
        {{"request", "/share/Photos/../../etc"}, "has a component beginning with \".\""},
        {{"request", "/share/Photos/Missing"}, "there is no such folder"},
        {{"request", at("notes.txt")}, "it is not a folder"},
        {{"status", kDir, "--sort", "random"}, "--sort random: not one of"},
    };
    // A failed ASSERT in this loop ends the whole test, while a failed EXPECT lets the remaining
    // cases run. The trace names the command in either case.
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.args));
        Result r = imr(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> lines = lines_of(r.err);
        // Exactly one line also proves the escaping: an argument such as "x\nimr: forged" would
        // make two lines if its line end were printed raw.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        // rfind with position 0 can match only at the start of the text, so this is a "starts
        // with" test. The same idiom is used throughout these tests.
        EXPECT_EQ(lines[0].rfind("imr: ", 0), 0u) << r.err;
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << r.err;
        // The hint names the subcommand's own help when the subcommand is known and the general
        // help otherwise. A new case with another unknown subcommand has to be excluded here as
        // well, or the wrong hint is expected.
        bool known = !c.args.empty() && c.args[0] != "frobnicate";
        std::string see = known ? "see imr " + c.args[0] + " --help" : "see imr --help";
        EXPECT_NE(lines[0].find(see), std::string::npos) << r.err;
    }
    EXPECT_FALSE(sandbox::exists(at(".@__thumb"))) << "nothing ran";
}

TEST_F(Cli, FailedOperationsExitOneWithTheReason) {
    images::make_marked(at("photo.jpg"), 64, 48);
    make_broken_jpeg(at("broken.jpg"));
    write_file(at("notes.txt"), "not an image");
    sandbox::make_dirs(at(".private"));
    images::make_marked(at(".private/a.jpg"), 64, 48);
    // A regular file under the store's name keeps the folder of that name from being created,
    // whatever the rights of the user who runs the test.
    sandbox::make_dirs("/share/Photos/Blocked");
    write_file("/share/Photos/Blocked/.@__thumb", "a file where the thumbnail store should be");
    // Guest may read only the share Public, so listing the album in Photos as guest has to be
    // refused although the folder exists.
    write_file("/etc/config/ms_permit.conf", "[guest]\nread = Public\n");
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"generate", "/share/Photos/Missing"}, "cannot open folder /share/Photos/Missing"},
        {{"generate", at("photo.jpg")}, "cannot open folder"},
        {{"generate", at(".private")}, "hidden folder"},
        {{"generate", "/share/Photos/Blocked"}, "no thumbnails were made in /share/Photos/Blocked"},
        {{"list", "/share/Photos/Missing"}, "cannot open folder"},
        {{"list", kDir, "--user", "guest"}, "cannot list " + std::string(kDir) + " as guest"},
        {{"thumb", at("broken.jpg"), at("out.jpg"), "--size", "100"}, "no thumbnail of"},
        {{"thumb", at("missing.png"), at("out.png"), "--size", "100"}, "no thumbnail of"},
        {{"thumb", at("notes.txt"), at("out.gif"), "--size", "100", "--fit", "square"}, "no thumbnail of"},
        {{"thumb", at("photo.jpg"), "/share/Photos/Missing/out.jpg", "--size", "10"}, "no thumbnail of"},
        {{"size", at("notes.txt")}, "cannot read the size"},
        {{"size", at("missing.png")}, "cannot read the size"},
        {{"rotate", at("missing.jpg"), at("out.jpg"), "--flip"}, "could not write"},
        {{"watermark", at("photo.jpg"), at("missing.png"), at("out.jpg")}, "could not write"},
        {{"clean", "/share/Photos/Missing"}, "cannot open folder"},
        {{"status", "/share/Photos/Missing"}, "cannot open folder"},
        {{"request", kDir}, "could not be queued"},
    };
    // Unlike usage errors, these may have other output on standard error before imr's own message,
    // so only the last line is held to the format "imr: SUBCOMMAND: reason". For thumb and size
    // that line must also be the only one.
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.args));
        Result r = imr(c.args);
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("imr: " + c.args[0] + ": ", 0), 0u) << r.err;
        EXPECT_NE(lines.back().find(c.reason), std::string::npos) << r.err;
        if (c.args[0] == "thumb" || c.args[0] == "size") {
            EXPECT_EQ(lines.size(), 1u) << "the tools' own noise stays off the terminal: " << r.err;
        }
    }
    EXPECT_FALSE(sandbox::exists(at(".private/.count_down_number.pt"))) << "a hidden folder gets no count";
    // Of the thumb cases only the broken photo names out.jpg as its target, and the later rotate
    // and watermark cases name it too. Equality here therefore also shows that their failures left
    // the file as it was. EXPECT_TRUE on a comparison keeps the picture's bytes out of a failure
    // message.
    EXPECT_TRUE(read_file(at("out.jpg")) == read_file(kPic100)) << "the broken photo's placeholder";
    // Two empty strings would also pass the comparison above, so this makes sure that something
    // was really compared.
    EXPECT_NE(read_file(at("out.jpg")), "") << "the kit's placeholder picture is there";
}

TEST_F(Cli, HelpForEverySubcommand) {
    Result overview = imr({"--help"});
    EXPECT_EQ(overview.status, 0);
    EXPECT_EQ(overview.err, "");
    for (const char *name :
         {"generate", "list", "thumb", "size", "rotate", "watermark", "clean", "request", "status"}) {
        SCOPED_TRACE(name);
        // The line end in front ties the name to the start of a listing line, and the blank behind
        // it keeps a longer word with the same beginning from matching.
        EXPECT_NE(overview.out.find(std::string("\n  ") + name + " "), std::string::npos) << "listed";
        // Three ways to ask for the same text. The second shows that -h wins over surplus operands
        // and an unknown option, each of which is a usage error without it.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{name, "--help"}, std::vector<std::string>{name, "-h", "x", "y", "z", "--bogus"},
              std::vector<std::string>{"help", name}}) {
            Result r = imr(args);
            EXPECT_EQ(r.status, 0) << joined(args);
            EXPECT_EQ(r.err, "");
            // The usage line has to start at the first byte of standard output, where it can be
            // piped on; standard error stays empty.
            EXPECT_EQ(r.out.rfind(std::string("usage: imr ") + name + " ", 0), 0u) << r.out;
        }
    }
}

// ---- imr generate ---------------------------------------------------------

struct Photo {
    // The second name is what follows "s100" or "s800" in the store. It equals the first except
    // for a kind that is stored as JPEG under an added extension: scan.bmp becomes scan.bmp.JPG.
    std::string name, thumb;
    Size s100, s800;  // {} for a broken photo
};

// Makes five photos and three entries that must not count as photos: a text file, a hidden picture
// and a folder with a photo's extension. The "photos: 5" in the summaries rests on this mix, so a
// new entry here changes the expected totals.
std::vector<Photo> small_album() {
    images::make_marked(at("wide.jpg"), 1600, 1200);
    images::make_marked(at("tall.JPG"), 600, 800);
    images::make_animated_gif(at("anim.gif"), 200, 150, 2);
    images::make_marked(at("scan.bmp"), 400, 300, "BMP3");
    make_broken_jpeg(at("broken.jpg"));
    write_file(at("notes.txt"), "not a photo");
    images::make_marked(at(".hidden.jpg"), 64, 48);
    sandbox::make_dirs(at("folder.jpg"));
    // Each size is the source fitted into a square of 100 or 800 pixels with its proportions kept:
    // 1600 x 1200 gives 100 x 75 and 800 x 600. Smaller pictures are not enlarged, so the 200 x
    // 150 animation keeps its size at s800.
    return {{"wide.jpg", "wide.jpg", {100, 75}, {800, 600}},
            {"tall.JPG", "tall.JPG", {75, 100}, {600, 800}},
            {"anim.gif", "anim.gif", {100, 75}, {200, 150}},
            {"scan.bmp", "scan.bmp.JPG", {100, 75}, {400, 300}},
            {"broken.jpg", "broken.jpg", {}, {}}};
}

// The summary line, without its time.
std::string summary_of(const Result &r) {
    // The time differs from run to run, so it is cut off to let tests compare the rest exactly.
    // Output without a summary gives an empty string, which then fails the caller's comparison.
    for (const std::string &line : lines_of(r.out))
        if (line.rfind("photos: ", 0) == 0) return line.substr(0, line.find(", time: "));
    return "";
}

TEST_F(Cli, GenerateBuildsBothThumbnailsAndSumsUp) {
    std::vector<Photo> photos = small_album();
    // The runs below build on one another: the first fills the store, the forced quiet one refills
    // it, the plain one finds everything current, and the next finds one file missing. Their order
    // cannot be changed without changing the expected counts.
    Result first = imr({"generate", kDir});
    ASSERT_EQ(first.status, 0) << first.err;
    // The empty string at index 4 holds the place of the summary, whose time cannot be known in
    // advance. The same slot is blanked in the real output, after its size has been checked so
    // that the index exists.
    const std::vector<std::string> every = {
        "built anim.gif",
        "built scan.bmp",
        "built tall.JPG",
        "built wide.jpg",
        "",
        "failed broken.jpg: its thumbnails are placeholder pictures: it could not be read as an image"};
    std::vector<std::string> lines = lines_of(first.out);
    ASSERT_EQ(lines.size(), every.size()) << first.out;
    lines[4] = "";  // the summary
    EXPECT_EQ(lines, every) << "the built, the summary, then the failed with their reasons";
    EXPECT_EQ(first.err, "");
    // The counts do not add up to the number of photos: broken.jpg is counted as built, because
    // placeholder files were stored for it, and as failed, because they do not show the photo. So
    // 5 photos give 5 built and 1 failed.
    EXPECT_EQ(summary_of(first), "photos: 5, built: 5, already current: 0, failed: 1") << first.out;
    EXPECT_NE(lines_of(first.out)[4].find(" s"), std::string::npos);
    // Without --force this run would find everything current and build nothing, and the quiet
    // output would not be tested on a run that has lines to hide.
    Result quiet = imr({"generate", kDir, "--force", "-q"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(lines_of(quiet.out).size(), 1u) << "-q: the summary only\n" << quiet.out;
    EXPECT_EQ(summary_of(quiet), "photos: 5, built: 5, already current: 0, failed: 1");
    for (const Photo &p : photos) {
        SCOPED_TRACE(p.name);
        std::string s100 = at(".@__thumb/s100" + p.thumb), s800 = at(".@__thumb/s800" + p.thumb);
        // An empty size marks the broken photo. Its two stored files must be byte for byte the
        // placeholder pictures, one for each size, so their format and dimensions are not looked
        // at.
        if (p.s100 == Size{}) {
            EXPECT_TRUE(read_file(s100) == read_file(kPic100));
            EXPECT_TRUE(read_file(s800) == read_file(kPic800));
            continue;
        }
        // Asks for the format of the content, not of the name: an animation stays a GIF, and every
        // other source, the BMP included, becomes a JPEG.
        EXPECT_EQ(images::format_of(s100), images::format_of(at(p.name)) == "GIF" ? "GIF" : "JPEG");
        EXPECT_EQ(images::size_of(s100), p.s100);
        EXPECT_EQ(images::size_of(s800), p.s800);
    }
    EXPECT_FALSE(sandbox::exists(at(".@__thumb/s100notes.txt")));
    EXPECT_FALSE(sandbox::exists(at(".@__thumb/s100.hidden.jpg")));

    // The stored placeholders count as current too, so the broken photo is neither tried again nor
    // reported: 5 current and 0 failed.
    Result again = imr({"generate", kDir});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(lines_of(again.out).size(), 1u) << again.out;
    EXPECT_EQ(summary_of(again), "photos: 5, built: 0, already current: 5, failed: 0") << again.out;

    // A photo is current only if both of its files are there. Removing the larger one is enough to
    // have it built again, while the other four stay untouched.
    fs::remove(at(".@__thumb/s800wide.jpg"));
    Result one = imr({"generate", kDir});
    EXPECT_EQ(lines_of(one.out).at(0), "built wide.jpg");
    EXPECT_EQ(summary_of(one), "photos: 5, built: 1, already current: 4, failed: 0") << one.out;

    Result forced = imr({"generate", kDir, "--force"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    lines = lines_of(forced.out);
    ASSERT_EQ(lines.size(), every.size()) << forced.out;
    lines[4] = "";
    EXPECT_EQ(lines, every);
    EXPECT_EQ(summary_of(forced), "photos: 5, built: 5, already current: 0, failed: 1") << forced.out;

    // Each stored file belongs to a photo that still exists, so nothing may go. This includes
    // scan.bmp.JPG, whose name is not that of its photo. The total is left open.
    Result clean = imr({"clean", kDir});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out.rfind("removed 0 of ", 0), 0u) << clean.out;
    EXPECT_TRUE(sandbox::exists(at(".@__thumb/s100wide.jpg")));
}

// Builders at once or one at a time, each photo gets its own thumbnails:
// photos of distinct sizes, 1600 pixels wide, heights a multiple of 16 so
// that the thumbnails' sizes are exact.
TEST_F(Cli, GenerateWithJobsGivesEachPhotoItsOwnThumbnails) {
    std::vector<Photo> photos;
    std::vector<std::string> built;
    for (int i = 0; i < 6; ++i) {
        // The height in units of 16 pixels. Dividing 1600 by 16 and by 2 gives the widths 100 and
        // 800, so the same division gives whole heights: for i = 5 the photo is 1600 x 1040 and
        // its thumbnails are 100 x 65 and 800 x 520. No two photos share a height, so a swapped
        // thumbnail shows as a wrong size.
        int sixteenths = 50 + 3 * i;
        std::string name = "IMG_" + std::to_string(100 + i) + ".JPG";
        images::make_marked(at(name), 1600, 16 * sixteenths);
        photos.push_back({name, name, {100, sixteenths}, {800, 8 * sixteenths}});
        built.push_back("built " + name);
    }
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        // Without this the second round would find the first round's thumbnails current and build
        // nothing.
        fs::remove_all(at(".@__thumb"));
        Result r = imr({"generate", kDir, "--jobs", jobs});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines = lines_of(r.out);
        // Everything but the last line, which is the summary. The built lines must come in the
        // order of the names even with four jobs, whichever photo is finished first.
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), built);
        EXPECT_EQ(summary_of(r), "photos: 6, built: 6, already current: 0, failed: 0") << r.out;
        for (const Photo &p : photos) {
            SCOPED_TRACE(p.name);
            EXPECT_EQ(images::size_of(at(".@__thumb/s100" + p.thumb)), p.s100);
            EXPECT_EQ(images::size_of(at(".@__thumb/s800" + p.thumb)), p.s800);
        }
        // A finished run leaves neither a count nor a job behind, or status would report them.
        EXPECT_EQ(imr({"status", kDir}).out, "count: none\nsame job: no\n");
    }
}

TEST_F(Cli, GenerateWithoutATempAreaBuildsNothingAndSaysSo) {
    images::make_marked(at("a.jpg"), 320, 240);
    images::make_marked(at("b.jpg"), 320, 240);
    fs::remove("/etc/config/smb.conf");  // no default share: the library has nowhere to work
    Result r = imr({"generate", kDir});
    // Failed photos alone do not change the exit status: here both fail and it is still 0.
    ASSERT_EQ(r.status, 0) << r.err;
    std::string summary = summary_of(r);
    // The number built is left open on purpose; the test pins only the text before it and the
    // counts after it.
    EXPECT_EQ(summary.rfind("photos: 2, built: ", 0), 0u) << r.out;
    EXPECT_NE(summary.find(", already current: 0, failed: 2"), std::string::npos) << r.out;
    EXPECT_FALSE(sandbox::exists(at(".@__thumb/s100a.jpg")));
}

// Runs imr with its standard output and standard error on a terminal of
// its own; what the terminal received.
Result run_on_terminal(const std::vector<std::string> &args) {
    Result result;
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    // The same holds for the open of the other end below.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    // The other end can be opened only after it has been granted and unlocked, so these calls have
    // to come in this order.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they were added. The terminal must be
    // duplicated to 1 and 2 before its original descriptor is closed, and standard input is empty,
    // not the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
    // posix_spawn wants pointers to non-const characters but does not write through them. They
    // point into args, which outlives the call, and the list must end with a null pointer.
    std::vector<char *> argv = {const_cast<char *>(IMR_CLI)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Returns an error number and does not set errno, so 0 means started. The result is looked at
    // only after the descriptors have been closed, so that nothing leaks when the start fails.
    int started = posix_spawn(&pid, IMR_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);  // the terminal ends when the program's copies close
    char buf[4096];
    // Reads everything before waiting for the program, which could otherwise block on a full
    // terminal while this process waits for its end. Once the last copy of the other end is
    // closed, read gives 0 or, on Linux, an error; both end the loop. Standard output and standard
    // error arrive mixed in out, and err stays empty.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) result.out.append(buf, static_cast<size_t>(n));
    close(master);
    int status = 0;
    // A program that did not start or was ended by a signal leaves the status at its initial
    // value.
    if (started == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

TEST_F(Cli, GenerateOnATerminalHidesTheLibrarysLines) {
    images::make_marked(at("a.jpg"), 1600, 1200);
    images::make_marked(at("b.jpg"), 1200, 1600);
    Result r = run_on_terminal({"generate", kDir});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("photos: 2, built: 2, already current: 0, failed: 0, time: "), std::string::npos) << r.out;
    // These are pieces of the lines that the library and its engines print while they work. Since
    // both streams share the terminal, one search in out covers them both.
    EXPECT_EQ(r.out.find("Generating Thumbnails"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("creating thumb"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("/share/.@__thumb_tmp/"), std::string::npos) << "nor the engines' start lines: " << r.out;
    EXPECT_EQ(images::size_of(at(".@__thumb/s100b.jpg")), (Size{75, 100}));

    sandbox::make_dirs("/share/Photos/Blocked");
    write_file("/share/Photos/Blocked/.@__thumb", "a file where the thumbnail store should be");
    images::make_marked("/share/Photos/Blocked/c.jpg", 64, 48);
    Result blocked = run_on_terminal({"generate", "/share/Photos/Blocked"});
    EXPECT_EQ(blocked.status, 1);
    // Searched for anywhere in the text, since a terminal receives both streams together and ends
    // its lines with "\r\n".
    EXPECT_NE(blocked.out.find("imr: generate: no thumbnails were made in /share/Photos/Blocked"), std::string::npos)
        << blocked.out;
    EXPECT_EQ(blocked.out.find("mkdir["), std::string::npos) << "nor the library's failure line: " << blocked.out;
}

// A photo name with a line end cannot forge a line of the output, through
// imr's own lines or through what the library and its tools print about
// a photo that builds and one that does not.
TEST_F(Cli, GenerateNamesCannotForgeLines) {
    // Has the form of a real summary but with numbers that this folder cannot produce. The true
    // line begins "photos: 2", so a line that starts with this text can only come from a file
    // name.
    const std::string forged = "photos: 9, built: 9, already current: 0, failed: 0";
    images::make_marked(at("a\n" + forged + ".jpg"), 320, 240);
    write_file(at("b\n" + forged + ".jpg"), "not a JPEG");
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "on a terminal" : "through pipes");
        // Has the second round build both photos again, so that the names are printed on the
        // terminal as well as through the pipes.
        fs::remove_all(at(".@__thumb"));
        Result r = terminal ? run_on_terminal({"generate", kDir}) : imr({"generate", kDir});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // Each round removes one carriage return, so the loop ends when none is left before a line
        // end. The comparisons below can then use "\n" for both kinds of run.
        for (size_t cr; (cr = r.out.find("\r\n")) != std::string::npos;) r.out.erase(cr, 1);  // a terminal's line ends
        // The name must appear with a backslash and the letter n in place of the line end, and the
        // whole of it on one line.
        EXPECT_NE(r.out.find("built a\\n" + forged + ".jpg\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("failed b\\n" + forged + ".jpg: "), std::string::npos) << r.out;
        for (const std::string &line : lines_of(r.out + r.err)) EXPECT_NE(line.rfind(forged, 0), 0u) << line;
        EXPECT_EQ(r.err, "");
    }
}

// ---- imr list ---------------------------------------------------------------

// Just enough JSON: objects, arrays, strings, integers.  A \u00XX escape
// gives back the byte XX, as imr writes bytes that are not UTF-8.
struct Json {
    // There is no tag for the kind of value except is_number: a string fills text, an array items
    // and an object fields. An empty object, an empty array and an empty string therefore look
    // alike.
    long long number = 0;
    bool is_number = false;
    std::string text;
    std::vector<Json> items;
    // A list and not a map, so that the order of the fields survives and keys() can check it. A
    // repeated key is kept too, and the lookup gives the first.
    std::vector<std::pair<std::string, Json>> fields;

    // Throws for an unknown key instead of returning an empty value, which could pass for a
    // genuine 0 or "". GoogleTest reports the exception as a failure of the test.
    const Json &operator[](const std::string &key) const {
        for (const auto &f : fields)
            if (f.first == key) return f.second;
        throw std::runtime_error("no field " + key);
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> k;
        for (const auto &f : fields) k.push_back(f.first);
        return k;
    }
};

// A recursive descent parser: value() looks at the next character and hands over to string(),
// integer() or itself. The position i_ only moves forward, and a breach of the grammar ends in
// fail(), which throws with the byte offset, so callers need no error checks.
class JsonParser {
  public:
    explicit JsonParser(const std::string &s) : s_(s) {}
    // Accepts one value with white space around it. Anything after it is an error, which catches
    // stray output before or behind the JSON.
    Json document() {
        Json v = value();
        space();
        if (i_ != s_.size()) fail("text after the value");
        return v;
    }

  private:
    [[noreturn]] void fail(const std::string &why) const {
        throw std::runtime_error(why + " at byte " + std::to_string(i_));
    }
    char next() {
        if (i_ >= s_.size()) fail("unexpected end");
        return s_[i_++];
    }
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    // Skips white space first, while next() does not. Inside a string only next() may be used, or
    // blanks in the text would be lost.
    void expect(char c) {
        space();
        if (next() != c) fail(std::string("expected ") + c);
    }
    // Moves past the character only if it is the one asked for, so value() can try several in
    // turn.
    bool take(char c) {
        space();
        if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
        return false;
    }
    Json value() {
        space();
        if (i_ >= s_.size()) fail("no value");
        Json v;
        if (take('{')) {
            // The empty form has to be tested first, because the loop below demands an entry. For
            // the same reason a comma before the closing bracket is refused: it must be followed
            // by another key or value.
            if (take('}')) return v;
            do {
                std::string key = string();
                expect(':');
                v.fields.emplace_back(key, value());
            } while (take(','));
            expect('}');
        } else if (take('[')) {
            if (take(']')) return v;
            do {
                v.items.push_back(value());
            } while (take(','));
            expect(']');
        } else if (s_[i_] == '"') {
            v.text = string();
        } else {
            v.is_number = true;
            // Whatever did not start as an object, array or string must be an integer. Words such
            // as true or null fail with "no number"; a fraction such as 1.5 is read as 1, and the
            // caller then stops at the point.
            v.number = integer();
        }
        return v;
    }
    long long integer() {
        size_t start = i_;
        if (s_[i_] == '-') ++i_;
        if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) fail("no number");
        // JSON allows 0 but not 01. The sign has been passed by now, so -01 is refused as well.
        if (s_[i_] == '0' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))
            fail("leading zero");
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        // stoll throws if the number does not fit, which the caller's catch reports like any other
        // parse error.
        return std::stoll(s_.substr(start, i_ - start));
    }
    std::string string() {
        expect('"');
        std::string out;
        for (char c; (c = next()) != '"';) {
            // JSON forbids raw control characters in strings, so a file name's line end that imr
            // failed to escape is caught here.
            if (static_cast<unsigned char>(c) < 0x20) fail("raw control byte in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = next();
            const char *simple = std::strchr("\"\\/bfnrt", e);
            // strchr also finds the terminating zero, so a zero byte after the backslash would
            // count as a known escape without the first test.
            if (e && simple) {
                // The two texts run in parallel: the place of the letter in the first is the place
                // of its character in the second. For n that is index 5, the line end.
                out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
            } else if (e == 'u') {
                // Near the end of the text substr gives fewer than four characters; the length
                // test below then refuses the escape.
                std::string hex = s_.substr(i_, 4);
                i_ += 4;
                unsigned long code = std::stoul(hex, nullptr, 16);
                if (hex.size() != 4 || code > 0xFF) fail("unexpected \\u" + hex);
                out += static_cast<char>(code);
            } else {
                fail("bad escape");
            }
        }
        return out;
    }

    // A reference, not a copy: the text must outlive the parser.
    const std::string &s_;
    size_t i_ = 0;
};

// Has iconv convert the text from UTF-8 to UTF-8, which changes nothing but ends with an error at
// the first invalid sequence. The text goes in as standard input from a scratch file that each
// call overwrites.
bool valid_utf8(const std::string &text) {
    std::string file = "/tmp/imr-utf8-check";
    write_file(file, text);
    return images::run({"/usr/bin/iconv", "-f", "UTF-8", "-t", "UTF-8"}, file).status == 0;
}

// A folder that fills two pages, with names that a JSON writer can get wrong.
void fill_listing_folder() {
    // The 19 files include names that look like UTF-8 but are not: an encoded surrogate (ed a0
    // 80), a two-byte form of the slash (c0 af), a three-byte sequence cut after two, and a code
    // above 10FFFF (f4 90 80 80). With the three folders below there are 22 entries, the number
    // the table test counts on.
    const char *names[] = {
        "plain.jpg",
        "quote\"s.jpg",
        "back\\slash.jpg",
        "new\nline.jpg",
        "tab\there.jpg",
        "\x01start.jpg",
        "del\x7f.jpg",
        "\xff\xfe latin1.jpg",
        "caf\xc3\xa9.jpg",
        "\xe2\x82\xac euro.gif",
        "camera \xf0\x9f\x93\xb7.jpg",
        "\xed\xa0\x80surrogate.jpg",
        "\xc0\xafoverlong.jpg",
        "cut \xe2\x82.jpg",
        "\xf4\x90\x80\x80 too high.jpg",
        "scan.bmp",
        "notes.txt",
        "zz.jpg",
        "car\rriage.jpg",
    };
    int i = 0;
    for (const char *name : names) {
        // Every file gets its own size, from 100 bytes for the first to 766 for the nineteenth, so
        // an order by size has no ties among the files.
        write_file(at(name), std::string(static_cast<size_t>(100 + 37 * i), 'x'));
        // Steps of seven days modulo 18 scatter the dates against the order of the table: the
        // first four files get days 0, 7, 14 and 3. The nineteenth comes back to day 0, so it
        // shares its date with the first.
        set_mtime(at(name), 1600000000 + 86400 * ((i * 7) % 18));
        ++i;
    }
    // The names are split because a \x escape takes in every hexadecimal digit that follows:
    // "\x9cber" would swallow the b and the e, and "\x02dir" the d.
    for (const char *dir : {"sub",
                            "\xc3\x9c"
                            "ber",
                            "odd\x02"
                            "dir"}) {
        sandbox::make_dirs(at(dir));
        // i goes on counting from the files, so each folder has its own date, and all three are
        // older than any file.
        set_mtime(at(dir), 1500000000 + 1000 * i++);
    }
    sandbox::make_dirs(at(".@__thumb"));
    // Only three photos have a small thumbnail, so the count of missing ones is neither zero nor
    // the number of all files. One byte is enough: the files are not opened as pictures here.
    for (const char *name : {"plain.jpg", "caf\xc3\xa9.jpg", "scan.bmp.JPG"})
        write_file(at(".@__thumb/s100") + name, "t");
}

void expect_same_record(const Json &j, const ImR_Page_Content &rec) {
    // Compares names and order at once, so a new, missing or moved field in the output fails here.
    EXPECT_EQ(j.keys(), (std::vector<std::string>{"entry_count", "missing_thumbs", "file_count", "folder_count",
                                                  "page_count", "page_num", "sorttype", "path", "entries"}));
    EXPECT_EQ(j["entry_count"].number, rec.entry_count);
    EXPECT_EQ(j["missing_thumbs"].number, rec.missing_thumbs);
    EXPECT_EQ(j["file_count"].number, rec.file_count);
    EXPECT_EQ(j["folder_count"].number, rec.folder_count);
    EXPECT_EQ(j["page_count"].number, rec.page_count);
    EXPECT_EQ(j["page_num"].number, rec.page_num);
    EXPECT_EQ(j["sorttype"].number, rec.sorttype);
    EXPECT_EQ(j["path"].text, rec.path);
    // Has to stop the helper when the lengths differ, since the loop below takes its bound from
    // the library's record and indexes the parsed list with it.
    ASSERT_EQ(j["entries"].items.size(), static_cast<size_t>(rec.entry_count));
    for (int i = 0; i < rec.entry_count; ++i) {
        SCOPED_TRACE(i);
        const Json &e = j["entries"].items[static_cast<size_t>(i)];
        EXPECT_EQ(e.keys(), (std::vector<std::string>{"kind", "name", "size", "mtime"}));
        EXPECT_EQ(e["kind"].number, rec.entries[i].kind);
        EXPECT_EQ(e["name"].text, rec.entries[i].name);
        EXPECT_EQ(e["size"].number, rec.entries[i].size);
        EXPECT_EQ(e["mtime"].number, rec.entries[i].mtime);
    }
}

TEST_F(Cli, ListJsonIsTheLibrarysPageRecord) {
    fill_listing_folder();
    // The options go to imr; page, sort and user are the values they should lead to and go to the
    // library directly. Page 7 lies beyond the last page: the test does not say what should
    // happen, only that both sides agree.
    struct Case {
        const char *folder;
        std::vector<std::string> options;
        int page, sort;
        const char *user;
    } cases[] = {
        {kDir, {}, 1, 0, "admin"},
        {kDir, {"--page", "2"}, 2, 0, "admin"},
        {kDir, {"--page", "1", "--sort", "size"}, 1, 1, "admin"},
        {kDir, {"--page=2", "--sort=date"}, 2, 2, "admin"},
        {kDir, {"--page=2", "--sort=mtime"}, 2, 2, "admin"},  // the old word for date
        {kDir, {"--page", "7", "--sort", "name"}, 7, 0, "admin"},
        {"/share", {}, 1, 0, "admin"},
        {"/share", {"--user", "guest"}, 1, 0, "guest"},  // sees the share Photos only
    };
    write_file("/etc/config/ms_permit.conf", "[guest]\nread = Photos\n");
    for (const Case &c : cases) {
        std::vector<std::string> args = {"list", c.folder, "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(joined(args));
        Result r = imr(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(valid_utf8(r.out)) << "JSON text is UTF-8";
        Json j;
        // Caught here so that the message can show the whole output next to the byte offset of the
        // error.
        try {
            j = JsonParser(r.out).document();
        } catch (const std::exception &e) {
            FAIL() << e.what() << "\n" << r.out;
        }
        auto rec = std::make_unique<ImR_Page_Content>();
        ASSERT_EQ(ImR_Get_Page_Content(c.folder, c.page, c.sort, c.user, rec.get()), 0);
        ImR_Check_Page_Thumb(rec.get());
        expect_same_record(j, *rec);
    }
}

TEST_F(Cli, ListJsonWritesNamesAsDocumented) {
    fill_listing_folder();
    Result r = imr({"list", kDir, "--json", "--page", "1", "--sort", "size"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Both pages are joined, since the test is about how names are written and not about which
    // page a name falls on.
    Result second = imr({"list", kDir, "--json", "--page", "2", "--sort", "size"});
    std::string out = r.out + second.out;
    for (const char *expected :
         {"\"quote\\\"s.jpg\"", "\"back\\\\slash.jpg\"", "\"new\\u000aline.jpg\"", "\"tab\\u0009here.jpg\"",
          "\"\\u0001start.jpg\"", "\"del\\u007f.jpg\"", "\"\\u00ff\\u00fe latin1.jpg\"", "\"caf\xc3\xa9.jpg\"",
          "\"\xe2\x82\xac euro.gif\"", "\"camera \xf0\x9f\x93\xb7.jpg\"", "\"\\u00ed\\u00a0\\u0080surrogate.jpg\"",
          "\"\\u00c0\\u00afoverlong.jpg\"", "\"cut \\u00e2\\u0082.jpg\"",
          "\"\\u00f4\\u0090\\u0080\\u0080 too high.jpg\"",
          "\"\xc3\x9c"
          "ber\"",
          "\"odd\\u0002dir\""}) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    }
}

TEST_F(Cli, ListTableWritesNamesAsDocumented) {
    fill_listing_folder();
    std::string out;
    for (const char *page : {"1", "2"}) {
        Result r = imr({"list", kDir, "--page", page});
        ASSERT_EQ(r.status, 0) << r.err;
        out += r.out;
    }
    // The table has its own escapes: \n, \t and \r by letter and other bytes as \xXX. The
    // backslash is doubled, so that an escape cannot be confused with a name that contains one;
    // the quote needs nothing.
    for (const char *expected :
         {"quote\"s.jpg", "back\\\\slash.jpg", "new\\nline.jpg", "tab\\there.jpg", "car\\rriage.jpg", "\\x01start.jpg",
          "del\\x7f.jpg", "\\xff\\xfe latin1.jpg", "caf\xc3\xa9.jpg", "\xe2\x82\xac euro.gif",
          "camera \xf0\x9f\x93\xb7.jpg", "\\xed\\xa0\\x80surrogate.jpg", "\\xc0\\xafoverlong.jpg", "cut \\xe2\\x82.jpg",
          "\\xf4\\x90\\x80\\x80 too high.jpg",
          "\xc3\x9c"
          "ber",
          "odd\\x02dir"}) {
        // "Z  " is the end of the time column and the line end closes the row, so the expected
        // text must be the whole name and not a part of it.
        EXPECT_NE(out.find(std::string("Z  ") + expected + "\n"), std::string::npos) << expected << "\n" << out;
    }
    EXPECT_EQ(lines_of(out).size(), 2u + 22u) << "two headers, one line per entry";
}

TEST_F(Cli, ListTableHasOneLinePerEntry) {
    write_file(at("a.jpg"), "12345");
    write_file(at("new\nline.jpg"), "123");
    write_file(at("\xff.gif"), "");
    // This is 2021-03-04 05:06:07 UTC, as the expected row shows. The other two lie on the epoch
    // and one second before it, so a time of zero or below must be printed as a date like any
    // other.
    set_mtime(at("a.jpg"), 1614834367);
    set_mtime(at("new\nline.jpg"), 0);
    set_mtime(at("\xff.gif"), -1);
    sandbox::make_dirs(at(".@__thumb"));
    write_file(at(".@__thumb/s100a.jpg"), "t");
    // With three files and one stored thumbnail, two are missing. The whole output is compared, so
    // the widths of the columns are pinned too.
    Result r = imr({"list", kDir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "page 1 of 1, 3 files, 0 folders, 2 missing thumbnails: /share/Photos/Album\n"
              "file             5  2021-03-04T05:06:07Z  a.jpg\n"
              "file             3  1970-01-01T00:00:00Z  new\\nline.jpg\n"
              "file             0  1969-12-31T23:59:59Z  \\xff.gif\n");

    // A page beyond the end gives the last page, and the header names both the page shown and the
    // one asked for.
    Result past = imr({"list", kDir, "--page", "4", "--sort", "mtime"});
    ASSERT_EQ(past.status, 0) << past.err;
    EXPECT_EQ(lines_of(past.out).at(0),
              "page 1 of 1 (asked for 4), 3 files, 0 folders, 2 missing thumbnails: /share/Photos/Album");
    EXPECT_NE(lines_of(past.out).at(1).find("a.jpg"), std::string::npos) << "newest first";
}

// ---- imr thumb, size, rotate, watermark, clean --------------------------------

TEST_F(Cli, ThumbTakesTheEngineOfTheKind) {
    images::make_marked(at("photo.jpg"), 640, 480);
    images::make_marked(at("picture.PNG"), 640, 480, "PNG");
    images::make_animated_gif(at("anim.gif"), 1024, 768, 2);
    // Only the source for the DNG made on the next line; no case makes a thumbnail of it directly.
    images::make_marked(at("preview.jpg"), 640, 480);
    images::make_dng(at("camera.dng"), at("preview.jpg"));
    images::make_marked(at("turned.jpeg"), 640, 480);
    // Orientation 6 means that the stored picture has to be turned clockwise by a quarter to be
    // upright. The 640 x 480 photo thus counts as 480 x 640 and gives 75 x 100, with the mark from
    // the top left now at the top right.
    images::set_orientation(at("turned.jpeg"), 6);
    const std::string pic100 = kPic100;
    // Each engine tells itself by its start lines, which --verbose shows:
    // the JPEG engine fitting
    // the longer side writes one on both streams, fitting the shorter side
    // one naming the placeholder on standard error, the RAW and ImageMagick
    // engines one on standard error, the GIF engine none.
    struct Case {
        const char *src, *fit;
        // For 640 x 480 and --size 100, "longer" gives 100 x 75, "shorter" gives 133 x 100 (640 *
        // 100 / 480 = 133.3), and "square" gives exactly 100 x 100.
        Size size;
        const char *out_line, *err_line;  // "" for none; % stands for "\t\tSRC[100]"
    } cases[] = {
        {"photo.jpg", "longer", {100, 75}, "%", "%"},
        {"photo.jpg", "shorter", {133, 100}, "", "%/home/httpd/v3_menu/pic/s100photo.png"},
        {"photo.jpg", "square", {100, 100}, "", "%"},
        {"turned.jpeg", "longer", {75, 100}, "%", "%"},
        {"picture.PNG", "longer", {100, 75}, "", "%"},
        {"picture.PNG", "shorter", {133, 100}, "", "%"},
        {"picture.PNG", "square", {100, 100}, "", "%"},
        {"anim.gif", "longer", {100, 75}, "", ""},
        {"anim.gif", "shorter", {133, 100}, "", ""},
        {"anim.gif", "square", {100, 100}, "", "%"},
        {"camera.dng", "longer", {100, 75}, "", "%"},
        {"camera.dng", "shorter", {133, 100}, "", "%"},
    };
    int n = 0;
    for (const Case &c : cases) {
        bool gif = fs::path(c.src).extension() == ".gif";  // ImageMagick writes the frames of one file
        // The counter numbers the results in the order of the table, and the checks after the loop
        // use those numbers: thumb3.jpg is the turned photo and thumb7.gif the first animation. A
        // case put in before them shifts both names.
        std::string src = at(c.src), dst = at("thumb" + std::to_string(n++) + (gif ? ".gif" : ".jpg"));
        SCOPED_TRACE(std::string(c.src) + " " + c.fit);
        Result r = imr({"thumb", src, dst, "--size", "100", "--fit", c.fit, "--verbose"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(images::size_of(dst), c.size);
        // Expands a pattern to the full line: "%" becomes two tabs, the source path, "[100]" and a
        // line end, and text after the % is put before that line end. An empty pattern stays
        // empty, so the comparisons below demand silence on that stream.
        auto line = [&](const std::string &pattern) {
            return pattern.empty() ? "" : "\t\t" + src + "[100]" + pattern.substr(1) + "\n";
        };
        EXPECT_EQ(r.out, line(c.out_line));
        EXPECT_EQ(r.err, line(c.err_line));
    }
    EXPECT_EQ(images::red_corner(at("thumb3.jpg")), "top-right") << "turned upright";
    EXPECT_EQ(images::frame_count(at("thumb7.gif")), 2) << "every frame kept";
    Result plain = imr({"thumb", at("photo.jpg"), at("default.jpg"), "--size=64"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out + plain.err, "") << "without --verbose the library's lines stay off the terminal";
    EXPECT_EQ(images::size_of(at("default.jpg")), (Size{64, 48})) << "the longer side by default";
    EXPECT_TRUE(sandbox::events().empty());
}

TEST_F(Cli, SizeOfAnImage) {
    // A blank, both kinds of quote and a dollar sign: if the name passed through a shell unquoted
    // on its way to the tool, it would arrive changed and the size could not be read.
    const std::string name = at("it's a \"photo\" $HOME.png");
    images::make_marked(name, 640, 480, "PNG");
    images::make_marked(at("one.jpg"), 1, 1);
    const std::vector<std::pair<std::string, std::string>> cases = {{name, "640x480\n"}, {at("one.jpg"), "1x1\n"}};
    for (const auto &c : cases) {
        Result r = imr({"size", c.first});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.second);
    }
}

TEST_F(Cli, RotateOptionsPickTheTurn) {
    images::make_marked(at("photo.jpg"), 640, 480);
    // A positive angle turns clockwise, so 90 takes the mark from the top left to the top right
    // and swaps the sides. Flip mirrors top to bottom and flop left to right; transpose leaves the
    // mark where it was.
    struct Case {
        std::vector<std::string> options;
        Size size;
        const char *corner;  // where the top-left mark went
    } cases[] = {
        {{"--angle", "90"}, {480, 640}, "top-right"},
        {{"--angle=-90"}, {480, 640}, "bottom-left"},
        {{"--angle", "180"}, {640, 480}, "bottom-right"},
        {{"--flip"}, {640, 480}, "bottom-left"},
        {{"--flop"}, {640, 480}, "top-right"},
        {{"--transpose"}, {480, 640}, "top-left"},
        {{"--transverse"}, {480, 640}, "bottom-right"},
    };
    for (const Case &c : cases) {
        // Each case overwrites the same target. No two cases share both size and corner, so a
        // result left over from an earlier case would not pass.
        std::vector<std::string> args = {"rotate", at("photo.jpg"), at("turned.jpg")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(joined(args));
        Result r = imr(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(images::size_of(at("turned.jpg")), c.size);
        EXPECT_EQ(images::red_corner(at("turned.jpg")), c.corner);
    }
}

// The 4 x 4 cells of a picture that came out blue ("x,y" from the top left).
std::set<std::string> blue_cells(const std::string &path) {
    // The picture comes in as standard input, and the ! forces 4 x 4 pixels whatever its
    // proportions, so each pixel is the average of one cell. The txt format then prints one line
    // per pixel with its position and colour.
    Result r = images::run({"/usr/bin/convert", "-", "-scale", "4x4!", "-depth", "8", "txt:-"}, path);
    std::set<std::string> cells;
    for (const std::string &line : lines_of(r.out)) {
        int x = 0, y = 0, red = 0, green = 0, blue = 0;
        // The heading line of the txt format does not scan to five numbers and is skipped. In a
        // grey cell blue and red are about equal; pure blue over a quarter of it puts blue ahead
        // by about 64, so 30 finds partly covered cells and ignores small JPEG errors.
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &red, &green, &blue) == 5 && blue - red > 30)
            cells.insert(std::to_string(x) + "," + std::to_string(y));
    }
    return cells;
}

TEST_F(Cli, WatermarkGoesWhereTheGravitySays) {
    images::make_marked(at("photo.jpg"), 400, 400);  // in colour: a red block in the top-left cell
    Result mark = images::run({"/usr/bin/convert", "-size", "64x64", "xc:blue", std::string("PNG:") + at("mark.png")});
    ASSERT_EQ(mark.status, 0) << mark.err;
    // a mark of a quarter of each side fills one cell at a corner
    struct Case {
        const char *gravity;  // null: the default
        std::set<std::string> cells;
    } cases[] = {
        {nullptr, {"3,3"}},       {"NorthWest", {"0,0"}},   {"North", {"1,0", "2,0"}},
        {"northeast", {"3,0"}},   {"West", {"0,1", "0,2"}}, {"Center", {"1,1", "2,1", "1,2", "2,2"}},
        {"EAST", {"3,1", "3,2"}}, {"SouthWest", {"0,3"}},   {"South", {"1,3", "2,3"}},
        {"SouthEast", {"3,3"}},
    };
    for (const Case &c : cases) {
        // A dissolve of 100 makes the mark opaque, so that its blue is strong enough for
        // blue_cells even where it covers only a quarter of a cell.
        std::vector<std::string> args = {"watermark",  at("photo.jpg"), at("mark.png"),    at("marked.jpg"),
                                         "--dissolve", "100",           "--width-percent", "25"};
        if (c.gravity) args.insert(args.end(), {"--gravity", c.gravity});
        SCOPED_TRACE(joined(args));
        Result r = imr(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(images::size_of(at("marked.jpg")), (Size{400, 400}));
        EXPECT_EQ(blue_cells(at("marked.jpg")), c.cells);
    }
}

TEST_F(Cli, CleanRemovesWhatBelongsToNoPhoto) {
    images::make_marked(at("kept.jpg"), 64, 48);
    sandbox::make_dirs(at(".@__thumb"));
    sandbox::make_dirs(at(".@__desc"));
    // Each of the two stores gets one entry for the photo that exists and one for a photo that
    // does not, which gives the 2 of 4 expected below.
    for (const char *entry : {".@__thumb/kept.jpg", ".@__thumb/gone.jpg", ".@__desc/kept.jpg", ".@__desc/gone.jpg"})
        write_file(at(entry), "x");
    Result r = imr({"clean", kDir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "removed 2 of 4 entries\n");
    EXPECT_TRUE(sandbox::exists(at(".@__thumb/kept.jpg")));
    EXPECT_FALSE(sandbox::exists(at(".@__thumb/gone.jpg")));
    EXPECT_FALSE(sandbox::exists(at(".@__desc/gone.jpg")));
}

// ---- imr request and status, without a daemon -------------------------------

void write_init_script(int status) {
    // Only the word notify leads to the wanted status. Any other argument ends with 9, which no
    // case expects, so a wrong call to the script shows.
    write_file("/etc/init.d/ImRd.sh",
               "#!/bin/sh\n[ \"$1\" = notify ] || exit 9\nexit " + std::to_string(status) + "\n");
    // The owner needs the right to execute, or the script could not be started by its path.
    fs::permissions("/etc/init.d/ImRd.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(Cli, RequestQueuesTheFolderAndPageThenWakesTheDaemon) {
    int qid = -1;
    // The test creates the queue that a daemon would otherwise provide. Without it the request
    // ends with "could not be queued", as the test of failed operations shows.
    ASSERT_EQ(ImR_Init_MsgQueue(&qid), 0);
    struct Case {
        std::vector<std::string> options;
        int script;  // exit status of the init script, -1 for no script
        int status;
        const char *page;
        const char *reason;
    } cases[] = {
        {{}, 0, 0, "1", ""},
        {{"--page", "3"}, 0, 0, "3", ""},
        {{"--page=12"}, 1, 1, "12", "notify ended with status 1"},
        {{}, -1, 1, "1", "notify ended with status 127"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"request", kDir};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(joined(args));
        // Removed in every round, so that the last case really has no script. The shell's status
        // for a command that is not found, 127, is what it then expects.
        fs::remove("/etc/init.d/ImRd.sh");
        if (c.script >= 0) write_init_script(c.script);
        Result r = imr(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        ImR_MsgQueue_Record msg = {};
        // Also holds when waking the daemon fails: the message is sent first, and a failed notify
        // changes the exit status but does not take it back. Reading it here empties the queue for
        // the next case.
        ASSERT_EQ(ImR_Get_MsgQueue_Message(qid, &msg), 0) << "queued in every case";
        EXPECT_STREQ(msg.mtext, kDir);
        // The message holds two strings one after the other, the folder and the page as text, each
        // ended by a zero byte. The folder has 19 characters, so the page starts at offset 20.
        EXPECT_STREQ(msg.mtext + std::strlen(kDir) + 1, c.page);
        // 1 is the answer for an empty queue.
        EXPECT_EQ(ImR_Get_MsgQueue_Message(qid, &msg), 1) << "one message per request";
    }
    ImR_Remove_MsgQueue(qid);
}

TEST_F(Cli, StatusReportsTheCountAndTheJob) {
    // The recorded process has to be one that is running; the test's own is certain to be.
    write_file("/var/run/ImRd.pid", std::to_string(getpid()) + "\n");
    create_lock_file(kDir, 3, 2);  // as if this process were the daemon at work on page 3 by time
    write_file(at(".count_down_number.pt"), "5");
    // The job is the same only if both page and order match. Order 2 may be given as a number or
    // as mtime; leaving out the order means by name, and leaving out the page means page 1, so the
    // last two cases differ from the job in one point each.
    struct Case {
        std::vector<std::string> options;
        const char *out;
    } cases[] = {
        {{"--page", "3", "--sort", "mtime"}, "count: 5\nsame job: yes\n"},
        {{"--page", "3", "--sort", "2"}, "count: 5\nsame job: yes\n"},
        {{"--page", "3"}, "count: 5\nsame job: no\n"},
        {{"--sort", "date"}, "count: 5\nsame job: no\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"status", kDir};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(joined(args));
        Result r = imr(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // The process file stays in place, so a running daemon without a count and a lock is not
    // reported as a job.
    fs::remove(at(".count_down_number.pt"));
    remove_lock_file(kDir);
    EXPECT_EQ(imr({"status", kDir}).out, "count: none\nsame job: no\n");
}

}  // namespace
