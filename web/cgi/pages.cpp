// The folder pages: a folder (or the list of shares) as a grid of 18
// entries with their small thumbnails, in any of the pages' orders, and
// what they share with the photo's page (markup.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "actions.h"
#include "album.h"
#include "common/sort.h"
#include "listing.h"
#include "markup.h"
#include "reply.h"
#include "text.h"

namespace web {

// ---- what the pages share -----------------------------------------------

namespace {

constexpr const char *kWebRoot = "/home/httpd";  // the server's placeholders lie below it

}  // namespace

std::string head(const std::string &title_html) { return page_head(title_html, true); }

// Both arguments go into the HTML as they are. target must be an id on the same page, as "photos"
// is for the list that grid() writes.
std::string skip_link(const std::string &target, const std::string &label) {
    return "<a class=\"skip\" href=\"#" + target + "\">" + label + "</a>\n";
}

// components() puts "share" first, so the loop starts at 1: /share/Trip/Day1 gives links for
// Shares and Trip and plain text for Day1, while /share gives the Shares link alone.
std::string trail(const std::string &path, const std::string &user) {
    std::vector<std::string> parts = components(path);
    std::string out = "<header><nav class=\"trail\"><a href=\"photos.cgi\">Shares</a>";
    std::string so_far = "/share";
    for (size_t i = 1; i < parts.size(); ++i) {
        so_far += "/" + parts[i];
        if (i + 1 < parts.size())
            out += " / <a href=\"" + escape(link(nullptr, so_far), Escape::html) + "\">" + name_html(parts[i]) + "</a>";
        else
            out += " / <span>" + name_html(parts[i]) + "</span>";
    }
    return out + "</nav><span class=\"user\">Signed in as <strong>" + name_html(user) + "</strong></span></header>\n";
}

std::string title_of(const std::string &path) {
    std::vector<std::string> parts = components(path);
    return parts.size() < 2 ? "Shares" : name_html(parts.back());
}

std::string size_attributes(const Picture &p) {
    if (p.width <= 0 || p.height <= 0) return "";
    return " width=\"" + std::to_string(p.width) + "\" height=\"" + std::to_string(p.height) + "\"";
}

// url is the address on the server; below kWebRoot it is also the file. When that cannot be
// opened, the picture keeps its address and a size of 0, and size_attributes() then writes
// nothing.
Picture placeholder(const char *url) {
    Picture p{url};
    imr::OwnedFd fd(open((std::string(kWebRoot) + url).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.ok()) image_size(fd.get(), &p.width, &p.height);
    return p;
}

Thumbnail thumbnail_of(const Folder &folder, const std::string &name, int size) {
    struct stat st;
    OwnedFd fd = open_thumbnail(folder, name, size, &st);
    Thumbnail t;
    if (!fd.ok()) return t;
    t.present = true;
    t.failed = ImR_Is_Placeholder(fd.get()) == 1;
    image_size(fd.get(), &t.width, &t.height);
    return t;
}

std::string card_id(const std::string &name) { return "p-" + escape(name, Escape::url); }

// ---- the folder page ----------------------------------------------------

namespace {

constexpr int kEagerImages = 6;  // the first row or two load at once, the others as they come near
constexpr int kIconSize = 48;
constexpr int kPagesAround = 3;  // the pager's numbers either side of the page

// The pages' sorts, in the order they offer them, with the words of their
// two directions.
struct SortLabel {
    int sort;
    const char *label, *forward, *backward;
};
constexpr SortLabel kSortLabels[] = {
    {IMR_SORT_NAME, "name", "A to Z", "Z to A"},
    {IMR_SORT_SIZE, "size", "largest first", "smallest first"},
    {IMR_SORT_MTIME, "date", "newest first", "oldest first"},
    {kSortTaken, "date taken", "newest first", "oldest first"},
};

const SortLabel &label_of(int sort) {
    for (const SortLabel &s : kSortLabels)
        if (s.sort == sort) return s;
    // A sort missing from the table takes the words of the first row, so name has to stay there.
    return kSortLabels[0];
}

// Usable only while browse() runs, whose request, folder and page it refers to without holding
// copies. page_num comes from shown_page() and not from the request, so the pager and the links
// count from the page on show.
struct FolderView {
    const Request &r;
    const Folder &folder;
    const ImR_Page_Content &page;
    int page_num;
    Order order;
};

std::string entry_path(const FolderView &v, const ImR_Page_Entry &e) { return v.folder.path + "/" + e.name; }

std::string meta(const ImR_Page_Entry &e) {
    return "<span class=\"meta\">" + escape(size_text(static_cast<uint32_t>(e.size)), Escape::html) + " · " +
           escape(date_text(e.mtime), Escape::html) + "</span>";
}

std::string icon(const char *file) {
    return "<span class=\"icon\"><img src=\"" + static_url(file) + "\"" + size_attributes({"", kIconSize, kIconSize}) +
           " alt=\"\"></span>";
}

// kind and inside are put in as they are, so inside has to be finished HTML. photo_item() writes
// its own list item, as it needs a state class and data-key besides.
std::string card(const ImR_Page_Entry &e, const std::string &kind, const std::string &inside) {
    return "<li class=\"entry " + kind + "\" id=\"" + escape(card_id(e.name), Escape::html) + "\">" + inside +
           "</li>\n";
}

std::string folder_item(const FolderView &v, const ImR_Page_Entry &e) {
    return card(e, "folder",
                "<a href=\"" + escape(link(nullptr, entry_path(v, e)), Escape::html) + "\">" + icon("folder.svg") +
                    "<span class=\"name\">" + name_html(e.name) + "</span></a>");
}

// A photo's card: its small thumbnail, for high-density screens the large
// one, a placeholder and what it means while there is none.
std::string photo_item(const FolderView &v, const ImR_Page_Entry &e, int i, bool waiting, const Thumbnail &small) {
    // thumb_url is escaped once here and then reused in src, srcset and the data attributes;
    // whatever is appended to it must be in HTML form too, hence the escaped ampersand before
    // s=800.
    std::string path = entry_path(v, e), thumb_url = escape(link("thumb", path), Escape::html);
    std::string srcset = thumb_url + " 1x, " + thumb_url + "&amp;s=800 2x";
    // The order of the tests spares opening the large file when the small one is waiting or
    // failed. When sharp is false srcset is left out, though data-srcset still holds both
    // addresses.
    bool sharp = !waiting && !small.failed && thumbnail_of(v.folder, e.name, IMR_LARGE_SIZE).present;
    // A failed photo keeps its own thumbnail address, since the store holds the library's
    // placeholder under that name; the sizes in small are then those of the placeholder.
    Picture picture = waiting ? placeholder(kPlaceholder100) : Picture{thumb_url, small.width, small.height};
    const char *state = waiting ? " waiting" : small.failed ? " failed" : "";
    const char *note = waiting        ? "<span class=\"state\">being made…</span>"
                       : small.failed ? "<span class=\"state\">could not be made</span>"
                                      : "";
    // i counts folders and files as well: on a page that starts with four folders, the first two
    // photos load at once and the third, at i = 6, is lazy.
    std::string img = "<img class=\"thumb\" src=\"" + picture.src + "\"" + (sharp ? " srcset=\"" + srcset + "\"" : "") +
                      size_attributes(picture) + (i >= kEagerImages ? " loading=\"lazy\" decoding=\"async\"" : "") +
                      " data-thumb=\"" + thumb_url + "\" data-srcset=\"" + srcset + "\" alt=\"\">";
    // data-key has to be encoded just as progress() encodes the names in its missing and failed
    // lists, or the two would not match. The link carries the page and order along to the photo's
    // page.
    return "<li class=\"entry photo" + std::string(state) + "\" id=\"" + escape(card_id(e.name), Escape::html) +
           "\" data-key=\"" + escape(escape(e.name, Escape::url), Escape::html) + "\"><a href=\"" +
           escape(link("view", path, v.page_num, &v.order), Escape::html) + "\"><span class=\"icon\">" + img +
           "</span><span class=\"name\">" + name_html(e.name) + "</span>" + note + "</a>" + meta(e) + "</li>\n";
}

std::string file_item(const FolderView &v, const ImR_Page_Entry &e) {
    std::string name = icon("file.svg") + "<span class=\"name\">" + name_html(e.name) + "</span>";
    // An entry of /share itself has a path of two components, which open_photo() refuses, so a
    // file there gets neither link nor size.
    if (v.folder.share.empty()) return card(e, "file", name);
    return card(
        e, "file",
        "<a href=\"" + escape(link("original", entry_path(v, e)), Escape::html) + "\">" + name + "</a>" + meta(e));
}

// A file is a photo when the library counts it as waiting for its small
// thumbnail or the store holds one for it.
std::string grid(const FolderView &v, const std::vector<int> &waiting) {
    std::string out = "<ul class=\"grid\" id=\"photos\">\n";
    // The count is clamped so that i stays within the page's entries; a negative one gives no pass
    // and ends at the note for an empty folder.
    for (int i = 0; i < std::clamp(v.page.entry_count, 0, IMR_PAGE_ENTRIES); ++i) {
        const ImR_Page_Entry &e = v.page.entries[i];
        bool waits = std::find(waiting.begin(), waiting.end(), i) != waiting.end();
        Thumbnail small =
            waits || e.kind == IMR_ENTRY_FOLDER ? Thumbnail() : thumbnail_of(v.folder, e.name, IMR_SMALL_SIZE);
        if (e.kind == IMR_ENTRY_FOLDER)
            out += folder_item(v, e);
        else if (waits || small.present)
            out += photo_item(v, e, i, waits, small);
        else
            out += file_item(v, e);
    }
    if (v.page.entry_count <= 0) out += "<li class=\"empty\">This folder is empty.</li>\n";
    return out + "</ul>\n";
}

// One choice of the sort bar: the one in use marked by a check and in
// words, the others links to page 1 in that order.
std::string choice(const FolderView &v, Order order, const char *label) {
    if (order.sort == v.order.sort && order.reverse == v.order.reverse)
        return " <strong class=\"current\" aria-current=\"true\">✓ " + std::string(label) + "</strong>";
    return " <a href=\"" + escape(link(nullptr, v.folder.path, 1, &order), Escape::html) + "\">" + label + "</a>";
}

std::string sort_links(const FolderView &v) {
    std::string out = "<nav class=\"sort\" aria-label=\"Order of the entries\"><span>Sort by</span>";
    // The direction in use is kept when the sort changes: from "Z to A" by name, the link for size
    // leads to "smallest first".
    for (const SortLabel &s : kSortLabels) out += choice(v, Order{s.sort, v.order.reverse}, s.label);
    const SortLabel &in_use = label_of(v.order.sort);
    out += " <span class=\"direction\">·";
    for (bool reverse : {false, true})
        out += choice(v, Order{v.order.sort, reverse}, reverse ? in_use.backward : in_use.forward);
    return out + "</span></nav>";
}

// Takes any number, so callers need not check the ends: on page 1, "first" asks for 1 and
// "previous" for 0, and both come out as plain text.
std::string page_link(const FolderView &v, int page, const std::string &label, const char *rel = nullptr) {
    if (page == v.page_num || page < 1 || page > v.page.page_count)
        return " <span class=\"off\" aria-disabled=\"true\">" + label + "</span>";
    return " <a href=\"" + escape(link(nullptr, v.folder.path, page, &v.order), Escape::html) + "\"" +
           (rel ? std::string(" rel=\"") + rel + "\"" : "") + ">" + label + "</a>";
}

// A way to any page: the folder goes percent-encoded, so that it comes back
// byte for byte; the order as it is.
std::string jump_form(const FolderView &v, int count) {
    // The sort goes in hidden fields because a browser replaces the query of a GET form's action
    // with the form's own fields.
    std::string order = "<input type=\"hidden\" name=\"sort\" value=\"" + std::string(sort_name(v.order.sort)) + "\">";
    if (v.order.reverse) order += "<input type=\"hidden\" name=\"order\" value=\"desc\">";
    // The value is percent-encoded once and the browser encodes it again on sending, which gives
    // the same doubly encoded pe that link() writes: a percent sign in a name is %25 in the field
    // and %2525 in the address.
    return "<form class=\"jump\" action=\"photos.cgi\" method=\"get\"><input type=\"hidden\" name=\"pe\" value=\"" +
           escape(escape(v.folder.path, Escape::url), Escape::html) + "\">" + order +
           "<label for=\"jump-page\">Page</label> <input id=\"jump-page\" type=\"number\" name=\"page\" min=\"1\" "
           "max=\"" +
           std::to_string(count) + "\" value=\"" + std::to_string(v.page_num) +
           "\" required> <button type=\"submit\">Go</button></form>";
}

std::string page_links(const FolderView &v) {
    int count = std::max(1, v.page.page_count);
    std::string out = "<nav class=\"pages\" aria-label=\"Pages\"><span class=\"count\">Page " +
                      std::to_string(v.page_num) + " of " + std::to_string(count) + "</span>";
    if (count == 1) return out + "</nav>\n";
    out += page_link(v, 1, "« first") + page_link(v, v.page_num - 1, "‹ previous", "prev");
    // The window is cut at both ends: page 10 of 40 lists 7 to 13, page 2 lists 1 to 5.
    for (int p = std::max(1, v.page_num - kPagesAround); p <= std::min(count, v.page_num + kPagesAround); ++p)
        out += p == v.page_num ? " <strong aria-current=\"page\">" + std::to_string(p) + "</strong>"
                               : page_link(v, p, std::to_string(p));
    return out + page_link(v, v.page_num + 1, "next ›", "next") + page_link(v, count, "last »") + jump_form(v, count) +
           "</nav>\n";
}

std::string counts(const ImR_Page_Content &page) {
    return std::to_string(page.folder_count) + (page.folder_count == 1 ? " folder, " : " folders, ") +
           std::to_string(page.file_count) + (page.file_count == 1 ? " file" : " files");
}

// What the script keeps up to date while thumbnails are made; with
// nothing to wait for, a quiet and hidden confirmation.
std::string progress_note(size_t waiting) {
    if (waiting == 0) return "<p id=\"progress\" class=\"progress done\" role=\"status\" hidden></p>\n";
    return "<p id=\"progress\" class=\"progress\" role=\"status\">" + std::to_string(waiting) +
           (waiting == 1 ? " photo of this page waits" : " photos of this page wait") + " for thumbnails.</p>\n";
}

std::string folder_page(const FolderView &v, const std::vector<int> &waiting) {
    std::string progress = escape(link("progress", v.folder.path, v.page_num, &v.order), Escape::html);
    std::string main =
        "<main id=\"folder\" data-progress=\"" + progress + "\" data-placeholder=\"" + kPlaceholder100 + "\">\n";
    std::string bar =
        "<div class=\"bar\"><span class=\"counts\">" + counts(v.page) + "</span>" + sort_links(v) + "</div>\n";
    return head(title_of(v.folder.path) + " – Photos") + "<body>\n" + skip_link("photos", "Skip to the photos") +
           trail(v.folder.path, v.r.user) + main + bar + progress_note(waiting.size()) + grid(v, waiting) +
           page_links(v) + "</main>\n</body></html>\n";
}

// Whether path holds a byte that UTF-8 never has (C0, C1, F5 to FF), which
// the server refuses in an address even percent-encoded.
bool refused_by_server(const std::string &path) {
    // The bytes are taken as unsigned: as a signed char C0 would be -64, and none of the tests
    // would hold.
    for (unsigned char c : path)
        if (c == 0xc0 || c == 0xc1 || c >= 0xf5) return true;
    return false;
}

}  // namespace

// A path the server would refuse goes as the page field's folder does,
// percent-encoded twice.
std::string link(const char *action, const std::string &path, int page, const Order *order) {
    // Builds a plain address with bare ampersands between its fields; a caller that puts it into
    // HTML escapes it first.
    std::string out = "photos.cgi?";
    if (action) out += std::string("a=") + action + "&";
    std::string once = escape(path, Escape::url);
    // Encoded twice, the byte FF no longer stands in the address as %FF but as %25FF, which
    // decodes once to plain ASCII text.
    out += refused_by_server(path) ? "pe=" + escape(once, Escape::url) : "p=" + once;
    if (page > 0) out += "&page=" + std::to_string(page);
    if (order) out += std::string("&sort=") + sort_name(order->sort) + (order->reverse ? "&order=desc" : "");
    return out;
}

// The statuses are those status_of() gives the same verdicts, which progress() answers with, so a
// change to one belongs in both.
void refuse(const Request &r, Verdict v, const std::string &path) {
    std::string what = "<code>" + name_html(path) + "</code>";
    switch (v) {
        case Verdict::missing:
            // A share closed to the user also arrives as missing and gets these words, so they
            // must not hint at a difference.
            return send_error(r, 404, "There is no " + what + ".");
        case Verdict::forbidden:
            return send_error(r, 403, "You (" + name_html(r.user) + ") may not read " + what + ".");
        case Verdict::escapes:
            return send_error(r, 403, what + " leads out of its share.");
        default:
            return send_error(r, 400, "This is not the path of a folder or photo of a share.");
    }
}

void browse(const Request &r) {
    std::string raw = r.param("p", "/share");
    auto path = share_path(raw);
    Order order = order_of(r);
    // the listing tells whether the user may read the share; the folder is
    // still checked before any of it is shown
    Page first = path ? list_page(*path, page_number(r), order.sort, r.user) : nullptr;
    Folder folder;
    // A listing that succeeded is passed on as listed, which spares check_share() the question
    // whether the user may read the share; without one it is asked there.
    Verdict v = path ? open_folder(r.user, *path, &folder, first != nullptr) : Verdict::bad;
    // The verdict is looked at before the listing, so an absent folder answers 404; the 403 for a
    // failed listing is left to folders that do open.
    if (v != Verdict::ok) return refuse(r, v, raw);
    if (!first) return refuse(r, Verdict::forbidden, *path);
    // first is given away here and must not be used afterwards; page takes its place.
    Page page = page_in_order(folder, std::move(first), page_number(r), order, r.user);
    FolderView view{r, folder, *page, shown_page(*page), order};
    // The list of shares belongs to no share, so nothing on it counts as waiting and the daemon is
    // not asked.
    std::vector<int> waiting = folder.share.empty() ? std::vector<int>() : waiting_entries(*page);
    if (!waiting.empty()) ask_daemon(*path, view.page_num);
    send_html(r, 200, folder_page(view, waiting));
}

}  // namespace web
