// The bytes of thumbnails, photos and EXIF side files, typed by what they
// hold, never by their names.
#include <unistd.h>

#include <cstring>
#include <utility>

#include "ImR.h"
#include "actions.h"
#include "reply.h"
#include "text.h"

namespace web {
namespace {

bool starts_with(const unsigned char *b, size_t n, const char *magic, size_t length) {
    return n >= length && std::memcmp(b, magic, length) == 0;
}

// A BMP file header, then a DIB header of one of the sizes there are.
bool is_bmp(const unsigned char *b, size_t n) {
    if (!starts_with(b, n, "BM", 2) || n < 18) return false;
    uint32_t dib = b[14] | b[15] << 8 | b[16] << 16 | static_cast<uint32_t>(b[17]) << 24;
    for (uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (dib == size) return true;
    return false;
}

// The photo at the request's path, opened for its user, or a refusal sent.
bool open_requested(const Request &r, Photo *photo) {
    auto path = share_path(r.param("p"));
    Verdict v = path ? open_photo(r.user, *path, photo) : Verdict::bad;
    if (v == Verdict::ok) return true;
    send_plain_error(r, status_of(v), v == Verdict::missing ? "no such photo" : "refused");
    return false;
}

}  // namespace

std::string image_type(int fd) {
    unsigned char b[32];
    ssize_t got = pread(fd, b, sizeof b, 0);
    size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    if (starts_with(b, n, "\xff\xd8\xff", 3)) return "image/jpeg";
    if (starts_with(b, n, "GIF87a", 6) || starts_with(b, n, "GIF89a", 6)) return "image/gif";
    if (starts_with(b, n, "\x89PNG\r\n\x1a\n", 8)) return "image/png";
    if (is_bmp(b, n)) return "image/bmp";
    return "";
}

void thumb(const Request &r) {
    Photo photo;
    if (!open_requested(r, &photo)) return;
    struct stat st;
    OwnedFd fd = open_thumbnail(photo.folder, photo.name, r.param("s") == "800" ? IMR_LARGE_SIZE : IMR_SMALL_SIZE, &st);
    if (!fd.ok()) return send_plain_error(r, 404, "no thumbnail yet");
    std::string type = image_type(fd.get());
    send_file(r, std::move(fd), st, type.empty() ? "application/octet-stream" : type, "");
}

void original(const Request &r) {
    Photo photo;
    if (!open_requested(r, &photo)) return;
    std::string type = image_type(photo.fd.get());
    std::string disposition =
        (type.empty() ? "attachment" : "inline") + std::string("; filename*=UTF-8''") + escape(photo.name, Escape::url);
    send_file(r, std::move(photo.fd), photo.st, type.empty() ? "application/octet-stream" : type, disposition);
}

void exif(const Request &r) {
    Photo photo;
    if (!open_requested(r, &photo)) return;
    struct stat st;
    OwnedFd fd = open_exif(photo, &st);
    if (!fd.ok()) return send_plain_error(r, 404, "no EXIF text");
    send_file(r, std::move(fd), st, "text/plain; charset=utf-8", "");
}

}  // namespace web
