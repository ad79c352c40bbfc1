// Several thumbnails of one JPEG from one decode: the header read here
// (size, orientation, profile), then one pipeline that decodes the photo
// at the pre-scale the largest thumbnail needs, turns it upright and
// writes each thumbnail from the one before, the largest first.
#include "engines/jpeg_thumbnails.h"
#include "engines/engine.h"
#include "engines/jpeg_commands.h"
#include "files/files.h"
#include "include/ImR.h"
#include "store/store.h"
#include "tools/runner.h"

#include <algorithm>
#include <vector>

namespace imr {

namespace {

// A photo whose header is not read here (no JPEG, a broken one, EXIF the
// kit's jhead refuses) ends as the exact engine ends for it, one size
// after the other; one event at most.
int exact_engine(const char *src, const ThumbnailTarget *targets, int count, int log, const char *photo) {
    int result = 0;
    for (int i = 0; i < count; ++i)
        if (resize_jpeg_image_ex(src, targets[i].dst, targets[i].size, result == 0 ? log : 0, photo) < 0) result = -1;
    return result;
}

// Where the photo is no larger than the size, the thumbnail is the photo,
// turned upright as the exact engine turns it; the photo as it was checked
// when src names the descriptor handed to the tools.
bool make_copy(const char *src, const ThumbnailTarget &target, int orientation) {
    if (!copy_file(src, target.dst, checked_size(src))) return false;
    jpeg_rotate(target.dst, orientation, nullptr);
    return true;
}

// The thumbnails one convert makes, the largest first.
std::vector<ThumbnailStep> thumbnail_steps(const FitSide &side, const ThumbnailTarget *targets, int count) {
    std::vector<ThumbnailStep> steps;
    for (int i = 0; i < count; ++i)
        if (targets[i].size < side.compared) steps.push_back({side, targets[i].size, targets[i].dst});
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ThumbnailStep &a, const ThumbnailStep &b) { return a.size > b.size; });
    return steps;
}

bool make_all(const char *src, const JpegHeader &header, const ThumbnailTarget *targets, int count) {
    const FitSide side = fit_side(header.width, header.height, 0);
    std::vector<ThumbnailStep> steps = thumbnail_steps(side, targets, count);
    if (!steps.empty()) {
        int k = scale_count(steps.front().side.compared, steps.front().size);
        ThumbnailCommand command{src, header, k, turn_for(header.orientation), steps};
        command.fast = true;
        if (run_pipeline(thumbnail_programs(command)) != 0) return false;
        for (const ThumbnailStep &step : steps)
            if (!holds_data(step.dst)) return false;
    }
    for (int i = 0; i < count; ++i)
        if (targets[i].size >= side.compared && !make_copy(src, targets[i], header.orientation)) return false;
    return true;
}

}  // namespace

int resize_jpeg_thumbnails(const char *src, const ThumbnailTarget *targets, int count, int log, const char *photo) {
    JpegHeader header;
    if (!src || !read_jpeg_header(src, &header)) return exact_engine(src, targets, count, log, photo);
    const char *owner = photo ? photo : src;
    // the line names the photo: src may be no name of it (a descriptor)
    for (int i = 0; i < count; ++i) start_on_both(owner, targets[i].size, placeholder_for(targets[i].size));
    bool made = make_all(src, header, targets, count);
    for (int i = 0; i < count; ++i) {
        if (!made) put_placeholder(placeholder_for(targets[i].size), targets[i].dst);
        change_thumb_time(owner, targets[i].dst);
    }
    if (!made && log) log_failure(BuildFailure::kCreate, owner);
    return made ? 0 : -1;
}

}  // namespace imr
