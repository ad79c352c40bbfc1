// The media server's read permits: [USER] read = SHARE, SHARE, ...
#include "platform/include/oStrel_platform.h"
#include "platform/ini/ini.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kPermitConf = "/etc/config/ms_permit.conf";

std::vector<std::string> split_list(const std::string &text) {
    std::vector<std::string> names;
    size_t start = 0;
    // With no comma left, comma becomes the text's size and start goes one past it, which ends the
    // loop. Blank pieces are dropped: "A, ,B," gives "A" and "B".
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string name = text.substr(start, comma - start);
        size_t first = name.find_first_not_of(" \t");
        if (first != std::string::npos) names.push_back(name.substr(first, name.find_last_not_of(" \t") - first + 1));
        start = comma + 1;
    }
    return names;
}

}  // namespace

extern "C" NAS_EXPORT int ms_read_permit_list(const char *user, Permit_Record **list) {
    if (!list) return 0;
    *list = nullptr;
    // A null user needs no check here: lookup returns nothing for it, and the result is 0 with a
    // null list.
    std::optional<std::string> value = ini::lookup(kPermitConf, user, "read");
    if (!value) return 0;
    std::vector<std::string> shares = split_list(*value);
    if (shares.empty()) return 0;
    auto *records = static_cast<Permit_Record *>(std::calloc(shares.size(), sizeof(Permit_Record)));
    // Running out of memory looks to the caller just like having no permits.
    if (!records) return 0;
    for (size_t i = 0; i < shares.size(); ++i) {
        // At most 127 bytes are copied into the zeroed record, so the last byte stays NUL and a
        // longer name is cut.
        std::strncpy(records[i].share_name, shares[i].c_str(), sizeof records[i].share_name - 1);
        records[i].access = 1;
    }
    *list = records;
    return static_cast<int>(shares.size());
}
