/*
 * oStrel_platform.h - the platform calls the image library relies on, as
 * this project's own liboStrel_NAS and liboStrel_ms provide them on a plain
 * Linux host.  On an appliance the appliance's libraries of the same names
 * take their place.
 *
 * Files (all fixed paths):
 *   /var/log/nas_event.log      event log, one line per event (naslog_event_add)
 *   /etc/config/nas.conf        platform settings, INI: [Shares] defMultimedia = NAME
 *   /etc/config/ms_permit.conf  read permits, INI: [USER] read = SHARE, SHARE, ...
 */
#ifndef OSTREL_PLATFORM_H
#define OSTREL_PLATFORM_H

#include <stdint.h>

#if defined(__GNUC__)
#define NAS_EXPORT __attribute__((visibility("default")))
#else
#define NAS_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An event for the event log. 1272 bytes. */
typedef struct Event_Record {
    int32_t reserved_0;  /* bytes 0-3 */
    int32_t event_type;  /* bytes 4-7 */
    char reserved_8[44]; /* bytes 8-51 */
    char text_1[130];    /* bytes 52-181, NUL-terminated */
    char text_2[65];     /* bytes 182-246, NUL-terminated */
    char message[1024];  /* bytes 247-1270, NUL-terminated */
} Event_Record;

/* A share the user may read. 136 bytes. */
typedef struct Permit_Record {
    char share_name[128]; /* NUL-terminated */
    int32_t access;       /* 1: read */
    int32_t reserved;
} Permit_Record;

/* Appends one line to the event log:
 *   YYYY-MM-DD HH:MM:SS <TAB> type <TAB> text_1 <TAB> text_2 <TAB> message
 * in UTC.  Bytes below 0x20, 0x7f and the backslash are written as \n, \t,
 * \r, \\ or \xHH, so one event is always one line.  0 on success, -1 when the
 * log cannot be written. */
NAS_EXPORT int naslog_event_add(Event_Record *event);

/* Runs program with the arguments that follow (ended by a null pointer),
 * directly, without a shell, and waits for it.  The three leading ints are
 * unused.  0 when the program exited with status 0; -1 when it could not be
 * started, -2 when a signal ended it, -3 when it exited with another status. */
NAS_EXPORT int dulk_exec(int unused_1, int unused_2, int unused_3, const char *program, ...);

/* Puts the value of key in section of the INI file into buffer, cut to
 * buffer_size - 1 bytes and NUL-terminated, or default_value when the file,
 * section or key is missing.  Section and key names are compared without
 * regard to ASCII case; blanks around names and values are dropped; lines
 * beginning with ';' or '#' are comments; the first matching key counts.
 * Returns the length written. */
NAS_EXPORT int GetPrivateProfileString(const char *section, const char *key, const char *default_value, char *buffer,
                                       int buffer_size, const char *file);

/* Puts the name of the share configured as key in [Shares] of
 * /etc/config/nas.conf into name (65 bytes), or default_name. */
NAS_EXPORT int Get_Default_Share_Name(const char *key, const char *default_name, char *name);

/* The shares user may read, from the "read" key of the user's section in
 * /etc/config/ms_permit.conf.  Returns the count and sets *list to a
 * malloc'd array of that many records (release it with free); 0 with *list
 * null when the file, the user or the key is missing or the list is empty. */
NAS_EXPORT int ms_read_permit_list(const char *user, Permit_Record **list);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_PLATFORM_H */
