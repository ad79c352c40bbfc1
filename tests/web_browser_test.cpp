// The photo pages in a real browser (headless Chromium, driven by
// web/browser.py): what a person sees and does, while the daemon builds
// and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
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

// The photo a photo page shows ("IMG_1.jpg"), "" on a folder page.
constexpr const char *kPhotoShown =
    "(document.querySelector('main.view') ? new URLSearchParams(location.search).get('p').split('/').pop() : '')";

std::string photo_name(int i) { return "IMG_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg"; }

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
        for (int i = 1; i <= count; ++i)
            images::make_marked(std::string(kAlbum) + "/" + photo_name(i), portrait_too && i % 2 == 0 ? 150 : 300,
                                portrait_too && i % 2 == 0 ? 300 : 150);
    }

    std::string url(const std::string &query) const { return server_->url(web_site::cgi(query)); }
    std::string album_url() const { return url("p=" + std::string(kAlbum)); }
    std::string photo_url(const std::string &name) const { return url("a=view&p=" + std::string(kAlbum) + "/" + name); }

    // browser.py on url as user with the further arguments; its lines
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
    images::Result shown =
        browse(album_url(), "admin", {"--wait", kAllShown, "--print", kSameDocument, "--print", kShownPhotos});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> lines = lines_of(shown.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "document: same") << "the thumbnails came without a reload";
    std::vector<std::string> expected = {"document: same"};
    for (int i = 1; i <= 6; ++i) expected.push_back("IMG_" + std::to_string(i) + ".jpg 100 50 yes");
    expected.push_back("broken.jpg 100 75 yes");  // the placeholder's size
    EXPECT_EQ(lines, expected);
    std::string log = server_->program_log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

}  // namespace
