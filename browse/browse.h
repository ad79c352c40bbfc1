// Shared by the folder listing: who may see what, and the newest/largest
// first order.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace imr {

// The shares a user may read; the administrator sees every share.
struct Access {
    bool admin = false;
    std::vector<std::string> shares;

    bool may_read(std::string_view share) const {
        return admin || std::find(shares.begin(), shares.end(), share) != shares.end();
    }
};

// The access of user ("admin" byte for byte is the administrator, whose
// permit list is never fetched).
Access access_for(const char *user);

// Whether a user other than the administrator may list path: /share or a
// folder below it, with no "." or ".." component, and at depth 2 or more a
// share of the permit list.
bool user_may_list(const char *path, const Access &access);

// Stable sort by key, greatest first: the order of a bubble sort that
// moves an entry forward only past a smaller key.
template <class Entry, class Key>
void sort_greatest_first(Entry *first, int count, Key key) {
    if (count > 1)
        std::stable_sort(first, first + count, [&](const Entry &a, const Entry &b) { return key(a) > key(b); });
}

// The sort types, for any entry with size and mtime: 1 files largest first;
// 2 files, then folders, newest first; other values change nothing.
template <class Entry>
void sort_by_type(int sorttype, Entry *files, int file_count, Entry *folders, int folder_count) {
    auto size = [](const Entry &e) { return e.size; };
    auto mtime = [](const Entry &e) { return e.mtime; };
    if (sorttype == 2) {
        if (files) sort_greatest_first(files, file_count, mtime);
        if (folders) sort_greatest_first(folders, folder_count, mtime);
    } else if (sorttype == 1 && files) {
        sort_greatest_first(files, file_count, size);
    }
}

}  // namespace imr
