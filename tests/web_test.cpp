// The photo pages over HTTP, as the appliance serves them: lighttpd with
// its login, photos.cgi run as the server's user, curl as the client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"
#include "tests/support/web_site.h"

namespace {

namespace fs = std::filesystem;
using sandbox::read_file;
using sandbox::write_file;
using web_site::cgi;

constexpr const char *kAlbum = "/share/Photos/Album";
constexpr const char *kScript = "/etc/init.d/ImRd.sh";
constexpr key_t kQueueKey = 7843;

bool eventually(const std::function<bool()> &cond) {
    for (int i = 0; i < 1200; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// An attribute's value as a browser reads it from the page.
std::string unescape_html(std::string text) {
    for (auto [from, to] : {std::pair{"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::strlen(from), to);
    return text;
}

// The value of the first attribute name="..." after the text after.
std::string attribute_after(const std::string &page, const std::string &after, const std::string &name) {
    size_t at = page.find(after);
    if (at == std::string::npos) return "";
    size_t start = page.find(name + "=\"", at);
    if (start == std::string::npos) return "";
    start += name.size() + 2;
    return unescape_html(page.substr(start, page.find('"', start) - start));
}

// The progress JSON of the album's only page.
std::string album_progress(const char *waiting, bool same_job, const char *missing, const char *failed = "") {
    return std::string("{\"folder\": \"/share/Photos/Album\", \"page\": 1, \"page_count\": 1, \"waiting\": ") +
           waiting + ", \"same_job\": " + (same_job ? "true" : "false") + ", \"missing\": [" + missing +
           "], \"failed\": [" + failed + "]}\n";
}

// A header's value in a reply's header block, "" when it is not there.
std::string header_of(const web_site::Reply &r, const std::string &name) {
    std::istringstream lines(r.headers);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > name.size() && strncasecmp(line.c_str(), (name + ":").c_str(), name.size() + 1) == 0)
            return line.substr(line.find_first_not_of(' ', name.size() + 1));
    }
    return "";
}

// What a browser makes of a gzip body; "" when it is none.
std::string gunzip(const std::string &data) {
    z_stream z = {};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return "";
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? out : "";
}

// The ids of a page's cards, in their order, without their "p-".
std::vector<std::string> card_ids(const std::string &page) {
    std::vector<std::string> ids;
    for (size_t at = page.find("<li class=\"entry"); at != std::string::npos;
         at = page.find("<li class=\"entry", at + 1))
        ids.push_back(attribute_after(page.substr(at), "", "id").substr(2));
    return ids;
}

// Sets the file's modification time to seconds since the epoch.
void set_time(const std::string &path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// An EXIF side file as jhead writes it, naming the build's copy.
std::string side_file(const std::string &name, const std::string &taken) {
    return "File name    : /share/.@__thumb_tmp/" + name +
           "\nFile size    : 1234 bytes\nFile date    : 2020:01:01 00:00:00\nCamera make  : Canon\n"
           "Camera model : Canon EOS 5D\n" +
           (taken.empty() ? "" : "Date/Time    : " + taken + "\n") +
           "Resolution   : 4000 x 3000\nFocal length : 50.0mm\nExposure time: 0.008 s  (1/125)\n"
           "Aperture     : f/5.6\nISO equiv.   : 100\nGPS Latitude : N 37d 46m 30.0s\n"
           "GPS Longitude: W 122d 25m  9.0s\nGPS Altitude :  15.00m\n";
}

size_t waiting_messages() {
    msqid_ds ds = {};
    int qid = msgget(kQueueKey, 0);
    return qid >= 0 && msgctl(qid, IPC_STAT, &ds) == 0 ? ds.msg_qnum : 0;
}

// Shares Photos and Private (links to their volume's folders, as on the
// appliance); guest may read Photos only.
class WebHttp : public sandbox::Test {
  protected:
    WebHttp() {
        sandbox::configure_default_share();
        sandbox::make_dirs("/share/VOL1/Private");
        fs::create_directory_symlink("/share/VOL1/Photos", "/share/Photos");
        fs::create_directory_symlink("/share/VOL1/Private", "/share/Private");
        write_file("/etc/config/ms_permit.conf", "[guest]\nread = Photos\n");
        sandbox::make_dirs(kAlbum);
        web_site::install();
        server_.emplace();
    }
    ~WebHttp() override {
        if (sandbox::exists("/var/run/ImRd.pid")) daemon("stop");
    }
    void TearDown() override {
        std::string log = server_->program_log();
        EXPECT_FALSE(has(log, "Sanitizer") || has(log, "runtime error")) << log;
    }

    web_site::Reply get(const std::string &target, const char *user = "admin",
                        const std::vector<std::string> &options = {}) {
        return web_site::get(*server_, target, user, nullptr, options);
    }
    static void daemon(const char *command) {
        images::Result r = images::run({"/bin/sh", kScript, command});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    static void use_daemon() { fs::copy_file(IMR_INIT_SCRIPT, kScript, fs::copy_options::overwrite_existing); }
    static std::string at(const std::string &name) { return std::string(kAlbum) + "/" + name; }

    std::optional<web_site::Server> server_;
};

TEST_F(WebHttp, EachUserSeesTheSharesItMayRead) {
    web_site::Reply admin = get(cgi("p=/share"));
    EXPECT_EQ(admin.status, 200);
    EXPECT_EQ(admin.type, "text/html; charset=utf-8");
    EXPECT_TRUE(has(admin.body, "href=\"photos.cgi?p=/share/Photos\"")) << admin.body;
    EXPECT_TRUE(has(admin.body, "href=\"photos.cgi?p=/share/Private\""));

    web_site::Reply guest = get(cgi("p=/share"), "guest");
    EXPECT_EQ(guest.status, 200);
    EXPECT_TRUE(has(guest.body, "href=\"photos.cgi?p=/share/Photos\""));
    EXPECT_FALSE(has(guest.body, "Private")) << guest.body;

    struct Case {
        const char *user, *folder;
        int status;
        const char *says;
    } cases[] = {
        {"guest", "/share/Photos/Album", 200, "This folder is empty."},
        {"guest", "/share/Private", 404, "There is no"},
        {"guest", "/share/Private/no%20such", 404, "There is no"},
        {"guest", "/share/VOL1/Private", 404, "There is no"},
        {"admin", "/share/Private", 200, "This folder is empty."},
        {"admin", "/share/Photos/no%20such", 404, "There is no"},
        {"admin", "/share/Nothing", 404, "There is no"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.folder);
        web_site::Reply r = get(cgi(std::string("p=") + c.folder), c.user);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.type, "text/html; charset=utf-8");
        EXPECT_TRUE(has(r.body, c.says)) << r.body;
    }

    EXPECT_EQ(web_site::get(*server_, cgi("p=/share"), nullptr).status, 401) << "no login";
    EXPECT_EQ(web_site::get(*server_, cgi("p=/share"), "guest", "admin-secret").status, 401) << "a wrong password";
    EXPECT_EQ(web_site::get(*server_, "/photos/photos.css", nullptr).status, 401) << "static files too";
}

// A share the user may not read answers as one that is not there, so
// that no share's name can be probed: every action on a path of the share
// Hidden gives guest the same reply, to the byte, before the share is made
// and once it holds a folder and a photo with its thumbnails.
TEST_F(WebHttp, ForbiddenShareAnswersAsAMissingOne) {
    const char *queries[] = {
        "p=/share/Hidden",
        "p=/share/Hidden/Album",
        "p=/share/Hidden/Album/no%20such",
        "a=view&p=/share/Hidden/Album/a.jpg",
        "a=thumb&p=/share/Hidden/Album/a.jpg",
        "a=thumb&s=800&p=/share/Hidden/Album/a.jpg",
        "a=original&p=/share/Hidden/Album/a.jpg",
        "a=exif&p=/share/Hidden/Album/a.jpg",
        "a=progress&p=/share/Hidden/Album&page=1&sort=name",
    };
    // the reply as the browser has it, but for the time it was sent
    auto seen = [&](const char *query) {
        web_site::Reply r = get(cgi(query), "guest");
        std::string headers;
        std::istringstream lines(r.headers);
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, 5, "Date:") != 0) headers += line + "\n";
        return std::to_string(r.status) + "\n" + headers + r.body;
    };
    std::vector<std::string> missing;
    for (const char *query : queries) {
        missing.push_back(seen(query));
        EXPECT_EQ(missing.back().substr(0, 4), "404\n") << query;
    }

    sandbox::make_dirs("/share/VOL1/Hidden/Album/.@__thumb");
    fs::create_directory_symlink("/share/VOL1/Hidden", "/share/Hidden");
    const std::string jpeg = "\xff\xd8\xff\xe0 a photo";
    write_file("/share/VOL1/Hidden/Album/a.jpg", jpeg);
    for (const char *name : {"s100a.jpg", "s800a.jpg", "a.jpg.exif"})
        write_file(std::string("/share/VOL1/Hidden/Album/.@__thumb/") + name, jpeg);
    for (size_t i = 0; i < std::size(queries); ++i) {
        SCOPED_TRACE(queries[i]);
        EXPECT_EQ(get(cgi(queries[i])).status, i == 2 ? 404 : 200) << "admin reads the share";
        EXPECT_EQ(seen(queries[i]), missing[i]);
    }
}

TEST_F(WebHttp, RefusesPathsAndPlacesOutsideWhatTheUserMayRead) {
    sandbox::install_real_tools();
    images::make_marked(at("a.jpg"), 300, 200);
    images::make_marked(at("planted.jpg"), 300, 200);
    images::make_marked("/share/Private/secret.jpg", 300, 200);
    ASSERT_EQ(ImR_Generate_Thumb(kAlbum, 0), 2);
    ASSERT_EQ(ImR_Generate_Thumb("/share/Private", 0), 1);
    fs::create_directory_symlink("/etc", at("outside"));
    fs::create_symlink("/etc/passwd", at("passwd.jpg"));
    fs::create_symlink("/share/Private/secret.jpg", at("other.jpg"));
    fs::create_directory_symlink("/share/VOL1/Private", at("elsewhere"));
    fs::create_symlink("/share/Private/no such.jpg", at("gone.jpg"));
    fs::create_directory_symlink("/share/VOL1/No such", at("nowhere"));
    fs::create_symlink("/share/Photos/Album/a.jpg", at("again.jpg"));
    fs::create_symlink("../no such.jpg", at("lost.jpg"));
    fs::create_directory_symlink("../no such", at("lost"));
    // a user of the share plants a link in the store, where anyone may write
    fs::remove(at(".@__thumb/s100planted.jpg"));
    fs::create_symlink("/etc/passwd", at(".@__thumb/s100planted.jpg"));
    // and links in the share to what no path of the pages names: the store
    // (its EXIF text tells where a photo was taken), a hidden file
    write_file(at(".@__thumb/a.jpg.exif"), side_file("a.jpg", "2019:07:04 12:34:56"));
    write_file(at(".hidden.jpg"), "\xff\xd8\xff\xe0 hidden");
    fs::create_directory_symlink(".@__thumb", at("store"));
    fs::create_directory_symlink("/share/Photos/Album/.@__thumb", at("store again"));
    fs::create_symlink(".@__thumb/a.jpg.exif", at("side.jpg"));
    fs::create_symlink(".hidden.jpg", at("shown.jpg"));

    struct Case {
        const char *user, *query;
        int status;
    } cases[] = {
        {"guest", "a=original&p=/share/Photos/Album/a.jpg", 200},
        {"guest", "a=thumb&p=/share/Private/secret.jpg", 404},
        {"guest", "a=thumb&s=800&p=/share/Private/secret.jpg", 404},
        {"guest", "a=original&p=/share/Private/secret.jpg", 404},
        {"guest", "a=exif&p=/share/Private/secret.jpg", 404},
        {"guest", "a=view&p=/share/Private/secret.jpg", 404},
        {"guest", "a=progress&p=/share/Private", 404},
        {"guest", "a=original&p=/share/VOL1/Private/secret.jpg", 404},
        // a link out of the share is refused wherever it leads, there or not
        {"guest", "a=original&p=/share/Photos/Album/other.jpg", 403},
        {"guest", "a=original&p=/share/Photos/Album/gone.jpg", 403},
        {"guest", "p=/share/Photos/Album/elsewhere", 403},
        {"guest", "p=/share/Photos/Album/nowhere", 403},
        {"guest", "p=/share/Photos/Album/elsewhere/no%20such", 403},
        // links that stay inside tell what is there
        {"guest", "a=original&p=/share/Photos/Album/again.jpg", 200},
        {"guest", "a=original&p=/share/Photos/Album/lost.jpg", 404},
        {"guest", "p=/share/Photos/Album/lost", 404},
        // but not to the store or a hidden file
        {"guest", "p=/share/Photos/Album/store", 403},
        {"guest", "a=original&p=/share/Photos/Album/store/a.jpg.exif", 403},
        {"guest", "a=original&p=/share/Photos/Album/store%20again/a.jpg.exif", 403},
        {"guest", "a=thumb&p=/share/Photos/Album/store/s100a.jpg", 403},
        {"guest", "a=original&p=/share/Photos/Album/side.jpg", 403},
        {"guest", "a=view&p=/share/Photos/Album/side.jpg", 403},
        {"guest", "a=original&p=/share/Photos/Album/shown.jpg", 403},
        {"admin", "p=/share/Photos/../Private", 400},
        {"admin", "p=/share/Photos/%2e%2e/Private", 400},
        {"admin", "a=original&p=/share/Photos/Album/%2E%2E/%2E%2E/%2E%2E/etc/passwd", 400},
        {"admin", "a=thumb&p=/share/Photos/Album/./a.jpg", 400},
        {"admin", "a=original&p=/etc/passwd", 400},
        {"admin", "p=/etc", 400},
        {"admin", "p=share/Photos", 400},
        {"admin", "p=/share/Photos/Album/.@__thumb", 400},
        {"admin", "a=original&p=/share/Photos/Album/.@__thumb/s100a.jpg", 400},
        {"admin", "a=original&p=/share/Photos/Album/a.jpg%00.txt", 400},
        // the page field's folder, percent-encoded once more, is checked as a path is
        {"admin", "pe=%2Fshare%2FPhotos%2F%252e%252e%2FPrivate", 400},
        {"admin", "pe=%2Fshare%2FPhotos%2FAlbum%2500", 400},
        {"guest", "pe=%2Fshare%2FPrivate", 404},
        {"guest", "p=/share/Photos/Album&pe=%2Fshare%2FPrivate", 200},
        {"admin", "p=/share/Photos/Album/outside", 403},
        {"admin", "a=original&p=/share/Photos/Album/outside/passwd", 403},
        {"admin", "a=original&p=/share/Photos/Album/passwd.jpg", 403},
        {"admin", "a=thumb&p=/share/Photos/Album/passwd.jpg", 403},
        {"admin", "a=thumb&p=/share/Photos/Album/planted.jpg", 404},
        {"admin", "a=original&p=/share/Photos/Album/missing.jpg", 404},
        {"admin", "a=bogus&p=/share/Photos/Album", 400},
    };
    const std::string passwd = read_file("/etc/passwd");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.query);
        web_site::Reply r = get(cgi(c.query), c.user);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_FALSE(has(r.body, "root:x:0:0")) << "no byte of a file outside the shares";
        EXPECT_FALSE(has(r.body, "37d 46m")) << "no EXIF text but on the administrator's own pages";
        if (c.status != 200) {
            EXPECT_FALSE(has(r.body, "\xff\xd8\xff")) << "no photo";
        }
    }
}

// What the browser is told a file is comes from its bytes, not its name.
TEST_F(WebHttp, FilesAreTypedByTheirBytes) {
    sandbox::install_real_tools();
    images::make_marked(at("photo.jpg"), 400, 300);
    images::make_marked(at("png inside.jpg"), 40, 30, "PNG");
    images::make_marked(at("gif.JPG"), 40, 30, "GIF");
    images::make_marked(at("scan.bmp"), 400, 300, "BMP3");
    write_file(at("page.jpg"), "<html><script>alert(1)</script></html>");
    write_file(at("broken.jpg"), read_file(at("photo.jpg")).substr(0, 100));
    ASSERT_GT(ImR_Generate_Thumb(kAlbum, 0), 0);
    const std::string s100 = ".@__thumb/s100";

    struct Case {
        const char *query;
        const char *type;
        std::string same_as;  // the file whose bytes the body holds
    } cases[] = {
        {"a=original&p=/share/Photos/Album/photo.jpg", "image/jpeg", at("photo.jpg")},
        {"a=original&p=/share/Photos/Album/png%20inside.jpg", "image/png", at("png inside.jpg")},
        {"a=original&p=/share/Photos/Album/gif.JPG", "image/gif", at("gif.JPG")},
        {"a=original&p=/share/Photos/Album/scan.bmp", "image/bmp", at("scan.bmp")},
        {"a=original&p=/share/Photos/Album/page.jpg", "application/octet-stream", at("page.jpg")},
        {"a=thumb&p=/share/Photos/Album/photo.jpg", "image/jpeg", at(s100 + "photo.jpg")},
        {"a=thumb&s=800&p=/share/Photos/Album/photo.jpg", "image/jpeg", at(".@__thumb/s800photo.jpg")},
        {"a=thumb&p=/share/Photos/Album/scan.bmp", "image/jpeg", at(s100 + "scan.bmp.JPG")},
        {"a=thumb&p=/share/Photos/Album/broken.jpg", "image/png", "/home/httpd/v3_menu/pic/s100photo.png"},
        {"a=exif&p=/share/Photos/Album/photo.jpg", "text/plain; charset=utf-8", at(".@__thumb/photo.jpg.exif")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        web_site::Reply r = get(cgi(c.query));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.type, c.type);
        EXPECT_TRUE(!r.body.empty() && r.body == read_file(c.same_as)) << c.same_as;
        EXPECT_TRUE(has(r.headers, "X-Content-Type-Options: nosniff"));
    }
    web_site::Reply script = get(cgi("a=original&p=/share/Photos/Album/page.jpg"));
    EXPECT_TRUE(has(script.headers, "Content-Disposition: attachment; filename*=UTF-8''page.jpg"))
        << "a file that is no picture is downloaded, never shown";

    // the photo's own page tells why it has no thumbnail, from its event
    web_site::Reply view = get(cgi("a=view&p=/share/Photos/Album/broken.jpg"));
    EXPECT_EQ(view.status, 200);
    std::string reason;
    for (const std::string &event : sandbox::events())
        if (has(event, at("broken.jpg") + " failed. (")) reason = event.substr(event.rfind('(') + 1);
    ASSERT_FALSE(reason.empty()) << "the library logged the failure";
    reason.pop_back();
    EXPECT_TRUE(has(view.body, "No thumbnail could be made of this photo: " + reason)) << view.body;
    EXPECT_TRUE(has(view.body, "src=\"/v3_menu/pic/s800photo.png\"") ||
                has(view.body, "src=\"photos.cgi?a=thumb&amp;p=/share/Photos/Album/broken.jpg&amp;s=800\""));
    web_site::Reply good = get(cgi("a=view&p=/share/Photos/Album/photo.jpg"));
    EXPECT_FALSE(has(good.body, "No thumbnail could be made"));
    EXPECT_TRUE(has(good.body, "<pre class=\"exif\">")) << "the EXIF text is on the photo's page";
    // its lines and tabs stay; markup, control bytes and the backslash do not
    write_file(at(".@__thumb/photo.jpg.exif"), "Camera make  : A<b>\n\tB\x01\\ \xff\n");
    web_site::Reply odd = get(cgi("a=view&p=/share/Photos/Album/photo.jpg"));
    EXPECT_TRUE(has(odd.body, "Camera make  : A&lt;b&gt;\n\tB\\x01\\\\ \\xff\n")) << odd.body;
    // any placeholder picture in the large thumbnail's place is a failure
    // (a GIF's gets the small one), a real thumbnail none
    for (const char *picture : {sandbox::kPic100, sandbox::kPic800, sandbox::kPicDefault}) {
        SCOPED_TRACE(picture);
        write_file(at(".@__thumb/s800photo.jpg"), read_file(picture));
        EXPECT_TRUE(has(get(cgi("a=view&p=/share/Photos/Album/photo.jpg")).body, "No thumbnail could be made"));
    }
}

// A page with photos lacking thumbnails asks the daemon once; its script
// follows the work through the progress JSON.  The tools stand in for the
// real ones, every convert holding the pass until the test lets it go.
TEST_F(WebHttp, PageAsksTheDaemonOnceAndFollowsItsProgress) {
    use_daemon();
    sandbox::FakeTool jhead("/usr/local/sbin/jhead"), djpeg("/usr/local/sbin/djpeg"),
        convert("/usr/local/sbin/convert");
    jhead.prints("640 x 480\n");
    convert.writes(-1, "thumbnail").waits_for("/tmp/release");  // however many builders the daemon runs
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) write_file(at(name), "jpeg");
    daemon("start");  // makes the queue, which outlives it
    daemon("stop");

    web_site::Reply page = get(cgi("p=/share/Photos/Album"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(count_of(page.body, "class=\"entry photo waiting\""), 3u) << page.body;
    EXPECT_EQ(count_of(page.body, "src=\"/v3_menu/pic/s100photo.png\""), 3u);
    EXPECT_TRUE(
        has(page.body, "data-progress=\"photos.cgi?a=progress&amp;p=/share/Photos/Album&amp;page=1&amp;sort=name\""));
    const std::string progress = cgi("a=progress&p=/share/Photos/Album&page=1&sort=name");
    const char *all_three = "\"a.jpg\", \"b.jpg\", \"c.jpg\"";
    for (int i = 0; i < 3; ++i) {
        web_site::Reply idle = get(progress);
        EXPECT_EQ(idle.type, "application/json");
        EXPECT_EQ(idle.body, album_progress("null", false, all_three));
    }
    EXPECT_EQ(waiting_messages(), 1u) << "one request for the page view, none for the progress";

    daemon("start");
    std::string seen;
    EXPECT_TRUE(eventually([&] { return (seen = get(progress).body) == album_progress("3", true, all_three); }))
        << seen;
    write_file("/tmp/release", "");
    EXPECT_TRUE(eventually([&] { return (seen = get(progress).body) == album_progress("null", false, ""); })) << seen;
    EXPECT_EQ(count_of(read_file("/var/log/ImRd.log"), "building /share/Photos/Album, page 1"), 1u);

    daemon("stop");
    page = get(cgi("p=/share/Photos/Album"));
    EXPECT_EQ(count_of(page.body, "class=\"entry photo\""), 3u);
    EXPECT_EQ(waiting_messages(), 0u) << "nothing to ask for";
}

// A pass stopped between a photo's two sizes leaves its s100 in place and
// the photo waiting for its s800: the folder's page shows the s100 as it
// is, and the photo's page the large placeholder until the s800 comes.
TEST_F(WebHttp, SmallThumbnailShowsWhileTheLargeOneWaits) {
    write_file(at("a.jpg"), "jpeg");
    sandbox::make_dirs(at(".@__thumb"));
    images::make_marked(at(".@__thumb/s100a.jpg"), 100, 75);
    write_file(at(".count_down_number.pt"), "1");
    web_site::Reply page = get(cgi("p=/share/Photos/Album"));
    EXPECT_EQ(count_of(page.body, "class=\"entry photo\""), 1u) << page.body;
    EXPECT_EQ(attribute_after(page.body, "class=\"entry photo\"", "src"),
              "photos.cgi?a=thumb&p=/share/Photos/Album/a.jpg");
    EXPECT_EQ(get(cgi("a=progress&p=/share/Photos/Album&page=1&sort=name")).body, album_progress("1", false, ""));
    EXPECT_EQ(get(cgi("a=thumb&p=/share/Photos/Album/a.jpg")).status, 200);
    EXPECT_EQ(get(cgi("a=thumb&p=/share/Photos/Album/a.jpg&s=800")).status, 404);
    EXPECT_TRUE(has(get(cgi("a=view&p=/share/Photos/Album/a.jpg")).body, "src=\"/v3_menu/pic/s800photo.png\""));
    EXPECT_EQ(waiting_messages(), 0u) << "nothing to ask the daemon for";
}

// Names are bytes: each reaches the page as text, the links lead back to
// the very folder and photo, and the JSON holds them as they are.
TEST_F(WebHttp, NamesOfAnyBytesRoundTrip) {
    sandbox::install_real_tools();
    const std::string folder_name = "Tom & \"Jerry\" <b>x\n\xe9t\xc3\xa9";
    const std::string folder = at(folder_name), photo_name = "it's <img src=x onerror=alert(1)>.jpg";
    sandbox::make_dirs(folder);
    images::make_marked(folder + "/" + photo_name, 300, 200);
    ASSERT_EQ(ImR_Generate_Thumb(folder.c_str(), 0), 1);
    images::make_marked(folder + "/new \"one\".jpg", 300, 200);  // no thumbnails yet

    web_site::Reply parent = get(cgi("p=/share/Photos/Album"));
    const std::string shown = "Tom &amp; &quot;Jerry&quot; &lt;b&gt;x\\n\\xe9té";
    EXPECT_TRUE(has(parent.body, "<span class=\"name\">" + shown + "</span>")) << parent.body;
    EXPECT_FALSE(has(parent.body, "<b>"));
    std::string href = attribute_after(parent.body, "class=\"entry folder\"", "href");
    EXPECT_EQ(href, "photos.cgi?p=/share/Photos/Album/Tom%20%26%20%22Jerry%22%20%3Cb%3Ex%0A%E9t%C3%A9");

    web_site::Reply inside = get("/cgi-bin/" + href);
    EXPECT_EQ(inside.status, 200) << inside.body;
    EXPECT_TRUE(has(inside.body, "<span>" + shown + "</span></nav>")) << "the trail names the folder";
    EXPECT_TRUE(has(inside.body, "it&#39;s &lt;img src=x onerror=alert(1)&gt;.jpg"));
    EXPECT_FALSE(has(inside.body, "<img src=x"));
    std::string thumb = attribute_after(inside.body, "data-key=\"it%27s", "data-thumb");
    web_site::Reply picture = get("/cgi-bin/" + thumb);
    EXPECT_EQ(picture.status, 200) << thumb;
    EXPECT_EQ(picture.body, read_file(folder + "/.@__thumb/s100" + photo_name));
    EXPECT_TRUE(has(inside.body, "data-key=\"new%20%22one%22.jpg\""));

    web_site::Reply json = get("/cgi-bin/" + attribute_after(inside.body, "id=\"folder\"", "data-progress"));
    EXPECT_TRUE(has(json.body, "{\"folder\": \"/share/Photos/Album/Tom & \\\"Jerry\\\" <b>x\\u000a\\u00e9té\", "))
        << json.body;
    EXPECT_TRUE(has(json.body, "\"missing\": [\"new%20%22one%22.jpg\"], \"failed\": []}")) << json.body;

    // bytes that UTF-8 never has, which the server refuses in an address
    // even percent-encoded, reach their folder and photo all the same
    const std::string latin = at("K\xf6ln \xff"), odd_name = "\xc0\xc1 \xfe.jpg";
    sandbox::make_dirs(latin + "/.@__thumb");
    write_file(latin + "/" + odd_name, "\xff\xd8\xff\xe0 odd");
    write_file(latin + "/.@__thumb/s100" + odd_name, "\xff\xd8\xff\xe0 odd thumbnail");
    std::string odd_href = attribute_after(get(cgi("p=/share/Photos/Album")).body, "id=\"p-K%F6ln%20%FF\"", "href");
    web_site::Reply odd = get("/cgi-bin/" + odd_href);
    ASSERT_EQ(odd.status, 200) << odd_href;
    EXPECT_TRUE(has(odd.body, "<span>K\\xf6ln \\xff</span></nav>")) << odd.body;
    web_site::Reply odd_thumb = get("/cgi-bin/" + attribute_after(odd.body, "class=\"entry photo", "data-thumb"));
    EXPECT_EQ(odd_thumb.body, "\xff\xd8\xff\xe0 odd thumbnail");
    web_site::Reply odd_view = get("/cgi-bin/" + attribute_after(odd.body, "class=\"entry photo", "href"));
    EXPECT_TRUE(has(odd_view.body, "<span>\\xc0\\xc1 \\xfe.jpg</span></nav>")) << odd_view.body;
    EXPECT_EQ(get("/cgi-bin/" + attribute_after(odd_view.body, "class=\"facts\"", "href")).body,
              "\xff\xd8\xff\xe0 odd");
    EXPECT_EQ(get("/cgi-bin/" + attribute_after(odd.body, "id=\"folder\"", "data-progress")).status, 200);

    // a name never ends the header it is given in
    write_file(at("x\r\nSet-Cookie: a=\"b\";.jpg"), "\xff\xd8\xff\xe0 photo");
    web_site::Reply download = get(cgi("a=original&p=/share/Photos/Album/x%0D%0ASet-Cookie:%20a=%22b%22;.jpg"));
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(header_of(download, "Set-Cookie"), "");
    EXPECT_EQ(header_of(download, "Content-Disposition"),
              "inline; filename*=UTF-8''x%0D%0ASet-Cookie%3A%20a%3D%22b%22%3B.jpg");
}

// Thumbnails, photos and EXIF text carry validators from the file's
// status; a copy the browser holds is confirmed by 304 without a body, and
// only after the user's access has been checked.
TEST_F(WebHttp, FilesAnswerConditionalRequests) {
    write_file(at("a.jpg"), "\xff\xd8\xff\xe0 a photo");
    sandbox::make_dirs(at(".@__thumb"));
    for (const char *name : {"s100a.jpg", "s800a.jpg", "a.jpg.exif"})
        write_file(at(std::string(".@__thumb/") + name), std::string("\xff\xd8\xff\xe0 ") + name);
    const char *queries[] = {
        "a=thumb&p=/share/Photos/Album/a.jpg",
        "a=thumb&s=800&p=/share/Photos/Album/a.jpg",
        "a=original&p=/share/Photos/Album/a.jpg",
        "a=exif&p=/share/Photos/Album/a.jpg",
    };
    for (const char *query : queries) {
        SCOPED_TRACE(query);
        web_site::Reply first = get(cgi(query));
        ASSERT_EQ(first.status, 200);
        const std::string etag = header_of(first, "ETag"), date = header_of(first, "Last-Modified");
        EXPECT_EQ(etag.front(), '"') << first.headers;
        EXPECT_EQ(date.substr(date.size() - 4), " GMT") << first.headers;
        EXPECT_TRUE(has(header_of(first, "Cache-Control"), "private")) << "never in a shared cache";

        struct Case {
            std::vector<std::string> headers;
            int status;
        } cases[] = {
            {{"If-None-Match: " + etag}, 304},
            {{"If-None-Match: \"other\", W/" + etag}, 304},
            {{"If-None-Match: *"}, 304},
            {{"If-None-Match: \"other\""}, 200},
            {{"If-Modified-Since: " + date}, 304},
            {{"If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT"}, 200},
            {{"If-Modified-Since: not a date"}, 200},
            {{"If-Modified-Since: " + date + " and more"}, 200},
            // a date later than now was never given out: no date at all
            {{"If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT"}, 200},
            // the ETag decides when both are there
            {{"If-None-Match: \"other\"", "If-Modified-Since: " + date}, 200},
        };
        for (const Case &c : cases) {
            std::vector<std::string> options;
            for (const std::string &h : c.headers) options.insert(options.end(), {"-H", h});
            SCOPED_TRACE(options.back());
            web_site::Reply r = get(cgi(query), "admin", options);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.body, c.status == 304 ? "" : first.body);
            EXPECT_EQ(header_of(r, "ETag"), etag);
            options.push_back("-I");
            EXPECT_EQ(get(cgi(query), "admin", options).status, c.status) << "HEAD";
        }
        // guest reads Photos, but the EXIF text as it is only the administrator
        EXPECT_EQ(get(cgi(query), "guest", {"-H", "If-None-Match: " + etag}).status, has(query, "exif") ? 403 : 304);
    }

    // a file changed within the same second is another version
    const std::string thumb = cgi(queries[0]);
    const std::string etag = header_of(get(thumb), "ETag");
    struct stat st = {};
    ASSERT_EQ(stat(at(".@__thumb/s100a.jpg").c_str(), &st), 0);
    write_file(at(".@__thumb/s100a.jpg"), "\xff\xd8\xff\xe0 made again");
    struct timespec times[2] = {st.st_mtim, st.st_mtim};
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    ASSERT_EQ(utimensat(AT_FDCWD, at(".@__thumb/s100a.jpg").c_str(), times, 0), 0);
    web_site::Reply changed = get(thumb, "admin", {"-H", "If-None-Match: " + etag});
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, "\xff\xd8\xff\xe0 made again");

    // no validator opens what the user may not read
    sandbox::make_dirs("/share/Private/.@__thumb");
    write_file("/share/Private/b.jpg", "\xff\xd8\xff\xe0 private");
    write_file("/share/Private/.@__thumb/s100b.jpg", "\xff\xd8\xff\xe0 private");
    const std::string secret = cgi("a=thumb&p=/share/Private/b.jpg");
    const std::string secret_etag = header_of(get(secret), "ETag");
    ASSERT_FALSE(secret_etag.empty());
    EXPECT_EQ(get(secret, "guest", {"-H", "If-None-Match: " + secret_etag}).status, 404);
    EXPECT_EQ(get(secret, "guest", {"-H", "If-None-Match: *"}).status, 404);
}

// HTML and JSON go out in gzip exactly when the browser says it reads it;
// pictures as they are.
TEST_F(WebHttp, PagesAreCompressedWhenTheBrowserAsks) {
    write_file(at("a.jpg"), "\xff\xd8\xff\xe0 a photo");
    sandbox::make_dirs(at(".@__thumb"));
    write_file(at(".@__thumb/s100a.jpg"), "\xff\xd8\xff\xe0 thumbnail");
    const char *queries[] = {"p=/share/Photos/Album", "a=view&p=/share/Photos/Album/a.jpg",
                             "a=progress&p=/share/Photos/Album", "p=/share/Photos/no%20such"};
    struct Case {
        const char *accept;
        bool gzip;
    } cases[] = {
        {"gzip", true},
        {"deflate, gzip;q=0.5", true},
        {"br, *", true},
        {"GZIP", true},
        {"gzip;q=0", false},
        {"identity", false},
        {"*;q=0", false},
        {"br", false},
        {"", false},
        {"x-gzip-not", false},
        {"*, gzip;q=0", false},
        {"gzip ; q=0", false},
        {"gzip;q=0.000", false},
        {"identity, gzip;q=0.001", true},
    };
    for (const char *query : queries) {
        const std::string plain = get(cgi(query)).body;
        ASSERT_FALSE(plain.empty());
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(query) + " / " + c.accept);
            web_site::Reply r = get(cgi(query), "admin", {"-H", std::string("Accept-Encoding: ") + c.accept});
            EXPECT_EQ(header_of(r, "Vary"), "Accept-Encoding");
            EXPECT_EQ(header_of(r, "Content-Encoding"), c.gzip ? "gzip" : "");
            EXPECT_EQ(c.gzip ? gunzip(r.body) : r.body, plain);
        }
    }
    web_site::Reply picture = get(cgi("a=thumb&p=/share/Photos/Album/a.jpg"), "admin", {"-H", "Accept-Encoding: gzip"});
    EXPECT_EQ(header_of(picture, "Content-Encoding"), "");
    EXPECT_EQ(picture.body, "\xff\xd8\xff\xe0 thumbnail");
}

// Headers a client makes up, however odd or long, never break a reply: a
// file comes whole unless its copy is shown current, a page as the browser
// reads it, and the program reports nothing on its log (TearDown).
TEST_F(WebHttp, OddHeadersLeaveRepliesWhole) {
    write_file(at("a.jpg"), "\xff\xd8\xff\xe0 a photo");
    const std::string original = cgi("a=original&p=/share/Photos/Album/a.jpg"), page = cgi("p=/share/Photos/Album");
    const std::string plain = get(page, "guest").body, etag = header_of(get(original), "ETag");
    std::string many = "If-None-Match: ";
    for (int i = 0; i < 300; ++i) many += "\"" + std::to_string(i) + "\", W/, , *x, ";
    struct Case {
        std::string header;
        int status;  // of the file
    } cases[] = {
        {many, 200},
        {many + etag, 304},
        {"If-None-Match: W/", 200},
        {"If-None-Match: \"", 200},
        {"If-None-Match: ,\t, ,", 200},
        {"If-None-Match: " + etag.substr(0, etag.size() - 1), 200},
        {"If-Modified-Since: " + std::string(4000, '9'), 200},
        {"If-Modified-Since: Mon, 31 Feb 2020 25:61:61 GMT", 200},
        {"If-Modified-Since: Mon, 01 Jan 99999 00:00:00 GMT", 200},
        {"If-Modified-Since: , , :: GMT", 200},
        {"Accept-Encoding: gzip;q=nan", 200},
        {"Accept-Encoding: gzip;q=1e999999, *;q=-1", 200},
        {"Accept-Encoding: gzip;q", 200},
        {"Accept-Encoding: ;;;,,,q=,=;", 200},
        {"Accept-Encoding: " + std::string(6000, ','), 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header.substr(0, 60));
        web_site::Reply file = get(original, "guest", {"-H", c.header});
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.body, c.status == 304 ? "" : "\xff\xd8\xff\xe0 a photo");
        web_site::Reply r = get(page, "guest", {"-H", c.header});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(header_of(r, "Content-Encoding").empty() ? r.body : gunzip(r.body), plain);
    }
}

// Every page names the style sheet, script and icon by versioned addresses
// the server lets browsers keep for a year, each address's version made
// of the bytes it serves (changed bytes, another address); the error pages
// fit a phone.
TEST_F(WebHttp, StaticFilesAreVersionedAndKept) {
    const std::string page = get(cgi("p=/share")).body, error = get(cgi("p=/share/Nothing")).body;
    for (const std::string &body : {page, error}) {
        EXPECT_TRUE(has(body, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">")) << body;
        EXPECT_TRUE(has(body, "rel=\"icon\"")) << body;
    }
    for (const char *file : {"photos.css", "photos.js", "favicon.svg", "folder.svg"}) {
        SCOPED_TRACE(file);
        std::string after = std::string("/photos/") + file + "?v=";
        size_t at = page.find(after);
        ASSERT_NE(at, std::string::npos) << page;
        std::string url = page.substr(at, page.find('"', at) - at);
        web_site::Reply kept = get(url);
        EXPECT_EQ(kept.status, 200);
        EXPECT_EQ(kept.body, read_file(std::string("/home/httpd/photos/") + file));
        images::Result sum = images::run({"/usr/bin/sha256sum", std::string("/home/httpd/photos/") + file});
        ASSERT_EQ(sum.status, 0) << sum.err;
        EXPECT_EQ(url.substr(url.find("?v=") + 3), sum.out.substr(0, 16)) << "the version names these bytes";
        EXPECT_EQ(header_of(kept, "Cache-Control"), "public, max-age=31536000, immutable");
        EXPECT_EQ(header_of(get(std::string("/photos/") + file), "Cache-Control"), "") << "not without its version";
    }
    EXPECT_EQ(get("/photos/favicon.svg").type, "image/svg+xml");
}

// Every sort, each way, folders first: the date taken comes from the EXIF
// side file, else the file's time, and disagrees with both.
TEST_F(WebHttp, EverySortGoesBothWays) {
    const time_t day = 86400, jan_2020 = 1577836800;
    struct File {
        const char *name;
        size_t size;
        time_t mtime;
        const char *taken;
    } files[] = {
        {"a.jpg", 300, jan_2020 + 5 * day, "2019:07:04 12:34:56"},
        {"b.jpg", 100, jan_2020 + 1 * day, ""},
        {"c.jpg", 300, jan_2020 + 3 * day, "2021:03:01 08:00:00"},
        {"d.jpg", 200, jan_2020 + 4 * day, "2018:01:01 00:00:00"},
        {"e.jpg", 50, jan_2020 + 2 * day, "no date at all"},
    };
    sandbox::make_dirs(at(".@__thumb"));
    for (const File &f : files) {
        write_file(at(f.name), std::string(f.size, 'x'));
        set_time(at(f.name), f.mtime);
        if (*f.taken) write_file(at(std::string(".@__thumb/") + f.name + ".exif"), side_file(f.name, f.taken));
    }
    for (auto [name, days] : {std::pair{"X", 31}, {"Y", 60}}) {
        sandbox::make_dirs(at(name));
        set_time(at(name), jan_2020 + days * day);
    }
    struct Case {
        const char *query;
        std::vector<std::string> order;
    } cases[] = {
        {"", {"X", "Y", "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}},
        {"&order=desc", {"Y", "X", "e.jpg", "d.jpg", "c.jpg", "b.jpg", "a.jpg"}},
        {"&sort=size", {"X", "Y", "a.jpg", "c.jpg", "d.jpg", "b.jpg", "e.jpg"}},
        {"&sort=size&order=desc", {"Y", "X", "e.jpg", "b.jpg", "d.jpg", "c.jpg", "a.jpg"}},
        {"&sort=date", {"Y", "X", "a.jpg", "d.jpg", "c.jpg", "e.jpg", "b.jpg"}},
        {"&sort=date&order=desc", {"X", "Y", "b.jpg", "e.jpg", "c.jpg", "d.jpg", "a.jpg"}},
        {"&sort=taken", {"Y", "X", "c.jpg", "e.jpg", "b.jpg", "a.jpg", "d.jpg"}},
        {"&sort=taken&order=desc", {"X", "Y", "d.jpg", "a.jpg", "b.jpg", "e.jpg", "c.jpg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        web_site::Reply page = get(cgi(std::string("p=/share/Photos/Album") + c.query));
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(card_ids(page.body), c.order) << page.body;
        // the order in use is marked in words, not by colour alone
        EXPECT_EQ(count_of(page.body, "aria-current=\"true\">✓ "), 2u);
        std::string progress = attribute_after(page.body, "id=\"folder\"", "data-progress");
        EXPECT_TRUE(has(progress, has(c.query, "desc") ? "&order=desc" : "&sort=")) << progress;
        EXPECT_EQ(has(progress, "&order=desc"), has(c.query, "desc")) << progress;
    }
    // the sort links keep the direction, the direction links the sort
    web_site::Reply taken = get(cgi("p=/share/Photos/Album&sort=taken&order=desc"));
    EXPECT_EQ(attribute_after(taken.body, "class=\"sort\"", "href"),
              "photos.cgi?p=/share/Photos/Album&page=1&sort=name&order=desc");
    EXPECT_TRUE(has(taken.body, "href=\"photos.cgi?p=/share/Photos/Album&amp;page=1&amp;sort=taken\">newest first"));
}

// 20 photos and a file that is none: pages of 18 in every order, the photo
// page's neighbours across a page's end, the way back to the photo's card,
// the slideshow's next photo.
TEST_F(WebHttp, PhotoPageStepsThroughTheFolderAcrossPages) {
    sandbox::make_dirs(at(".@__thumb"));
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.jpg", i);
        write_file(at(name), "\xff\xd8\xff\xe0 photo");
        write_file(at(std::string(".@__thumb/s100") + name), "\xff\xd8\xff\xe0 thumbnail");
    }
    write_file(at("p17x.txt"), "no photo");
    const std::string view = "a=view&p=/share/Photos/Album/";
    struct Case {
        const char *photo, *order;
        const char *prev, *next;  // their links' query after "a=view&p=...", "" for none
        int page;                 // of the photo, where back leads
    } cases[] = {
        {"p00.jpg", "", "", "p01.jpg&page=1&sort=name", 1},
        {"p17.jpg", "", "p16.jpg&page=1&sort=name", "p18.jpg&page=2&sort=name", 1},
        {"p18.jpg", "", "p17.jpg&page=1&sort=name", "p19.jpg&page=2&sort=name", 2},
        {"p19.jpg", "", "p18.jpg&page=2&sort=name", "", 2},
        {"p19.jpg", "&order=desc", "", "p18.jpg&page=1&sort=name&order=desc", 1},
        {"p03.jpg", "&order=desc", "p04.jpg&page=1&sort=name&order=desc", "p02.jpg&page=2&sort=name&order=desc", 1},
        {"p02.jpg", "&order=desc&slideshow=1", "p03.jpg&page=1&sort=name&order=desc&slideshow=1",
         "p01.jpg&page=2&sort=name&order=desc&slideshow=1", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.photo) + c.order);
        web_site::Reply r = get(cgi(view + c.photo + "&page=1" + c.order));
        ASSERT_EQ(r.status, 200);
        for (auto [id, want] : {std::pair{"prev", c.prev}, {"next", c.next}}) {
            std::string href = attribute_after(r.body, std::string("id=\"") + id + "\"", "href");
            EXPECT_EQ(href, *want ? "photos.cgi?" + view + want : "") << r.body;
            if (*want) {
                EXPECT_EQ(get("/cgi-bin/" + href).status, 200);
            }
        }
        EXPECT_EQ(count_of(r.body, "class=\"off\" aria-disabled=\"true\""), (*c.prev ? 0u : 1u) + (*c.next ? 0u : 1u));
        std::string back = attribute_after(r.body, "id=\"back\"", "href");
        std::string order = has(c.order, "desc") ? "&order=desc" : "";
        EXPECT_EQ(back, "photos.cgi?p=/share/Photos/Album&page=" + std::to_string(c.page) + "&sort=name" + order +
                            "#p-" + c.photo);
        // the card is on the page back leads to
        std::string folder = get("/cgi-bin/" + back.substr(0, back.find('#'))).body;
        EXPECT_TRUE(has(folder, "id=\"p-" + std::string(c.photo) + "\"")) << folder;
        EXPECT_TRUE(has(r.body, "<button id=\"slideshow\" type=\"button\" aria-pressed=\"false\">"));
        if (*c.next) {
            EXPECT_EQ(attribute_after(r.body, "<main", "data-next"), "photos.cgi?" + view + c.next);
            std::string next_photo = std::string(c.next).substr(0, std::string(c.next).find('&'));
            EXPECT_EQ(attribute_after(r.body, "<main", "data-next-thumb"),
                      "photos.cgi?a=thumb&p=/share/Photos/Album/" + next_photo + "&s=800");
        }
    }
    // the folder's pages: 18 entries, the file that is no photo among them
    web_site::Reply second = get(cgi("p=/share/Photos/Album&page=2"));
    EXPECT_EQ(card_ids(second.body), (std::vector<std::string>{"p17x.txt", "p18.jpg", "p19.jpg"}));
    EXPECT_TRUE(has(second.body, "Page 2 of 2"));
    EXPECT_EQ(card_ids(get(cgi("p=/share/Photos/Album&page=2&order=desc")).body),
              (std::vector<std::string>{"p02.jpg", "p01.jpg", "p00.jpg"}));
}

// The page field sends the folder percent-encoded, so that a name of any
// bytes comes back; a page past the end shows the last one.
TEST_F(WebHttp, PageFieldJumpsToAnyPage) {
    const std::string name = "T\xe9 & \"x\"", folder = at(name);
    sandbox::make_dirs(folder);
    for (int i = 0; i < 40; ++i) write_file(folder + "/f" + std::to_string(100 + i), "x");
    web_site::Reply first = get(cgi("p=/share/Photos/Album/T%E9%20%26%20%22x%22&sort=size&order=desc"));
    ASSERT_EQ(first.status, 200);
    size_t form = first.body.find("<form class=\"jump\"");
    ASSERT_NE(form, std::string::npos) << first.body;
    std::string fields = first.body.substr(form, first.body.find("</form>", form) - form);
    EXPECT_EQ(attribute_after(fields, "", "action"), "photos.cgi");
    // what a browser sends: each field's value, percent-encoded
    std::string query;
    for (size_t at = fields.find("<input"); at != std::string::npos; at = fields.find("<input", at + 1)) {
        std::string input = fields.substr(at, fields.find('>', at) - at);
        std::string value = attribute_after(input, "", "name") == "page" ? "7" : attribute_after(input, "", "value");
        std::string encoded;
        for (unsigned char c : value) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : hex;
        }
        query += (query.empty() ? "" : "&") + attribute_after(input, "", "name") + "=" + encoded;
    }
    EXPECT_TRUE(has(query, "pe=%2Fshare%2FPhotos%2FAlbum%2FT%25E9%2520%2526%2520%2522x%2522")) << query;
    web_site::Reply jumped = get(cgi(query));
    EXPECT_EQ(jumped.status, 200) << query;
    EXPECT_TRUE(has(jumped.body, "Page 3 of 3"));
    EXPECT_EQ(card_ids(jumped.body), (std::vector<std::string>{"f103", "f102", "f101", "f100"}))
        << "the last page, in the order it came by";
    EXPECT_TRUE(has(header_of(jumped, "Content-Security-Policy"), "form-action 'self'"));

    // any page number shows one of the pages, the same to the page and its
    // script, and every link leads to one of them
    const std::string folder_query = "p=/share/Photos/Album/T%E9%20%26%20%22x%22&sort=size&order=desc";
    for (const char *asked : {"0", "-1", "4", "999999999", "2147483648", "99999999999", "1e3", "%2B2", "0x2", "002"}) {
        SCOPED_TRACE(asked);
        web_site::Reply page = get(cgi(folder_query + "&page=" + asked), "guest");
        ASSERT_EQ(page.status, 200);
        size_t at = page.body.find("Page ");
        ASSERT_NE(at, std::string::npos);
        int shown = std::atoi(page.body.c_str() + at + 5);
        EXPECT_TRUE(shown >= 1 && shown <= 3 && has(page.body, "Page " + std::to_string(shown) + " of 3"));
        std::string json = get(cgi("a=progress&" + folder_query + "&page=" + asked), "guest").body;
        EXPECT_TRUE(has(json, "\"page\": " + std::to_string(shown) + ", \"page_count\": 3")) << json;
        for (size_t href = page.body.find("&amp;page="); href != std::string::npos;
             href = page.body.find("&amp;page=", href + 1)) {
            int linked = std::atoi(page.body.c_str() + href + 10);
            EXPECT_TRUE(linked >= 1 && linked <= 3) << page.body.substr(href, 20);
        }
    }
}

// The shares' page counts the shares the user may read, nothing more.
TEST_F(WebHttp, SharesPageCountsWhatTheUserSees) {
    for (int i = 0; i < 30; ++i) sandbox::make_dirs("/share/S" + std::to_string(10 + i));
    struct Case {
        const char *user, *query, *pages, *counts;
        size_t cards;
    } cases[] = {
        {"guest", "p=/share", "Page 1 of 1", "1 folder, 0 files", 1},
        {"guest", "p=/share&page=2", "Page 1 of 1", "1 folder, 0 files", 1},
        {"guest", "p=/share&sort=date&order=desc", "Page 1 of 1", "1 folder, 0 files", 1},
        {"admin", "p=/share", "Page 1 of 2", "33 folders, 0 files", 18},
        {"admin", "p=/share&page=2&order=desc", "Page 2 of 2", "33 folders, 0 files", 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.query);
        web_site::Reply r = get(cgi(c.query), c.user);
        EXPECT_TRUE(has(r.body, c.pages)) << r.body;
        EXPECT_TRUE(has(r.body, c.counts)) << r.body;
        EXPECT_EQ(card_ids(r.body).size(), c.cards);
    }
    EXPECT_EQ(card_ids(get(cgi("p=/share&page=2&order=desc")).body).back(), "Photos") << "Z to A over both pages";
}

// A photo still waiting and one whose thumbnail could not be made look
// and read differently; a page with nothing to wait for says so quietly.
TEST_F(WebHttp, PlaceholdersSayWhatTheyMean) {
    write_file(at("waits.jpg"), "\xff\xd8\xff\xe0 photo");
    write_file(at("failed.jpg"), "\xff\xd8\xff\xe0 photo");
    sandbox::make_dirs(at(".@__thumb"));
    write_file(at(".@__thumb/s100failed.jpg"), read_file(sandbox::kPic100));
    write_file(at(".@__thumb/s800failed.jpg"), read_file(sandbox::kPic800));
    web_site::Reply page = get(cgi("p=/share/Photos/Album"));
    EXPECT_TRUE(has(page.body, "<li class=\"entry photo waiting\" id=\"p-waits.jpg\"")) << page.body;
    EXPECT_TRUE(has(page.body, "<li class=\"entry photo failed\" id=\"p-failed.jpg\"")) << page.body;
    EXPECT_TRUE(has(page.body, "being made…"));
    EXPECT_TRUE(has(page.body, "could not be made"));
    EXPECT_TRUE(has(page.body, "<p id=\"progress\" class=\"progress\" role=\"status\">1 photo of this page waits"));
    EXPECT_EQ(get(cgi("a=progress&p=/share/Photos/Album")).body,
              album_progress("null", false, "\"waits.jpg\"", "\"failed.jpg\""))
        << "the script tells the two apart too";

    fs::remove(at("waits.jpg"));
    web_site::Reply done = get(cgi("p=/share/Photos/Album"));
    EXPECT_TRUE(has(done.body, "<p id=\"progress\" class=\"progress done\" role=\"status\" hidden>")) << done.body;
    EXPECT_FALSE(has(done.body, "waits for")) << "no warning";
    EXPECT_FALSE(has(done.body, "being made…"));
    EXPECT_TRUE(has(get(cgi("a=view&p=/share/Photos/Album/failed.jpg")).body, "No thumbnail could be made"));
}

// The EXIF facts as labelled fields: never the path of the copy the tool
// read; where the photo was taken, and the text as it is, for the
// administrator alone.
TEST_F(WebHttp, ExifPanelKeepsPlacesPrivate) {
    write_file(at("a.jpg"), "\xff\xd8\xff\xe0 photo");
    write_file(at("bare.jpg"), "\xff\xd8\xff\xe0 photo");
    sandbox::make_dirs(at(".@__thumb"));
    write_file(at(".@__thumb/a.jpg.exif"), side_file("a.jpg", "2019:07:04 12:34:56"));
    // users whose names are near the administrator's, reading what guest reads
    server_.reset();
    write_file(web_site::kLogins, read_file(web_site::kLogins) + "Admin admin-like\nadmin2 admin-like\n");
    write_file("/etc/config/ms_permit.conf",
               "[guest]\nread = Photos\n[Admin]\nread = Photos\n[admin2]\nread = Photos\n");
    server_.emplace();
    const std::string facts[] = {"<dt>File</dt><dd>a.jpg</dd>",
                                 "<dt>Camera model</dt><dd>Canon EOS 5D</dd>",
                                 "<dt>Exposure</dt><dd>0.008 s  (1/125)</dd>",
                                 "<dt>Aperture</dt><dd>f/5.6</dd>",
                                 "<dt>ISO</dt><dd>100</dd>",
                                 "<dt>Focal length</dt><dd>50.0mm</dd>",
                                 "<dt>Date taken</dt><dd>2019-07-04 12:34:56</dd>",
                                 "<dt>Dimensions</dt><dd>4000 x 3000</dd>"};
    struct Case {
        const char *user;
        bool admin;
    } cases[] = {{"guest", false}, {"admin", true}, {"Admin", false}, {"admin2", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        std::string body = get(cgi("a=view&p=/share/Photos/Album/a.jpg"), c.user).body;
        size_t dl = body.find("<dl class=\"exif\">");
        ASSERT_NE(dl, std::string::npos) << body;
        std::string panel = body.substr(dl, body.find("</dl>", dl) - dl);
        for (const std::string &fact : facts) EXPECT_TRUE(has(panel, fact)) << panel;
        EXPECT_FALSE(has(panel, ".@__thumb_tmp"));
        EXPECT_FALSE(has(panel, "File name")) << panel;
        EXPECT_EQ(has(panel, "<dt>GPS latitude</dt><dd>N 37d 46m 30.0s</dd>"), c.admin);
        EXPECT_EQ(has(body, "37d 46m"), c.admin) << "nowhere on the page";
        EXPECT_EQ(has(body, "<pre class=\"exif\">"), c.admin);
        EXPECT_EQ(has(body, "a=exif&amp;"), c.admin);
        EXPECT_EQ(get(cgi("a=exif&p=/share/Photos/Album/a.jpg"), c.user).status, c.admin ? 200 : 403);
        EXPECT_FALSE(has(get(cgi("a=view&p=/share/Photos/Album/bare.jpg"), c.user).body, "<dl class=\"exif\">"));
    }
    web_site::Reply none = get(cgi("a=exif&p=/share/Photos/Album/bare.jpg"));
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.type, "text/html; charset=utf-8");
    EXPECT_TRUE(has(none.body, "name=\"viewport\"")) << none.body;
}

// Whether text is well-formed UTF-8, as a page sent as UTF-8 must be.
bool is_utf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 0 : c >= 0xc2 && c < 0xe0 ? 1 : c >= 0xe0 && c < 0xf0 ? 2 : c >= 0xf0 && c < 0xf5 ? 3 : 9;
        if (n == 9 || i + n >= text.size() + (n ? 0 : 1)) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// The store is written by the daemon from what users put in their photos,
// and anyone may write there: a side file may be huge, binary, a pipe or a
// link into a share the user may not read, the store itself a link.  The
// photo's page reads a bounded part of what is the folder's own, and the
// date-taken order falls back to the file's time for anything else.
TEST_F(WebHttp, HostileSideFilesAreReadWithinBounds) {
    sandbox::make_dirs("/share/Private/.@__thumb");
    for (const char *name : {"s.jpg.exif", "a.jpg.exif"})
        write_file(std::string("/share/Private/.@__thumb/") + name,
                   side_file("s.jpg", "2021:01:01 00:00:00") + "Comment : PRIVATE\n");
    const std::string good = side_file("a.jpg", "2019:07:04 12:34:56");
    std::string binary = good;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 7919 % 256);
    struct Case {
        const char *kind;
        std::function<void(const std::string &)> make;  // the side file at this path
        bool read;                                      // its facts on the page and in the order
    } cases[] = {
        {"huge",
         [&](const std::string &path) {
             write_file(path, good);
             fs::resize_file(path, 1ull << 30);
         },
         true},
        {"binary", [&](const std::string &path) { write_file(path, binary); }, true},
        {"pipe", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }, false},
        {"link", [](const std::string &path) { fs::create_symlink("/share/Private/.@__thumb/s.jpg.exif", path); },
         false},
        {"linked store",
         [](const std::string &path) {
             fs::remove_all(fs::path(path).parent_path());
             fs::create_directory_symlink("/share/Private/.@__thumb", fs::path(path).parent_path());
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove_all(kAlbum);
        sandbox::make_dirs(at(".@__thumb"));
        for (const char *name : {"a.jpg", "b.jpg"}) {
            write_file(at(name), "\xff\xd8\xff\xe0 photo");
            write_file(at(std::string(".@__thumb/s100") + name), "\xff\xd8\xff\xe0 thumbnail");
        }
        write_file(at(".@__thumb/b.jpg.exif"), side_file("b.jpg", "2015:01:01 00:00:00"));
        set_time(at("a.jpg"), 946684800);  // 2000: last by its file time
        c.make(at(".@__thumb/a.jpg.exif"));
        web_site::Reply view = get(cgi("a=view&p=/share/Photos/Album/a.jpg"));
        EXPECT_EQ(view.status, 200);
        EXPECT_LT(view.body.size(), 1u << 20);
        EXPECT_TRUE(is_utf8(view.body));
        EXPECT_EQ(has(view.body, "<dt>Date taken</dt><dd>2019-07-04 12:34:56</dd>"), c.read) << view.body;
        EXPECT_FALSE(has(view.body, "PRIVATE"));
        EXPECT_FALSE(has(view.body, "2021-01-01 00:00:00"));
        std::vector<std::string> order = card_ids(get(cgi("p=/share/Photos/Album&sort=taken"), "guest").body);
        EXPECT_EQ(order,
                  (c.read ? std::vector<std::string>{"a.jpg", "b.jpg"} : std::vector<std::string>{"b.jpg", "a.jpg"}));
    }
}

// Every picture has its size before it loads; the grid's later ones load
// lazily; a high-density screen gets the large thumbnail.
TEST_F(WebHttp, ImagesHaveTheirSizes) {
    sandbox::install_real_tools();
    for (int i = 0; i < 8; ++i) images::make_marked(at("p" + std::to_string(i) + ".jpg"), 300, 150);
    ASSERT_EQ(ImR_Generate_Thumb(kAlbum, 0), 8);
    sandbox::make_dirs(at("Sub"));
    write_file(at("notes.txt"), "text");
    write_file(at("waits.jpg"), "\xff\xd8\xff\xe0 photo");
    std::string page = get(cgi("p=/share/Photos/Album")).body;
    ASSERT_EQ(count_of(page, "<img "), 11u) << page;
    for (size_t at = page.find("<img "); at != std::string::npos; at = page.find("<img ", at + 1)) {
        std::string img = page.substr(at, page.find('>', at) - at);
        SCOPED_TRACE(img);
        std::string width = attribute_after(img, "", "width"), height = attribute_after(img, "", "height");
        const char *size = has(img, "svg") ? "48x48" : has(img, "waits.jpg") ? "100x75" : "100x50";
        EXPECT_EQ(width + "x" + height, size);
        std::string src = attribute_after(img, "", "src");
        bool thumbnail = has(src, "a=thumb");
        EXPECT_EQ(attribute_after(img, "", " srcset"), thumbnail ? src + " 1x, " + src + "&s=800 2x" : "");
    }
    // the first six cards load at once
    std::vector<std::string> cards = card_ids(page);
    for (size_t i = 0; i < cards.size(); ++i) {
        std::string img = page.substr(page.find("<img ", page.find("id=\"p-" + cards[i] + "\"")));
        EXPECT_EQ(has(img.substr(0, img.find('>')), "loading=\"lazy\" decoding=\"async\""), i >= 6) << cards[i];
    }
    std::string view = get(cgi("a=view&p=/share/Photos/Album/p0.jpg")).body;
    EXPECT_TRUE(has(view, "width=\"300\" height=\"150\"")) << "no larger than the photo";
    EXPECT_TRUE(has(get(cgi("a=view&p=/share/Photos/Album/waits.jpg")).body, "width=\"800\" height=\"600\""));
}

// A folder of 2000 photos whose names, file times and dates taken are in
// three different orders: the date taken orders all of them, both ways,
// on any page.
TEST_F(WebHttp, DateTakenOrdersABigFolder) {
    constexpr int kPhotos = 2000;
    const time_t taken_base = 1262304000;  // 2010-01-01
    sandbox::make_dirs(at(".@__thumb"));
    std::vector<std::pair<time_t, std::string>> by_taken;
    for (int i = 0; i < kPhotos; ++i) {
        char name[32], taken[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        time_t t = taken_base + static_cast<time_t>((i * 7919) % kPhotos) * 3600;
        std::tm tm = {};
        gmtime_r(&t, &tm);
        std::strftime(taken, sizeof taken, "%Y:%m:%d %H:%M:%S", &tm);
        write_file(at(name), "\xff\xd8\xff\xe0");
        set_time(at(name), 1577836800 - i);
        write_file(at(std::string(".@__thumb/") + name + ".exif"), side_file(name, taken));
        by_taken.emplace_back(t, name);
    }
    std::sort(by_taken.begin(), by_taken.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    auto names = [&](size_t from, size_t count, bool reverse) {
        std::vector<std::string> out;
        for (size_t i = from; i < from + count; ++i)
            out.push_back(by_taken[reverse ? by_taken.size() - 1 - i : i].second);
        return out;
    };
    struct Case {
        const char *query;
        const char *pages;
        std::vector<std::string> cards;
    } cases[] = {
        {"&sort=taken", "Page 1 of 112", names(0, 18, false)},
        {"&sort=taken&page=56", "Page 56 of 112", names(990, 18, false)},
        {"&sort=taken&page=112", "Page 112 of 112", names(1998, 2, false)},
        {"&sort=taken&order=desc", "Page 1 of 112", names(0, 18, true)},
        {"&sort=taken&order=desc&page=112", "Page 112 of 112", names(1998, 2, true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        web_site::Reply r = get(cgi(std::string("p=/share/Photos/Album") + c.query));
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(has(r.body, c.pages));
        EXPECT_EQ(card_ids(r.body), c.cards);
    }
}

}  // namespace
