/*
 * xdr2/brkd.h - the location broker's host questions, answered from this
 * host's settings.  There is no broker daemon: this host always answers,
 * as a server of this system's own type; other hosts answer as the file
 * "<product home>/etc/brkd_hosts" says, one line per host:
 *   <host> [hetero] [down]
 * "hetero" marks a server of another system type, "down" a host that does
 * not answer; a host without a line does not answer.  "#" starts a comment.
 */
#ifndef XDR2_BRKD_H
#define XDR2_BRKD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRKD_HOSTS_FILE "brkd_hosts"

enum { BRKD_ST_NO_HOST = 1002 };

/* What the broker of a host reports; released with brkd_hostinfo_free. */
typedef struct brkd_hostinfo {
  char* host;      /* the name asked for */
  char* os;        /* "linux", or "other" for a server of another type */
  int32_t hetero;  /* 1 for a server of another system type */
  int32_t version; /* the broker's protocol version */
} brkd_hostinfo_t;

/* 0 and *info filled when the host answers; BRKD_ST_NO_HOST when it does
 * not; 1072 for a null argument. */
int32_t brkd_hostinfo(const char* host, brkd_hostinfo_t* info);
void brkd_hostinfo_free(brkd_hostinfo_t* info);
/* *hetero 1 for a server of another system type, else 0; statuses as
 * brkd_hostinfo. */
int32_t brkd_is_hetero_server(const char* host, int32_t* hetero);

/* The location broker's port on host: 0 with *port, statuses as
 * brkd_hostinfo.  The port is the same on every host (BRKD_PORT). */
enum { BRKD_PORT = 371 };
int32_t brkd_get_port(const char* host, int32_t* port);

/* ---- remote build requests ----
 * A build host's broker grants or refuses a parallel build and says where
 * the product's programs lie.  This stand-in answers for every host it
 * knows from this product home: this machine (its own names, loopback
 * addresses, and "brkd_hosts" lines with the word "local"), and the other
 * hosts of "brkd_hosts" that are not "down".  A line may pin what that
 * host reports: "idle=N" (its idle share in percent) and "state=N" (its
 * permission answer).  Otherwise the idle share is measured from
 * /proc/stat and "<product home>/etc/bldserver.control" decides:
 *   -idle N          refuse (state 2) while less than N percent is idle
 *   -users NAME...   only these users may build here
 *   -groups NAME...  only members of these groups (the requester's primary
 *                    group) may build here; with -users as well, either
 *                    list admits (state 5 otherwise)
 *   -time HH:MM-HH:MM...  builds only within these local times of day (a
 *                    window may pass midnight; state 6 otherwise)
 *   -recheck SECS    how long the answer holds (default 60)
 * "#" lines and empty lines are skipped; any other line is an error in
 * the file (state 4).  Permission states: 1 granted, 2 too busy, 3 no idle
 * statistics, 4 control-file error, 5 user or group refused, 6 not now. */
#define BRKD_BLDSERVER_CONTROL "bldserver.control"
enum { BRKD_INTERFACE_VERSION = 1, BRKD_ST_NO_IDLE_STATS = 1004, BRKD_TEXT_MAX = 1024 };
typedef struct brkd_handle brkd_handle_t;
/* 0 and *handle_p for a host whose broker answers; BRKD_ST_NO_HOST. */
int32_t brkd_get_handle(const char* host, brkd_handle_t** handle_p);
void brkd_free_handle(brkd_handle_t* handle);
/* Asks for permission to build.  Fills every output (texts of
 * BRKD_TEXT_MAX bytes: the program folder, the separator, extra
 * information).  0; BRKD_ST_NO_IDLE_STATS (state 3) when the idle share
 * cannot be read; 1072 for a null argument. */
int32_t brkd_remote_build_request_hi(brkd_handle_t* handle, const char* requester, int32_t uid,
                                     int32_t gid, int32_t* request_status_p,
                                     int32_t* current_idle_p, int64_t* recheck_secs_p,
                                     int32_t* interface_version_p, char* exec_path, char* sep,
                                     char* extra);
/* The answer of a bldserver.control text for a user of a group at an
 * idle share and a local time of day (minutes after midnight, 0 to 1439):
 * *state 1, 2, 4, 5 or 6 and the recheck interval (a "-recheck" of 0 to
 * 86400 seconds).  Lines over 1024 bytes or holding a zero byte are
 * errors.  0; the text need not end in a line end. */
int32_t brkd_build_control_decide(const char* text, size_t size, const char* user,
                                  const char* group, int32_t minute_of_day, int32_t idle,
                                  int32_t* state, int64_t* recheck_secs);
/* 1 when host names this machine (as above), else 0. */
int32_t brkd_host_is_this_machine(const char* host);

/* ---- knobs ----
 * A knob is a named setting of the broker with up to three values, its
 * knoblets: the built-in default (0), the site-wide value (1), kept as a
 * registry site entry (class 7: field 8 the knob's name, field 12 its
 * value), and this host's value (2), kept with the restart table in the
 * host file "<product home>/etc/brkd_host.conf".  Ids are 1 and up, in
 * table order.  A value is given and shown as its spelling: an integer in
 * decimal, a boolean as "TRUE" or "FALSE" (also read: yes, no, on, off, 1,
 * 0, any case), a choice as one of its words (any case), or a text.
 *
 * Host file: lines "value <knob>=<spelling>" and "restart <knob>" (a host
 * value changed since the broker last started, for a knob that takes
 * effect at a restart); "#" lines and empty lines are skipped.  At most
 * 64 KiB, lines of at most 1024 bytes.  Written beside and renamed. */
#define BRKD_HOST_FILE "brkd_host.conf"
enum { BRKD_KNOBLET_DEFAULT = 0, BRKD_KNOBLET_SITE = 1, BRKD_KNOBLET_HOST = 2 };
enum {
  BRKD_ST_NO_KNOB = 1002,  /* no knob of that name or id, or not with that knoblet */
  BRKD_ST_BAD_VALUE = 1072 /* a spelling the knob does not take, a null argument */
};

/* The knob of a name (case-insensitive; a knob may have older spellings of
 * its name): 0 and *id, or BRKD_ST_NO_KNOB. */
int32_t brkd_knob_id_by_name(const char* name, int32_t* id);
/* As brkd_knob_id_by_name, for a knob that has the knoblet. */
int32_t brkd_knob_id_by_name_and_knoblet(const char* name, int32_t knoblet, int32_t* id);
/* The canonical name of a knob (static text). */
int32_t brkd_knob_name(int32_t id, const char** name);
/* The next knob after *id (0 to start) that has the knoblet: 0 and *id,
 * or BRKD_ST_NO_KNOB after the last. */
int32_t brkd_knob_next_with_knoblet(int32_t knoblet, int32_t* id);
/* Whether the knob has the knoblet: 1 or 0. */
int32_t brkd_knob_has_knoblet(int32_t id, int32_t knoblet);
/* A knoblet's value: 0 and *is_set (0 when it has no value; buf then
 * ""), the spelling in buf (BRKD_ST_BAD_VALUE when it does not fit); a
 * registry or file status otherwise. */
int32_t brkd_knoblet_get_value_spelling(int32_t id, int32_t knoblet, int32_t* is_set, size_t size,
                                        char* buf);
/* Sets the site (1) or host (2) value from a spelling; the built-in
 * default cannot change.  Only the registry's owner or root may (1063
 * otherwise, nothing written).  The context word is passed on and not
 * used. */
int32_t brkd_knoblet_set_value_from_spelling(int32_t id, int32_t knoblet, const char* spelling,
                                             const void* context);
/* Removes the site or host value; 0 also when it was not set. */
int32_t brkd_knoblet_unset_value(int32_t id, int32_t knoblet, const void* context);
/* The knobs of the restart table, as a heap array of static names
 * (free the array); *count may be 0. */
int32_t brkd_restart_table(const char*** names, int32_t* count);
/* Empties the restart table (the broker has restarted). */
int32_t brkd_restart_table_clear(void);

/* The host file's reader and writer, for tools and tests. */
typedef struct brkd_host_settings brkd_host_settings_t;
/* Parses a host file's text: 0 and *out (free with brkd_host_settings_free),
 * or BRKD_ST_BAD_VALUE with the reason in why (line number and what is
 * wrong).  Names are checked against the knob table; a value must be a
 * spelling its knob takes. */
int32_t brkd_host_settings_parse(const char* text, size_t size, brkd_host_settings_t** out,
                                 char* why, size_t why_size);
/* The text of the settings as the writer writes it (heap, free). */
char* brkd_host_settings_format(const brkd_host_settings_t* settings);
void brkd_host_settings_free(brkd_host_settings_t* settings);

/* ---- servers the broker keeps running ----
 * The broker starts some servers on demand and keeps the "always"
 * servers running, restarting one that ends unless its automatic restart
 * is off.  Which are off is kept in "<product home>/etc/brkd_servers.conf",
 * one "norestart <server>" line each ("#" and empty lines skipped, at most
 * 64 KiB), written beside and renamed under its lock. */
#define BRKD_SERVERS_FILE "brkd_servers.conf"
enum {
  BRKD_ST_UNCHANGED = 1033, /* the restart was already as asked */
  BRKD_ST_NOT_ALWAYS = 1039 /* a server started on demand */
};
/* Turns a server's automatic restart "enable" or "disable": 0;
 * BRKD_ST_UNCHANGED when it already was; BRKD_ST_NO_HOST (1002) for an
 * unknown server; BRKD_ST_NOT_ALWAYS; 1063 for anyone but the registry's
 * owner or root (nothing written); 1072 for another action word. */
int32_t brkd_toggle_server_restart(const char* action, const char* server);
/* *enabled 1 when the server's restart is on; statuses as above. */
int32_t brkd_server_restart_enabled(const char* server, int32_t* enabled);
/* Checks a servers file's text: 0, or BRKD_ST_BAD_VALUE with the line in
 * why. */
int32_t brkd_servers_parse(const char* text, size_t size, char* why, size_t why_size);

#ifdef __cplusplus
}
#endif

#endif /* XDR2_BRKD_H */
