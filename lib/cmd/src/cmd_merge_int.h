// cmd_merge_int.h - the names one merge resolves more than once.
#ifndef CMD_MERGE_INT_H
#define CMD_MERGE_INT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "cmd/cmd_utl.h"

// A merge resolves its target and contributors in its set-up and again
// before it merges, and nothing between changes what a name selects.  While
// a scope is open on the thread, a name cmd__merge_resolve resolved to a
// repository object is answered again from that resolution.  Failures and
// names of no object are always asked again (they may print).  The scope
// also holds the registry's and views' files as of its start (os/watch.h):
// the set-up asks the view about the same element again and again.
struct cmd__merge_names {
  struct known {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    bool named = false;  // the resolution filled in the pathname
    std::string pname;
  };
  std::unordered_map<std::string, known> names;
  cmd__merge_names* outer = nullptr;
  cmd__merge_names();
  ~cmd__merge_names();
  // Ends the scope early: the rest of the merge writes.
  void end();
  bool open = true;
  // The scope began with its caller's resolution of the target
  // (cmd__merge_given).
  bool given = false;
  // With it, the caller's common ancestor of from and to (all zero when none).
  uint32_t lca_from = 0, lca_to = 0, lca = 0;
  // With it too, the target element's type and that type's stored merge
  // type when the caller read them (eltype 0 when not), the target's view
  // tag ("" when not given) and a version id of the element with the
  // version it names (from_ver 0 when not given).
  uint32_t eltype = 0;
  int32_t eltype_merge = 0;
  std::string given_name, view_tag, from_id;
  uint32_t from_ver = 0;
  // The view the set-up named the base in, when it named it in the view it
  // had found for the target: "" when not.
  std::string base_view;
  cmd__merge_names(const cmd__merge_names&) = delete;
  cmd__merge_names& operator=(const cmd__merge_names&) = delete;
};

// A caller that has just resolved a merge's target (and checked it out)
// hands the resolution to the next scope opened on the thread, so the
// merge does not resolve that name again.  The resolution must be the one
// cmd_resolve_obj_long gives for the name now: the version the view
// selects, its kind, and the element's pathname as the resolver writes it.
// The caller may add the common ancestor vob_ver_find_anc_ver gives for
// (from, k.dbid), so the set-up need not search for it again, and the
// element's type (vob_obj_get_type of k.elem) with its stored merge type
// (vob_eltype_get_mergetype), the name's view tag and a contributor's
// version id with its version, so the merge need not read them again.
// What else the caller knows of the target's element and view.
struct cmd__merge_given_more {
  uint32_t eltype = 0;
  int32_t eltype_merge = 0;
  std::string view_tag;   // cmd_utl_get_view_tag of the name
  std::string from_id;    // a version id of the element ...
  uint32_t from_ver = 0;  // ... and the version it names now
};

struct cmd__merge_given {
  using more = cmd__merge_given_more;
  cmd__merge_given(const char* name, const cmd__merge_names::known& k, uint32_t lca_from = 0,
                   uint32_t lca = 0, more m = more{});
  ~cmd__merge_given();
  cmd__merge_given(const cmd__merge_given&) = delete;
  cmd__merge_given& operator=(const cmd__merge_given&) = delete;
};

// In a scope that began with a given target: the version-extended name of
// ver in the target's view (vob_obj_to_pname) resolves to ver, with the
// target's element pathname.
void cmd__merge_learn_version(const char* name, const char* target, uint32_t ver);

// cmd_resolve_obj_long, answered from the thread's open scope when it can be.
int cmd__merge_resolve(const char* name, int quiet, int pnames_ok, vob_vob_h_t_struct** vob,
                       uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind, size_t pname_size,
                       char* pname);

// Merges of a run in batches: while a batch is open, a merge leaves the
// sync of the folder it renamed its output in and the write of its arrows
// to the batch's end, and every message is held until then.  The end syncs
// each folder once, then writes the arrows in one change of their
// repository (one at a time when that write fails) and says the held lines
// in order, a failed arrow's error in place of its "recorded" line.
// begin is false when a batch is open already; end gives the number of
// merges whose arrows were not recorded and, with lost_at, their places
// among the arrows held (held() is the number held so far).  With
// outputs_at_end the merged outputs also wait: the end syncs all their data,
// then renames each in place (one that fails says so in place of its lines,
// and its arrow counts as not recorded), before the folders.
bool cmd__merge_batch_begin(bool outputs_at_end = false);
size_t cmd__merge_batch_held();
int cmd__merge_batch_end(std::vector<size_t>* lost_at = nullptr);
// The open batch's held messages: their number, the ones at [from, to)
// moved before the one at at (at <= from), or forgotten (none of them a
// held arrow's line).  For a caller whose work on one operand comes in two
// steps, its lines put back together.
size_t cmd__merge_batch_said();
void cmd__merge_batch_said_move(size_t from, size_t to, size_t at);
void cmd__merge_batch_said_drop(size_t from, size_t to);

#endif
