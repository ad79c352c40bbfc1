// The engines' command lines, byte for byte as the shell gets them, for
// hostile names: /bin/sh is replaced by a recorder that keeps every line
// it is given and hands it on to dash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

using sandbox::FakeTool;
using sandbox::read_file;
using sandbox::write_file;
using Lines = std::vector<std::string>;

// The recorder appends to this path, so lines left by an earlier case would mix with new ones
// unless the file is removed first.
constexpr const char *kLines = "/tmp/shell-lines";

// Keeps the line of every "sh -c LINE", each followed by a NUL, then runs it.
void record_shell_lines() {
    // The result goes unchecked because the file may not exist yet, as before the first recording.
    unlink(kLines);
    // Where /bin/sh is a link to dash, writing to it without this unlink would overwrite dash
    // itself, which the recorder runs on and hands over to.
    ASSERT_EQ(unlink("/bin/sh"), 0);
    // The script names /bin/dash as its interpreter, since /bin/sh would start the recorder again
    // without end. The line goes through printf as an argument to %s, so a percent sign or
    // backslash in it is kept as it is. The exec passes on all arguments and gives the caller
    // dash's own exit status.
    write_file("/bin/sh", std::string("#!/bin/dash\n[ \"$1\" = -c ] && printf '%s\\000' \"$2\" >> ") + kLines +
                              "\nexec /bin/dash \"$@\"\n");
    // The kernel runs a script only if it has execute permission.
    ASSERT_EQ(chmod("/bin/sh", 0755), 0);
}

// Splits the record at its NULs, because the lines themselves may hold newlines: kName has one.
// "a\0b\0" gives "a" and "b"; bytes after the last NUL are dropped.
Lines recorded_lines() {
    Lines lines;
    std::string all = read_file(kLines);
    for (size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos; at = end + 1)
        lines.push_back(all.substr(at, end - at));
    return lines;
}

// A path as the shell must get it to hand it on whole: a backslash before
// every byte, a newline as ', newline, '.
std::string q(const std::string &path) {
    std::string out;
    // A backslash before a newline would not do: the shell takes the pair as a line continuation
    // and removes both. So "a", newline, "b" becomes \a, a newline in single quotes, \b.
    for (char c : path) out += c == '\n' ? std::string("'\n'") : std::string("\\") + c;
    return out;
}

// The probe file's name, its unique part as in the template.
const std::string kProbe = q("/tmp/jhead-tmp-XXXXXX");

// Puts the template's XXXXXX in place of the unique part, which differs from run to run, so that
// the line can be compared with a constant. A line without a probe file comes back unchanged.
std::string with_template_probe(std::string line) {
    const std::string stem = q("/tmp/jhead-tmp-");
    size_t at = line.find(stem);
    // The six unique characters take twelve bytes in the line, a backslash before each. The
    // replacement, q("XXXXXX"), is just as long.
    if (at != std::string::npos) line.replace(at + stem.size(), 12, q("XXXXXX"));
    return line;
}

// The smallest file giflib opens: header, a logical screen of 400 x 200,
// trailer.
const std::string kGif("GIF89a\x90\x01\xc8\x00\0\0\0;", 13);

const std::string kDir = "/share/P/";
// The byte \xfe cannot occur in valid UTF-8 and is negative where char is signed, so the quoting
// has to work on plain bytes.
const std::string kName = "-a b'\"$(id)`;|&\n\xfe";  // every kind of trouble for a shell
const std::string kDst = kDir + "new 'x'.jpg";
const std::string kTmpDst = kDir + "new 'x'.tmp";  // no image extension: convert is told JPEG

const std::string kQuiet = " 1>>/dev/null 2>&1";
const std::string kConvert = "/usr/local/sbin/convert ";
// The ^ makes the smaller side 100 and lets the other overhang; -extent then cuts the middle out.
// A picture of 640 x 480 becomes 133 x 100 and then 100 x 100.
const std::string kSquare = "-thumbnail 100x100^ -auto-orient -gravity center -extent 100x100";
// awk splits at runs of blanks, so in "Thumb size:  300 x 200" the numbers are fields 3 and 5, and
// the probe file receives "300 x 200".
const std::string kDcrawProbe =
    " 2>/dev/null | /bin/grep \"Thumb size:\" | /bin/awk 'BEGIN {FS=\" \"};{print $3 \" "
    "x \" $5}' > ";

// Runs each engine on a file with the hostile name, with fake tools behind a real shell, and
// compares the complete list of lines, so a missing, extra or reordered command fails as well.
TEST(ShellLines, EveryEngineLineByteForByte) {
    struct Case {
        const char *what;
        std::string src;
        std::function<void()> tools;  // the fake tools' answers
        std::function<int(const char *src)> engine;
        Lines lines;
    };
    // These helpers return a function instead of installing the tool at once: the table is built
    // before the loop, and each case resets the sandbox before it calls tools().
    auto jhead = [](const char *size) { return [=] { FakeTool("/usr/local/sbin/jhead").prints(size); }; };
    auto identify = [] { FakeTool("/usr/local/sbin/identify").prints("640 x 480"); };
    auto dcraw = [](const char *size) {
        return [=] { FakeTool("/usr/local/sbin/dcraw").prints(std::string("Thumb size:  ") + size + "\n", 1); };
    };
    const std::string jpg = kDir + kName + ".jpg", png = kDir + kName + ".png", cr2 = kDir + kName + ".CR2";
    const std::string gif = kDir + kName + ".gif";
    // The sizes choose the path. For 4000 x 3000 to 100, djpeg's 1/8 still leaves 500 x 375, so it
    // shrinks first. For 600 x 450 with a shorter side of 400, even one half would be too small,
    // so convert reads the file itself. The GIF's 400 x 200 becomes 100 x 50.
    Case cases[] = {
        {"JPEG, pre-scaled",
         jpg,
         jhead("4000 x 3000\n"),
         [](const char *src) { return resize_jpeg_image_ex(src, kDst.c_str(), 100, 0, nullptr); },
         {"/usr/local/sbin/jhead " + q(jpg) + " > " + kProbe,
          "/usr/local/sbin/djpeg -scale 1/8 " + q(jpg) + " | " + kConvert +
              "-thumbnail 100 -quality 85 - JPEG:" + q(kDst) + kQuiet}},
        {"JPEG, shorter side",
         jpg,
         jhead("600 x 450\n"),
         [](const char *src) { return resize_jpeg_image_base_min(src, kDst.c_str(), 400, 0, nullptr); },
         {"/usr/local/sbin/jhead " + q(jpg) + " > " + kProbe,
          kConvert + "-thumbnail x400 -quality 85 -compress JPEG " + q(jpg) + " JPEG:" + q(kDst) + kQuiet}},
        {"GIF",
         gif,
         [] {},
         [](const char *src) { return resize_gif_image_ex(src, kDst.c_str(), 100, 0, nullptr, nullptr); },
         {"/usr/local/sbin/gifinter -s " + q(gif) + " | /usr/local/sbin/gifrsize -S 100 50 > " + q(kDst)}},
        {"generic, longer side",
         png,
         identify,
         [](const char *src) { return resize_other_image_base_minmax(src, kDst.c_str(), 100, 0, 0, nullptr); },
         {"/usr/local/sbin/identify -format \"%w x %h\" " + q(png) + " 2>/dev/null > " + kProbe,
          kConvert + "-thumbnail 100 -auto-orient -quality 85 " + q(png) + " " + q(kDst) + kQuiet}},
        {"generic, square, to a name of no image format",
         png,
         identify,
         [](const char *src) { return resize_other_image_base_minmax(src, kTmpDst.c_str(), 100, 0, 2, nullptr); },
         {"/usr/local/sbin/identify -format \"%w x %h\" " + q(png) + " 2>/dev/null > " + kProbe,
          kConvert + kSquare + "  -quality 85 " + q(png) + " JPEG:" + q(kTmpDst) + kQuiet}},
        {"RAW, preview as it is",
         cr2,
         dcraw("300 x 200"),
         [](const char *src) { return resize_raw_image_base_minmax(src, kDst.c_str(), 100, 0, 0, nullptr); },
         {"/usr/local/sbin/dcraw -i -v " + q(cr2) + kDcrawProbe + kProbe,
          "/usr/local/sbin/dcraw -c -e " + q(cr2) + " | " + kConvert + "-auto-orient -quality 85 - JPEG:" + q(kDst) +
              kQuiet}},
        {"RAW, shorter side",
         cr2,
         dcraw("400 x 301"),
         [](const char *src) { return resize_raw_image_base_minmax(src, kDst.c_str(), 100, 0, 1, nullptr); },
         {"/usr/local/sbin/dcraw -i -v " + q(cr2) + kDcrawProbe + kProbe,
          "/usr/local/sbin/dcraw -c -e " + q(cr2) + " | " + kConvert +
              "-thumbnail x100 -auto-orient -quality 85 - JPEG:" + q(kDst) + kQuiet}},
        {"RAW, square",
         cr2,
         dcraw("300 x 200"),
         [](const char *src) { return resize_raw_image_base_minmax(src, kDst.c_str(), 100, 0, 2, nullptr); },
         {"/usr/local/sbin/dcraw -i -v " + q(cr2) + kDcrawProbe + kProbe,
          "/usr/local/sbin/dcraw -c -e " + q(cr2) + " | " + kConvert + kSquare + " -quality 85 - JPEG:" + q(kDst) +
              kQuiet}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox::reset();
        sandbox::make_dirs(kDir);
        // All sources get the same GIF bytes, whatever their extension: for the other formats the
        // size comes from a fake tool's answer.
        write_file(c.src, kGif);
        // Index -1 stands for the last argument, convert's destination. The redirections after it
        // in the line are no arguments.
        FakeTool("/usr/local/sbin/convert").writes(-1, "thumbnail");
        FakeTool("/usr/local/sbin/djpeg").prints("pnm");
        FakeTool("/usr/local/sbin/gifinter").prints("gif");
        FakeTool("/usr/local/sbin/gifrsize").prints("resized gif");
        c.tools();
        // Comes after the reset and just before the engine, since it also clears the previous
        // case's lines.
        record_shell_lines();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.engine(c.src.c_str()), 0);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        Lines lines = recorded_lines();
        for (std::string &line : lines) line = with_template_probe(line);
        EXPECT_EQ(lines, c.lines);
    }
}

// A relative path reaches the line with "./" before it, so that a name
// beginning with '-' is no option.
TEST(ShellLines, RelativePathsGetDotSlash) {
    sandbox::reset();
    sandbox::make_dirs(kDir);
    // The names below are relative, so both the file written here and the engine's paths depend on
    // this directory.
    ASSERT_EQ(chdir(kDir.c_str()), 0);
    write_file("-x y.gif", kGif);
    FakeTool("/usr/local/sbin/gifinter").prints("gif");
    FakeTool("/usr/local/sbin/gifrsize").prints("resized gif");
    record_shell_lines();
    EXPECT_EQ(resize_gif_image_ex("-x y.gif", "-o.gif", 100, 0, nullptr, nullptr), 0);
    // Source and destination both need the prefix. The size 100 50 follows from the 400 x 200
    // screen in kGif.
    EXPECT_EQ(recorded_lines(), Lines{"/usr/local/sbin/gifinter -s " + q("./-x y.gif") +
                                      " | /usr/local/sbin/gifrsize -S 100 50 > " + q("./-o.gif")});
}

}  // namespace
