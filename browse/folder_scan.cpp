// Reading a folder with getdents64 into blocks of names.
#include "browse/folder_scan.h"
#include "files/fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace imr {

namespace {

constexpr size_t kReadSize = 64 * 1024;   // bytes of directory records per read
constexpr size_t kBlockSize = 64 * 1024;  // bytes of names per block, far above NAME_MAX

}  // namespace

bool FolderScan::read(int dir_fd) {
    Fd folder(openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.ok()) return false;
    std::unique_ptr<char[]> records(new char[kReadSize]);
    for (;;) {
        ssize_t got = getdents64(folder.get(), records.get(), kReadSize);
        // a folder removed while it is open reads as empty, as readdir(3) has it
        if (got == 0 || (got < 0 && errno == ENOENT)) return true;
        if (got < 0) return false;
        add_records(records.get(), static_cast<size_t>(got));
    }
}

// Keeps the entries of one read whose names do not begin with '.'.
void FolderScan::add_records(const char *records, size_t size) {
    for (size_t at = 0; at < size;) {
        const auto *record = reinterpret_cast<const struct dirent64 *>(records + at);
        at += record->d_reclen;
        if (record->d_name[0] == '.') continue;
        FolderEntry entry{};
        entry.name = keep(record->d_name);
        entry.order = static_cast<uint32_t>(entries_.size());
        entry.type = record->d_type;
        entries_.push_back(entry);
    }
}

// A copy of name in the blocks; it stays where it is until the scan goes.
const char *FolderScan::keep(const char *name) {
    size_t size = std::strlen(name) + 1;
    if (blocks_.empty() || kBlockSize - used_ < size) {
        blocks_.emplace_back(new char[kBlockSize]);
        used_ = 0;
    }
    char *copy = blocks_.back().get() + used_;
    std::memcpy(copy, name, size);
    used_ += size;
    return copy;
}

}  // namespace imr
