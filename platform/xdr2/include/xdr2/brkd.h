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

#ifdef __cplusplus
}
#endif

#endif /* XDR2_BRKD_H */
