/*
 * view/view_audit.h - the file-access audit of build scripts in a snapshot
 * view.
 *
 * view_audit_start puts libtvaudit.so (the product's lib/) and the audit
 * settings into the process environment, so every program started after
 * it, and every program those start, appends its accesses under the copy
 * area and the repositories' storage to a raw log beside the audit file
 * ("<audit file>.raw", created exclusively, 0600).  view_audit_sync and
 * view_audit_stop convert what the log gained into audit-file records
 * (view/audit_file.h): repository roots and the directories down to each
 * name first, then creates, changes of OID for an in-place write over a
 * derived object or a loaded version, renames, removes and markers, each
 * object with the view's serial of it (view/view_bld.h), never an inode
 * number.  A process started inside an audit (a child make) sees it as
 * running; its markers go into the same log; its stop suspends it (the
 * settings leave its environment, and the interposer loaded into it
 * records nothing more), so it may audit scripts of its own, and a start
 * of the same audit file resumes it on the parent's log.  Its sync has
 * nothing to do: every record went to the log when it was made.
 *
 * Statuses: 0; 1001 a failure (view_last_error); 1003 the working
 * directory is in no view's copy area; 1072 an audit is running already.
 */
#ifndef VIEW_VIEW_AUDIT_H
#define VIEW_VIEW_AUDIT_H

#include <stddef.h>
#include <stdint.h>

#include "view/view_bld.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VIEW_AUDIT_ACTIVE = 0x10000 };

int view_audit_start(const char* audit_file, uint32_t flags);
/* As view_audit_start, on an audit file the caller has just made
 * exclusively, private and empty, and holds open as fd for appending: the
 * audit writes it through fd, which it takes over (closed on a failure
 * too). */
int view_audit_start_made(const char* audit_file, int fd, uint32_t flags);
/* Writes marker 0..6 (1072 for another number) now. */
int view_audit_marker(uint32_t marker);
/* On (1), the records this process writes into its own running audit (its
 * markers and the objects it shows the audit) are held; off (0) writes
 * the held ones to the raw log at once, as does every conversion and the
 * stop.  Without an audit of this process's own, nothing to do. */
int view_audit_hold_records(int on);
int view_audit_sync(void);
/* Completes the audit file; harmless without an audit. */
int view_audit_stop(void);
/* The running audit: its build handle, audit file (into buf) and flags
 * (VIEW_AUDIT_ACTIVE and the start's flags); *flags 0 when none runs. */
int view_audit_get_state(view_bhandle_t* bhandle, char* buf, size_t size, uint32_t* flags);
/* Marks the object at pn as read by the running audit (this process's or
 * the one it runs inside): a reused or winked-in object the script did
 * not open itself.  1003 without an audit, 1052 no such file. */
int view_mfs_set_audited_obj_vobextpn(const char* pn, int flags);
/* The build handle and reference time (may be null) of later audits. */
int view_audit_set_bhandle(const view_bhandle_t* bhandle, const int64_t* ref_time);

#ifdef __cplusplus
}

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "view/view_stg.h"

extern "C" {
/* As view_audit_stop; with *whole 1, *records is all the audit file holds:
 * what this process's own audit wrote to it, the name still naming the
 * file it made empty or found empty, and nothing else in it.  Else *whole
 * is 0 and the file is to be read. */
int view_audit_stop_records(std::string* records, int* whole);
}

namespace view::audit {

// Turns raw-log records (platform/view/audit/tvaudit_raw.h) of the copy
// area at root into audit-file records, keeping across calls which
// repository roots and directories it has named.
class Converter {
 public:
  Converter(std::string root, const tbs_uuid_t& view, const LoadState& loads);
  // Converts the whole records of data[0..n) (a torn last one is left):
  // appends to *out, *used the bytes taken; objects get their records in
  // t.  0, or 1001 with *err for a damaged record (nothing after it is
  // taken).
  int convert(const void* data, size_t n, ObjTable* t, std::string* out, size_t* used,
              std::string* err);

 private:
  struct Obj {
    tbs_oid_t oid{}, elem{}, vob{};
    uint32_t mtype = 0;
    uint64_t serial = 0;
  };
  struct Raw;
  bool vob_of(const std::string& rel, tbs_oid_t* vob, std::string* vob_rel, std::string* out);
  // writing: the access writes the object in place.
  Obj identify(const Raw& r, const std::string& rel, ObjTable* t, bool fresh, uint32_t ftype,
               bool writing = false);
  tbs_oid_t ancestors(const std::string& rel, const Raw& r, ObjTable* t, std::string* out);
  void named(uint16_t type, const std::string& rel, const Raw& r, const Obj& o,
             const tbs_oid_t& parent, const std::string& name, std::string* out);

  std::string root_;
  tbs_uuid_t view_{};
  // Found by a name's first part too, without a copy of it.
  std::map<std::string, LoadEntry, std::less<>> loads_;
  std::map<std::string, tbs_oid_t> dirs_;  // directories named, by rel
  std::set<std::string> vobs_;             // repository roots named
  // The (device, inode) pairs this audit has identified: their changes since
  // are the script's own.
  std::set<std::pair<uint64_t, uint64_t>> seen_;
};

}  // namespace view::audit
#endif

#endif /* VIEW_VIEW_AUDIT_H */
