// The photo pages in a real browser (headless Chromium, driven by
// web/browser.py): what a person sees and does, while the daemon builds
// and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>

#include "tests/support/images.h"
#include "tests/support/sandbox.h"
#include "tests/support/web_site.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kAlbum = "/share/Photos/Album";
constexpr const char *kScript = "/etc/init.d/ImRd.sh";
constexpr const char *kBrowser = "/usr/local/share/oStrel_ImR/web/browser.py";

// Every photo of the page as the browser shows it: "KEY WIDTH HEIGHT
// APPEARED", APPEARED "yes" when the script put the thumbnail in place.
constexpr const char *kShownPhotos =
    "Array.from(document.querySelectorAll('li.photo')).map(li => {"
    "  const img = li.querySelector('img.thumb');"
    "  return [li.dataset.key, img.naturalWidth, img.naturalHeight, li.dataset.appeared || 'no'].join(' ');"
    "}).join('\\n')";

// "document: same" while the page was never reloaded since browser.py
// opened it, "document: reloaded" otherwise.
constexpr const char *kSameDocument = "'document: ' + (window.__photosPageMark ? 'same' : 'reloaded')";

// No photo waiting, every thumbnail of the page loaded.
constexpr const char *kAllLoaded =
    "document.readyState === 'complete' && !document.querySelector('li.photo.waiting') &&"
    " Array.from(document.querySelectorAll('img.thumb')).every(img => img.complete && img.naturalWidth > 0)";

// The photo a photo page shows ("IMG_01.jpg"), "" on a folder page.
constexpr const char *kPhotoShown =
    "(document.querySelector('main.view') ? new URLSearchParams(location.search).get('p').split('/').pop() : '')";

std::string photo_name(int i) { return "IMG_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg"; }

std::string js_string(const std::string &text) { return "'" + text + "'"; }

// A name percent-encoded as the pages put it in links and card ids.
std::string escaped(const std::string &name) {
    std::string out;
    for (unsigned char c : name) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += std::isalnum(c) || std::strchr("-._~/", c) ? std::string(1, static_cast<char>(c)) : hex;
    }
    return out;
}

class WebBrowser : public sandbox::Test {
  protected:
    WebBrowser() {
        sandbox::configure_default_share();
        fs::create_directory_symlink("/share/VOL1/Photos", "/share/Photos");
        sandbox::make_dirs(kAlbum);
        sandbox::install_real_tools();
        web_site::install();
        fs::copy_file(IMR_INIT_SCRIPT, kScript, fs::copy_options::overwrite_existing);
        sandbox::write_file("/etc/config/ms_permit.conf", "[guest]\nread = Photos\n");
        server_.emplace();
    }
    ~WebBrowser() override { images::run({"/bin/sh", kScript, "stop"}); }

    void start_daemon() { ASSERT_EQ(images::run({"/bin/sh", kScript, "start"}).status, 0); }

    // photos IMG_01.jpg ... of the album, 300 x 150 (portrait: 150 x 300)
    void make_photos(int count, bool portrait_too = false) {
        for (int i = 1; i <= count; ++i) {
            bool tall = portrait_too && i % 2 == 0;
            images::make_marked(std::string(kAlbum) + "/" + photo_name(i), tall ? 150 : 300, tall ? 300 : 150);
        }
    }

    std::string url(const std::string &query) const { return server_->url(web_site::cgi(query)); }
    std::string album_url() const { return url("p=" + std::string(kAlbum)); }
    std::string photo_url(const std::string &name) const { return url("a=view&p=" + std::string(kAlbum) + "/" + name); }

    // browser.py on target as user, with the further arguments
    images::Result browse(const std::string &target, const char *user, std::vector<std::string> args) {
        std::vector<std::string> argv = {"/usr/bin/python3", kBrowser,          target,      "--user", user,
                                         "--logins",         web_site::kLogins, "--timeout", "60"};
        argv.insert(argv.end(), args.begin(), args.end());
        return images::run(argv);
    }

    // Opens the album as admin with the daemon running until every
    // thumbnail of its first page is there.
    void build_thumbnails() {
        start_daemon();
        images::Result r = browse(album_url(), "admin", {"--wait", kAllLoaded});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    std::optional<web_site::Server> server_;
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST_F(WebBrowser, ThumbnailsAppearAsTheDaemonBuildsThem) {
    for (int i = 1; i <= 6; ++i)
        images::make_marked(std::string(kAlbum) + "/IMG_" + std::to_string(i) + ".jpg", 300, 150);
    sandbox::write_file(std::string(kAlbum) + "/broken.jpg", "not a photo at all");
    start_daemon();

    constexpr const char *kAllShown =
        "document.querySelectorAll('li.photo').length === 7 && !document.querySelector('li.photo.waiting') &&"
        " Array.from(document.querySelectorAll('img.thumb')).every(img => img.complete && img.naturalWidth > 0)";
    // the cards that say what became of them, then the progress note
    constexpr const char *kMarks =
        "[...Array.from(document.querySelectorAll('li.photo')).filter(li => li.querySelector('.state'))"
        "   .map(li => li.dataset.key + ' ' + li.className + ': ' + li.querySelector('.state').textContent),"
        " (p => p.className + ': ' + p.textContent)(document.getElementById('progress'))].join('\\n')";
    images::Result shown =
        browse(album_url(), "admin",
               {"--wait", kAllShown, "--print", kSameDocument, "--print", kShownPhotos, "--print", kMarks});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> lines = lines_of(shown.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "document: same") << "the thumbnails came without a reload";
    std::vector<std::string> expected = {"document: same"};
    for (int i = 1; i <= 6; ++i) expected.push_back("IMG_" + std::to_string(i) + ".jpg 100 50 yes");
    expected.push_back("broken.jpg 100 75 yes");  // the placeholder's size
    expected.push_back("broken.jpg entry photo failed: could not be made");
    expected.push_back("progress done: Every thumbnail of this page is made.");
    EXPECT_EQ(lines, expected);
    std::string log = server_->program_log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

// A phone's visitor walks the folder from a card: links, arrow keys and
// swipes move photo by photo, Esc goes back to the card of the photo.
TEST_F(WebBrowser, PhotoPageWalksTheFolderByLinksKeysAndSwipes) {
    make_photos(18);
    build_thumbnails();
    struct Move {
        const char *step, *value;
        int lands_on;  // the photo shown after the move
    } const moves[] = {
        {"--click", "li[data-key='IMG_14.jpg'] a", 14},
        {"--key", "ArrowRight", 15},
        {"--click", "#next", 16},
        {"--key", "ArrowLeft", 15},
        {"--click", "#prev", 14},
        {"--swipe", "left", 15},
        {"--swipe", "right", 14},
        {"--key", "ArrowRight", 15},
    };
    std::vector<std::string> args = {"--touch", "--width", "390", "--height", "844", "--wait", kAllLoaded};
    std::vector<std::string> expected;
    for (const Move &m : moves) {
        std::string name = photo_name(m.lands_on);
        args.insert(args.end(),
                    {m.step, m.value, "--wait",
                     std::string(kPhotoShown) + " === " + js_string(name) + " && document.readyState === 'complete'",
                     "--print", kPhotoShown});
        expected.push_back(name);
    }
    // Esc: the folder page, scrolled to the card of the photo, which has the focus
    constexpr const char *kCard = "document.querySelector(':target')";
    args.insert(
        args.end(),
        {"--key", "Escape", "--wait",
         std::string("document.getElementById('folder') && ") + kCard + " && document.readyState === 'complete'",
         "--print",
         std::string("[") + kCard + ".dataset.key, (r => r.top >= 0 && r.bottom <= innerHeight)(" + kCard +
             ".getBoundingClientRect()), document.activeElement.closest('li') === " + kCard + "].join(' ')"});
    expected.push_back(photo_name(15) + " true true");

    images::Result r = browse(url("p=" + std::string(kAlbum) + "&sort=name"), "admin", args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), expected);
}

// Esc from a photo whose name goes percent-encoded in its card's id (a
// blank, UTF-8, a byte outside UTF-8) leads back to that card, which has
// the focus, as for any other name.
TEST_F(WebBrowser, BackFromAPhotoFocusesItsCardWhateverItsName) {
    const std::string names[] = {"a b.jpg", "caf\xc3\xa9.jpg", "K\xe9ln.jpg", "100%.jpg"};
    for (const std::string &name : names) images::make_marked(std::string(kAlbum) + "/" + name, 300, 150);
    build_thumbnails();
    constexpr const char *kCard = "document.querySelector(':target')";
    const std::string back =
        std::string("document.getElementById('folder') && ") + kCard + " && document.readyState === 'complete'";
    const std::string focused =
        std::string("[") + kCard + ".dataset.key, document.activeElement.closest('li') === " + kCard + "].join(' ')";
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        images::Result r = browse(
            url("a=view&p=" + std::string(kAlbum) + "/" + escaped(name)), "admin",
            {"--wait", "document.readyState === 'complete'", "--key", "Escape", "--wait", back, "--print", focused});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, escaped(name) + " true\n");
    }
}

// The slideshow moves on by itself, with the next photo's large thumbnail
// fetched ahead, and stops at the last photo.
TEST_F(WebBrowser, SlideshowRunsToTheLastPhoto) {
    make_photos(3);
    build_thumbnails();
    constexpr const char *kPressed = "document.getElementById('slideshow').getAttribute('aria-pressed')";
    constexpr const char *kNextFetched =
        "performance.getEntriesByType('resource').some(e => e.name === "
        "new URL(document.querySelector('main.view').dataset.nextThumb, location.href).href)";
    std::string on = std::string(kPressed) + " === 'true'", off = std::string(kPressed) + " === 'false'";
    images::Result r =
        browse(photo_url(photo_name(1)), "admin",
               {"--wait", off, "--click", "#slideshow", "--wait", on, "--wait", kNextFetched, "--print",
                std::string("[") + kPhotoShown + ", " + kPressed + "].join(' ')", "--wait",
                std::string(kPhotoShown) + " === " + js_string(photo_name(2)) + " && " + on, "--print",
                std::string("[") + kPhotoShown + ", " + kPressed + ", " + "location.search.includes('slideshow=1')" +
                    "].join(' ')",
                "--wait", std::string(kPhotoShown) + " === " + js_string(photo_name(3)) + " && " + off, "--print",
                std::string("[") + kPhotoShown + ", " + kPressed +
                    ", document.getElementById('slideshow').textContent].join(' ')"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"IMG_01.jpg true", "IMG_02.jpg true true",
                                                         "IMG_03.jpg false Start slideshow"}));
}

// Images take their place before their bytes come (no layout shift), those
// below the first row load lazily, and a 3x screen gets the large
// thumbnail where the small one would be blurred.
TEST_F(WebBrowser, ImagesHaveTheirSizeBeforeTheyLoadAndAreSharp) {
    make_photos(18, true);
    build_thumbnails();
    // every photo: "KEY WIDTHxHEIGHT" of its picture's box
    constexpr const char *kBoxes =
        "Array.from(document.querySelectorAll('li.photo')).map(li => {"
        "  const r = li.querySelector('img.thumb').getBoundingClientRect();"
        "  return li.dataset.key + ' ' + Math.round(r.width) + 'x' + Math.round(r.height); }).join('\\n')";
    std::vector<std::string> boxes;
    for (int i = 1; i <= 18; ++i) boxes.push_back(photo_name(i) + (i % 2 == 0 ? " 50x100" : " 100x50"));
    std::vector<std::string> phone = {"--width", "390", "--height", "844", "--scale", "3"};

    // while no thumbnail has come yet, the boxes are already there
    std::vector<std::string> held = phone;
    held.insert(held.end(), {"--hold", "*a=thumb*", "--print", kBoxes});
    images::Result r = browse(album_url(), "admin", held);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), boxes);

    // the images, loaded, take the same boxes: nothing shifted
    constexpr const char *kSharp =
        "Array.from(document.querySelectorAll('img.thumb')).every(img => /[?&]s=800/.test(img.currentSrc))";
    constexpr const char *kLazy =
        "(imgs => [imgs[0].loading !== 'lazy', imgs[imgs.length - 1].loading === 'lazy',"
        " imgs.every(i => i.decoding === 'async' || i.loading !== 'lazy')].join(' '))"
        "(Array.from(document.querySelectorAll('img.thumb')))";
    std::vector<std::string> loaded = phone;
    loaded.insert(loaded.end(), {"--wait", kAllLoaded, "--print", kBoxes, "--print", kSharp, "--print", kLazy});
    r = browse(album_url(), "admin", loaded);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected = boxes;
    expected.insert(expected.end(), {"true", "true true true"});
    EXPECT_EQ(lines_of(r.out), expected);

    // on a 1x screen the small thumbnails do
    r = browse(album_url(), "admin", {"--wait", kAllLoaded, "--print", kSharp});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "false\n");

    // the photo page: the large picture's box before it comes
    constexpr const char *kLargeBox =
        "(r => Math.round(r.width) + 'x' + Math.round(r.height))"
        "(document.querySelector('figure.large img').getBoundingClientRect())";
    r = browse(photo_url(photo_name(2)), "admin", {"--hold", "*a=thumb*", "--print", kLargeBox});
    ASSERT_EQ(r.status, 0) << r.err;
    images::Result came =
        browse(photo_url(photo_name(2)), "admin",
               {"--wait", "document.querySelector('figure.large img').naturalWidth > 0", "--print", kLargeBox});
    ASSERT_EQ(came.status, 0) << came.err;
    EXPECT_EQ(r.out, came.out) << "the large picture keeps its box when it comes";
    EXPECT_EQ(came.out.substr(0, 4), "150x") << came.out;
}

// Back on a folder the browser asks for each thumbnail with what it has
// and gets a 304, or takes it from its cache: no thumbnail comes again.
TEST_F(WebBrowser, RevisitDownloadsNoThumbnailAgain) {
    make_photos(4);
    build_thumbnails();
    // the responses of each visit, "--" after each
    images::Result r = browse(album_url(), "admin", {"--wait",     kAllLoaded,
                                                     "--requests", "a=thumb",
                                                     "--print",    "'--'",
                                                     "--open",     photo_url(photo_name(1)),
                                                     "--wait",     "document.readyState === 'complete'",
                                                     "--requests", "a=thumb",
                                                     "--print",    "'--'",
                                                     "--open",     album_url(),
                                                     "--wait",     kAllLoaded,
                                                     "--requests", "a=thumb",
                                                     "--print",    "'--'"});
    ASSERT_EQ(r.status, 0) << r.err;
    // "200 network PATH" or "kept PATH" (a 304, or from the cache) by visit
    std::vector<std::vector<std::string>> visits(1);
    for (const std::string &line : lines_of(r.out)) {
        if (line == "--")
            visits.emplace_back();
        else if (line.compare(0, 12, "304 network ") == 0 || line.compare(0, 10, "200 cache ") == 0)
            visits.back().push_back("kept " + line.substr(line.find('/')));
        else
            visits.back().push_back(line);
    }
    ASSERT_EQ(visits.size(), 4u) << r.out;
    std::vector<std::string> first, again;
    for (int i = 1; i <= 4; ++i) {
        std::string path = "/cgi-bin/photos.cgi?a=thumb&p=/share/Photos/Album/" + photo_name(i);
        first.push_back("200 network " + path);
        again.push_back("kept " + path);
    }
    std::sort(visits[0].begin(), visits[0].end());  // in the order the responses came
    EXPECT_EQ(visits[0], first) << "the first visit fetches each small thumbnail";
    // back on the folder: every thumbnail is the one the browser has (one
    // it has of IMG_01 in the large size may stand in for the small one)
    std::set<std::string> kept;
    for (const std::string &line : visits[2]) kept.insert(line.substr(0, line.find("&s=800")));
    EXPECT_EQ(kept, std::set<std::string>(again.begin(), again.end()));
}

// Sorted by the date taken, the folder lists its photos by their EXIF
// dates (a photo without one by its file's time), newest first or oldest
// first, and a photo's next is the next in that order.
TEST_F(WebBrowser, PhotosSortByTheDateTaken) {
    struct Photo {
        const char *name, *taken;  // "" for none
        time_t mtime;
    } const photos[] = {
        {"a.jpg", "2019:01:01 12:00:00", 1709251200},  // the file 2024-03-01
        {"b.jpg", "2021:01:01 12:00:00", 1704067200},  // 2024-01-01
        {"c.jpg", "", 1577836800},                     // 2020-01-01
        {"d.jpg", "2018:01:01 12:00:00", 1706745600},  // 2024-02-01
    };
    for (const Photo &p : photos) {
        std::string path = std::string(kAlbum) + "/" + p.name;
        images::make_jpeg_with_exif(path, images::camera_exif("Canon", "Test Camera", p.taken, false));
        struct timespec times[2] = {{p.mtime, 0}, {p.mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    build_thumbnails();
    // the sort and direction in use, then the photos in the order shown
    constexpr const char *kOrder =
        "[...Array.from(document.querySelectorAll('.sort [aria-current]')).map(e => e.textContent),"
        " ...Array.from(document.querySelectorAll('li.photo')).map(li => li.dataset.key)].join(' ')";
    constexpr const char *kLoaded = "document.readyState === 'complete'";
    auto in_use = [](const char *words) {
        return std::string(
                   "Array.from(document.querySelectorAll('.sort [aria-current]')).some(e => "
                   "e.textContent.includes('") +
               words + "')) && document.readyState === 'complete'";
    };
    images::Result r = browse(album_url(), "admin", {"--wait",  kLoaded,
                                                     "--print", kOrder,
                                                     "--click", ".sort a[href*='sort=taken']",
                                                     "--wait",  in_use("date taken"),
                                                     "--print", kOrder,
                                                     "--click", ".sort .direction a",
                                                     "--wait",  in_use("oldest first"),
                                                     "--print", kOrder,
                                                     "--click", "li[data-key='c.jpg'] a",
                                                     "--wait",  std::string(kPhotoShown) + " === 'c.jpg' && " + kLoaded,
                                                     "--key",   "ArrowRight",
                                                     "--wait",  std::string(kPhotoShown) + " !== 'c.jpg' && " + kLoaded,
                                                     "--print", kPhotoShown});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{"✓ name ✓ A to Z a.jpg b.jpg c.jpg d.jpg",
                                        "✓ date taken ✓ newest first b.jpg c.jpg a.jpg d.jpg",
                                        "✓ date taken ✓ oldest first d.jpg a.jpg c.jpg b.jpg", "b.jpg"}));
}

// A photo still waiting for its thumbnail and one whose thumbnail could
// not be made look different, and each says so.
TEST_F(WebBrowser, PlaceholdersTellWaitingFromFailed) {
    make_photos(1);
    sandbox::write_file(std::string(kAlbum) + "/broken.jpg", "not a photo at all");
    build_thumbnails();
    images::run({"/bin/sh", kScript, "stop"});
    images::make_marked(std::string(kAlbum) + "/late.jpg", 300, 150);  // no daemon to make it now

    // every photo: "KEY|STATE|LABEL|BORDER|ANIMATION" as its card shows it
    constexpr const char *kCards =
        "Array.from(document.querySelectorAll('li.photo')).map(li => {"
        "  const icon = getComputedStyle(li.querySelector('.icon')), label = li.querySelector('.state');"
        "  const state = ['failed', 'waiting'].find(c => li.classList.contains(c)) || 'made';"
        "  return [li.dataset.key, state, label ? label.innerText : '-', icon.borderTopStyle, icon.animationName]"
        "    .join('|'); }).join('\\n')";
    images::Result r =
        browse(album_url(), "admin", {"--wait", "document.readyState === 'complete'", "--print", kCards});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"IMG_01.jpg|made|-|none|none",
                                                         "broken.jpg|failed|could not be made|dashed|none",
                                                         "late.jpg|waiting|being made…|none|making"}));
}

// The EXIF panel names its fields, never shows where the tools worked, and
// shows the position only to admin.
TEST_F(WebBrowser, ExifPanelKeepsThePositionFromGuests) {
    images::make_jpeg_with_exif(std::string(kAlbum) + "/camera.jpg",
                                images::camera_exif("Canon", "Test Camera", "2019:05:01 10:00:00", true));
    build_thumbnails();
    // camera, date taken and position in the labelled fields, the raw text
    // shown, an internal path anywhere outside the raw text
    constexpr const char *kPanel =
        "(d => [d.innerText.includes('Test Camera'), d.innerText.includes('2019'), /GPS/.test(d.innerText),"
        " Boolean(document.querySelector('details.raw')),"
        " (b => (b.querySelectorAll('details.raw').forEach(e => e.remove()), b.innerHTML.includes('.@__thumb_tmp')))"
        "(document.body.cloneNode(true))].join(' '))(document.querySelector('dl.exif'))";
    struct Case {
        const char *user, *shown;
    } const cases[] = {{"guest", "true true false false false"}, {"admin", "true true true true false"}};
    for (const Case &c : cases) {
        images::Result r = browse(photo_url("camera.jpg"), c.user,
                                  {"--wait", "document.readyState === 'complete'", "--print", kPanel});
        ASSERT_EQ(r.status, 0) << c.user << ": " << r.err;
        EXPECT_EQ(r.out, std::string(c.shown) + "\n") << c.user;
    }
}

}  // namespace
