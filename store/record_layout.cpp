// The records that cross the interface have fixed layouts: programs outside
// the library and the platform libraries rely on every offset below.
#include <cstddef>

#include "include/ImR.h"
#include "platform/include/oStrel_platform.h"

// 4 bytes, 1024 for name, then 4 each for size and mtime make 1036.
static_assert(sizeof(ImR_Page_Entry) == 1036);
static_assert(offsetof(ImR_Page_Entry, name) == 4);
static_assert(offsetof(ImR_Page_Entry, size) == 1028);
static_assert(offsetof(ImR_Page_Entry, mtime) == 1032);

// The entries begin at 1052 and fill the rest: 19700 - 1052 = 18648, which is 18 entries of 1036
// bytes. A change to ImR_Page_Entry therefore moves this size too.
static_assert(sizeof(ImR_Page_Content) == 19700);
static_assert(offsetof(ImR_Page_Content, missing_thumbs) == 4);
static_assert(offsetof(ImR_Page_Content, file_count) == 8);
static_assert(offsetof(ImR_Page_Content, folder_count) == 12);
static_assert(offsetof(ImR_Page_Content, page_count) == 16);
static_assert(offsetof(ImR_Page_Content, page_num) == 20);
static_assert(offsetof(ImR_Page_Content, sorttype) == 24);
static_assert(offsetof(ImR_Page_Content, path) == 28);
static_assert(offsetof(ImR_Page_Content, entries) == 1052);

// Two paths of 4097 bytes end at 8194; two bytes of padding bring mode to a multiple of 4.
static_assert(sizeof(ImR_Rotation_Request) == 8204);
static_assert(offsetof(ImR_Rotation_Request, dst_path) == 4097);
static_assert(offsetof(ImR_Rotation_Request, mode) == 8196);
static_assert(offsetof(ImR_Rotation_Request, angle) == 8200);

// Three paths of 4097 bytes end at 12291, so one byte of padding precedes the five 4-byte fields.
static_assert(sizeof(ImR_WaterMark_Request) == 12312);
static_assert(offsetof(ImR_WaterMark_Request, dst_path) == 4097);
static_assert(offsetof(ImR_WaterMark_Request, mark_path) == 8194);
static_assert(offsetof(ImR_WaterMark_Request, dissolve) == 12292);
static_assert(offsetof(ImR_WaterMark_Request, gravity) == 12296);
static_assert(offsetof(ImR_WaterMark_Request, quality) == 12300);
static_assert(offsetof(ImR_WaterMark_Request, width_percent) == 12304);
static_assert(offsetof(ImR_WaterMark_Request, height_percent) == 12308);

// System V message calls expect a long type followed directly by the text; sizeof(long) lets the
// check hold on 32-bit and 64-bit builds.
static_assert(offsetof(ImR_MsgQueue_Record, mtext) == sizeof(long));
static_assert(sizeof(ImR_MsgQueue_Record::mtext) == 1024);
static_assert(offsetof(ImR_RAW_Ext, value) == sizeof(const char *));

// The message ends at 247 + 1024 = 1271; one byte of padding completes 1272.
static_assert(sizeof(Event_Record) == 1272);
static_assert(offsetof(Event_Record, event_type) == 4);
static_assert(offsetof(Event_Record, text_1) == 52);
static_assert(offsetof(Event_Record, text_2) == 182);
static_assert(offsetof(Event_Record, message) == 247);
static_assert(sizeof(Event_Record::message) == 1024);
static_assert(sizeof(Permit_Record) == 136);
