// The image library's calls as the photo pages make them (ImR.h only):
// folder pages, which photos still wait for thumbnails, the request to the
// image-resize daemon and its progress.  What the library prints on
// standard error (names as they are) is kept off the server's log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ImR.h"

namespace web {

using Page = std::unique_ptr<ImR_Page_Content>;

// Page page_num of folder in sort order sort as user may see it; null when
// the library refuses or cannot list it.
Page list_page(const std::string &folder, int page_num, int sort, const std::string &user);

// Whether user may read the share: the library lists its folder for them.
bool may_read_share(const std::string &user, const std::string &share);

// The page as shown: the page asked for, or the last one past the end.
int shown_page(const ImR_Page_Content &page);

// Whether entry e of folder is a photo without its small thumbnail, as
// ImR_Check_Page_Thumb counts them.
bool waits_for_thumbnail(const std::string &folder, const ImR_Page_Entry &e);

// The entries of the page that wait for thumbnails.
std::vector<int> waiting_entries(const ImR_Page_Content &page);

// Asks the daemon to build page page_num of folder (a queue message, then
// the wake-up), unless its job already works on that page.
void ask_daemon(const std::string &folder, int page_num);

// The folder's count-down number (0 for none) and whether the daemon's job
// works on the page.
struct Progress {
    int waiting = 0;
    bool same_job = false;
};
Progress progress_of(const std::string &folder, int page_num);

// The reason of the last failure event about the photo in the event log
// (/var/log/nas_event.log), "" when there is none.
std::string failure_reason(const std::string &photo_path);

}  // namespace web
