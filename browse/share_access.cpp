// Share access for the folder listing.
#include "browse/browse.h"
#include "include/ImR.h"
#include "platform/include/oStrel_platform.h"

#include <cstdlib>
#include <cstring>

namespace imr {

namespace {

// Decides which folders a user may list: access_for() gathers the user's shares, and
// user_may_list() tests a path against them. Paths are compared by their non-empty parts, so
// "//share///a" counts as share and a.
std::vector<std::string> components(const char *path) {
    std::vector<std::string> parts;
    for (const char *p = path; *p != '\0';) {
        const char *end = std::strchr(p, '/');
        if (!end) end = p + std::strlen(p);
        if (end > p) parts.emplace_back(p, end);
        p = *end ? end + 1 : end;
    }
    return parts;
}

}  // namespace

Access access_for(const char *user) {
    Access access;
    access.admin = std::strcmp(user, "admin") == 0;
    if (access.admin) return access;
    Permit_Record *list = nullptr;
    int count = ms_read_permit_list(user, &list);
    for (int i = 0; list && i < count; ++i)
        access.shares.emplace_back(list[i].share_name, strnlen(list[i].share_name, sizeof list[i].share_name));
    std::free(list);
    return access;
}

bool user_may_list(const char *path, const Access &access) {
    std::vector<std::string> parts = components(path);
    if (path[0] != '/' || parts.empty() || parts[0] != "share") return false;
    // The share check looks only at parts[1], as text: "/share/a/../b" would be judged as share a
    // although it leads to b, so dot parts are refused first.
    for (const std::string &part : parts)
        if (part == "." || part == "..") return false;
    if (ImR_Get_Dir_Depth(path) <= 1) return true;
    return parts.size() >= 2 && access.may_read(parts[1]);
}

}  // namespace imr
