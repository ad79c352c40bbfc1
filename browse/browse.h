// Shared by the folder listing: who may see what, and the newest/largest
// first order.
#pragma once

#include "include/ImR.h"

#include <algorithm>
#include <cstdint>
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

// The keys of the sort types, greatest first, for any entry with size and
// mtime: IMR_SORT_SIZE files by size; IMR_SORT_MTIME files and folders by
// mtime; other values none (null: the order stays).
template <class Entry>
struct SortKeys {
    int32_t Entry::*folders = nullptr;
    int32_t Entry::*files = nullptr;
};

template <class Entry>
SortKeys<Entry> sort_keys(int sorttype) {
    SortKeys<Entry> keys;
    if (sorttype == IMR_SORT_MTIME) keys.folders = keys.files = &Entry::mtime;
    if (sorttype == IMR_SORT_SIZE) keys.files = &Entry::size;
    return keys;
}

// Files, then folders, in the order of the sort type's keys.
template <class Entry>
void sort_by_type(int sorttype, Entry *files, int file_count, Entry *folders, int folder_count) {
    const SortKeys<Entry> keys = sort_keys<Entry>(sorttype);
    if (files && keys.files) sort_greatest_first(files, file_count, [&](const Entry &e) { return e.*keys.files; });
    if (folders && keys.folders)
        sort_greatest_first(folders, folder_count, [&](const Entry &e) { return e.*keys.folders; });
}

}  // namespace imr
