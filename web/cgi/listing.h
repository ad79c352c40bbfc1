// A folder's entries in any order the pages offer.  The library pages a
// folder in its own sorts (ImR_Get_Page_Content); the pages list a folder
// inside a share themselves where they need more: the date taken, the
// reverse orders, a photo's neighbours across its page.  They list it as
// the library does: names in byte order but those beginning with '.',
// each entry's status through links, its folders, then its regular files,
// ordered as the library's sort orders them.
#pragma once

#include <string>
#include <vector>

#include "album.h"
#include "place.h"
#include "request.h"

namespace web {

struct Listing {
    std::vector<ImR_Page_Entry> entries;  // folders first
    int folders = 0;
};

// The folder (inside a share) in order.
Listing list_folder(const Folder &folder, Order order);

// /share as the library lists it for user, whose first page is first (the
// shares the user may not read left out), in order.
Listing list_shares(const std::string &user, const ImR_Page_Content &first, Order order);

// Page page_num of the listing as the library fills a page record: the
// number kept as asked, the last page's entries past the end; the page
// count from the entries listed.
Page page_of(const Listing &listing, const std::string &path, int page_num, Order order);

// The page the visitor asked for, in order, where first is the library's
// page of the folder in its own sort (the listing that proved the user may
// read it).
Page page_in_order(const Folder &folder, Page first, int page_num, Order order, const std::string &user);

// The page that entry i of a listing lies on.
int page_of_entry(size_t i);

}  // namespace web
