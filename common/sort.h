// The words the programs give the listing's sort types, the same in the
// command line, the photo pages' links and their labels.
#pragma once

#include "include/ImR.h"

#include <cstring>

namespace imr {

struct SortWord {
    int type;  // IMR_SORT_*
    const char *word;
};

// In the order the pages offer them.
constexpr SortWord kSortWords[] = {
    {IMR_SORT_NAME, "name"},
    {IMR_SORT_SIZE, "size"},
    {IMR_SORT_MTIME, "date"},
};

// The sort type of word, or -1 when it names none.
inline int sort_type_of(const char *word) {
    for (const SortWord &s : kSortWords)
        if (std::strcmp(s.word, word) == 0) return s.type;
    return -1;
}

// The word of a sort type; "name" for every type the listing sorts by name.
inline const char *sort_word_of(int type) {
    for (const SortWord &s : kSortWords)
        if (s.type == type) return s.word;
    return kSortWords[0].word;
}

}  // namespace imr
