// bldr_obj_match.h - whether a candidate derived object can stand for a
// target: its configuration record's objects against what the view shows
// now, through an object-status source (the view, or a fake in tests).
#ifndef MMAKE_BLDR_OBJ_MATCH_H
#define MMAKE_BLDR_OBJ_MATCH_H

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tbs/cr.h"
#include "tbs/oid.h"

// What the view shows at a pathname now (not following a final link).
struct bldr_obj_status_t {
  int st = 0;  // 0 an object, 1002 nothing there
  tbs_oid_t oid{}, elem{};
  uint32_t mtype = 0, ftype = 1;
  uint64_t size = 0;
  int64_t mtime = 0;      // seconds
  uint32_t crc = 0;       // CRC-32 of the data, when the source gives it at once
  std::string link_text;  // of a symbolic link
  // A new status's values, the link text's room kept: cheaper than
  // assigning a new status.
  void reset() {
    st = 0;
    oid = elem = tbs_oid_t{};
    mtype = 0;
    ftype = 1;
    size = 0;
    mtime = 0;
    crc = 0;
    link_text.clear();
  }
};
using bldr_obj_status_fn = std::function<int(const std::string& pn, bldr_obj_status_t* out)>;
// A pattern list's answer for a pathname: 0 no match, 1 a match, 2 a match
// by a pattern that names the object itself (no "%" stem): the list's
// warning flag, as naming the target itself in a sibling list says nothing.
using bldr_obj_patt_fn = std::function<int(const std::string& pn)>;

// Meta-types of the view's status record that the matching tells apart.
enum {
  BLDR_MT_DO_VERSION = 6,
  BLDR_MT_VERSION = 8,
  BLDR_MT_DO = 9,
  BLDR_MT_VIEW_PVT = 19,
  BLDR_MT_VIEW_DO = 22,
  BLDR_MT_NSHAREABLE_DO = 26
};
// Meta-types of view-private objects (a script's own links and directories).
inline bool bldr_mt_is_view_private(uint32_t m) {
  return m == BLDR_MT_VIEW_PVT || m == 21 || m == 23;
}
// Record flags beyond those of tbs/cr.h.
enum {
  BLDR_CR_OBJ_DIR_ELIGIBLE = 0x008,
  BLDR_CR_OBJ_SCRIPT_MADE = 0x080,  // a link or directory the script made
  BLDR_CR_OBJ_INCR_REPO = 0x200,
  BLDR_CR_OBJ_INCR_TGT = 0x800
};

// The record's named objects by OID (sorted by their bytes) once a
// forward check finds its object in none of the few it looks at first,
// and by pathname once a dependency without an OID asks.
struct bldr_obj_cr_index_t {
  std::vector<tbs_oid_t> oids;
  bool oids_made = false;
  bool paths_made = false;
  std::unordered_set<std::string> paths;
};

// The statuses a lookup's forward checks took, in their order, for the
// matching that follows within the same watch hold, where the view's
// status source gives a name the same status again: a name is not asked
// twice.  Only the very name answers (a name spelled otherwise is asked).
struct bldr_obj_asked_t {
  static constexpr size_t kInline = 8;  // a target over more keeps the rest beside
  std::string_view dir;                 // where a relative name starts
  size_t n = 0;
  size_t next = 0;  // looked at first: the record lists them in the same order
  // Room for `count` names in all, made before the first is kept: a kept
  // status stays where it was put.
  void reserve(size_t count) {
    if (count > kInline) {
      more_names_.reserve(count - kInline);
      more_st_.reserve(count - kInline);
    }
  }
  // Keeps name (relative to dir, or absolute; never empty): the room its
  // status is to be taken into.
  bldr_obj_status_t* keep(std::string_view name) {
    if (n < kInline) {
      names_[n] = name;
      return &st_[n++];
    }
    ++n;
    more_names_.push_back(name);
    return &more_st_.emplace_back();
  }
  // The status taken of pn, or null.
  const bldr_obj_status_t* find(const std::string& pn);
  // What find(base + "/" + name) answers for a relative name, told without
  // the pathname made where base is dir; *decided false where only find
  // can tell (another base, or an absolute name in the way).
  // The name is a C string: a record's names are compared without being
  // measured first.
  const bldr_obj_status_t* find_rel(std::string_view base, const char* name, bool* decided);

 private:
  std::string_view name(size_t i) const {
    return i < kInline ? names_[i] : more_names_[i - kInline];
  }
  bldr_obj_status_t* at(size_t i) { return i < kInline ? &st_[i] : &more_st_[i - kInline]; }
  std::string_view names_[kInline];
  bldr_obj_status_t st_[kInline];
  std::vector<std::string_view> more_names_;
  std::vector<bldr_obj_status_t> more_st_;
};

struct bldr_obj_match_args_t {
  const char* tgt_pn = "";       // the target as registered (messages)
  const tbs_cr_t* cr = nullptr;  // the candidate's record
  // Texts the caller keeps for as long as the arguments are used (the
  // record's own, or the build's directory): no copy made an evaluation.
  std::string_view build_dir;     // this build's directory (messages name objects below it)
  std::string_view root;          // where relative record names start in this view
  std::string_view cr_build_dir;  // the record's own build directory, rebased onto build_dir
  int prev_in_view = 0;           // the derived object already at the target's path
  int no_cmp_non_mf_deps = 0;     // only derived-object dependencies are compared
  int sibs_affect_reuse = 0;
  int incremental_tgt = 0;  // the target is named by .INCREMENTAL_TARGET
  tbs_oid_t cand_oid{};
  bldr_obj_patt_fn sib_ignored, dep_ignored, incr_repo_sib;  // pattern lists (may be empty)
  bldr_obj_status_fn status;
  // The CRC-32 of a file's data, computed only when sizes agree and times
  // differ (unset: the status source's crc).
  std::function<uint32_t(const std::string& pn)> crc;
  // For the previous derived object: whether the recorded version may stand
  // for the current one, which is version 0 of a branch grown from it.
  std::function<bool(const std::string& rel, const tbs_oid_t& cur, const tbs_oid_t& recorded)>
      version0;
  // For a shopping candidate: whether a sibling derived object still has
  // its data in the repository (unset: it has).
  std::function<bool(const tbs_oid_t& sib)> sib_has_data;
  // The record's objects indexed for forward checks of many dependencies
  // (made as they need it, or by bldr_obj_index_cr); unset: the record is
  // walked.
  bldr_obj_cr_index_t* cr_index = nullptr;
  // Filled in compute-mismatch mode (a previous derived object of an
  // incremental target): the current OIDs of mismatched dependencies.
  std::vector<std::string>* mismatches = nullptr;
  // The session's trouble makers, given every mismatch of a file that is no
  // derived object: its pathname to the FNV-1a hash of the object there
  // now.  Later shopping passes over candidates that used another object.
  std::unordered_map<std::string, uint64_t>* tmakers = nullptr;
  // Statuses bldr_obj_match takes in place of asking `status` (unset: none).
  bldr_obj_asked_t* asked = nullptr;
  // Where the forward checks' walk of the record starts: past the object
  // the last one found (dependencies come in the record's order).
  mutable uint32_t fwd_from = 0;
};

// The absolute pathname in this view of record object i (into *pn, whose
// room is used again).
std::string bldr_obj_cr_pn(const bldr_obj_match_args_t& a, uint32_t i);
void bldr_obj_cr_pn_into(const bldr_obj_match_args_t& a, uint32_t i, std::string* pn);
// 0 match, 1 cannot reuse, 2 a dependency's version differs, 3 a
// dependency is now private to the view (checked out), -1 error.  Reasons
// print at level 1 for the previous derived object, else level 3.
int bldr_obj_match(const bldr_obj_match_args_t& a);
// Fills the index of a's record (bldr_obj_fwd_match_mfs_dep then asks it
// instead of walking the record).
void bldr_obj_index_cr(const bldr_obj_match_args_t& a, bldr_obj_cr_index_t* index);
// Whether the record used the makefile dependency dep_pn as the view shows
// it now (the same object, by OID, or by place for an object without an
// identity): 0 yes, 1 no (explained), -1 error.  The status it took goes
// to *taken when given.
int bldr_obj_fwd_match_mfs_dep(const bldr_obj_match_args_t& a, const std::string& dep_pn,
                               bldr_obj_status_t* taken = nullptr);
// The record's other (non-versioned) dependencies by size, time and CRC:
// 0, 1 (gone, or now a versioned object), 2 mismatch, -1 error.
int bldr_obj_non_mfs_match(const bldr_obj_match_args_t& a);

struct vob_vob_h_t_struct;
// The version-0 rule: 1 when cur is version 0 of a branch that grew (over
// branches each at version 0) from the recorded version, unless
// TVANE_BRANCH0_REUSE is set; 0 otherwise (also on any failure).
int bldr_obj_version0_accepts(vob_vob_h_t_struct* vob, const char* rel, const tbs_oid_t& cur,
                              const tbs_oid_t& recorded);

// The module's message catalog ("bld/bldr_obj").
struct imsg_catalog;
extern "C" const struct imsg_catalog* _bldr_obj_mmake_msg_table_adr(void);

// FNV-1a over bytes: the stored hashes (key dependency, script) views and
// processes compute alike.
uint64_t bldr_fnv1a(const void* data, size_t n, uint64_t seed = 0xcbf29ce484222325ull);

#endif  // MMAKE_BLDR_OBJ_MATCH_H
