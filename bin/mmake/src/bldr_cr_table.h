// bldr_cr_table.h - the audit table: one audit file read into object
// records with the phase and kind of each access, and its processing into
// what a configuration record keeps.
#ifndef MMAKE_BLDR_CR_TABLE_H
#define MMAKE_BLDR_CR_TABLE_H

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ks/list.h"
#include "tbs/oid.h"
#include "view/audit_file.h"

// Object-descriptor flags, stored in the record as they are.
enum : uint32_t {
  OBJDESC_PREDEF = 0x0001,
  OBJDESC_DEP = 0x0002,
  OBJDESC_READ = 0x0004,
  OBJDESC_WRITTEN = 0x0008,
  OBJDESC_INIT_DIR = 0x0010,
  OBJDESC_NEW_DO = 0x0020,
  OBJDESC_SUB_DO = 0x0040,
  OBJDESC_CREATED = 0x0080,
  OBJDESC_NONCRITICAL = 0x0100,
  OBJDESC_INCR_REPO = 0x0200,
  OBJDESC_ELEM_SUBTREE = 0x0400,
  OBJDESC_TARGET = 0x0800,
  OBJDESC_PRIMARY = 0x1000,
  OBJDESC_FROM_PREV = 0x2000,
  OBJDESC_TARGET_RENAMED = 0x4000,
  OBJDESC_IN_NEW = 0x8000
};

// Audit flags, the table's own.
enum : uint32_t {
  AUD_UNLINKED = 0x01,
  AUD_SLINK = 0x02,
  AUD_MULTI_DTM = 0x04,
  AUD_NEEDED = 0x08,
  AUD_TRUNCATED = 0x10,
  AUD_MAKEFILE = 0x20
};

// Meta-types the processing tells apart.
enum : uint32_t {
  BLDR_MT_NULL = 0,
  BLDR_MT_NSDIR_ELEM = 2,
  BLDR_MT_NSDIR_VERSION = 3,
  BLDR_MT_TREE_ELEM = 4,
  BLDR_MT_FILE_ELEM = 5,
  BLDR_MT_DO_VERSION = 6,
  BLDR_MT_SLINK = 7,
  BLDR_MT_VERSION = 8,
  BLDR_MT_DO = 9,
  BLDR_MT_BRANCH = 11,
  BLDR_MT_VIEW_PVT = 19,
  BLDR_MT_VIEW_ABO = 21,
  BLDR_MT_VIEW_DO = 22,
  BLDR_MT_VIEW_ABO_NLC = 23,
  BLDR_MT_NSHAREABLE_DO = 26
};
inline bool bldr_mt_is_do(uint32_t m) {
  return m == BLDR_MT_DO_VERSION || m == BLDR_MT_DO || m == BLDR_MT_VIEW_DO ||
         m == BLDR_MT_NSHAREABLE_DO;
}

// One object under one name (mfs_obj_rec_t).
struct bldr_cr_obj_rec_t {
  tbs_oid_t oid{};
  int64_t mtime = 0;
  tbs_oid_t parent{};
  uint16_t vob_index = 0;
  uint32_t flags = 0;
  uint8_t ftype = 0, mtype = 0;
  tbs_oid_t elem{};
  std::string name;
  bool named = false;
  // The audit-only part.
  tbs_oid_t vob{};
  uint32_t aud = 0;
  int32_t objix = -1;
  bool has_link = false;
  std::string link;
  uint32_t serial[2] = {0, 0};
  bldr_cr_obj_rec_t* prev_oid = nullptr;
  bldr_cr_obj_rec_t* prev_occupant = nullptr;
};

struct bldr_cr_vob_rec_t {
  std::string name;  // the repository's path in the copy area
  tbs_oid_t vob{}, root{};
};

struct bldr_cr_vob_info_t {
  uint32_t index = 0;
  bool referenced = false, removed = false;
  std::string name;
};

struct bldr_cr_inode_t {
  tbs_oid_t oid{};
  bool several = false;
};

// Accesses made through another view than the build's.
struct bldr_cr_other_view_t {
  tbs_uuid_t uuid{};
  std::string name;  // empty for an anonymous view
  std::vector<bldr_cr_vob_rec_t> vobs;
  struct access {
    std::string leaf;
    bool lookup_only = false;
    tbs_oid_t oid{}, parent{}, vob{};
    uint32_t mtype = 0;
  };
  std::vector<access> accesses;
  bool warned = false;
};

struct bldr_cr_java_access_t {
  std::string pn;
  bool produced = false, is_class = false, is_inner = false, group_end = false;
};

// The audit table's keys: an OID's 16 bytes as two words, with an object's
// serial the inode table's, with a leaf a name's.  Nothing walks these
// maps, so the hash orders nothing anyone sees.
struct bldr_cr_oid_key_t {
  uint64_t w[2];
  bool operator==(const bldr_cr_oid_key_t& o) const { return w[0] == o.w[0] && w[1] == o.w[1]; }
};
struct bldr_cr_inode_key_t {
  uint64_t w[3];
  bool operator==(const bldr_cr_inode_key_t& o) const {
    return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2];
  }
};
// A name of the table: its directory's OID and its leaf.
struct bldr_cr_name_key_t {
  bldr_cr_oid_key_t parent;
  std::string leaf;
  bool operator==(const bldr_cr_name_key_t& o) const {
    return parent == o.parent && leaf == o.leaf;
  }
};
struct bldr_cr_key_hash {
  static size_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }
  size_t operator()(const bldr_cr_oid_key_t& k) const {
    return mix(k.w[0] * 0x9e3779b97f4a7c15ull ^ k.w[1]);
  }
  size_t operator()(const bldr_cr_name_key_t& k) const {
    return mix(k.parent.w[0] * 0x9e3779b97f4a7c15ull ^ k.parent.w[1] ^
               std::hash<std::string_view>()(k.leaf));
  }
  size_t operator()(const bldr_cr_inode_key_t& k) const {
    return mix((k.w[0] * 0x9e3779b97f4a7c15ull ^ k.w[1]) * 0xc2b2ae3d27d4eb4full ^ k.w[2]);
  }
};

// bldr_cr_audit_table_t: everything one creation learns from its audit.
struct bldr_cr_audit_table_t {
  std::deque<bldr_cr_obj_rec_t> store;  // owns every record
  std::vector<bldr_cr_vob_rec_t> vobs;
  std::vector<bldr_cr_obj_rec_t*> objs, removed;
  std::unordered_map<bldr_cr_oid_key_t, std::vector<bldr_cr_obj_rec_t*>, bldr_cr_key_hash> by_oid;
  std::unordered_map<bldr_cr_oid_key_t, bldr_cr_vob_info_t, bldr_cr_key_hash> vob_info;
  std::unordered_map<bldr_cr_name_key_t, tbs_oid_t, bldr_cr_key_hash> names;  // to the OID
  std::unordered_map<bldr_cr_inode_key_t, bldr_cr_inode_t, bldr_cr_key_hash> inodes;
  std::vector<bldr_cr_other_view_t> other_views;
  bool java = false;
  std::vector<bldr_cr_java_access_t> java_accesses;
  std::unordered_map<bldr_cr_oid_key_t, std::string, bldr_cr_key_hash> java_names;
  // Reader state.
  uint32_t phase = 0;
  tbs_uuid_t view{};  // the build's view
  std::string cwd;    // Java pathnames are made relative to it
};

// Process-wide flags of the reader and the creation.
extern bool bldr_cr_keep_audit_files;
extern bool bldr_cr_child_full_avoidance_seen;
extern bool bldr_cr_choid_expected;

bldr_cr_oid_key_t bldr_cr_oid_key(const tbs_oid_t& o);
// The inode table's key of an object of the repository vob.
bldr_cr_inode_key_t bldr_cr_inode_key(const tbs_oid_t& vob, const uint32_t serial[2]);
std::string bldr_cr_oid_text(const tbs_oid_t& o);

bldr_cr_audit_table_t* bldr_cr_create_audit_table(bool java_audits);
void bldr_cr_destroy_audit_table(bldr_cr_audit_table_t* t);
// Reads the audit file open on fd into t: 0, or 1001 (printed).
int bldr_cr_read_audit_file(bldr_cr_audit_table_t* t, int fd);
// As bldr_cr_read_audit_file, over the audit file's bytes in memory.
int bldr_cr_read_audit_bytes(bldr_cr_audit_table_t* t, const std::string& bytes);
// One decoded record into t (the reader's step for each whole record).
int bldr_cr_audit_entry(bldr_cr_audit_table_t* t, const view::audit::Rec& r);
void bldr_cr_trace_java_accesses(const bldr_cr_audit_table_t* t);
// The pathname of r inside its repository ("" for the root; "/"
// separators), from the names the audit gave it and its directories.
std::string bldr_cr_rec_rel_pn(const bldr_cr_audit_table_t* t, const bldr_cr_obj_rec_t* r);
// The absolute pathname of r; "" when its directories are unknown.
std::string bldr_cr_rec_abs_pn(const bldr_cr_audit_table_t* t, const bldr_cr_obj_rec_t* r);

// A record counts as written (a declared directory does not).
inline bool bldr_cr_is_written(const bldr_cr_obj_rec_t& r) {
  if (r.ftype == 2 && (r.flags & OBJDESC_PREDEF) && (r.flags & OBJDESC_WRITTEN)) return false;
  return (r.flags & (OBJDESC_WRITTEN | OBJDESC_CREATED)) != 0;
}
// A record only looked up.
inline bool bldr_cr_is_lookup_only(const bldr_cr_obj_rec_t& r) {
  return r.ftype != 2 && r.flags == OBJDESC_DEP && !(r.aud & (AUD_SLINK | AUD_MAKEFILE));
}

// What the processing of a table needs besides it.
struct bldr_cr_proc_args_t {
  std::string target;                 // the target's absolute pathname
  std::string tgt_name;               // its name in the makefile
  std::vector<std::string> declared;  // absolute pathnames of the makefile's dependencies
  list_handle_t no_do = nullptr, no_sib_do_in = nullptr, incr_repo_sib = nullptr;
  bool makefiles_critical = false;
  bool incremental = false;
  tbs_oid_t primary{};
  struct view_handle* view = nullptr;  // for the checkout check; may be null
  // Told of each object the build created (kind 1) and each file (2) or
  // directory (3) it removed, with its pathname: the make's directory
  // cache follows the build.  May be null.
  int (*access_cb)(int kind, const char* pn) = nullptr;
};

// The outcome: the records the configuration record keeps, in order (each
// with its object index and VOB index), the repositories they lie in, the
// link texts and which records are new and subordinate derived objects.
struct bldr_cr_proc_out_t {
  std::vector<bldr_cr_obj_rec_t*> objs;
  std::vector<bldr_cr_vob_rec_t> vobs;
  std::vector<std::pair<std::string, uint32_t>> slinks;
  std::vector<bldr_cr_obj_rec_t*> new_dos, sub_dos;
  // The declared dependencies' object indexes (-1 for none), in order.
  std::vector<int32_t> predef_index;
};

// The processing of an audit table into what the record keeps: 0 (also
// when nothing was written: out->objs empty), 1001 (printed), or 1003 when
// a declared or referenced object changed during the build.
// The versioned ancestor of r (pathname pn) in its repository vob: the
// repository's root or the nearest directory version above r, and r's path
// from it (size bytes with its end).  0, or 1001 (printed).
int bldr_cr_find_vob_dir_ancestor(const bldr_cr_audit_table_t* t, const bldr_cr_obj_rec_t* r,
                                  const char* pn, const bldr_cr_vob_rec_t& vob, tbs_oid_t* ancestor,
                                  char* rel, size_t size);

int bldr_cr_process_audit_table(bldr_cr_audit_table_t* t, const bldr_cr_proc_args_t& a,
                                bldr_cr_proc_out_t* out);

#endif  // MMAKE_BLDR_CR_TABLE_H
