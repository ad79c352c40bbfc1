// The photo's page: its large thumbnail, the way to the photos before and
// after it in the order the visitor came by, and its EXIF facts.
#include <unistd.h>

#include <algorithm>

#include "actions.h"
#include "album.h"
#include "exif.h"
#include "listing.h"
#include "markup.h"
#include "reply.h"
#include "text.h"

namespace web {
namespace {

constexpr size_t kExifShown = 64 * 1024;

// The facts of the side file the page shows, in this order, by their
// labels there.  Where the photo was taken is the administrator's to see;
// every other line (the name of the copy read, among them) is left out.
struct ExifField {
    const char *label, *shown;
    bool admin_only;
};
constexpr ExifField kExifFields[] = {
    {"Camera make", "Camera make", false},
    {"Camera model", "Camera model", false},
    {"Lens", "Lens", false},
    {"Exposure time", "Exposure", false},
    {"Aperture", "Aperture", false},
    {"ISO equiv.", "ISO", false},
    {"Focal length", "Focal length", false},
    {kTakenLabel, "Date taken", false},
    {"Resolution", "Dimensions", false},
    {"GPS Latitude", "GPS latitude", true},
    {"GPS Longitude", "GPS longitude", true},
    {"GPS Altitude", "GPS altitude", true},
};

// The photo's place in its folder's listing and the photos either side.
struct Steps {
    const Photo &photo;
    Listing listing;
    Order order;
    bool slideshow;
    long self = -1, prev = -1, next = -1;
};

bool is_photo(const Folder &folder, const ImR_Page_Entry &e) {
    return e.kind == IMR_ENTRY_FILE &&
           (thumbnail_of(folder, e.name, IMR_SMALL_SIZE).present || waits_for_thumbnail(folder.path, e));
}

// The nearest photo from entry from on in direction step, or -1.
long nearest_photo(const Steps &s, long from, int step) {
    for (long i = from + step; i >= 0 && i < static_cast<long>(s.listing.entries.size()); i += step)
        if (is_photo(s.photo.folder, s.listing.entries[static_cast<size_t>(i)])) return i;
    return -1;
}

Steps steps_of(const Request &r, const Photo &photo) {
    Order order = order_of(r);
    Steps s{photo, list_folder(photo.folder, order), order, r.param("slideshow") == "1"};
    for (size_t i = 0; i < s.listing.entries.size() && s.self < 0; ++i)
        if (s.listing.entries[i].kind == IMR_ENTRY_FILE && photo.name == s.listing.entries[i].name)
            s.self = static_cast<long>(i);
    if (s.self >= 0) {
        s.prev = nearest_photo(s, s.self, -1);
        s.next = nearest_photo(s, s.self, 1);
    }
    return s;
}

std::string path_of(const Steps &s, long i) {
    return s.photo.folder.path + "/" + s.listing.entries[static_cast<size_t>(i)].name;
}

int page_at(long i) { return i < 0 ? 1 : page_of_entry(static_cast<size_t>(i)); }

std::string view_link(const Steps &s, long i) {
    return link("view", path_of(s, i), page_at(i), &s.order) + (s.slideshow ? "&slideshow=1" : "");
}

std::string step(const Steps &s, long i, const char *id, const char *label) {
    if (i < 0) return "<span class=\"off\" aria-disabled=\"true\">" + std::string(label) + "</span>";
    return "<a id=\"" + std::string(id) + "\" rel=\"" + id + "\" href=\"" + escape(view_link(s, i), Escape::html) +
           "\">" + label + "</a>";
}

std::string steps_nav(const Steps &s) {
    std::string back = link(nullptr, s.photo.folder.path, page_at(s.self), &s.order) + "#" + card_id(s.photo.name);
    return "<nav class=\"steps\" aria-label=\"Photos of the folder\">" + step(s, s.prev, "prev", "‹ previous") +
           " <a id=\"back\" href=\"" + escape(back, Escape::html) + "\">back to the folder</a> " +
           step(s, s.next, "next", "next ›") +
           " <button id=\"slideshow\" type=\"button\" aria-pressed=\"false\">Slideshow</button></nav>\n";
}

// What the slideshow shows next, and its picture to load ahead.
std::string main_open(const Steps &s) {
    if (s.next < 0) return "<main class=\"view\">\n";
    return "<main class=\"view\" data-next-thumb=\"" + escape(link("thumb", path_of(s, s.next)), Escape::html) +
           "&amp;s=800\" data-next=\"" + escape(view_link(s, s.next), Escape::html) + "\">\n";
}

std::string failure_note(const Photo &photo) {
    std::string reason = failure_reason(photo.path);
    return "<p class=\"failure\">No thumbnail could be made of this photo" +
           (reason.empty() ? std::string(".") : ": " + name_html(reason)) + "</p>\n";
}

std::string large_picture(const Photo &photo, bool *failed) {
    Thumbnail large = thumbnail_of(photo.folder, photo.name, IMR_LARGE_SIZE);
    *failed = large.failed;
    Picture picture = large.present ? Picture{escape(link("thumb", photo.path), Escape::html) + "&amp;s=800",
                                              large.width, large.height}
                                    : placeholder(kPlaceholder800);
    return "<figure class=\"large\" id=\"photo\"><img src=\"" + picture.src + "\"" + size_attributes(picture) +
           " alt=\"" + name_html(photo.name) + "\"></figure>\n";
}

// The side file's text (as much of it as a page shows), "" without one.
std::string side_text(const Photo &photo) {
    struct stat st;
    OwnedFd fd = open_exif(photo, &st);
    if (!fd.ok()) return "";
    return imr::read_at(fd.get(), 0, std::min<size_t>(static_cast<size_t>(st.st_size), kExifShown));
}

std::string field(const std::string &shown, const std::string &value) {
    return "<dt>" + shown + "</dt><dd>" + name_html(value) + "</dd>\n";
}

// The facts of the side file's text as labelled fields; for the
// administrator also the text as it is.
std::string exif_panel(const Photo &photo, const std::string &text, bool admin) {
    if (text.empty()) return "";
    std::vector<ExifLine> lines = exif_lines(text);
    std::string fields = field("File", photo.name);
    for (const ExifField &f : kExifFields) {
        auto line = std::find_if(lines.begin(), lines.end(), [&](const ExifLine &l) { return l.label == f.label; });
        if (line == lines.end() || (f.admin_only && !admin)) continue;
        fields += field(f.shown, f.label == std::string(kTakenLabel) ? taken_text(line->value) : line->value);
    }
    std::string raw = admin ? "<details class=\"raw\"><summary>EXIF text</summary><pre class=\"exif\">" +
                                  text_html(text) + "</pre></details>\n"
                            : "";
    return "<h2>EXIF</h2>\n<dl class=\"exif\">\n" + fields + "</dl>\n" + raw;
}

std::string photo_page(const Request &r, const Photo &photo) {
    bool failed = false, admin = is_admin(r.user);
    Steps s = steps_of(r, photo);
    std::string picture = large_picture(photo, &failed), exif = side_text(photo);
    std::string raw_link = admin && !exif.empty()
                               ? " · <a href=\"" + escape(link("exif", photo.path), Escape::html) + "\">EXIF text</a>"
                               : "";
    return head(name_html(photo.name) + " – Photos") + "<body>\n" + skip_link("photo", "Skip to the photo") +
           trail(photo.path, r.user) + main_open(s) + steps_nav(s) + picture + (failed ? failure_note(photo) : "") +
           "<p class=\"facts\">" + escape(size_text(static_cast<uint64_t>(photo.st.st_size)), Escape::html) + " · " +
           escape(date_text(photo.st.st_mtime), Escape::html) + " · <a href=\"" +
           escape(link("original", photo.path), Escape::html) + "\">original</a>" + raw_link + "</p>\n" +
           exif_panel(photo, exif, admin) + "</main>\n</body></html>\n";
}

}  // namespace

void view(const Request &r) {
    Photo photo;
    Verdict v = open_requested(r, &photo);
    if (v != Verdict::ok) return refuse(r, v, r.param("p"));
    send_html(r, 200, photo_page(r, photo));
}

}  // namespace web
