/*
 * Wraps the image library's C calls in owned page records and strings, keeping standard error
 * muted while the library runs. Listing a page is also the permission test: a refusal comes back
 * as a null page. Calls about the daemon's work pass sort 0, so their page numbers count in name
 * order whatever order the visitor sees. Failure reasons come from the event log instead, whose
 * tail is read and searched anew at each call.
 */
#include "album.h"

#include "common/escape.h"
#include "common/event_log.h"
#include "common/fd.h"
#include "common/output.h"
#include "common/request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace web {
namespace {

constexpr off_t kEventLogTail = 1 << 20;  // the newest events are at the end

std::string log_tail() {
    // O_NONBLOCK keeps the open from waiting should the path be a FIFO, which the S_ISREG test
    // then turns away.
    imr::OwnedFd fd(open(imr::kEventLogPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    std::string text;
    if (fd.ok() && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A log of 3 MiB is read from 2 MiB on, so the first line may be cut; its remnant matches
        // only if the whole message survived.
        off_t start = std::max<off_t>(0, st.st_size - kEventLogTail);
        text = imr::read_at(fd.get(), start, static_cast<size_t>(st.st_size - start));
    }
    return text;
}

// The reason of a failure event's message about the photo logged as
// wanted: "ImR_all: Generate PATH failed. (REASON)"; "" for any other.
std::string reason_in(const std::string &message, const std::string &wanted) {
    const std::string start = "ImR_all: Generate " + wanted + " failed. (";
    // The search for a second " failed. (" begins after the expected prefix, so a path holding
    // those words still matches, while a message that repeats them later is passed over as
    // ambiguous.
    bool about = message.size() > start.size() && message.compare(0, start.size(), start) == 0 &&
                 message.back() == ')' && message.find(" failed. (", start.size()) == std::string::npos;
    return about ? message.substr(start.size(), message.size() - start.size() - 1) : "";
}

}  // namespace

Page list_page(const std::string &folder, int page_num, int sort, const std::string &user) {
    Page page = std::make_unique<ImR_Page_Content>();
    std::memset(page.get(), 0, sizeof *page);
    imr::Muted quiet(2);
    if (ImR_Get_Page_Content(folder.c_str(), page_num, sort, user.c_str(), page.get()) != 0) return nullptr;
    return page;
}

bool may_read_share(const std::string &user, const std::string &share) {
    return list_page("/share/" + share, 1, 0, user) != nullptr;
}

// The inner max keeps the upper bound at 1 for a page count of 0, since std::clamp needs bounds in
// order. Page 9 of 4 gives 4.
int shown_page(const ImR_Page_Content &page) { return std::clamp(page.page_num, 1, std::max(1, page.page_count)); }

bool waits_for_thumbnail(const std::string &folder, const ImR_Page_Entry &e) {
    // a page of this one entry: the library's own count says it
    auto one = std::make_unique<ImR_Page_Content>();
    std::memset(one.get(), 0, sizeof *one);
    // One byte is held back, so the zeroed record keeps the path terminated even when it is cut.
    std::memcpy(one->path, folder.c_str(), std::min(folder.size(), sizeof one->path - 1));
    one->entries[0] = e;
    one->entry_count = 1;
    one->page_count = 1;
    one->page_num = 1;
    imr::Muted quiet(2);
    return ImR_Check_Page_Thumb(one.get()) > 0;
}

std::vector<int> waiting_entries(const ImR_Page_Content &page) {
    std::vector<int> waiting;
    for (int i = 0; i < std::clamp(page.entry_count, 0, IMR_PAGE_ENTRIES); ++i)
        if (page.entries[i].kind == IMR_ENTRY_FILE && waits_for_thumbnail(page.path, page.entries[i]))
            waiting.push_back(i);
    return waiting;
}

void ask_daemon(const std::string &folder, int page_num) {
    imr::Muted quiet(2);
    // the daemon lists its pages in name order
    if (ImR_Is_The_Same_Job(folder.c_str(), page_num, 0) == 1) return;
    // Sized as the queue record's text field, so a message that fits here fits there.
    char message[sizeof(ImR_MsgQueue_Record{}.mtext)];
    if (!ImR_Construct_MsgQueue_Message(folder.c_str(), page_num, 0, message, sizeof message)) return;
    if (imr::send_request(message) != 0) return;
    // Wakes the daemon where this user may signal it; elsewhere the
    // daemon finds the message at its next look at the queue.
    ImR_Send_Notification();
}

Progress progress_of(const std::string &folder, int page_num) {
    imr::Muted quiet(2);
    Progress p;
    p.waiting = std::max(0, ImR_Check_Count_Down_Number(folder.c_str()));
    p.same_job = ImR_Is_The_Same_Job(folder.c_str(), page_num, 0) == 1;
    return p;
}

std::string failure_reason(const std::string &photo_path) {
    // The path must be escaped as the log's messages are, or names with special bytes would never
    // compare equal.
    const std::string wanted = imr::escape(photo_path, imr::Escape::event_log);
    std::string text = log_tail(), reason;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // The message is the field after the last tab; with no tab, npos + 1 wraps to 0 and the
        // whole line is tried.
        std::string found = reason_in(line.substr(line.rfind('\t') + 1), wanted);
        // No early exit: a later line overwrites an earlier one, which leaves the newest reason.
        if (!found.empty()) reason = found;
    }
    return reason;
}

}  // namespace web
