// What the folder and photo pages share: their head, the trail from the
// shares, pictures with their sizes, the anchors of the folder's cards.
#pragma once

#include <string>

#include "place.h"

namespace web {

// The placeholders the server has in place of a thumbnail not made yet.
constexpr const char *kPlaceholder100 = "/v3_menu/pic/s100photo.png";
constexpr const char *kPlaceholder800 = "/v3_menu/pic/s800photo.png";

// A page's head with the pages' script.
std::string head(const std::string &title_html);

// The link that skips to the page's target, first in its body.
std::string skip_link(const std::string &target, const std::string &label);

// The way from the shares to path, each step a link but the last, and who
// is signed in.
std::string trail(const std::string &path, const std::string &user);

// The page title of a folder or photo: its name.
std::string title_of(const std::string &path);

// A picture as an <img> shows it: its address (HTML already) and size in
// pixels, 0 when unknown.
struct Picture {
    std::string src;
    int width = 0, height = 0;
};

// The width and height attributes of the picture, "" when unknown.
std::string size_attributes(const Picture &p);

// A placeholder of the server's, with its size.
Picture placeholder(const char *url);

// A thumbnail of 100 or 800 pixels of the photo as the store has it.
struct Thumbnail {
    bool present = false;
    bool failed = false;  // the library's placeholder in its place
    int width = 0, height = 0;
};
Thumbnail thumbnail_of(const Folder &folder, const std::string &name, int size);

// The id of a photo's card on its folder's page, which its page links
// back to: "p-" and the name percent-encoded (safe in HTML and in an
// address's fragment).
std::string card_id(const std::string &name);

}  // namespace web
