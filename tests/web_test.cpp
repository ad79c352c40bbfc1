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
std::string album_progress(const char *waiting, bool same_job, const char *missing) {
    return std::string("{\"folder\": \"/share/Photos/Album\", \"page\": 1, \"page_count\": 1, \"waiting\": ") +
           waiting + ", \"same_job\": " + (same_job ? "true" : "false") + ", \"missing\": [" + missing + "]}\n";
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
    EXPECT_TRUE(has(json.body, "\"missing\": [\"new%20%22one%22.jpg\"]}")) << json.body;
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
        {"gzip", true},      {"deflate, gzip;q=0.5", true}, {"br, *", true},        {"GZIP", true},
        {"gzip;q=0", false}, {"identity", false},           {"*;q=0", false},       {"br", false},
        {"", false},         {"x-gzip-not", false},         {"*, gzip;q=0", false},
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

// Every page names the style sheet, script and icon by versioned addresses
// the server lets browsers keep for a year; the error pages fit a phone.
TEST_F(WebHttp, StaticFilesAreVersionedAndKept) {
    const std::string page = get(cgi("p=/share")).body, error = get(cgi("p=/share/Nothing")).body;
    for (const std::string &body : {page, error}) {
        EXPECT_TRUE(has(body, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">")) << body;
        EXPECT_TRUE(has(body, "rel=\"icon\"")) << body;
    }
    for (const char *file : {"photos.css", "favicon.svg", "folder.svg"}) {
        SCOPED_TRACE(file);
        std::string after = std::string("/photos/") + file + "?v=";
        size_t at = page.find(after);
        ASSERT_NE(at, std::string::npos) << page;
        std::string url = page.substr(at, page.find('"', at) - at);
        web_site::Reply kept = get(url);
        EXPECT_EQ(kept.status, 200);
        EXPECT_EQ(kept.body, read_file(std::string("/home/httpd/photos/") + file));
        EXPECT_EQ(header_of(kept, "Cache-Control"), "public, max-age=31536000, immutable");
        EXPECT_EQ(header_of(get(std::string("/photos/") + file), "Cache-Control"), "") << "not without its version";
    }
    EXPECT_EQ(get("/photos/favicon.svg").type, "image/svg+xml");
}

}  // namespace
