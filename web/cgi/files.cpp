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

// The photo at the request's path, opened for its user, or a refusal sent
// as plain text (to a program).
bool open_for_program(const Request &r, Photo *photo) {
    Verdict v = open_requested(r, photo);
    if (v == Verdict::ok) return true;
    send_plain_error(r, status_of(v), v == Verdict::missing ? "no such photo" : "refused");
    return false;
}

uint32_t big_endian(const unsigned char *b, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[i];
    return v;
}

// A JPEG's frame header (SOF0 to SOF15 but DHT, JPG and DAC), found by
// walking its markers from the start.
bool jpeg_size(int fd, int *width, int *height) {
    constexpr int kMarkersRead = 64;
    off_t at = 2;
    for (int i = 0; i < kMarkersRead; ++i) {
        unsigned char b[9];
        if (pread(fd, b, sizeof b, at) != static_cast<ssize_t>(sizeof b) || b[0] != 0xff) return false;
        unsigned char marker = b[1];
        if (marker == 0xff) {  // fill
            ++at;
            continue;
        }
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            *height = static_cast<int>(big_endian(b + 5, 2));
            *width = static_cast<int>(big_endian(b + 7, 2));
            return *width > 0 && *height > 0;
        }
        at += marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8) ? 2 : 2 + big_endian(b + 2, 2);
    }
    return false;
}

}  // namespace

Verdict open_requested(const Request &r, Photo *photo) {
    auto path = share_path(r.param("p"));
    return path ? open_photo(r.user, *path, photo) : Verdict::bad;
}

bool image_size(int fd, int *width, int *height) {
    std::string type = image_type(fd);
    unsigned char b[24];
    ssize_t n = pread(fd, b, sizeof b, 0);
    if (type == "image/jpeg") return jpeg_size(fd, width, height);
    if (type == "image/png" && n == 24) {
        *width = static_cast<int>(big_endian(b + 16, 4));
        *height = static_cast<int>(big_endian(b + 20, 4));
    } else if (type == "image/gif" && n >= 10) {
        *width = b[6] | b[7] << 8;
        *height = b[8] | b[9] << 8;
    } else {
        return false;
    }
    return *width > 0 && *height > 0;
}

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
    if (!open_for_program(r, &photo)) return;
    struct stat st;
    OwnedFd fd = open_thumbnail(photo.folder, photo.name, r.param("s") == "800" ? IMR_LARGE_SIZE : IMR_SMALL_SIZE, &st);
    if (!fd.ok()) return send_plain_error(r, 404, "no thumbnail yet");
    std::string type = image_type(fd.get());
    send_file(r, std::move(fd), st, type.empty() ? "application/octet-stream" : type, "");
}

void original(const Request &r) {
    Photo photo;
    if (!open_for_program(r, &photo)) return;
    std::string type = image_type(photo.fd.get());
    std::string disposition =
        (type.empty() ? "attachment" : "inline") + std::string("; filename*=UTF-8''") + escape(photo.name, Escape::url);
    send_file(r, std::move(photo.fd), photo.st, type.empty() ? "application/octet-stream" : type, disposition);
}

// The side file holds where the photo was taken: for the administrator
// alone; the others see its other facts on the photo's page.  A person
// follows this link, so a refusal is a page.
void exif(const Request &r) {
    Photo photo;
    Verdict v = open_requested(r, &photo);
    if (v != Verdict::ok) return refuse(r, v, r.param("p"));
    if (!is_admin(r.user)) return send_error(r, 403, "Only the administrator reads the EXIF text as it is.");
    struct stat st;
    OwnedFd fd = open_exif(photo, &st);
    if (!fd.ok()) return send_error(r, 404, "This photo has no EXIF text.");
    send_file(r, std::move(fd), st, "text/plain; charset=utf-8", "");
}

}  // namespace web
