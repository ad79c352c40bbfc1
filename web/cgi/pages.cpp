// The pages people read: a folder (or the list of shares) as a grid of 18
// entries with their small thumbnails, and one photo.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "actions.h"
#include "album.h"
#include "reply.h"
#include "text.h"
#include "common/sort.h"

namespace web {
namespace {

constexpr const char *kPlaceholder100 = "/v3_menu/pic/s100photo.png";
constexpr const char *kPlaceholder800 = "/v3_menu/pic/s800photo.png";
constexpr size_t kExifShown = 64 * 1024;

std::string head(const std::string &title) { return page_head(title, true); }

// The way from the shares to path, each step a link but the last.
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

// ---- the folder page ----------------------------------------------------

struct FolderView {
    const Request &r;
    const Folder &folder;
    const ImR_Page_Content &page;
    int page_num;
    int sort;
};

std::string entry_path(const FolderView &v, const ImR_Page_Entry &e) { return v.folder.path + "/" + e.name; }

std::string meta(const ImR_Page_Entry &e) {
    return "<span class=\"meta\">" + escape(size_text(static_cast<uint32_t>(e.size)), Escape::html) + " · " +
           escape(date_text(e.mtime), Escape::html) + "</span>";
}

std::string folder_item(const FolderView &v, const ImR_Page_Entry &e) {
    return "<li class=\"entry folder\"><a href=\"" + escape(link(nullptr, entry_path(v, e)), Escape::html) +
           "\"><span class=\"icon\"><img src=\"" + static_url("folder.svg") +
           "\" alt=\"\"></span><span class=\"name\">" + name_html(e.name) + "</span></a></li>\n";
}

std::string photo_item(const FolderView &v, const ImR_Page_Entry &e, bool waiting) {
    std::string path = entry_path(v, e), thumb_url = escape(link("thumb", path), Escape::html);
    return "<li class=\"entry photo" + std::string(waiting ? " waiting" : "") + "\" data-key=\"" +
           escape(escape(e.name, Escape::url), Escape::html) + "\"><a href=\"" +
           escape(link("view", path, v.page_num, v.sort), Escape::html) +
           "\"><span class=\"icon\"><img class=\"thumb\" src=\"" + (waiting ? kPlaceholder100 : thumb_url) +
           "\" data-thumb=\"" + thumb_url + "\" alt=\"\"></span><span class=\"name\">" + name_html(e.name) +
           "</span></a>" + meta(e) + "</li>\n";
}

std::string file_item(const FolderView &v, const ImR_Page_Entry &e) {
    std::string name = "<span class=\"icon\"><img src=\"" + static_url("file.svg") +
                       "\" alt=\"\"></span><span class=\"name\">" + name_html(e.name) + "</span>";
    if (v.folder.share.empty()) return "<li class=\"entry file\">" + name + "</li>\n";
    return "<li class=\"entry file\"><a href=\"" + escape(link("original", entry_path(v, e)), Escape::html) + "\">" +
           name + "</a>" + meta(e) + "</li>\n";
}

// A file is a photo when the library counts it as waiting for its small
// thumbnail or the store holds one for it.
bool has_thumbnail(const FolderView &v, const ImR_Page_Entry &e) {
    struct stat st;
    return open_thumbnail(v.folder, e.name, IMR_SMALL_SIZE, &st).ok();
}

std::string grid(const FolderView &v, const std::vector<int> &waiting) {
    std::string out = "<ul class=\"grid\">\n";
    for (int i = 0; i < std::clamp(v.page.entry_count, 0, IMR_PAGE_ENTRIES); ++i) {
        const ImR_Page_Entry &e = v.page.entries[i];
        bool waits = std::find(waiting.begin(), waiting.end(), i) != waiting.end();
        if (e.kind == IMR_ENTRY_FOLDER)
            out += folder_item(v, e);
        else if (waits || has_thumbnail(v, e))
            out += photo_item(v, e, waits);
        else
            out += file_item(v, e);
    }
    if (v.page.entry_count <= 0) out += "<li class=\"empty\">This folder is empty.</li>\n";
    return out + "</ul>\n";
}

std::string sort_links(const FolderView &v) {
    std::string out = "<span class=\"sort\">Sort by";
    for (const imr::SortWord &s : imr::kSortWords) {
        if (s.type == v.sort)
            out += " <strong aria-current=\"true\">" + std::string(s.word) + "</strong>";
        else
            out +=
                " <a href=\"" + escape(link(nullptr, v.folder.path, 1, s.type), Escape::html) + "\">" + s.word + "</a>";
    }
    return out + "</span>";
}

std::string page_link(const FolderView &v, int page, const std::string &label, const char *rel = nullptr) {
    if (page == v.page_num || page < 1 || page > v.page.page_count) return " <span class=\"off\">" + label + "</span>";
    return " <a href=\"" + escape(link(nullptr, v.folder.path, page, v.sort), Escape::html) + "\"" +
           (rel ? std::string(" rel=\"") + rel + "\"" : "") + ">" + label + "</a>";
}

std::string page_links(const FolderView &v) {
    int count = std::max(1, v.page.page_count);
    std::string out = "<nav class=\"pages\"><span class=\"count\">Page " + std::to_string(v.page_num) + " of " +
                      std::to_string(count) + "</span>";
    if (count == 1) return out + "</nav>\n";
    out += page_link(v, 1, "« first") + page_link(v, v.page_num - 1, "‹ previous", "prev");
    for (int p = std::max(1, v.page_num - 3); p <= std::min(count, v.page_num + 3); ++p)
        out += p == v.page_num ? " <strong>" + std::to_string(p) + "</strong>" : page_link(v, p, std::to_string(p));
    return out + page_link(v, v.page_num + 1, "next ›", "next") + page_link(v, count, "last »") + "</nav>\n";
}

std::string counts(const ImR_Page_Content &page) {
    return std::to_string(page.folder_count) + (page.folder_count == 1 ? " folder, " : " folders, ") +
           std::to_string(page.file_count) + (page.file_count == 1 ? " file" : " files");
}

// What the script keeps up to date while thumbnails are made.
std::string progress_note(size_t waiting) {
    std::string text =
        std::to_string(waiting) + (waiting == 1 ? " photo of this page waits" : " photos of this page wait");
    return "<p id=\"progress\" class=\"progress\" role=\"status\"" + std::string(waiting ? "" : " hidden") + ">" +
           text + " for thumbnails.</p>\n";
}

std::string folder_page(const FolderView &v, const std::vector<int> &waiting) {
    std::string progress = escape(link("progress", v.folder.path, v.page_num, v.sort), Escape::html);
    std::string main =
        "<main id=\"folder\" data-progress=\"" + progress + "\" data-placeholder=\"" + kPlaceholder100 + "\">\n";
    std::string bar =
        "<div class=\"bar\"><span class=\"counts\">" + counts(v.page) + "</span>" + sort_links(v) + "</div>\n";
    return head(title_of(v.folder.path) + " – Photos") + "<body>\n" + trail(v.folder.path, v.r.user) + main + bar +
           progress_note(waiting.size()) + grid(v, waiting) + page_links(v) + "</main>\n</body></html>\n";
}

// ---- the photo page -----------------------------------------------------

std::string failure_note(const Photo &photo) {
    std::string reason = failure_reason(photo.path);
    return "<p class=\"failure\">No thumbnail could be made of this photo" +
           (reason.empty() ? std::string(".") : ": " + name_html(reason)) + "</p>\n";
}

std::string large_picture(const Photo &photo, bool *failed) {
    struct stat st;
    OwnedFd fd = open_thumbnail(photo.folder, photo.name, IMR_LARGE_SIZE, &st);
    *failed = fd.ok() && ImR_Is_Placeholder(fd.get()) == 1;
    std::string src = fd.ok() ? escape(link("thumb", photo.path), Escape::html) + "&amp;s=800" : kPlaceholder800;
    return "<figure class=\"large\"><img src=\"" + src + "\" alt=\"" + name_html(photo.name) + "\"></figure>\n";
}

std::string exif_text(const Photo &photo) {
    struct stat st;
    OwnedFd fd = open_exif(photo, &st);
    if (!fd.ok()) return "";
    std::string text(std::min<size_t>(static_cast<size_t>(st.st_size), kExifShown), '\0');
    ssize_t n = pread(fd.get(), &text[0], text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return "<h2>EXIF</h2>\n<pre class=\"exif\">" + text_html(text) + "</pre>\n";
}

std::string photo_page(const Request &r, const Photo &photo) {
    bool failed = false;
    std::string picture = large_picture(photo, &failed);
    std::string back = link(nullptr, photo.folder.path, page_number(r), sort_type(r));
    return head(name_html(photo.name) + " – Photos") + "<body>\n" + trail(photo.path, r.user) +
           "<main class=\"view\">\n" + picture + (failed ? failure_note(photo) : "") + "<p class=\"facts\">" +
           escape(size_text(static_cast<uint64_t>(photo.st.st_size)), Escape::html) + " · " +
           escape(date_text(photo.st.st_mtime), Escape::html) + " · <a href=\"" +
           escape(link("original", photo.path), Escape::html) + "\">original</a> · <a href=\"" +
           escape(link("exif", photo.path), Escape::html) + "\">EXIF text</a> · <a href=\"" +
           escape(back, Escape::html) + "\">back to the folder</a></p>\n" + exif_text(photo) +
           "</main>\n</body></html>\n";
}

}  // namespace

std::string link(const char *action, const std::string &path, int page, int sort) {
    std::string out = "photos.cgi?";
    if (action) out += std::string("a=") + action + "&";
    out += "p=" + escape(path, Escape::url);
    if (page > 0) out += "&page=" + std::to_string(page);
    if (sort >= 0) out += std::string("&sort=") + sort_name(sort);
    return out;
}

void refuse(const Request &r, Verdict v, const std::string &path) {
    std::string what = "<code>" + name_html(path) + "</code>";
    switch (v) {
        case Verdict::missing:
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
    // the listing tells whether the user may read the share; the folder is
    // still checked before any of it is shown
    Page page = path ? list_page(*path, page_number(r), sort_type(r), r.user) : nullptr;
    Folder folder;
    Verdict v = path ? open_folder(r.user, *path, &folder, page != nullptr) : Verdict::bad;
    if (v != Verdict::ok) return refuse(r, v, raw);
    if (!page) return refuse(r, Verdict::forbidden, *path);
    FolderView view{r, folder, *page, shown_page(*page), sort_type(r)};
    std::vector<int> waiting = folder.share.empty() ? std::vector<int>() : waiting_entries(*page);
    if (!waiting.empty()) ask_daemon(*path, view.page_num);
    send_html(r, 200, folder_page(view, waiting));
}

void view(const Request &r) {
    std::string raw = r.param("p");
    auto path = share_path(raw);
    Photo photo;
    Verdict v = path ? open_photo(r.user, *path, &photo) : Verdict::bad;
    if (v != Verdict::ok) return refuse(r, v, raw);
    send_html(r, 200, photo_page(r, photo));
}

}  // namespace web
