// The progress of the thumbnail work on a folder page, as JSON for the
// page's script:
//   {"folder": PATH, "page": N, "page_count": N, "waiting": N or null,
//    "same_job": true|false, "missing": [KEY, ...], "failed": [KEY, ...]}
// waiting is the folder's count-down number; same_job tells whether the
// daemon's job works on this page; missing holds the photos of the page
// still without a small thumbnail, failed those whose small thumbnail is
// the placeholder of a failure, each by the key the page gives it (its
// name percent-encoded).
#include <algorithm>

#include "actions.h"
#include "album.h"
#include "listing.h"
#include "markup.h"
#include "reply.h"
#include "text.h"

namespace web {

void progress(const Request &r) {
    auto path = share_path(r.param("p"));
    Order order = order_of(r);
    Page first = path ? list_page(*path, page_number(r), order.sort, r.user) : nullptr;
    Folder folder;
    Verdict v = path ? open_folder(r.user, *path, &folder, first != nullptr) : Verdict::bad;
    if (v == Verdict::ok && !first) v = Verdict::forbidden;
    if (v != Verdict::ok)
        return send(r, status_of(v), "application/json", "{\"error\": " + std::to_string(status_of(v)) + "}\n");
    Page page = page_in_order(folder, std::move(first), page_number(r), order, r.user);
    int page_num = shown_page(*page);
    Progress p = progress_of(*path, page_num);
    std::vector<int> waiting = waiting_entries(*page);
    std::string missing, failed;
    for (int i = 0; i < std::clamp(page->entry_count, 0, IMR_PAGE_ENTRIES); ++i) {
        const ImR_Page_Entry &e = page->entries[i];
        bool waits = std::find(waiting.begin(), waiting.end(), i) != waiting.end();
        bool fails = !waits && e.kind == IMR_ENTRY_FILE && thumbnail_of(folder, e.name, IMR_SMALL_SIZE).failed;
        std::string &list = waits ? missing : failed;
        if (waits || fails) list += (list.empty() ? "" : ", ") + escape(escape(e.name, Escape::url), Escape::json);
    }
    std::string body = "{\"folder\": " + escape(*path, Escape::json) + ", \"page\": " + std::to_string(page_num) +
                       ", \"page_count\": " + std::to_string(page->page_count) +
                       ", \"waiting\": " + (p.waiting > 0 ? std::to_string(p.waiting) : "null") +
                       ", \"same_job\": " + (p.same_job ? "true" : "false") + ", \"missing\": [" + missing +
                       "], \"failed\": [" + failed + "]}\n";
    send(r, 200, "application/json", body);
}

}  // namespace web
