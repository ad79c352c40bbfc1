// The folder listing's read of a directory: every name in one pass, kept in
// a few large blocks instead of one allocation per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace imr {

// What the listing makes of an entry.
enum class Kind : unsigned char {
    gone,    // its status cannot be read: not counted
    other,   // counted, not listed
    folder,  // counted and listed as a folder
    file,    // counted and listed as a file
};

// One entry of a folder, as the directory gave it and as the listing
// learns more of it.
struct FolderEntry {
    const char *name;    // NUL-terminated, owned by the FolderScan
    uint32_t order;      // place in the directory stream
    unsigned char type;  // the directory's DT_* type, DT_UNKNOWN when it gives none
    Kind kind;           // set by the listing
    bool known;          // size and mtime hold the entry's status
    int32_t size;        // low 32 bits of st_size
    int32_t mtime;
};

// The entries of a folder whose names do not begin with '.', in directory
// order.  The memory taken grows with the names and is released with the
// object.
class FolderScan {
  public:
    // Reads the folder open as dir_fd through a descriptor of its own, opened
    // by the name "." as scandirat(3) does, so a folder that may be read but
    // not searched fails.  False when it cannot be opened or read.
    bool read(int dir_fd);
    std::vector<FolderEntry> &entries() { return entries_; }

  private:
    void add_records(const char *records, size_t size);
    const char *keep(const char *name);

    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0;  // bytes taken in the last block
    std::vector<FolderEntry> entries_;
};

}  // namespace imr
