# The places the library, its programs and their installed files use, one
# cache setting each.  The defaults are the appliance's own layout, which
# the library's callers and the tests expect; a distribution's build sets
# its own (debian/rules gives Debian's).  Every setting reaches the code
# through one generated header, places.h (IMR_PLACE_<NAME>), and the
# installed scripts, units and manual pages through @IMR_<NAME>@.
#
#   IMR_TOOL_DIR         the image tools the library runs by full path
#                        (convert, identify, composite, dcraw, djpeg, cjpeg,
#                        jhead, gifinter, gifrsize)
#   IMR_KIT_DIR          where the kit's own programs and policy are
#                        installed; when it is IMR_TOOL_DIR, the tools are
#                        the kit's programs and links there, with no links
#                        elsewhere
#   IMR_PLACEHOLDER_DIR  the placeholder pictures (s100photo.png, ...)
#   IMR_PID_FILE         the daemon's pid file
#   IMR_INIT_SCRIPT      the daemon's init script, run with "notify"
#   IMR_LOG_FILE         the daemon's log, as its init script and unit start it
#   IMR_EVENT_LOG        the platform's event log
#   IMR_CGI_DIR          where photos.cgi is installed (/cgi-bin/ of the server)
#   IMR_STATIC_DIR       the photo pages' static files (/photos/ of the server)
#   IMR_INIT_LSB         the init script sources /lib/lsb/init-functions
#                        (Debian's, which hands start, stop, reload and
#                        status to systemctl where systemd runs)
#   IMR_SYSTEM_BIN_LINKS links /bin/{grep,awk,cut,rm,ln} to /usr/bin where a
#                        tool root lacks them (off for a distribution's
#                        package, which leaves /bin to the system)
# NAME|default|what it is; every default is an absolute path
set(imr_kit_name oStrel_ImR)
set(imr_place_table
  "TOOL_DIR|/usr/local/sbin|the image tools the library runs"
  "KIT_DIR|${CMAKE_INSTALL_FULL_LIBEXECDIR}/${imr_kit_name}|the installed tool kit"
  "PLACEHOLDER_DIR|/home/httpd/v3_menu/pic|the placeholder pictures"
  "PID_FILE|/var/run/ImRd.pid|the daemon's pid file"
  "INIT_SCRIPT|/etc/init.d/ImRd.sh|the daemon's init script"
  "LOG_FILE|/var/log/ImRd.log|the daemon's log"
  "EVENT_LOG|/var/log/nas_event.log|the platform's event log"
  "CGI_DIR|/home/httpd/cgi-bin|where photos.cgi is installed"
  "STATIC_DIR|/home/httpd/photos|the photo pages' static files")
option(IMR_INIT_LSB "The init script sources the LSB init functions" OFF)
option(IMR_SYSTEM_BIN_LINKS "A tool root gets /bin links to the system's helpers where it lacks them" ON)

# IMR_PLACES_DEFAULT: every place but the kit's (which only the install
# uses) is the appliance's, as the tests expect
set(IMR_PLACES_DEFAULT ON)
foreach(row IN LISTS imr_place_table)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 place)
  list(GET fields 1 default)
  list(GET fields 2 what)
  set(IMR_${place} ${default} CACHE STRING "${what}")
  if(NOT IS_ABSOLUTE "${IMR_${place}}")
    message(FATAL_ERROR "IMR_${place} must be an absolute path, not '${IMR_${place}}'")
  endif()
  string(REGEX REPLACE "/+$" "" IMR_${place} "${IMR_${place}}")
  if(IMR_${place} MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "IMR_${place} holds a quote, a backslash or a line end")
  endif()
  if(NOT place STREQUAL "KIT_DIR" AND NOT IMR_${place} STREQUAL default)
    set(IMR_PLACES_DEFAULT OFF)
  endif()
endforeach()
# where the install puts the kit: by default below the prefix given at
# install time (so --prefix moves it), else at IMR_KIT_DIR
set(IMR_KIT_INSTALL_DIR ${IMR_KIT_DIR})
if(IMR_KIT_DIR STREQUAL "${CMAKE_INSTALL_FULL_LIBEXECDIR}/${imr_kit_name}")
  set(IMR_KIT_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/${imr_kit_name})
endif()
# the init script's name is the service's (imrd for /etc/init.d/imrd), and
# so is its file of options for the daemon
get_filename_component(IMR_INIT_SCRIPT_NAME ${IMR_INIT_SCRIPT} NAME)
set(IMR_DEFAULTS_FILE /etc/default/${IMR_INIT_SCRIPT_NAME})
# the directories the daemon writes in, besides /share
get_filename_component(IMR_LOG_DIR ${IMR_LOG_FILE} DIRECTORY)
get_filename_component(IMR_PID_DIR ${IMR_PID_FILE} DIRECTORY)
get_filename_component(IMR_EVENT_LOG_DIR ${IMR_EVENT_LOG} DIRECTORY)
# a systemd unit makes the daemon's own directories below /run and
# /var/log and lets it write there
set(IMR_UNIT_DIRECTORIES "")
if(IMR_PID_DIR MATCHES "^/run/(.+)$")
  string(APPEND IMR_UNIT_DIRECTORIES "RuntimeDirectory=${CMAKE_MATCH_1}\n")
endif()
if(IMR_LOG_DIR MATCHES "^/var/log/(.+)$")
  string(APPEND IMR_UNIT_DIRECTORIES "LogsDirectory=${CMAKE_MATCH_1}\n")
endif()
# the unit's writable places, and its view of /home: the placeholders may
# lie there (the appliance's layout), and it needs nothing else of it
set(imr_writable /share)
foreach(dir IN ITEMS ${IMR_LOG_DIR} ${IMR_PID_DIR} ${IMR_EVENT_LOG_DIR})
  list(APPEND imr_writable -${dir})
endforeach()
list(REMOVE_DUPLICATES imr_writable)
list(JOIN imr_writable " " IMR_UNIT_WRITABLE)
set(IMR_UNIT_PROTECT_HOME yes)
if(IMR_PLACEHOLDER_DIR MATCHES "^/home(/|$)")
  set(IMR_UNIT_PROTECT_HOME read-only)
endif()
set(IMR_INIT_FUNCTIONS "")
if(IMR_INIT_LSB)
  set(IMR_INIT_FUNCTIONS ". /lib/lsb/init-functions")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/places.h.in ${PROJECT_BINARY_DIR}/generated/places.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
