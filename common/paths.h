// Folder names as the programs take them, and which folders the
// image-resize daemon builds.
#pragma once

#include <string>
#include <vector>

namespace imr {

// The parts of path between its '/'s, empty ones left out.
std::vector<std::string> components(const std::string &path);

// The one spelling of an absolute folder name: no empty component, no
// trailing '/' ("/share//Photos/" is "/share/Photos").  Other names are
// kept as they are.
std::string folder_name(const std::string &folder);

// Why the image-resize daemon turns a request for folder away (not below
// /share, a component beginning with ".", no such folder, not a folder, a
// link into a hidden folder such as a thumbnail store), or null when it
// builds it.  The daemon checks it when it takes the request up, and
// imr request before it sends one.
const char *request_refusal(const std::string &folder);

}  // namespace imr
