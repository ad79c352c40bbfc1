// The failure events of the thumbnail engines, and the placeholder that
// takes a failed thumbnail's place.
#include "files/files.h"
#include "include/ImR.h"
#include "platform/include/oStrel_platform.h"
#include "store/store.h"
#include "tools/tools.h"

#include <cstdio>

namespace imr {
namespace {

const char *reason_for(BuildFailure failure) {
    switch (failure) {
        case BuildFailure::kOpen:
            return "Unable to open image file.";
        case BuildFailure::kFormat:
            return "Invalid image format.";
        case BuildFailure::kCreate:
            return "Unable to create thumbnail.";
        case BuildFailure::kNoThumbDir:
            return "Unable to create thumbnail directory.";
        case BuildFailure::kNameTooLong:
            return "File name too long for its thumbnails.";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new one has no case.
    return "";
}

}  // namespace

void log_failure(BuildFailure failure, const char *photo) {
    Event_Record event = {};
    event.event_type = 1;
    // A message longer than the field is cut and still terminated; a very long photo path pushes
    // the reason out first.
    std::snprintf(event.message, sizeof event.message, "ImR_all: Generate %s failed. (%s)", photo, reason_for(failure));
    naslog_event_add(&event);
}

int fail_thumbnail(BuildFailure failure, const char *placeholder, const char *dst, int log, const char *photo) {
    // The placeholder goes first: change_thumb_time gives up when dst does not exist, and writing
    // dst after it would renew the modification time.
    put_placeholder(placeholder, dst);
    if (log) log_failure(failure, photo);
    change_thumb_time(photo, dst);
    return -1;
}

}  // namespace imr
