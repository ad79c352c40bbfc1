/*
 * ImR.h - the public interface of liboStrel_ImR, the photo service's image
 * library: thumbnail engines, the per-folder thumbnail store, folder
 * listing, image edits and the messages to the image-resize daemon.
 *
 * Conventions for every function below:
 * - Strings are NUL-terminated byte strings, taken as they are; paths are
 *   never converted between character sets.
 * - Records are owned by the caller; the library keeps no pointer after a
 *   call returns and has no state of its own between calls.
 * - Results: 0 for success and -1 for failure unless a comment says more.
 * - Engine arguments: source, destination, size S in pixels, log flag
 *   (non-zero lets a failure add one event to the event log) and, for most,
 *   the photo path (names the photo in events and lends the thumbnail its
 *   time stamps; when null the source serves).  Fit mode: 1 fits the shorter
 *   side, 2 crops a square (RAW and generic engines), any other value fits
 *   the longer side.
 * - Every engine leaves a file at the destination: the thumbnail, an
 *   unchanged copy of a small image, or a placeholder picture on failure.
 */
#ifndef IMR_H
#define IMR_H

#include <stdint.h>

#if defined(__GNUC__)
#define IMR_EXPORT __attribute__((visibility("default")))
#else
#define IMR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The engines' fit modes (any value other than these fits the longer side). */
#define IMR_FIT_LONGER 0
#define IMR_FIT_SHORTER 1
#define IMR_FIT_SQUARE 2 /* RAW and generic engines */

/* ---- Records ---------------------------------------------------------- */

/* One entry of a folder page. 1036 bytes. */
typedef struct ImR_Page_Entry {
    int32_t kind;    /* 0 folder, 1 file */
    char name[1024]; /* name inside the folder, NUL-terminated */
    int32_t size;    /* low 32 bits of the size in bytes, signed */
    int32_t mtime;   /* modification time, seconds since the epoch */
} ImR_Page_Entry;

/* One page of a folder listing: up to 18 entries, folders first. 19700 bytes. */
typedef struct ImR_Page_Content {
    int32_t entry_count;    /* entries filled, 0 to 18 */
    int32_t missing_thumbs; /* written only by ImR_Check_Page_Thumb */
    int32_t file_count;     /* files of the whole listing */
    int32_t folder_count;   /* folders of the whole listing */
    int32_t page_count;     /* at least 1 */
    int32_t page_num;       /* page as asked for, 1-based */
    int32_t sorttype;       /* 1 size, 2 modification time, other: name */
    char path[1024];        /* the listed folder */
    ImR_Page_Entry entries[18];
} ImR_Page_Content;

/* A rotation or flip request. 8204 bytes. */
typedef struct ImR_Rotation_Request {
    char src_path[4097];
    char dst_path[4097];
    int32_t mode;  /* 0 rotate by angle, 1 flip, 2 flop, 3 transpose, 4 transverse */
    int32_t angle; /* degrees, -360 to 360, mode 0 only */
} ImR_Rotation_Request;

/* A watermark request. 12312 bytes. */
typedef struct ImR_WaterMark_Request {
    char src_path[4097];
    char dst_path[4097];
    char mark_path[4097];
    int32_t dissolve;       /* blend strength in percent */
    int32_t gravity;        /* placement code */
    int32_t quality;        /* output quality */
    int32_t width_percent;  /* mark box width in percent of the photo, 0 if not given */
    int32_t height_percent; /* mark box height in percent of the photo, 0 if not given */
} ImR_WaterMark_Request;

/* A message as the daemon's queue carries it (mtype is always 1). */
typedef struct ImR_MsgQueue_Record {
    long mtype;
    char mtext[1024];
} ImR_MsgQueue_Record;

/* A row of the RAW extension table. */
typedef struct ImR_RAW_Ext {
    const char *ext; /* lower-case extension without its dot; null ends the table */
    int32_t value;   /* 0 in every row */
} ImR_RAW_Ext;

/* ---- Store helpers ---------------------------------------------------- */

/* Puts a backslash before every backquote that has no backslash before it,
 * except one at the very start; the string grows by one byte for each.  All
 * such backquotes are escaped, however many: the buffer must hold
 * strlen(buf) + 1 bytes plus one for every escaped backquote. */
IMR_EXPORT void replace_special_char(char *buf);

/* Copies the bytes of src into dst (created or cut to zero), then sets dst's
 * permission bits to 0666.  A src that cannot be opened leaves dst untouched;
 * failures are not reported. */
IMR_EXPORT void mycopy(const char *src, const char *dst);

/* Gives `to` the access and modification times of `from`, in whole seconds.
 * 0 on success; -1 for a null or empty path, -2 when `from` has no status,
 * -3 when `to` has none. */
IMR_EXPORT int change_thumb_time(const char *from, const char *to);

/* Sets *ext to the last '.' of name (the extension runs to the end of name)
 * or to null when name holds no '.'.  name must not be null. */
IMR_EXPORT void ImR_Get_File_Extension(const char *name, char **ext);

/* The number of '/' bytes in path.  path must not be null. */
IMR_EXPORT int ImR_Get_Dir_Depth(const char *path);

/* The first place in text where pattern, lowered with tolower(), occurs;
 * text itself is searched unchanged.  Null when there is none; an empty
 * pattern gives text.  Patterns of any length are accepted; a null text or
 * pattern gives null. */
IMR_EXPORT char *ImR_Str_Case_Str(const char *text, const char *pattern);

/* ---- Thumbnail engines ------------------------------------------------ */

/* JPEG engine, fit the shorter side / fit the longer side.  0 when the
 * destination holds the thumbnail (or an unchanged copy of a small image),
 * -1 on failure with the placeholder for the size at the destination. */
IMR_EXPORT int resize_jpeg_image_base_min(const char *src, const char *dst, int size, int log, const char *photo);
IMR_EXPORT int resize_jpeg_image_ex(const char *src, const char *dst, int size, int log, const char *photo);
/* mode 1: fit the shorter side; any other: the longer.  No photo path. */
IMR_EXPORT int resize_jpeg_image_v2(const char *src, const char *dst, int size, int log, int mode);
IMR_EXPORT int resize_jpeg_image(const char *src, const char *dst, int size, int log);

/* Turns the JPEG at image upright in place from the EXIF orientation that
 * probe carries (default_orientation when probe is null, names no file or
 * reports none).  -1 when the orientation needs no turn (not 2 to 8) or the
 * turn could not start; otherwise the program runner's result, negative when
 * the turn failed.  The image is replaced only by a successfully turned
 * copy; a failed turn leaves it as it was. */
IMR_EXPORT int jpeg_rotate(const char *image, int default_orientation, const char *probe);

/* The row of dRAW_EXT_ARRAY whose extension matches the text after the last
 * '.' of name (ASCII case ignored), or -1. */
IMR_EXPORT int Is_RAW_File(const char *name);
/* RAW engine: a thumbnail from the preview JPEG the RAW file carries, by
 * dcraw.  Generic engine: anything ImageMagick reads; a small image is
 * copied unchanged.  mode 1: fit the shorter side, 2: square crop, other:
 * the longer side.  0, or -1 with the placeholder for the size at dst. */
IMR_EXPORT int resize_raw_image_base_minmax(const char *src, const char *dst, int size, int log, int mode,
                                            const char *photo);
IMR_EXPORT int resize_other_image_base_minmax(const char *src, const char *dst, int size, int log, int mode,
                                              const char *photo);
/* RAW names go to the RAW engine, every other name to the generic one. */
IMR_EXPORT int resize_other_image_v2(const char *src, const char *dst, int size, int log, int mode);

/* GIF engine: -1 only when src cannot be opened as a GIF. */
IMR_EXPORT int resize_gif_image_ex(const char *src, const char *dst, int size, int log, const char *folder,
                                   const char *photo);
IMR_EXPORT int resize_gif_image_base_min(const char *src, const char *dst, int size, int log, const char *folder,
                                         const char *photo);
IMR_EXPORT int resize_gif_image_v2(const char *src, const char *dst, int size, int log, const char *folder, int mode);
IMR_EXPORT int resize_gif_image(const char *src, const char *dst, int size, int log, const char *folder);

/* ---- Folder thumbnail jobs -------------------------------------------- */

/* Makes sure folder/.@__thumb exists as a real directory (mode 01777),
 * discarding the old one first when force is non-zero.  Returns 0, or -1
 * (after the line "mkdir[PATH] faile") when it cannot be made, when
 * something other than a directory stands at its name (a link is never
 * followed), or when the folder's real path leads out of its share. */
IMR_EXPORT int recreate_thumbdir(const char *folder, int force);
/* What recreate_tempdir returns when the temp area cannot be made. */
#define IMR_TEMPDIR_FAILED (-3)
/* Makes sure the temp area exists and /share/.@__thumb_tmp links to it.
 * Returns -2 when the default share's path does not name the share,
 * IMR_TEMPDIR_FAILED when the area cannot be made, else the length of the
 * link's text as it was found (-1 for no link). */
IMR_EXPORT int recreate_tempdir(void);
/* 1 when both thumbnails were written, 0 when both were current, -1 for a
 * null argument, a missing photo or an unsupported extension. */
IMR_EXPORT int check_thumb(const char *folder, const char *thumb_name, const char *photo_name);
/* Write folder/.@__thumb/PHOTO.exif, what jhead prints for the photo, from
 * a copy of it (create_exif2) or from the photo itself (create_exif).  The
 * photo is never moved; no side file is made when the name cannot be had. */
IMR_EXPORT void create_exif2(const char *folder, const char *photo_name, const char *copy_path);
IMR_EXPORT void create_exif(const char *folder, const char *photo_name);
/* Removes DIR/.@__thumb/NAME.exif for the path DIR/NAME; the string is not
 * changed. */
IMR_EXPORT void remove_exif(char *photo_path);
/* Builds the thumbnails of every photo of folder; returns how many photos
 * were built.  A hidden folder gives 0 and nothing is done; -1 when the
 * work directories cannot be had (no temp area, no real thumbnail
 * directory: one event then) or the folder leads out of its share.  A walk
 * that ends leaves no count-down number behind. */
IMR_EXPORT int ImR_Generate_Thumb(const char *folder, int force);
/* The photos of the page first, then the whole folder, under the folder's
 * lock file; *stop, read before every entry, ends the pass early.  Returns
 * how many photos were built over both phases, 0 for a hidden folder and
 * -1 as ImR_Generate_Thumb does. */
IMR_EXPORT int ImR_Generate_Thumb_Page(const ImR_Page_Content *page, volatile int *stop, int force);
/* Where a folder keeps what the passes make for its photos. */
#define IMR_THUMB_DIR ".@__thumb"              /* the thumbnails and EXIF side files */
#define IMR_DESC_DIR ".@__desc"                /* descriptions, cleaned with the thumbnails */
#define IMR_SMALL_THUMB "s100"                 /* before the thumbnail name: 100 pixels */
#define IMR_LARGE_THUMB "s800"                 /* before the thumbnail name: 800 pixels */
#define IMR_EXIF_SUFFIX ".exif"                /* after a JPEG photo's name: its EXIF text */
#define IMR_COUNT_FILE ".count_down_number.pt" /* photos still waiting */
#define IMR_LOCK_FILE ".@__mylock_file"        /* held while a pass works */
/* The photo rules of the folder passes, for programs that show or report
 * on their work.  A photo's kind, told by the extension of its name (any
 * case): */
#define IMR_PHOTO_NONE 0 /* not a photo: the passes leave it alone */
#define IMR_PHOTO_JPEG 1 /* ".JPG" */
#define IMR_PHOTO_GIF 2  /* ".GIF" */
#define IMR_PHOTO_BMP 3  /* ".BMP", built through a JPEG */
IMR_EXPORT int ImR_Photo_Kind(const char *name);
/* Writes into buf (size bytes) the name that the photo's thumbnails carry
 * after "s100" and "s800" in the folder's .@__thumb: the photo's name, with
 * ".JPG" behind it for a BMP photo.  Its length, or -1 when name is no
 * photo or buf has no room for it and its NUL. */
IMR_EXPORT int ImR_Thumb_Name(const char *name, char *buf, int size);
/* 1 when a walk of folder builds name: a regular file (links followed)
 * whose name does not begin with '.' and is a photo's; else 0. */
IMR_EXPORT int ImR_Is_Walked_Photo(const char *folder, const char *name);
/* 1 when the open file fd is a regular file holding, byte for byte, one of
 * the placeholder pictures that stand in for thumbnails no tool could make;
 * 0 otherwise, also when fd cannot be read.  The file's offset is not
 * moved. */
IMR_EXPORT int ImR_Is_Placeholder(int fd);
/* 1 for a folder the passes make no thumbnails in (its last component
 * begins with '.'), else 0. */
IMR_EXPORT int ImR_Is_Hidden_Folder(const char *folder);

/* One thumbnail of src at dst by the engine its name calls for (extension,
 * any case): the JPEG engine for .jpg and .jpeg, the GIF engine for .gif,
 * resize_other_image_v2 (RAW or ImageMagick) for any other name and for
 * every square crop (mode 2), which only those engines make.  Mode as the
 * engines take it: 1 fits the shorter side, 2 crops a square, other values
 * fit the longer side.  Returns what the engine returned. */
IMR_EXPORT int ImR_Resize_Image(const char *src, const char *dst, int size, int log, int mode);

/* The parts of a page pass, for ImR_Generate_Thumb_Jobs. */
#define IMR_PASS_PAGE 1   /* the photos of the page */
#define IMR_PASS_FOLDER 2 /* then every photo of the folder */
/* The pass of ImR_Generate_Thumb_Page with up to jobs photos built at once
 * (jobs below 1 counts as 1), each photo by one builder, and only the parts
 * asked for (IMR_PASS_PAGE, IMR_PASS_FOLDER or both, in that order).  Which
 * files are photos, their thumbnail names, the stop flag (read before each
 * photo is taken up: the photos in progress are finished), the count-down
 * number (lowered by one for each photo built, by whichever builder) and
 * the lock file (the caller's pid, the page's number and sort type, for the
 * whole call) are those of ImR_Generate_Thumb_Page; only IMR_PASS_FOLDER
 * run to its end removes the count-down number.  With more than one job
 * the tools run single-threaded.  Returns the photos built, 0 for a hidden
 * folder, -1 as ImR_Generate_Thumb does. */
IMR_EXPORT int ImR_Generate_Thumb_Jobs(const ImR_Page_Content *page, volatile int *stop, int force, int jobs,
                                       int parts);
/* Counts the page's photos without an s100 thumbnail, stores the count in
 * missing_thumbs (the only field written) and returns it. */
IMR_EXPORT int ImR_Check_Page_Thumb(ImR_Page_Content *page);
/* The stored count-down number, or else the photos waiting for thumbnails
 * (stored when more than 0).  -1 when folder is null or cannot be opened
 * as a folder inside its share. */
IMR_EXPORT int ImR_Scan_New_Photo(const char *folder);
/* The stored count-down number when above 0, else -1. */
IMR_EXPORT int ImR_Check_Count_Down_Number(const char *folder);
/* Lowers the stored number by one and returns it; at 1 or less the count
 * file is removed and 0 returned. */
IMR_EXPORT int update_count_down_number(const char *folder);
/* Writes and removes folder/.@__mylock_file, "pid=%ldpage_num=%dsorttype=%d"
 * with no line end.  It names the job; it excludes nothing. */
IMR_EXPORT void create_lock_file(const char *folder, int page_num, int sorttype);
IMR_EXPORT void remove_lock_file(const char *folder);
/* 1 when the lock file names the running daemon's job for this page and
 * sort type, else 0. */
IMR_EXPORT int ImR_Is_The_Same_Job(const char *folder, int page_num, int sorttype);
/* The image-resize daemon's pid file, and its init script. */
#define IMR_DAEMON_PID_FILE "/var/run/ImRd.pid"
#define IMR_DAEMON_INIT_SCRIPT "/etc/init.d/ImRd.sh"
/* The pid in /var/run/ImRd.pid when that process exists, else -1. */
IMR_EXPORT int get_imr_daemon_pid(void);
/* Removes the entries of folder/.@__thumb and folder/.@__desc whose photo
 * is no longer in folder, judged by names alone. */
IMR_EXPORT void ImR_Clean_Useless_Thumb(const char *folder);

/* ---- Folder browsing -------------------------------------------------- */

/* Fills rec with page page_num (from 1; past the end: the last page) of
 * path, 18 entries, folders first, as user may see them.  0, or -1 when
 * the folder cannot be read, the user may not list it (a user other than
 * "admin" lists only /share or below it, by shares of the permit list, with
 * no "." or ".." component) or path has 1024 bytes or more.  Folders of
 * any number of entries are listed. */
IMR_EXPORT int ImR_Get_Page_Content(const char *path, int page_num, int sorttype, const char *user,
                                    ImR_Page_Content *rec);
/* Sort type 1: files largest first; 2: files and folders newest first;
 * other: nothing.  Stable: equal keys keep their order.  Returns 0. */
IMR_EXPORT int myfilesort(int sorttype, ImR_Page_Entry *files, int file_count, ImR_Page_Entry *folders,
                          int folder_count);

/* ---- Image edits ------------------------------------------------------ */

/* The image's width and height as text, cut to the buffer sizes.  0, or -1
 * when identify printed nothing (the buffers are then untouched). */
IMR_EXPORT int get_img_size(const char *path, char *width, int width_size, char *height, int height_size);
/* Writes a rotated, flipped or transposed copy of src_path to dst_path.
 * 0, or -1 for a refused request or a failed run. */
IMR_EXPORT int ImR_Rotation_Utility(const ImR_Rotation_Request *req);
/* Writes a copy of src_path with mark_path blended in to dst_path.  0, or
 * -1 when the photo's size cannot be read or the run failed. */
IMR_EXPORT int ImR_WaterMark_Utility(const ImR_WaterMark_Request *req);
/* The ImageMagick gravity a watermark's placement code stands for:
 * "NorthWest", "North", "NorthEast", "West", "Center", "East", "SouthWest"
 * and "South" for 1 to 8, "SouthEast" for every other code. */
IMR_EXPORT const char *ImR_Gravity_Name(int code);

/* ---- Daemon messaging ------------------------------------------------- */

/* Runs "/etc/init.d/ImRd.sh notify"; returns its wait status as system()
 * gives it: 0 for success, 127 << 8 when there is no script, 126 << 8 when
 * it cannot be run. */
IMR_EXPORT int ImR_Send_Notification(void);
/* Writes path, first and second into buf, each followed by a NUL, and
 * returns where the second begins; null when they need more than buf_len
 * bytes (nothing is written then). */
IMR_EXPORT char *ImR_Construct_MsgQueue_Message(const char *path, int first, int second, char *buf, int buf_len);
/* Creates or opens the queue with key 7843; 0 with its id in *qid, or -1. */
IMR_EXPORT int ImR_Init_MsgQueue(int *qid);
/* The queue with key 7843 for the daemon that serves it: one the caller
 * made and owns, of mode 0666.  Any other queue under the key (made first
 * by another user, who could read every request off it) is removed and
 * made anew, which only root may do.  Returns 0 with the id in *qid, 1
 * when a queue that was not the caller's was removed and made anew, -1
 * (and -1 in *qid) when no such queue can be had. */
IMR_EXPORT int ImR_Claim_MsgQueue(int *qid);
/* Puts the path and first number of a message built by
 * ImR_Construct_MsgQueue_Message on the queue without waiting.  Returns 0,
 * or -1 with errno telling why: ENOENT when there is no queue, or the
 * queue is not root's (made and owned by root: a queue another user made
 * would hand her the request); EAGAIN when it is full, which a sender may
 * try again shortly; EMSGSIZE when the message needs more than 1024
 * bytes. */
IMR_EXPORT int ImR_Send_MsgQueue_Message(const char *msg);
/* Takes the oldest request (type 1) off the queue without waiting: 0, 1 when none
 * waits, -1 on failure.  A message too long for the record is taken off,
 * dropped, and gives -1. */
IMR_EXPORT int ImR_Get_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg);
/* Takes the oldest message of any type off the queue without waiting, so
 * that a reader calling it until the queue is empty leaves nothing behind:
 * messages nobody reads cannot fill the queue.  *length (when length is not
 * null) gets the message's length in bytes, kept to the record's text size
 * plus one: a length above 1024 means a message too long for the record.
 * 0: a request, a type-1 message that fits: msg->mtype is 1 and the
 * text's first *length bytes hold the message, the rest is untouched.
 * 2: not a request, of another type or too long; it is dropped, msg->mtype
 * holds its type and the text is left untouched.
 * 1 when none waits, -1 on failure (no queue, no read permission, a null
 * record); nothing is written to msg or *length then. */
IMR_EXPORT int ImR_Take_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg, int *length);
/* As ImR_Take_MsgQueue_Message, but waits until a message comes: returns
 * 0 or 2 as that call does, or -1 on failure, errno EINTR when a signal
 * broke the wait and EIDRM when the queue was removed meanwhile. */
IMR_EXPORT int ImR_Wait_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg, int *length);
/* Removes the queue: 0 or -1. */
IMR_EXPORT int ImR_Remove_MsgQueue(int qid);

/* The RAW extension table, ended by a row with a null extension. */
IMR_EXPORT extern const ImR_RAW_Ext dRAW_EXT_ARRAY[];

#ifdef __cplusplus
}
#endif

#endif /* IMR_H */
