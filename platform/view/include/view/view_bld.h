/*
 * view/view_bld.h - builds in a snapshot view: build sessions, the object
 * table of the view's derived and audited files, and winkin.
 *
 * Storage files (little-endian; a damaged file reads as 1001 naming it).
 * bld_sessions is replaced whole under its lock, so a kill leaves the old
 * or the new one.
 *
 * <storage>/bld_sessions: the open build sessions.
 *     0   4  magic "TVBS"
 *     4   2  format, 1
 *     6   2  reserved, 0
 *     8   4  last session number given (u32; numbers start at 1)
 *    12   4  record count N (u32, at most VIEW_BLD_MAX_SESSIONS)
 *    16  24N records: 0 session (u32); 4 builder code (u32); 8 reference
 *            time, seconds since 1970 (i64); 16 process id (u32);
 *            20 reserved (u32)
 *  16+24N 4  CRC-32 of the bytes before it
 *
 * <storage>/objects: files of the copy area the view gave an identity
 * (derived objects written or winked in, files the audit saw created).
 *     0   4  magic "TVOT"
 *     4   2  format, 1
 *     6   2  reserved, 0
 *     8   4  record count N (u32)
 *    12   4  generation (u32; +1 each time the table is written whole, so
 *            0 in a table written before its changes were journalled)
 *    16   8  last serial number given (u64; serials start at 1)
 *    24  64N records: 0 device (u64); 8 inode (u64); 16 object OID (16);
 *            32 meta-type (u32); 36 reserved (u32); 40 serial (u64);
 *            48 size (u64); 56 modification time, ns (i64)
 *  24+64N 4  CRC-32 of the bytes before it
 *
 * <storage>/object_changes: the changes made since objects was written
 * whole, appended under objects.lock, one batch per change of the table
 * (synced then, or by the next synced batch), so storing a derived object
 * costs one record, not a rewrite.
 * Records as a storage journal frames them (24-byte header: 0 length, 96;
 * 4 CRC-32 of bytes 8..L-1; 8 generation of the objects table it applies
 * to (u64); 16 change (u32); 20 records that follow in the same batch
 * (u32)), then:
 *    24   8  last serial number given after the change (u64)
 *    32  64  one object record, as in the table
 * Changes: 1 set (add or replace the record of that device and inode),
 * 2 remove (the record of that device and inode), 3 last serial only.
 * Readers apply whole batches of the table's generation in order and stop
 * at the first torn or foreign one; when the journal outgrows the table
 * (and 64 KiB) a writer folds it in: the table rewritten whole beside
 * itself and renamed with the next generation, then the journal removed.
 * Serial numbers are the view's own identities of objects: fresh for each
 * new record, never the file system's inode number, so a reused inode
 * never passes for the object that had it before.
 */
#ifndef VIEW_VIEW_BLD_H
#define VIEW_VIEW_BLD_H

#include <stddef.h>
#include <stdint.h>

#include "tbs/oid.h"
#include "view/view.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VIEW_BLD_MAX_SESSIONS = 4096 };
/* Builder codes of a build handle. */
enum { VIEW_BLDR_MAKE = 1, VIEW_BLDR_SESSION_API = 4, VIEW_BLDR_AUDIT_API = 5 };

/* A build handle: the build session and the builder code. */
typedef struct view_bhandle {
  uint32_t session;
  uint32_t builder;
} view_bhandle_t;

/* Starts a build session of the view (text and flags are not used; the
 * text must be "" or null): *session gets its number, its reference time
 * is now.  view_bld_session_free ends it (1002 when it is not open). */
int view_bld_session_flags(view_handle_t* handle, const char* text, uint32_t flags,
                           uint32_t* session);
int view_bld_session_free(view_handle_t* handle, uint32_t session);
/* Whether view_bld_session_flags could start a session now, writing
 * nothing: 0 when the session table reads whole and its lock and the
 * storage are writable, else the status starting one would give. */
int view_bld_session_check(view_handle_t* handle);
/* Installs the build handle in the view handle (1002 when its session is
 * not open), and the reference time of that session (1002 without an
 * installed handle). */
int view_set_bhandle(view_handle_t* handle, const view_bhandle_t* bhandle);
int view_bld_get_ref_time(view_handle_t* handle, int64_t* ref_time);

/* ---- the object table ---- */
typedef struct view_obj_rec {
  uint64_t dev, ino;
  tbs_oid_t oid;
  uint32_t mtype;
  uint64_t serial;
  uint64_t size;
  int64_t mtime_ns;
} view_obj_rec_t;

/* Enters the file at pname (not following a final link) in the table:
 * with a non-null oid under that OID and a fresh serial; with a null oid a
 * file already entered keeps its record, with size and time brought up to
 * date, and a new one gets a new OID and a fresh serial.  *rec (may be
 * null) receives the record.  1052 when there is no such file. */
int view_obj_register(view_handle_t* handle, const char* pname, uint32_t mtype,
                      const tbs_oid_t* oid, view_obj_rec_t* rec);
/* The record of (dev, ino); 1002 when none. */
int view_obj_lookup(view_handle_t* handle, uint64_t dev, uint64_t ino, view_obj_rec_t* rec);
/* Drops the record of (dev, ino); 1002 when none. */
int view_obj_forget(view_handle_t* handle, uint64_t dev, uint64_t ino);

/* The identity of the object at pname (not following a final link): its
 * OID, its element (null for a view-private object or derived object) and
 * meta-type.  The object table answers for a file it holds as it is now;
 * else the copy area's load (a loaded version, or 19 and a null OID for a
 * view-private name the table does not hold).  case_insens is not used
 * (names compare exactly).  1052 no such file, 1003 not in a copy area. */
int view_get_oids(const char* pname, int case_insens, tbs_oid_t* oid, tbs_oid_t* elem,
                  uint32_t* mtype);

/* Winks the derived object in: its data, from the view's own pool
 * ("<storage>/d/ddft/<OID>", an unshared object) or else from the pool of
 * a repository the view loads from, is copied (a reflink where the file
 * system offers one, else a kernel copy; never a link) to dir/leaf, beside
 * it and renamed, and entered in the object table under the OID with
 * meta-type 9.  1052 when no pool holds the data; 1072 for a leaf that is
 * not one plain name or a directory outside the view's copy area. */
int view_wink_in(view_handle_t* handle, const view_fhandle_t* dir, const char* leaf,
                 const tbs_oid_t* oid);

/* ---- records of the derived objects the view alone holds ----
 * A build step whose objects no repository takes (made in a view-private
 * directory) keeps its configuration record in the view:
 * <storage>/d/cr/<object OID>, the record's encoding (tbs/cr.h), one file
 * per derived object, written beside and renamed, never synced (losing it
 * costs only its listing).  get decodes it into *cr (tbs_cr_free it): 1002
 * when none (an empty file too: what a crash of the host leaves of one),
 * 1001 for a damaged one.  drop removes it (0 also when there is none). */
struct tbs_cr;
int view_do_put_cr(view_handle_t* handle, const tbs_oid_t* oid, const struct tbs_cr* cr);
int view_do_get_cr(view_handle_t* handle, const tbs_oid_t* oid, struct tbs_cr* cr);
int view_do_drop_cr(view_handle_t* handle, const tbs_oid_t* oid);

/* view_get_oids for a caller that has just taken the object's status with
 * lstat (sb, not null): the same answers, without taking it again. */
struct stat;
int view_get_oids_known(const char* pname, const struct stat* sb, tbs_oid_t* oid, tbs_oid_t* elem,
                        uint32_t* mtype);
/* view_get_oids_known with the thread's hold as os_watch_held() gave it to
 * the caller just before (a caller that asks for every name of a build
 * has it already). */
int view_get_oids_held(const char* pname, const struct stat* sb, uint64_t hold, tbs_oid_t* oid,
                       tbs_oid_t* elem, uint32_t* mtype);

#ifdef __cplusplus
}

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace view {

struct BldSession {
  uint32_t session = 0;
  uint32_t builder = 0;
  int64_t ref_time = 0;
  uint32_t pid = 0;
};
struct BldSessions {
  uint32_t last = 0;
  std::vector<BldSession> open;
};
// The object table in memory.  Records are found, added and dropped
// through the calls below, which keep an index by (device, inode) and,
// while obj_table_update runs its change, what that change touched.
struct ObjTable {
  uint32_t generation = 0;
  uint64_t last_serial = 0;
  std::vector<view_obj_rec_t> recs;

  // The record of (dev, ino) or null; a record changed through the pointer
  // is journalled.  add gives a new record of (dev, ino), all else zero.
  view_obj_rec_t* find(uint64_t dev, uint64_t ino);
  const view_obj_rec_t* peek(uint64_t dev, uint64_t ino) const;
  view_obj_rec_t* add(uint64_t dev, uint64_t ino);
  bool drop(uint64_t dev, uint64_t ino);

  struct Key {
    uint64_t dev, ino;
    bool operator==(const Key& o) const { return dev == o.dev && ino == o.ino; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<uint64_t>()(k.dev * 0x9E3779B97F4A7C15ull ^ k.ino);
    }
  };
  struct Touched {
    Key key;
    bool had;
    view_obj_rec_t before;
  };
  // What the running change touched (obj_table_update's own).
  bool tracking = false;
  uint64_t serial_before = 0;
  std::vector<Touched> touched;
  std::unordered_map<Key, size_t, KeyHash> touched_at;

 private:
  void touch(const Key& k, const view_obj_rec_t* now);
  void reindex() const;
  // Open addressing, linear probing: a slot holds a record's index plus 1
  // (0 empty), and at most half of the slots are used.
  size_t slot_of(uint64_t dev, uint64_t ino) const;
  void place(size_t i) const;
  void grow_slots(size_t want) const;
  mutable std::vector<uint32_t> slots_;
  mutable size_t indexed_ = static_cast<size_t>(-1);
};

std::string bld_sessions_encode(const BldSessions& s);
int bld_sessions_decode(const void* data, size_t n, BldSessions* s, std::string* err);
std::string obj_table_encode(const ObjTable& t);
// room: records about to be added, for which the table makes space at once.
int obj_table_decode(const void* data, size_t n, ObjTable* t, std::string* err, size_t room = 0);

// The table of a storage (objects with object_changes applied), changed by
// fn under its lock; when fn returns 0 and sets *changed, what it changed
// is appended to the journal as one batch (or the journal folded in);
// otherwise nothing is written and the change is undone.  The process
// keeps the table as last read and reads only what the journal gained.
// Without sync the batch is synced by the next synced one or at exit (the
// audit's conversion, which the derived objects' entry follows).
int obj_table_update(const std::string& stg, int (*fn)(void* ctx, ObjTable* t, bool* changed),
                     void* ctx, bool sync = true);
int obj_table_read(const std::string& stg, ObjTable* t, std::string* err);
// One batch of changes of a table of generation gen (see object_changes
// above), and their application onto t: the bytes applied.
struct ObjChange {
  uint32_t change;  // 1 set, 2 remove, 3 last serial only
  uint64_t last_serial;
  view_obj_rec_t rec;
};
std::string obj_changes_encode(uint32_t gen, const std::vector<ObjChange>& batch);
size_t obj_changes_apply(const void* data, size_t n, ObjTable* t);

}  // namespace view
#endif

#endif /* VIEW_VIEW_BLD_H */
