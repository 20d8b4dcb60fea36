// bldr_cm_int.h - the build session's own state, shared by the session,
// its configuration lookup and the store of derived objects.
#ifndef MMAKE_BLDR_CM_INT_H
#define MMAKE_BLDR_CM_INT_H

#include <sys/stat.h>
#include <time.h>

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bldr_int.h"
#include "tbs/oid.h"

struct bldr_cm_tgt_t {
  int status = BLDR_CM_TGT_ST_UNDEFINED;
  std::string pn;
  list_handle_t script = nullptr;
  bool has_script = false, defined = false;
  // The dependency names in group order (bldr_cm_set_tgt_deps) and the
  // target's attribute bits (0x4 incremental, 0x1000 siblings affect reuse).
  std::vector<std::string> deps;
  uint32_t attrs = 0;
  // The key dependency (bldr_cm_calc_dep_hash): its pathname, object, kind.
  bool key_done = false;
  std::string key_pn;
  tbs_oid_t key_oid{};
  uint32_t key_class = 0, key_type = 0;
  // The dependency names of each rule instance (the names the out-of-date
  // macro draws from), and, for an incremental target whose previous
  // derived object mismatched, those of each that changed since.
  std::vector<std::vector<std::string>> groups, changed;
  bool changed_known = false;
  // The script a rebuild records when it runs another (an incremental
  // target's changed-dependency script records the whole one).
  list_handle_t recorded_script = nullptr;
  // The target's status as its registration took it, which the lookup
  // that follows takes while the stamp stands (0: none kept).
  struct stat reg_sb {};
  uint64_t reg_stamp = 0;
};

struct bldr_cm_sess {
  uint32_t flags = 0;
  // The pattern lists, in session-field order (bldr_cm_set_patt_lists).
  list_handle_t lists[BLDR_CM_PATT_COUNT] = {};
  // The makefiles read and whether they affect reuse (the caller's).
  list_handle_t makefiles = nullptr;
  int makefiles_affect_reuse = 0;
  // Asked by a target's name as the caller holds it, a few times a target:
  // found without a key string made for each question (never walked, so
  // the hash decides no order).
  bldr_name_map<bldr_cm_tgt_t> registry;
  // Targets registered where no lookup can be made wait here by name
  // until their entry is first asked for: a no-op outside a view keeps no
  // full entry at all.  The few whose pathname is not their name keep it
  // beside, so a waiting name is one string.
  std::unordered_set<std::string> waiting;
  std::unordered_map<std::string, std::string> waiting_pn;
  // The pathname of a waiting name.
  const std::string& waiting_pn_of(const std::string& name) const {
    if (waiting_pn.empty()) return name;
    auto p = waiting_pn.find(name);
    return p == waiting_pn.end() ? name : p->second;
  }
  // Names the caller keeps for the session's life (the target records'
  // own) wait by address in an open-addressed set: no node and no copy.
  struct kept_names {
    std::vector<const char*> slots;  // size a power of two, at most half used
    size_t used = 0;                 // names and erased marks
    size_t live = 0;
    const char* const* find(const char* name) const { return find(name, hash(name)); }
    void insert(const char* name) { insert(name, hash(name)); }
    // The same, with the name's hash (hash()) taken once for both.
    const char* const* find(const char* name, size_t h) const;
    void insert(const char* name, size_t h);
    static size_t hash(const char* name);
    void erase(const char* const* slot);
  } kept;
  // The kept name of a waiting target, or null.
  const char* kept_waiting(const char* name, size_t h) const {
    if (!kept.live) return nullptr;
    const char* const* k = kept.find(name, h);
    return k ? *k : nullptr;
  }
  // The entry of a registered target (taken from the waiting ones), or null.
  bldr_cm_tgt_t* find(const char* name);
  bldr_cm_tgt_t* find_again(const char* name);  // find past the one found last
  // The entry found last and its name: the make asks about one target
  // several times in a row.  Entries are never erased, so it stands.
  const std::string* last_name = nullptr;
  bldr_cm_tgt_t* last_found = nullptr;
  bldr_cm_tgt_t* find(const std::string& name) { return find(name.c_str()); }
  std::map<std::string, std::string> subst;
  // Dependencies whose versions mismatched a candidate (bldr_obj_match):
  // pathname to the hash of the object the view shows there now.
  std::unordered_map<std::string, uint64_t> tmakers;
  // The lookup statistics, in their printed order (bldr_cm_term).
  enum {
    SREC_LOOKED_UP,
    SREC_PREV_EVALUATED,
    SREC_SAME_AS_PREV,  // printed; nothing counts it
    SREC_PREV_MATCHED,
    SREC_SHARED_EVALUATED,
    SREC_UNSHARED_EVALUATED,
    SREC_NO_DATA,
    SREC_PREV_CANDIDATE,
    SREC_SHARED_MATCHED,
    SREC_UNSHARED_MATCHED,
    SREC_COUNT
  };
  uint32_t srec[SREC_COUNT] = {};
  // Seconds spent, for the bldr_show_times traces (bldr_cm_add_time).
  double times[BLDR_CM_TIME_COUNT] = {};
  struct timespec start {};
  // The view of the working directory, opened by the first lookup there.
  std::string view_cwd;
  // A dropped target's emptied dependency list, whose room the next
  // target's takes (bldr_cm_spare_deps).
  std::vector<std::string> spare_deps;
  struct view_handle* view = nullptr;
  // Holds the scripts the session makes itself (an audit-API build's).
  stg_area_t area = nullptr;
};

// lstat(2) of a pathname a lookup compares, or the status the make's own
// cache took of it just before (mf_stat_fresh_lstat): 0, or -1 and errno.
int bldr_cm_lstat(const std::string& pn, struct stat* sb);
// Moves on whenever this build may have changed a file, moved its
// directory or winked in: a status taken at one stamp stands while it
// stays (never 0 while a make walks its targets, 0 outside a walk).
uint64_t bldr_cm_status_stamp();
// Set by the options -F and -T, which turn configuration lookup off.
extern int bldr_lookup_off_by_option;
// Whether configuration lookup can run for pathnames of the working
// directory: it lies in a snapshot view's copy area and builds are audited.
bool bldr_cm_lookup_possible();
// While a make walks its targets the working directory moves only where
// this library moves it: the answer above is kept from one target to the
// next instead of asking for the directory each time.  Every chdir of the
// library calls bldr_cm_cwd_moved.
struct bldr_cm_walk_scope {
  bldr_cm_walk_scope();
  ~bldr_cm_walk_scope();
  bldr_cm_walk_scope(const bldr_cm_walk_scope&) = delete;
  bldr_cm_walk_scope& operator=(const bldr_cm_walk_scope&) = delete;
};
// bldr_cm_register_tgt for a name that stays unchanged where it is until
// the session ends: outside a view the session keeps its address only.
extern "C" int bldr_cm_register_kept_tgt(bldr_cm_sess_t* s, const char* tgt_name,
                                         const char* tgt_pn, int* lookup_possible);
// The dependencies and attributes the lookup of a registered target uses.
int bldr_cm_set_tgt_deps(bldr_cm_sess_t* s, const char* tgt_name, std::vector<std::string> deps,
                         uint32_t attrs);

// The dependency names of each rule instance of a registered target.
int bldr_cm_set_tgt_dep_groups(bldr_cm_sess_t* s, const char* tgt_name,
                               std::vector<std::vector<std::string>> groups);
// Frees a looked-up target's dependency names once nothing will rebuild it:
// only its lookup and its rebuild read them.
void bldr_cm_drop_tgt_deps(bldr_cm_sess_t* s, const char* tgt_name);
// An empty list for a target's dependency names, with the room a dropped
// one left where there is one.
std::vector<std::string> bldr_cm_spare_deps(bldr_cm_sess_t* s);
// The changed dependencies of each instance of an incremental target whose
// previous derived object the lookup found mismatched: true when known.
bool bldr_cm_changed_deps(bldr_cm_sess_t* s, const char* tgt_name,
                          std::vector<std::vector<std::string>>* out);
// The script the target's rebuild records in place of the one it runs.
int bldr_cm_set_recorded_script(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t script);

// The script with the names found along a search path written in as
// found (bldr_script_free it), or null when there is nothing to write.
list_handle_t bldr_cm_subst_script(bldr_cm_sess_t* s, list_handle_t script);

// Chooses the target's key dependency, once: the first dependency that is
// a repository object (the null OID when none is).  0, or 1001.
int bldr_cm_calc_dep_hash(const char* tgt_name, bldr_cm_sess_t* s, bldr_cm_tgt_t* t);

extern "C" {
// Defines an audit-API build as a target: its qualifier plays the part of
// the script, the dependent file (may be empty) is its one dependency.  A
// build defined again is looked up again.  0 (*supported 0 when no lookup
// is possible here), or 1001.
int bldr_cm_define_tva_build_for_config_lookup(bldr_cm_sess_t* s, const char* build_name,
                                               const char* build_qualifier,
                                               const char* dependent_file, int* supported);

// Configuration lookup of one defined target: 0 reused, 4 winked in,
// 1 cannot reuse, 6 dependency mismatch, 9 dependency checked out, -1
// error; a target already looked up answers its recorded status.
int bldr_cm_lookup_tgt(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t cotargets);
}

#endif  // MMAKE_BLDR_CM_INT_H
