/*
 * view/xstat.h - extended status of an object named by a repository-
 * extended path name.
 *
 * On this platform every path is an ordinary file-system path outside any
 * repository: the status comes from stat(2) or lstat(2), mtype is
 * VOB_MTYPE_NULL and the identities are null.  Times are the low 32 bits
 * of the second count, as the record stores them.
 */
#ifndef VIEW_XSTAT_H
#define VIEW_XSTAT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VIEW_FTYPE_NULL = 0,
  VIEW_FTYPE_REG,
  VIEW_FTYPE_DIR,
  VIEW_FTYPE_BLK,
  VIEW_FTYPE_CHR,
  VIEW_FTYPE_LNK,
  VIEW_FTYPE_FIFO
};
enum { VOB_MTYPE_NULL = 0, VOB_MTYPE_VERSION = 2, VOB_MTYPE_SLINK = 7 };
/* view/view.h names 1002 VIEW_ST_NOT_FOUND: see there. */
#ifndef VIEW_VIEW_H
enum { VIEW_ST_OK = 0, VIEW_ST_ERROR = 1001, VIEW_ST_NOT_FOUND = 1052 };
#else
enum { VIEW_ST_OK = 0, VIEW_ST_ERROR = 1001 };
#endif

typedef struct view_time {
  uint32_t sec, usec;
} view_time_t;

typedef struct view_fstat {
  uint32_t type; /* VIEW_FTYPE_* */
  uint32_t mode; /* permission and set-id bits */
  uint32_t nlink;
  uint64_t size;
  uint64_t nodeid;
  view_time_t xtime, atime, mtime, ctime;
} view_fstat_t;

typedef struct view_vstat {
  view_fstat_t fstat;
  uint32_t mtype; /* VOB_MTYPE_* */
  unsigned char obj_oid[16], elem_oid[16];
  uint32_t owner, group; /* numeric user and group of the file */
} view_vstat_t;

typedef struct {
  unsigned char bytes[16];
} view_oid_t;

/* 0 and the record filled, 1052 when the object does not exist, 1001 on
 * another failure (errno kept).  case_sens 0 is accepted and changes
 * nothing here: this file system is case-sensitive.  Identity outputs may
 * be null and are zeroed when given. */
int view_get_xstat_vobextpn(const char* pn, int case_sens, view_vstat_t* vstat, view_oid_t* vob_oid,
                            view_oid_t* view_uuid, uint32_t* further, view_oid_t* replica_uuid);
/* The same without following a final symbolic link. */
int view_lget_xstat_vobextpn(const char* pn, int case_sens, view_vstat_t* vstat,
                             view_oid_t* vob_oid, view_oid_t* view_uuid, uint32_t* further,
                             view_oid_t* replica_uuid);

/* The view's extended status of a pathname: in a copy area (view/view.h) a loaded name
 * has its version's meta-type and identities, another is view-private (19);
 * elsewhere as view_get_xstat_vobextpn.  1052 none, 1083 a link loop. */
int view_get_xstat(const char* pn, int case_sens, view_vstat_t* vstat, view_oid_t* vob_oid,
                   view_oid_t* view_uuid, uint32_t* further, view_oid_t* replica_uuid);
int view_lget_xstat(const char* pn, int case_sens, view_vstat_t* vstat, view_oid_t* vob_oid,
                    view_oid_t* view_uuid, uint32_t* further, view_oid_t* replica_uuid);
int view_lget_xstat_credmap(const char* pn, int case_sens, view_vstat_t* vstat, view_oid_t* vob_oid,
                            view_oid_t* view_uuid, uint32_t* further, view_oid_t* replica_uuid);

/* The view-extended form of a repository-extended path name: the same
 * path here.  0, or 1084 when it does not fit the buffer. */
int view_get_vwextpn_from_vobextpn(const char* pn, char* buf, size_t size);

/* The raw status the calling thread's last view_lget_xstat_vobextpn took,
 * when that call found the object: 1 and *sb; else 0.  A caller keeping
 * answers hands it on, so that a name's status is taken once. */
struct stat;
int view_xstat_last_lstat(struct stat* sb);
/* Test seam: counts the status questions asked of the file system. */
extern unsigned long view_xstat_calls;

#ifdef __cplusplus
}
#endif

#endif /* VIEW_XSTAT_H */
