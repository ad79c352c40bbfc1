// The photo page in a real browser (headless Chromium, driven by
// web/browser.py): what a person sees while the daemon builds.
#include <gtest/gtest.h>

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

// Every photo of the page as the browser shows it: "KEY WIDTH HEIGHT
// APPEARED", APPEARED "yes" when the script put the thumbnail in place.
constexpr const char *kShownPhotos =
    "Array.from(document.querySelectorAll('li.photo')).map(li => {"
    "  const img = li.querySelector('img.thumb');"
    "  return [li.dataset.key, img.naturalWidth, img.naturalHeight, li.dataset.appeared || 'no'].join(' ');"
    "}).join('\\n')";

// Every photo listed, none waiting, every thumbnail loaded.
constexpr const char *kAllShown =
    "document.querySelectorAll('li.photo').length === 7 && !document.querySelector('li.photo.waiting') &&"
    " Array.from(document.querySelectorAll('img.thumb')).every(img => img.complete && img.naturalWidth > 0)";

class WebBrowser : public sandbox::Test {
  protected:
    WebBrowser() {
        sandbox::configure_default_share();
        fs::create_directory_symlink("/share/VOL1/Photos", "/share/Photos");
        sandbox::make_dirs(kAlbum);
        sandbox::install_real_tools();
        web_site::install();
        fs::copy_file(IMR_INIT_SCRIPT, kScript, fs::copy_options::overwrite_existing);
        server_.emplace();
    }
    ~WebBrowser() override { images::run({"/bin/sh", kScript, "stop"}); }

    std::optional<web_site::Server> server_;
};

TEST_F(WebBrowser, ThumbnailsAppearAsTheDaemonBuildsThem) {
    for (int i = 1; i <= 6; ++i)
        images::make_marked(std::string(kAlbum) + "/IMG_" + std::to_string(i) + ".jpg", 300, 150);
    sandbox::write_file(std::string(kAlbum) + "/broken.jpg", "not a photo at all");
    ASSERT_EQ(images::run({"/bin/sh", kScript, "start"}).status, 0);

    images::Result shown =
        images::run({"/usr/bin/python3", "/usr/local/share/oStrel_ImR/web/browser.py",
                     server_->url(web_site::cgi("p=/share/Photos/Album")), "--user", "admin", "--logins",
                     web_site::kLogins, "--wait", kAllShown, "--print", kShownPhotos, "--timeout", "60"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::istringstream lines(shown.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "document: same") << "the thumbnails came without a reload";
    std::vector<std::string> photos;
    while (std::getline(lines, line)) photos.push_back(line);
    std::vector<std::string> expected;
    for (int i = 1; i <= 6; ++i) expected.push_back("IMG_" + std::to_string(i) + ".jpg 100 50 yes");
    expected.push_back("broken.jpg 100 75 yes");  // the placeholder's size
    EXPECT_EQ(photos, expected);
    std::string log = server_->program_log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

}  // namespace
