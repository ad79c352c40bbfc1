/*
 * ImR.h - the public interface of liboStrel_ImR, the photo service's image
 * library: thumbnail engines, the per-folder thumbnail store, folder
 * listing, image edits and the messages to the image-resize daemon.
 *
 * The header has two parts.
 * - "The appliance's interface" holds what callers, stored files and the
 *   daemon's peers rely on: the functions of both name families (ImR_Words
 *   and lower_case), the records and their layouts, the store's file names,
 *   the queue's key, and the lines the calls print (a pass's progress lines
 *   on standard output, the engines' start lines and the queue's
 *   diagnostics on standard error).  None of it changes, odd spellings
 *   included (mycopy, "mkdir[PATH] faile").
 * - "The library's own additions" holds the calls this library adds for its
 *   programs (the daemon imrd, the command imr, the photo pages); they may
 *   grow, but keep their meaning.
 *
 * Conventions for every function below:
 * - Each comment starts with what the call returns.
 * - Strings are NUL-terminated byte strings, taken as they are; paths are
 *   never converted between character sets.
 * - Records are owned by the caller; the library keeps no pointer after a
 *   call returns and has no state of its own between calls.
 * - Results: 0 for success and -1 for failure unless a comment says more.
 * - Engine arguments: source, destination, size S in pixels (the passes ask
 *   for IMR_SMALL_SIZE and IMR_LARGE_SIZE), log flag (non-zero lets a
 *   failure add one event to the event log) and, for most, the photo path
 *   (names the photo in events and lends the thumbnail its time stamps;
 *   when null the source serves), or a fit mode (IMR_FIT_*).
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

/* ====================================================================== */
/* The appliance's interface                                               */
/* ====================================================================== */

/* ---- Coded values ----------------------------------------------------- */

/* The two thumbnails of every photo, by their size in pixels. */
#define IMR_SMALL_SIZE 100
#define IMR_LARGE_SIZE 800

/* The engines' fit modes (any value other than these fits the longer side). */
#define IMR_FIT_LONGER 0
#define IMR_FIT_SHORTER 1
#define IMR_FIT_SQUARE 2 /* RAW and generic engines */

/* ImR_Page_Content.sorttype: how a listing orders its entries. */
#define IMR_SORT_NAME 0  /* by name; so does every value not below */
#define IMR_SORT_SIZE 1  /* files largest first, folders by name */
#define IMR_SORT_MTIME 2 /* files and folders newest first */

/* ImR_Page_Entry.kind */
#define IMR_ENTRY_FOLDER 0
#define IMR_ENTRY_FILE 1

/* The sizes of the records' fields. */
#define IMR_PAGE_ENTRIES 18    /* entries of one page */
#define IMR_NAME_SIZE 1024     /* an entry's name, a page's folder */
#define IMR_REQUEST_PATH 4097  /* each path of an edit request */
#define IMR_MSG_TEXT_SIZE 1024 /* the text of a queue message */

/* ImR_Rotation_Request.mode */
#define IMR_ROTATE 0      /* by angle degrees */
#define IMR_FLIP 1        /* top to bottom */
#define IMR_FLOP 2        /* left to right */
#define IMR_TRANSPOSE 3   /* about the top-left to bottom-right diagonal */
#define IMR_TRANSVERSE 4  /* about the other diagonal */
#define IMR_ANGLE_MAX 360 /* the angle lies within -360 to 360 */

/* ImR_WaterMark_Request.gravity: where the mark goes. */
#define IMR_GRAVITY_NORTHWEST 1
#define IMR_GRAVITY_NORTH 2
#define IMR_GRAVITY_NORTHEAST 3
#define IMR_GRAVITY_WEST 4
#define IMR_GRAVITY_CENTER 5
#define IMR_GRAVITY_EAST 6
#define IMR_GRAVITY_SOUTHWEST 7
#define IMR_GRAVITY_SOUTH 8
#define IMR_GRAVITY_SOUTHEAST 9 /* so does every code not above */

/* The daemon's queue: its key, and the type of every request on it. */
#define IMR_QUEUE_KEY 7843
#define IMR_REQUEST_TYPE 1
/* What the queue's reading calls return when no message waits. */
#define IMR_QUEUE_EMPTY 1

/* What check_thumb returns for a photo it built and for one it left. */
#define IMR_THUMB_BUILT 1
#define IMR_THUMB_CURRENT 0

/* What change_thumb_time returns when it cannot. */
#define IMR_TIME_NO_PATH (-1) /* a null or empty path */
#define IMR_TIME_NO_FROM (-2) /* `from` has no status */
#define IMR_TIME_NO_TO (-3)   /* `to` has none */

/* What recreate_tempdir returns when it cannot. */
#define IMR_TEMPDIR_NO_SHARE (-2) /* the default share's path does not name the share */
#define IMR_TEMPDIR_FAILED (-3)   /* the temp area cannot be made */

/* Where a folder keeps what the passes make for its photos. */
#define IMR_THUMB_DIR ".@__thumb"              /* the thumbnails and EXIF side files */
#define IMR_DESC_DIR ".@__desc"                /* descriptions, cleaned with the thumbnails */
#define IMR_SMALL_THUMB "s100"                 /* before the thumbnail name: 100 pixels */
#define IMR_LARGE_THUMB "s800"                 /* before the thumbnail name: 800 pixels */
#define IMR_EXIF_SUFFIX ".exif"                /* after a JPEG photo's name: its EXIF text */
#define IMR_COUNT_FILE ".count_down_number.pt" /* photos still waiting */
#define IMR_LOCK_FILE ".@__mylock_file"        /* held while a pass works */

/* The image-resize daemon's pid file, and its init script. */
#define IMR_DAEMON_PID_FILE "/var/run/ImRd.pid"
#define IMR_DAEMON_INIT_SCRIPT "/etc/init.d/ImRd.sh"

/* ---- Records ---------------------------------------------------------- */

/* One entry of a folder page. 1036 bytes. */
typedef struct ImR_Page_Entry {
    int32_t kind;             /* IMR_ENTRY_FOLDER or IMR_ENTRY_FILE */
    char name[IMR_NAME_SIZE]; /* name inside the folder, NUL-terminated */
    int32_t size;             /* low 32 bits of the size in bytes, signed */
    int32_t mtime;            /* modification time, seconds since the epoch */
} ImR_Page_Entry;

/* One page of a folder listing: up to IMR_PAGE_ENTRIES entries, folders
 * first. 19700 bytes. */
typedef struct ImR_Page_Content {
    int32_t entry_count;      /* entries filled, 0 to IMR_PAGE_ENTRIES */
    int32_t missing_thumbs;   /* written only by ImR_Check_Page_Thumb */
    int32_t file_count;       /* files of the whole listing */
    int32_t folder_count;     /* folders of the whole listing */
    int32_t page_count;       /* at least 1 */
    int32_t page_num;         /* page as asked for, 1-based */
    int32_t sorttype;         /* IMR_SORT_*, as asked for */
    char path[IMR_NAME_SIZE]; /* the listed folder */
    ImR_Page_Entry entries[IMR_PAGE_ENTRIES];
} ImR_Page_Content;

/* A rotation or flip request. 8204 bytes. */
typedef struct ImR_Rotation_Request {
    char src_path[IMR_REQUEST_PATH];
    char dst_path[IMR_REQUEST_PATH];
    int32_t mode;  /* IMR_ROTATE, IMR_FLIP, IMR_FLOP, IMR_TRANSPOSE or IMR_TRANSVERSE */
    int32_t angle; /* degrees, -IMR_ANGLE_MAX to IMR_ANGLE_MAX, IMR_ROTATE only */
} ImR_Rotation_Request;

/* A watermark request. 12312 bytes. */
typedef struct ImR_WaterMark_Request {
    char src_path[IMR_REQUEST_PATH];
    char dst_path[IMR_REQUEST_PATH];
    char mark_path[IMR_REQUEST_PATH];
    int32_t dissolve;       /* blend strength in percent */
    int32_t gravity;        /* IMR_GRAVITY_* */
    int32_t quality;        /* output quality */
    int32_t width_percent;  /* mark box width in percent of the photo, 0 if not given */
    int32_t height_percent; /* mark box height in percent of the photo, 0 if not given */
} ImR_WaterMark_Request;

/* A message as the daemon's queue carries it (mtype IMR_REQUEST_TYPE for a
 * request). */
typedef struct ImR_MsgQueue_Record {
    long mtype;
    char mtext[IMR_MSG_TEXT_SIZE];
} ImR_MsgQueue_Record;

/* A row of the RAW extension table. */
typedef struct ImR_RAW_Ext {
    const char *ext; /* lower-case extension without its dot; null ends the table */
    int32_t value;   /* 0 in every row */
} ImR_RAW_Ext;

/* The RAW extension table, ended by a row with a null extension. */
IMR_EXPORT extern const ImR_RAW_Ext dRAW_EXT_ARRAY[];

/* ---- Store helpers ---------------------------------------------------- */

/* Returns nothing; puts a backslash before every backquote that has no
 * backslash before it, except one at the very start; the string grows by
 * one byte for each.  All such backquotes are escaped, however many: the
 * buffer must hold strlen(buf) + 1 bytes plus one for every escaped
 * backquote. */
IMR_EXPORT void replace_special_char(char *buf);

/* Returns nothing, and reports no failure; copies the bytes of src into
 * dst (created or cut to zero), then sets dst's permission bits to 0666.
 * A src that cannot be opened leaves dst untouched. */
IMR_EXPORT void mycopy(const char *src, const char *dst);

/* Returns 0 when `to` got the access and modification times of `from`, in
 * whole seconds (a link at `to` gets them itself: nothing is written
 * through it); else IMR_TIME_NO_PATH, IMR_TIME_NO_FROM or IMR_TIME_NO_TO. */
IMR_EXPORT int change_thumb_time(const char *from, const char *to);

/* Returns nothing; sets *ext to the last '.' of name (the extension runs to
 * the end of name) or to null when name holds no '.'.  name must not be
 * null. */
IMR_EXPORT void ImR_Get_File_Extension(const char *name, char **ext);

/* Returns the number of '/' bytes in path.  path must not be null. */
IMR_EXPORT int ImR_Get_Dir_Depth(const char *path);

/* Returns the first place in text where pattern, lowered with tolower(),
 * occurs (text itself is searched unchanged); null when there is none or
 * text or pattern is null; text for an empty pattern.  Patterns of any
 * length are accepted. */
IMR_EXPORT char *ImR_Str_Case_Str(const char *text, const char *pattern);

/* ---- Thumbnail engines ------------------------------------------------ */

/* JPEG engine, fit the shorter side / fit the longer side.  Return 0 when
 * the destination holds the thumbnail (or an unchanged copy of a small
 * image), -1 on failure with the placeholder for the size at the
 * destination.  Each prints its start line on standard error (fitting the
 * longer side, on standard output too). */
IMR_EXPORT int resize_jpeg_image_base_min(const char *src, const char *dst, int size, int log, const char *photo);
IMR_EXPORT int resize_jpeg_image_ex(const char *src, const char *dst, int size, int log, const char *photo);
/* Returns what the JPEG engine returns; mode IMR_FIT_SHORTER fits the
 * shorter side, any other the longer.  No photo path. */
IMR_EXPORT int resize_jpeg_image_v2(const char *src, const char *dst, int size, int log, int mode);
IMR_EXPORT int resize_jpeg_image(const char *src, const char *dst, int size, int log);

/* Returns -1 when the orientation needs no turn (not 2 to 8) or the turn
 * could not start; otherwise the program runner's result, negative when the
 * turn failed.  Turns the JPEG at image upright in place from the EXIF
 * orientation that probe carries (default_orientation when probe is null,
 * names no file or reports none).  The image is replaced only by a
 * successfully turned copy; a failed turn leaves it as it was. */
IMR_EXPORT int jpeg_rotate(const char *image, int default_orientation, const char *probe);

/* Returns the row of dRAW_EXT_ARRAY whose extension matches the text after
 * the last '.' of name (ASCII case ignored), or -1. */
IMR_EXPORT int Is_RAW_File(const char *name);
/* Return 0, or -1 with the placeholder for the size at dst.  RAW engine: a
 * thumbnail from the preview JPEG the RAW file carries, by dcraw.  Generic
 * engine: anything ImageMagick reads; a small image is copied unchanged.
 * mode IMR_FIT_SHORTER, IMR_FIT_SQUARE (a square crop), or any other: the
 * longer side. */
IMR_EXPORT int resize_raw_image_base_minmax(const char *src, const char *dst, int size, int log, int mode,
                                            const char *photo);
IMR_EXPORT int resize_other_image_base_minmax(const char *src, const char *dst, int size, int log, int mode,
                                              const char *photo);
/* Returns what the engine returns: RAW names go to the RAW engine, every
 * other name to the generic one. */
IMR_EXPORT int resize_other_image_v2(const char *src, const char *dst, int size, int log, int mode);

/* GIF engine.  Return -1 only when src cannot be opened as a GIF, else 0. */
IMR_EXPORT int resize_gif_image_ex(const char *src, const char *dst, int size, int log, const char *folder,
                                   const char *photo);
IMR_EXPORT int resize_gif_image_base_min(const char *src, const char *dst, int size, int log, const char *folder,
                                         const char *photo);
IMR_EXPORT int resize_gif_image_v2(const char *src, const char *dst, int size, int log, const char *folder, int mode);
IMR_EXPORT int resize_gif_image(const char *src, const char *dst, int size, int log, const char *folder);

/* ---- Folder thumbnail jobs -------------------------------------------- */

/* Returns 0 when folder/.@__thumb exists as a real directory (mode 01777),
 * made anew after discarding the old one when force is non-zero; -1 (after
 * the line "mkdir[PATH] faile") when it cannot be made, when something
 * other than a directory stands at its name (a link is never followed), or
 * when the folder's real path leads out of its share. */
IMR_EXPORT int recreate_thumbdir(const char *folder, int force);
/* Returns the length of the link's text as it was found (-1 for no link)
 * once the temp area exists and /share/.@__thumb_tmp links to it;
 * IMR_TEMPDIR_NO_SHARE or IMR_TEMPDIR_FAILED when it cannot. */
IMR_EXPORT int recreate_tempdir(void);
/* Returns IMR_THUMB_BUILT when both thumbnails were written (placeholders
 * where the engines failed), IMR_THUMB_CURRENT when both were current; -1
 * for a null argument, a missing photo, an unsupported extension, no real
 * thumbnail directory, thumbnail names too long for a path, or thumbnails
 * that could not be put in place (a full volume). */
IMR_EXPORT int check_thumb(const char *folder, const char *thumb_name, const char *photo_name);
/* Return nothing; write folder/.@__thumb/PHOTO.exif, what jhead prints for
 * the photo, from a copy of it (create_exif2) or from the photo itself
 * (create_exif).  The photo is never moved; no side file is made when the
 * name cannot be had. */
IMR_EXPORT void create_exif2(const char *folder, const char *photo_name, const char *copy_path);
IMR_EXPORT void create_exif(const char *folder, const char *photo_name);
/* Returns nothing; removes DIR/.@__thumb/NAME.exif for the path DIR/NAME;
 * the string is not changed. */
IMR_EXPORT void remove_exif(char *photo_path);
/* Returns how many photos were built, having built the thumbnails of every
 * photo of folder; 0 for a hidden folder, where nothing is done; -1 when
 * the work directories cannot be had (no temp area, no real thumbnail
 * directory: one event then) or the folder leads out of its share.  A walk
 * that ends leaves no count-down number behind. */
IMR_EXPORT int ImR_Generate_Thumb(const char *folder, int force);
/* Returns how many photos were built over both phases, 0 for a hidden
 * folder and -1 as ImR_Generate_Thumb does.  The photos of the page first,
 * then the whole folder, under the folder's lock file; *stop, read before
 * every entry, ends the pass early. */
IMR_EXPORT int ImR_Generate_Thumb_Page(const ImR_Page_Content *page, volatile int *stop, int force);
/* Returns the count it stored in missing_thumbs (the only field written):
 * the page's photos without an s100 thumbnail. */
IMR_EXPORT int ImR_Check_Page_Thumb(ImR_Page_Content *page);
/* Returns the stored count-down number, or else the photos waiting for
 * thumbnails (stored when more than 0); -1 when folder is null or cannot be
 * opened as a folder inside its share. */
IMR_EXPORT int ImR_Scan_New_Photo(const char *folder);
/* Returns the stored count-down number when above 0, else -1. */
IMR_EXPORT int ImR_Check_Count_Down_Number(const char *folder);
/* Returns the stored number lowered by one, which it stores; at 1 or less
 * the count file is removed and 0 returned. */
IMR_EXPORT int update_count_down_number(const char *folder);
/* Return nothing; write and remove folder/.@__mylock_file,
 * "pid=%ldpage_num=%dsorttype=%d" with no line end.  It names the job; it
 * excludes nothing. */
IMR_EXPORT void create_lock_file(const char *folder, int page_num, int sorttype);
IMR_EXPORT void remove_lock_file(const char *folder);
/* Returns 1 when the lock file names the running daemon's job for this page
 * and sort type, else 0. */
IMR_EXPORT int ImR_Is_The_Same_Job(const char *folder, int page_num, int sorttype);
/* Returns the pid in /var/run/ImRd.pid when that process exists, else -1. */
IMR_EXPORT int get_imr_daemon_pid(void);
/* Returns nothing; removes the entries of folder/.@__thumb and
 * folder/.@__desc whose photo is no longer in folder, judged by names
 * alone. */
IMR_EXPORT void ImR_Clean_Useless_Thumb(const char *folder);

/* ---- Folder browsing -------------------------------------------------- */

/* Returns 0 when rec holds page page_num (from 1; past the end: the last
 * page) of path, IMR_PAGE_ENTRIES entries, folders first, as user may see
 * them; -1 when the folder cannot be read, the user may not list it (a user
 * other than "admin" lists only /share or below it, by shares of the permit
 * list, with no "." or ".." component) or path has IMR_NAME_SIZE bytes or
 * more.  Folders of any number of entries are listed. */
IMR_EXPORT int ImR_Get_Page_Content(const char *path, int page_num, int sorttype, const char *user,
                                    ImR_Page_Content *rec);
/* Returns 0, having sorted by sort type: IMR_SORT_SIZE files largest first;
 * IMR_SORT_MTIME files and folders newest first; other: nothing.  Stable:
 * equal keys keep their order. */
IMR_EXPORT int myfilesort(int sorttype, ImR_Page_Entry *files, int file_count, ImR_Page_Entry *folders,
                          int folder_count);

/* ---- Image edits ------------------------------------------------------ */

/* Returns 0 with the image's width and height as text, cut to the buffer
 * sizes; -1 when identify printed nothing (the buffers are then
 * untouched). */
IMR_EXPORT int get_img_size(const char *path, char *width, int width_size, char *height, int height_size);
/* Returns 0 when dst_path holds a rotated, flipped or transposed copy of
 * src_path; -1 for a refused request or a failed run. */
IMR_EXPORT int ImR_Rotation_Utility(const ImR_Rotation_Request *req);
/* Returns 0 when dst_path holds a copy of src_path with mark_path blended
 * in; -1 when the photo's size cannot be read or the run failed. */
IMR_EXPORT int ImR_WaterMark_Utility(const ImR_WaterMark_Request *req);

/* ---- Daemon messaging ------------------------------------------------- */

/* Returns the wait status of "/etc/init.d/ImRd.sh notify" as system() gives
 * it: 0 for success, 127 << 8 when there is no script, 126 << 8 when it
 * cannot be run. */
IMR_EXPORT int ImR_Send_Notification(void);
/* Returns where the second number begins in buf, having written path, first
 * and second into it, each followed by a NUL; null when they need more than
 * buf_len bytes (nothing is written then). */
IMR_EXPORT char *ImR_Construct_MsgQueue_Message(const char *path, int first, int second, char *buf, int buf_len);
/* Returns 0 with the id of the queue with key IMR_QUEUE_KEY, created or
 * opened, in *qid; else -1. */
IMR_EXPORT int ImR_Init_MsgQueue(int *qid);
/* Returns 0 once the path and first number of a message built by
 * ImR_Construct_MsgQueue_Message are on the queue, put there without
 * waiting; -1 with errno telling why: ENOENT when there is no queue, or the
 * queue is not root's (made and owned by root: a queue another user made
 * would hand her the request); EAGAIN when it is full, which a sender may
 * try again shortly; EMSGSIZE when the message needs more than
 * IMR_MSG_TEXT_SIZE bytes. */
IMR_EXPORT int ImR_Send_MsgQueue_Message(const char *msg);
/* Returns 0 with the oldest request (type IMR_REQUEST_TYPE) taken off the
 * queue, without waiting; IMR_QUEUE_EMPTY when none waits, -1 on failure.
 * A message too long for the record is taken off, dropped, and gives -1. */
IMR_EXPORT int ImR_Get_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg);
/* Returns 0 when the queue was removed, else -1. */
IMR_EXPORT int ImR_Remove_MsgQueue(int qid);

/* ====================================================================== */
/* The library's own additions                                             */
/* ====================================================================== */

/* ---- Photos and their thumbnails -------------------------------------- */

/* A photo's kind, told by the extension of its name (any case), as the
 * folder passes see it. */
#define IMR_PHOTO_NONE 0 /* not a photo: the passes leave it alone */
#define IMR_PHOTO_JPEG 1 /* ".JPG" */
#define IMR_PHOTO_GIF 2  /* ".GIF" */
#define IMR_PHOTO_BMP 3  /* ".BMP", built through a JPEG */
/* Returns the kind (IMR_PHOTO_*) of the photo called name. */
IMR_EXPORT int ImR_Photo_Kind(const char *name);
/* Returns the length of the name that the photo's thumbnails carry after
 * "s100" and "s800" in the folder's .@__thumb, written into buf (size
 * bytes): the photo's name, with ".JPG" behind it for a BMP photo; -1 when
 * name is no photo or buf has no room for it and its NUL. */
IMR_EXPORT int ImR_Thumb_Name(const char *name, char *buf, int size);
/* Returns 1 when a walk of folder builds name: a regular file (links
 * followed) whose name does not begin with '.' and is a photo's; else 0. */
IMR_EXPORT int ImR_Is_Walked_Photo(const char *folder, const char *name);
/* Returns 1 when the open file fd is a regular file holding, byte for byte,
 * one of the placeholder pictures that stand in for thumbnails no tool
 * could make; 0 otherwise, also when fd cannot be read.  The file's offset
 * is not moved. */
IMR_EXPORT int ImR_Is_Placeholder(int fd);
/* Returns 1 for a folder the passes make no thumbnails in (its last
 * component begins with '.'), else 0. */
IMR_EXPORT int ImR_Is_Hidden_Folder(const char *folder);

/* Returns what the engine returned, having made one thumbnail of src at
 * dst by the engine its name calls for (extension, any case): the JPEG
 * engine for .jpg and .jpeg, the GIF engine for .gif, resize_other_image_v2
 * (RAW or ImageMagick) for any other name and for every square crop
 * (IMR_FIT_SQUARE), which only those engines make.  Mode as the engines
 * take it (IMR_FIT_*). */
IMR_EXPORT int ImR_Resize_Image(const char *src, const char *dst, int size, int log, int mode);

/* ---- Folder passes ---------------------------------------------------- */

/* The parts of a page pass, for ImR_Generate_Thumb_Jobs. */
#define IMR_PASS_PAGE 1   /* the photos of the page */
#define IMR_PASS_FOLDER 2 /* then every photo of the folder */
/* Returns the photos built, 0 for a hidden folder, -1 as ImR_Generate_Thumb
 * does.  The pass of ImR_Generate_Thumb_Page, made sooner where it is
 * looked at, with up to jobs thumbnails built at once (jobs below 1 counts
 * as 1), and only the parts asked for (IMR_PASS_PAGE, IMR_PASS_FOLDER or
 * both, in that order).  With IMR_PASS_PAGE the s100 of every page photo
 * comes first, then their s800s; then the folder's other photos, both
 * sizes of a JPEG from one read of it.  The thumbnails are those
 * ImR_Generate_Thumb_Page leaves (the same files, modes, times, EXIF side
 * files, placeholders and events), upright, in sRGB and with no profile or
 * EXIF block.  Which files are photos and their thumbnail names are those
 * of ImR_Generate_Thumb_Page; the stop flag is read before each thumbnail
 * is taken up (those in progress are finished), so a photo can be left
 * with its s100 alone, which the next pass completes; a photo is built,
 * and the count-down number lowered for it, once both its thumbnails are
 * in place; the lock file holds the caller's pid, the page's number and
 * sort type for the whole call; only IMR_PASS_FOLDER run to its end removes
 * the count-down number.  With more than one job the tools run
 * single-threaded. */
IMR_EXPORT int ImR_Generate_Thumb_Jobs(const ImR_Page_Content *page, volatile int *stop, int force, int jobs,
                                       int parts);

/* ---- Image edits ------------------------------------------------------ */

/* Returns the ImageMagick gravity a watermark's placement code stands for:
 * "NorthWest", "North", "NorthEast", "West", "Center", "East", "SouthWest"
 * and "South" for IMR_GRAVITY_NORTHWEST to IMR_GRAVITY_SOUTH, "SouthEast"
 * for every other code. */
IMR_EXPORT const char *ImR_Gravity_Name(int code);

/* ---- Daemon messaging ------------------------------------------------- */

/* What ImR_Claim_MsgQueue returns when it had to make the queue anew. */
#define IMR_QUEUE_REMADE 1
/* Returns 0 with the id in *qid of the queue with key IMR_QUEUE_KEY for the
 * daemon that serves it: one the caller made and owns, of mode 0666;
 * IMR_QUEUE_REMADE when a queue that was not the caller's (made first by
 * another user, who could read every request off it) was removed and made
 * anew, which only root may do; -1 (and -1 in *qid) when no such queue can
 * be had. */
IMR_EXPORT int ImR_Claim_MsgQueue(int *qid);
/* What ImR_Take_MsgQueue_Message and ImR_Wait_MsgQueue_Message return for
 * a message they took off the queue. */
#define IMR_MSG_REQUEST 0 /* a request: msg->mtype is IMR_REQUEST_TYPE */
#define IMR_MSG_OTHER 2   /* not a request, of another type or too long: dropped */
/* Returns IMR_MSG_REQUEST, IMR_MSG_OTHER, IMR_QUEUE_EMPTY when none waits,
 * or -1 on failure (no queue, no read permission, a null record; nothing is
 * written to msg or *length then).  Takes the oldest message of any type
 * off the queue without waiting, so that a reader calling it until the
 * queue is empty leaves nothing behind: messages nobody reads cannot fill
 * the queue.  *length (when length is not null) gets the message's length
 * in bytes, kept to IMR_MSG_TEXT_SIZE plus one: a length above
 * IMR_MSG_TEXT_SIZE means a message too long for the record.  For a
 * request the text's first *length bytes hold the message, the rest is
 * untouched; for another message msg->mtype holds its type and the text is
 * left untouched. */
IMR_EXPORT int ImR_Take_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg, int *length);
/* Returns as ImR_Take_MsgQueue_Message does, but waits until a message
 * comes instead of returning IMR_QUEUE_EMPTY; -1 on failure, errno EINTR
 * when a signal broke the wait and EIDRM when the queue was removed
 * meanwhile. */
IMR_EXPORT int ImR_Wait_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg, int *length);

#ifdef __cplusplus
}
#endif

#endif /* IMR_H */
