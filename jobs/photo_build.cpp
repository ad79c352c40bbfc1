// check_thumb: both thumbnails of one photo, built from a private copy in
// the temp area and renamed into the folder's thumbnail directory.
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "store/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <vector>

namespace {

constexpr const char *kLimitPlaceholder = "/home/httpd/v3_menu/pic/s100photo.png";
constexpr off_t kPhotoLimit = 0x2000000;  // JPEG, GIF
constexpr off_t kBmpLimit = 0x4000000;

struct Paths {
    std::string photo, s100, s800;
};

bool current(const std::string &thumb, const struct stat &photo) {
    struct stat st;
    return stat(thumb.c_str(), &st) == 0 && st.st_mtime >= photo.st_ctime;
}

std::string temp_name(const char *kind) {
    return imr::reserve_temp_file((std::string("/share/.@__thumb_tmp/") + kind + "-XXXXXX").c_str(),
                                  imr::creation_mode(0666));
}

// The engine that makes one thumbnail of the copy at src into dst.
using Engine = int (*)(const char *src, const char *dst, int size, int log, const char *folder, const char *photo);

int jpeg_engine(const char *src, const char *dst, int size, int log, const char *, const char *photo) {
    return resize_jpeg_image_ex(src, dst, size, log, photo);
}

// s100 then s800 from src, each into a fresh temp name renamed into place.
// The s800 call logs only when the s100 one succeeded, so a photo that
// cannot be read yields one event.  Returns the s100 result.
int build_sizes(Engine engine, const std::string &src, const char *folder, const Paths &paths) {
    std::string out = temp_name("new");
    int r = engine(src.c_str(), out.c_str(), 100, 1, folder, paths.photo.c_str());
    std::rename(out.c_str(), paths.s100.c_str());
    out = temp_name("new");
    engine(src.c_str(), out.c_str(), 800, r >= 0 ? 1 : 0, folder, paths.photo.c_str());
    std::rename(out.c_str(), paths.s800.c_str());
    return r;
}

void build_jpeg(const char *folder, const char *photo_name, const Paths &paths) {
    std::string old_copy = temp_name("old");
    mycopy(paths.photo.c_str(), old_copy.c_str());
    create_exif2(folder, photo_name, old_copy.c_str());
    if (build_sizes(jpeg_engine, old_copy, folder, paths) < 0) {
        std::vector<char> photo(paths.photo.begin(), paths.photo.end());
        photo.push_back('\0');
        remove_exif(photo.data());
    }
    unlink(old_copy.c_str());
}

void build_gif(const char *folder, const Paths &paths) {
    std::string old_copy = temp_name("old");
    mycopy(paths.photo.c_str(), old_copy.c_str());
    build_sizes(resize_gif_image_ex, old_copy, folder, paths);
    unlink(old_copy.c_str());
}

void build_bmp(const char *folder, const Paths &paths) {
    std::string old_copy = temp_name("old");
    mycopy(paths.photo.c_str(), old_copy.c_str());
    std::string bmp = temp_name("bmp");
    std::string command = imr::format("/usr/local/sbin/cjpeg -quality 95 -outfile \"%s\" \"%s\"", bmp.c_str(),
                                      old_copy.c_str());
    std::vector<char> escaped(2 * command.size() + 1);
    std::copy(command.begin(), command.end(), escaped.begin());
    replace_special_char(escaped.data());
    imr::run_shell(escaped.data());
    build_sizes(jpeg_engine, bmp, folder, paths);
    unlink(bmp.c_str());
    unlink(old_copy.c_str());
}

// Like every thumbnail, the placeholder is finished under a temp name and
// renamed into place, so nothing planted at the thumbnail's name (a link to
// another file) is written through.
void place_limit_placeholders(const Paths &paths) {
    for (const std::string *thumb : {&paths.s100, &paths.s800}) {
        std::string out = temp_name("new");
        mycopy(kLimitPlaceholder, out.c_str());
        std::rename(out.c_str(), thumb->c_str());
    }
}

}  // namespace

extern "C" IMR_EXPORT int check_thumb(const char *folder, const char *thumb_name, const char *photo_name) {
    if (!folder || !thumb_name || !photo_name) return -1;
    Paths paths{imr::join(folder, photo_name), std::string(folder) + "/.@__thumb/s100" + thumb_name,
                std::string(folder) + "/.@__thumb/s800" + thumb_name};
    struct stat photo;
    if (stat(paths.photo.c_str(), &photo) != 0) {
        std::printf("Original photo file does not exist!!\n");
        return -1;
    }
    if (current(paths.s100, photo) && current(paths.s800, photo)) return 0;
    std::printf("\tcreating thumb %s\n", paths.photo.c_str());
    imr::PhotoKind kind = imr::photo_kind(photo_name);
    off_t limit = kind == imr::PhotoKind::kBmp ? kBmpLimit : kPhotoLimit;
    if (kind == imr::PhotoKind::kNone) {
        std::printf("file extension not supported");
        return -1;
    }
    if (photo.st_size > limit)
        place_limit_placeholders(paths);
    else if (kind == imr::PhotoKind::kJpeg)
        build_jpeg(folder, photo_name, paths);
    else if (kind == imr::PhotoKind::kGif)
        build_gif(folder, paths);
    else
        build_bmp(folder, paths);
    return 1;
}
