// bldr_cm.cpp - the build session of one make and its target registry:
// registered targets with their definitions, the search-path substitutions
// of build scripts, the statistics block, the status spellings, and the
// rebuild step that hands a target's script to script execution.
//
// Without a view no configuration lookup is possible: every registration
// answers "no lookup" and the targets are judged by modification times.

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bldr_audit.h"
#include "bldr_cm_int.h"
#include "bldr_int.h"
#include "mmake/bldsvc_srv.h"
#include "ks/fileutl.h"
#include "ks/wild.h"
#include "mmake/bldr_cr_cache.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "vob/vob_ver.h"

namespace {

const char kProg[] = "bld/bldr_cm";

}  // namespace

extern "C" {

const imsg_catalog_t* _bldr_cm_mmake_msg_table_adr(void) {
  static const char* const texts[] = {
      "Target \"%s\" was not registered in bldr_cm session\n",
      "Attempt to use script pathname substitution facility without initializing it\n",
      "\n*** Config Lookup Statistics ***\n\n",
      "Targets looked up:\t\t%lu\n",
      "Previous DOs evaluated:\t\t%lu\n",
      "Same-as-prev wins:\t\t%lu\n",
      "Previous DOs that matched:\t%lu\n",
      "Shared candidates evaluated:\t%lu\n",
      "Unshared candidates evaluated:\t%lu\n",
      "Candidates with no data:\t%lu\n",
      "Previous DO candidates:\t\t%lu\n",
      "Shared candidates that matched:\t%lu\n",
      "Unshared candidates that matched:\t%lu\n",
  };
  static const imsg_catalog_t c = {"mmake_bin", "bld/bldr_cm", 68, 13, texts, nullptr};
  return &c;
}

const char* bldr_cm_printable_status_spelling(int status) {
  switch (status) {
    case BLDR_CM_TGT_ST_UNDEFINED:
      return "UNDEFINED";
    case BLDR_CM_TGT_ST_LOOKUP_PENDING:
      return "LOOKUP_PENDING";
    case BLDR_CM_TGT_ST_REBUILD_FAILED:
      return "REBUILD_FAILED";
    case BLDR_CM_TGT_ST_ERROR:
      return "ERROR";
    case BLDR_CM_TGT_ST_REUSED:
      return "REUSED";
    case BLDR_CM_TGT_ST_CANT_REUSE:
      return "CANT_REUSE";
    case BLDR_CM_TGT_ST_REBUILT:
      return "REBUILT";
    case BLDR_CM_TGT_ST_NOT_DEFINED:
      return "NOT_DEFINED";
    case BLDR_CM_TGT_ST_WINKED_IN:
      return "WINKED_IN";
    case BLDR_CM_TGT_ST_BUILD_PENDING:
      return "BUILD_PENDING";
    case BLDR_CM_TGT_ST_DEP_MISMATCH:
      return "DEP_MISMATCH";
    case BLDR_CM_TGT_ST_UPTODATE:
      return "UPTODATE (-q)";
    case BLDR_CM_TGT_ST_OUTDATED:
      return "OUTDATED (-q)";
    case BLDR_CM_TGT_ST_DEP_CHECKEDOUT:
      return "DEP_CHECKEDOUT";
    default:
      return "??NONESUCH??";
  }
}

bldr_cm_sess_t* bldr_cm_init(uint32_t flags) {
  auto* s = new bldr_cm_sess;
  s->flags = flags;
  clock_gettime(CLOCK_MONOTONIC, &s->start);
  return s;
}

double bldr_cm_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void bldr_cm_add_time(bldr_cm_sess_t* s, int which, double secs) {
  if (s && which >= 0 && which < BLDR_CM_TIME_COUNT) s->times[which] += secs;
}

void bldr_cm_term(bldr_cm_sess_t* s) {
  bldr_cm_term_leaving(s, false);
}

void bldr_cm_term_leaving(bldr_cm_sess_t* s, bool leave) {
  if (!s) return;
  if (mf_trace_gate("bldr_shopping_stats", 2)) {
    MF_MSG(IMSG_OUTPUT, kProg, _bldr_cm_mmake_msg_table_adr(), 2);
    for (int i = 0; i < bldr_cm_sess::SREC_COUNT; ++i)
      MF_MSG(IMSG_OUTPUT, kProg, _bldr_cm_mmake_msg_table_adr(), 3 + i,
             static_cast<unsigned long>(s->srec[i]));
  }
  if (mf_trace_gate("bldr_show_times", 2)) {
    static const char* const kTimes[BLDR_CM_TIME_COUNT] = {
        "Time building (no bexecs) (s)       : %f\n", "Time spent shopping (s)           : %f\n",
        "Time spent winking-in (s)         : %f\n",   "Time evaluating targets (s)       : %f\n",
        "Time stalled waiting for hosts (s): %f\n",   "Time stalled waiting for bexecs (s) : %f\n",
        "Time with parallel interference(s): %f\n"};
    for (int i = 0; i < BLDR_CM_TIME_COUNT; ++i)
      imsg_print_shared(IMSG_TRACE, "bldr_show_times", nullptr, -1, kTimes[i], s->times[i]);
    double started =
        static_cast<double>(s->start.tv_sec) + static_cast<double>(s->start.tv_nsec) / 1e9;
    imsg_print_shared(IMSG_TRACE, "bldr_show_times", nullptr, -1,
                      "Time elapsed for build (s)        : %f\n", bldr_cm_now() - started);
  }
  if (bldr_cr_cache_is_open(nullptr)) bldr_cr_cache_close(nullptr);
  if (s->view) view_free_handle(s->view);
  if (s->area) stg_delete_area(&s->area);
  if (!leave) delete s;
}

namespace {

const char kErased[] = "";  // the mark of an erased kept name

int register_tgt(bldr_cm_sess_t* s, const char* tgt_name, const char* tgt_pn, int* lookup_possible,
                 bool kept) {
  const std::string name = tgt_name;
  const std::string* pn = nullptr;
  bool fresh = false;
  bool possible = bldr_cm_lookup_possible();
  auto it = s->registry.end();
  std::unordered_set<std::string>::iterator w = s->waiting.end();
  if (possible && !s->kept.live && s->waiting.empty()) {
    // Nothing waits: the entry is the registry's, found or made in one probe.
    auto [at, made] = s->registry.try_emplace(name);
    if (made) at->second.pn = tgt_pn ? tgt_pn : tgt_name;
    pn = &at->second.pn;
    fresh = made;
    // The make asks about the target next: it is the one found last.
    s->last_name = &at->first;
    s->last_found = &at->second;
  } else if (!s->registry.empty() && (it = s->registry.find(name)) != s->registry.end()) {
    pn = &it->second.pn;
  } else {
    // Outside a view the registry and the waiting set stay empty: a name
    // is hashed once, for the kept names.
    const size_t kept_h = bldr_cm_sess::kept_names::hash(tgt_name);
    if (s->kept_waiting(tgt_name, kept_h)) {
      pn = &s->waiting_pn_of(name);
    } else if (!s->waiting.empty() && (w = s->waiting.find(name)) != s->waiting.end()) {
      pn = &s->waiting_pn_of(*w);
    } else if (!possible) {
      // Outside a view no object of the versioning file system is there to
      // look up: the entry waits until a rebuild or a caller asks for it.
      const char* p = tgt_pn ? tgt_pn : tgt_name;
      if (std::strcmp(p, tgt_name) != 0) s->waiting_pn.insert_or_assign(name, p);
      if (kept) {
        s->kept.insert(tgt_name, kept_h);
        pn = &s->waiting_pn_of(name);
      } else {
        w = s->waiting.insert(name).first;
        pn = &s->waiting_pn_of(*w);
      }
      fresh = true;
    } else {
      it = s->registry.try_emplace(name).first;
      it->second.pn = tgt_pn ? tgt_pn : tgt_name;
      pn = &it->second.pn;
      fresh = true;
    }
  }
  // A directory is never a derived object: its time decides (asked only
  // where a lookup could be made at all).
  struct stat sb;
  const bool found = possible && bldr_cm_lstat(*pn, &sb) == 0;
  *lookup_possible = possible && !(found && S_ISDIR(sb.st_mode)) ? 1 : 0;
  // The lookup that follows asks for the same status again.
  if (bldr_cm_tgt_t* e = it != s->registry.end() ? &it->second : s->last_found; e && pn == &e->pn) {
    e->reg_stamp = found ? bldr_cm_status_stamp() : 0;
    if (e->reg_stamp) e->reg_sb = sb;
  }
  if (fresh && !*lookup_possible && mf_trace_gate(kProg, 2)) {
    imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1,
                      "Target \"%s\" does not correspond to an KFS object\n", tgt_name);
    imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1,
                      "Configuration lookup disabled for target \"%s\"\n", tgt_name);
  }
  return 0;
}

}  // namespace

int bldr_cm_register_tgt(bldr_cm_sess_t* s, const char* tgt_name, const char* tgt_pn,
                         int* lookup_possible) {
  return register_tgt(s, tgt_name, tgt_pn, lookup_possible, false);
}

int bldr_cm_register_kept_tgt(bldr_cm_sess_t* s, const char* tgt_name, const char* tgt_pn,
                              int* lookup_possible) {
  return register_tgt(s, tgt_name, tgt_pn, lookup_possible, true);
}

size_t bldr_cm_sess::kept_names::hash(const char* name) {
  return MfStrtab::hash(name);
}

const char* const* bldr_cm_sess::kept_names::find(const char* name, size_t h) const {
  if (slots.empty()) return nullptr;
  const size_t mask = slots.size() - 1;
  for (size_t at = h & mask;; at = (at + 1) & mask) {
    const char* k = slots[at];
    if (!k) return nullptr;
    if (k != kErased && std::strcmp(k, name) == 0) return &slots[at];
  }
}

void bldr_cm_sess::kept_names::insert(const char* name, size_t h) {
  if ((used + 1) * 2 > slots.size()) {
    // Grown (or cleared of erased marks) into a new array first.
    size_t size = slots.empty() ? 256 : slots.size();
    while ((live + 1) * 3 > size) size *= 2;
    std::vector<const char*> grown(size, nullptr);
    for (const char* k : slots) {
      if (!k || k == kErased) continue;
      size_t at = bldr_cm_sess::kept_names::hash(k) & (size - 1);
      while (grown[at]) at = (at + 1) & (size - 1);
      grown[at] = k;
    }
    slots.swap(grown);
    used = live;
  }
  const size_t mask = slots.size() - 1;
  size_t at = h & mask;
  while (slots[at]) at = (at + 1) & mask;
  slots[at] = name;
  ++used;
  ++live;
}

void bldr_cm_sess::kept_names::erase(const char* const* slot) {
  slots[static_cast<size_t>(slot - slots.data())] = kErased;
  --live;
}

bldr_cm_tgt_t* bldr_cm_sess::find(const char* name) {
  if (last_found && std::strcmp(last_name->c_str(), name) == 0) return last_found;
  return find_again(name);
}

// Out of line: the target asked about last (most asks) saves no registers.
[[gnu::noinline]] bldr_cm_tgt_t* bldr_cm_sess::find_again(const char* name) {
  auto found = [this](std::pair<const std::string, bldr_cm_tgt_t>& e) {
    last_name = &e.first;
    last_found = &e.second;
    return last_found;
  };
  auto it = registry.find(std::string_view(name));
  if (it != registry.end()) return found(*it);
  if (kept.live) {
    if (const char* const* k = kept.find(name)) {
      auto& e = *registry.try_emplace(name).first;
      e.second.pn = waiting_pn_of(name);
      waiting_pn.erase(name);
      kept.erase(k);
      return found(e);
    }
  }
  if (waiting.empty()) return nullptr;
  auto w = waiting.find(name);
  if (w == waiting.end()) return nullptr;
  auto& e = *registry.try_emplace(*w).first;
  e.second.pn = waiting_pn_of(*w);
  waiting_pn.erase(*w);
  waiting.erase(w);
  return found(e);
}

int bldr_cm_define_tgt(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t script) {
  bldr_cm_tgt_t* it = s->find(tgt_name);
  if (!it) {
    MF_INT_ERROR(kProg, _bldr_cm_mmake_msg_table_adr(), 0, tgt_name);
    return MF_ST_ERROR;
  }
  it->script = script;
  it->has_script = script != nullptr;
  it->defined = true;
  if (it->status == BLDR_CM_TGT_ST_UNDEFINED) it->status = BLDR_CM_TGT_ST_LOOKUP_PENDING;
  return 0;
}

int bldr_cm_define_tva_build_for_config_lookup(bldr_cm_sess_t* s, const char* build_name,
                                               const char* build_qualifier,
                                               const char* dependent_file, int* supported) {
  *supported = 0;
  int possible = 0;
  int st = bldr_cm_register_tgt(s, build_name, build_name, &possible);
  if (st != 0 || !possible) return st;
  if (!s->area && !(s->area = stg_create_area(1024))) return MF_ST_ERROR;
  // One instance of one line: the qualifier.
  list_handle_t script = list_create(s->area, 0), lines = list_create(s->area, 0);
  auto* line = static_cast<bldr_script_line_t*>(stg_alloc(s->area, sizeof(bldr_script_line_t)));
  size_t n = std::strlen(build_qualifier) + 1;
  char* text = static_cast<char*>(stg_alloc(s->area, n));
  if (!script || !lines || !line || !text || list_append(script, lines) != 0) return MF_ST_ERROR;
  std::memcpy(text, build_qualifier, n);
  line->text = text;
  line->attr = 0;
  if (list_append(lines, line) != 0) return MF_ST_ERROR;
  if ((st = bldr_cm_define_tgt(s, build_name, script)) != 0) return st;
  bldr_cm_tgt_t& t = s->registry[build_name];
  // Each question is asked of the view as it is now: a build since the
  // last one may have made a new candidate.
  t.status = BLDR_CM_TGT_ST_LOOKUP_PENDING;
  t.key_done = false;
  std::vector<std::string> deps;
  if (*dependent_file) deps.emplace_back(dependent_file);
  if ((st = bldr_cm_set_tgt_deps(s, build_name, deps, 0)) != 0) return st;
  *supported = 1;
  return 0;
}

int bldr_cm_is_null_rbld_tgt(bldr_cm_sess_t* s, const char* tgt_name) {
  bldr_cm_tgt_t* it = s->find(tgt_name);
  return it && !it->has_script ? 1 : 0;
}

int bldr_cm_set_patt_lists(bldr_cm_sess_t* s, list_handle_t interference, list_handle_t no_cr,
                           list_handle_t no_cmp_non_mf, list_handle_t no_cmp_script,
                           list_handle_t no_print_cmp_script, list_handle_t no_wink_in,
                           list_handle_t dep_ignored, list_handle_t dir_ignored,
                           list_handle_t dir_affects, list_handle_t sib_ignored,
                           list_handle_t no_do_for_sib, list_handle_t no_sib_do_contained_in,
                           list_handle_t makefiles_in_cr, list_handle_t incr_repository_sib) {
  const list_handle_t given[BLDR_CM_PATT_COUNT] = {interference,        no_cr,
                                                   no_cmp_non_mf,       no_cmp_script,
                                                   no_print_cmp_script, no_wink_in,
                                                   dep_ignored,         dir_ignored,
                                                   dir_affects,         sib_ignored,
                                                   no_do_for_sib,       no_sib_do_contained_in,
                                                   makefiles_in_cr,     incr_repository_sib};
  for (int i = 0; s && i < BLDR_CM_PATT_COUNT; ++i)
    if (given[i]) s->lists[i] = given[i];
  return 0;
}

list_handle_t bldr_cm_patt_list(bldr_cm_sess_t* s, int index) {
  return s && index >= 0 && index < BLDR_CM_PATT_COUNT ? s->lists[index] : nullptr;
}

int bldr_cm_set_makefiles_list(bldr_cm_sess_t* s, list_handle_t makefiles) {
  if (s) s->makefiles = makefiles;
  return 0;
}

int bldr_cm_set_makefiles_affect_reuse(bldr_cm_sess_t* s, int affect) {
  if (s) s->makefiles_affect_reuse = affect ? 1 : 0;
  return 0;
}

int bldr_cmutl_abs_pn(const char* pn, char** out, stg_area_t area) {
  if (mf_getenv("TVANE_DONT_MODIFY_SPL_PATTERNS")) return 0;
  char abs[1024], cwd[1024];
  if (fileutl_abspn(pn, abs, sizeof abs) != 0 || fileutl_abspn(".", cwd, sizeof cwd) != 0)
    return 0;  // a name that has no absolute form is matched as written
  const char sep = bldr_pname_sep_char_for_scripts;
  std::string copy = pn;
  for (char& c : copy)
    if (c == '/' || c == '\\') c = sep;
  std::string a = abs;
  if (sep != '/')
    for (char& c : a)
      if (c == '/') c = sep;
  // A pattern that names itself below the working directory stays as written.
  if (a.find(copy) != std::string::npos && copy != cwd) return 0;
  char root[1024];
  std::string rel = a;
  if (tbs_view_root(root, sizeof root, "") == 0 && root[0]) {
    size_t n = std::strlen(root);
    // Below the view root: the root and the view's own directory go.
    // Elsewhere the absolute name is already the one every view shares.
    if (a.compare(0, n, root) == 0 && (a.size() == n || a[n] == '/' || a[n] == sep)) {
      size_t next = a.find_first_of("/\\", n + 1);
      rel = next == std::string::npos ? std::string() : a.substr(next);
    }
  }
  if (rel.empty()) rel.assign(1, sep);
  char* kept = mf_area_strdup(area, rel.c_str());
  if (!kept) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  *out = kept;
  return 0;
}

int bldr_cmutl_fix_spl_tgt_patt_list(list_handle_t list, stg_area_t area) {
  if (mf_getenv("TVANE_DONT_MODIFY_SPL_PATTERNS")) return 0;
  for (size_t i = 0; i < list_count(list); ++i) {
    char* out = nullptr;
    if (bldr_cmutl_abs_pn(static_cast<const char*>(list_nth(list, i)), &out, area) != 0)
      return MF_ST_ERROR;
    if (out) list_set_nth(list, i, out);
  }
  return 0;
}

int bldr_cm_adjust_sess_flags(bldr_cm_sess_t* s, uint32_t set, uint32_t clear) {
  if (!s) return MF_ST_ERROR;
  s->flags = (s->flags | set) & ~clear;
  return 0;
}

int bldr_cm_add_vpath_subst(bldr_cm_sess_t* s, const char* makefile_name, const char* found_pn) {
  if (!(s->flags & 0x800)) {
    MF_INT_ERROR(kProg, _bldr_cm_mmake_msg_table_adr(), 1);
    return MF_ST_ERROR;
  }
  s->subst.try_emplace(makefile_name, found_pn);
  return 0;
}

}  // extern "C"

list_handle_t bldr_cm_subst_script(bldr_cm_sess_t* s, list_handle_t script) {
  // Names found along a search path are written into the script as found.
  if (s->subst.empty() || !script) return nullptr;
  list_handle_t substituted = nullptr;
  hash_table_t* h = hash_str_create(64, sizeof(const char*));
  for (auto& [k, v] : s->subst) {
    void* slot = nullptr;
    hash_str_enter(h, k.c_str(), &slot);
    *static_cast<const char**>(slot) = v.c_str();
  }
  if (bldr_script_vpath_subst(script, h, MF_AREA_HEAP, &substituted) != 0) substituted = nullptr;
  hash_delete_ht(h);
  return substituted;
}

extern "C" {

int bldr_cm_rbld_tgt(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t script, int no_execute,
                     list_handle_t cond_evs, list_handle_t mand_evs, const char* shell,
                     const char* shell_flags, int gnu_like) {
  bldr_command_handle_t* o = bldr_command_handle;
  list_handle_t substituted = bldr_cm_subst_script(s, script);
  list_handle_t run = substituted ? substituted : script;
  double began = bldr_cm_now();
  bldr_cm_tgt_t* reg = s->find(tgt_name);
  const std::vector<std::string> no_deps;
  const std::vector<std::string>& deps = reg ? reg->deps : no_deps;
  // A read this process still shares would keep a make the script runs
  // waiting when it stores its derived objects.
  vob_ob_end_reads();
  int audit_st = 0;
  bldr_audit_t* audit =
      no_execute ? nullptr : bldr_audit_begin_with_deps(tgt_name, deps, &audit_st);
  // A script that cannot run under its audit does not run unaudited.
  bldr_exec_set_audited(audit != nullptr);
  int rc = audit_st != 0 ? 1
                         : bldr_exec_script(run, tgt_name, no_execute, o ? o->silent : 0,
                                            o ? o->ignore_errors : 0, o ? o->sgipmake : 0, cond_evs,
                                            mand_evs, shell, shell_flags, gnu_like);
  bldr_exec_set_audited(0);
  // The script a later lookup compares: an incremental target's run over
  // its changed dependencies records its whole script.
  list_handle_t recorded = reg ? reg->recorded_script : nullptr;
  list_handle_t rec_subst = recorded ? bldr_cm_subst_script(s, recorded) : nullptr;
  list_handle_t rec = recorded ? (rec_subst ? rec_subst : recorded) : run;
  // A record that cannot be made (an object changed under the build)
  // fails the target: what it made is not to be trusted.
  if (bldr_audit_end_with_deps(audit, rc, tgt_name, rec, deps) != 0 && rc == 0) rc = 1;
  s->times[BLDR_CM_TIME_BUILDING] += bldr_cm_now() - began;
  if (substituted) bldr_script_free(&substituted, MF_AREA_HEAP);
  if (rec_subst) bldr_script_free(&rec_subst, MF_AREA_HEAP);
  // It belongs to the target records, which free it after the rebuild.
  if (reg) reg->recorded_script = nullptr;
  bldr_cm_tgt_t* it = s->find(tgt_name);
  // A script whose inner make reused everything made nothing new.
  int st = rc == 0   ? (audit && bldr_audit_rbld_can_be_reused ? BLDR_CM_TGT_ST_WINKED_IN
                                                               : BLDR_CM_TGT_ST_REBUILT)
           : rc == 1 ? BLDR_CM_TGT_ST_REBUILD_FAILED
                     : BLDR_CM_TGT_ST_ERROR;
  if (it) it->status = st;
  return st;
}

int bldr_cm_start_rbld_tgt(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t script,
                           list_handle_t mactabs, int no_execute, list_handle_t cond_evs,
                           list_handle_t mand_evs, const char* shell, const char* shell_flags,
                           void (*done_cb)(void*), void* done_cb_data, int gnu_like, int* failed) {
  bldr_command_handle_t* o = bldr_command_handle;
  *failed = 0;
  bldr_cm_tgt_t* it = s->find(tgt_name);
  list_handle_t substituted = bldr_cm_subst_script(s, script);
  list_handle_t run = substituted ? substituted : script;
  if (it) {
    std::vector<const char*> deps;
    for (const std::string& d : it->deps) deps.push_back(d.c_str());
    bldsvc_set_next_request_deps(deps.data(), static_cast<int>(deps.size()));
  }
  int rc = bldr_exec_start_script(run, tgt_name, mactabs, no_execute, o ? o->silent : 0,
                                  o ? o->ignore_errors : 0, o ? o->sgipmake : 0, cond_evs, mand_evs,
                                  shell, shell_flags, gnu_like, done_cb, done_cb_data);
  if (substituted) bldr_script_free(&substituted, MF_AREA_HEAP);
  if (rc < 0) {
    if (it) it->status = BLDR_CM_TGT_ST_REBUILD_FAILED;
    return -1;
  }
  if (rc > 0 && it) it->status = BLDR_CM_TGT_ST_REBUILT;
  return rc > 0 ? 1 : 0;
}

int bldr_cm_chk_rbld(bldr_cm_sess_t* s, const char** tgt_name, int* failed, int* reused) {
  static std::string name;
  int status = 0;
  *reused = 0;
  int r = bldr_exec_chk_for_completion(&name, &status, reused);
  if (r <= 0) return r;
  *tgt_name = name.c_str();
  *failed = status != 0;
  bldr_cm_tgt_t* it = s->find(name);
  if (it)
    it->status = status != 0 ? BLDR_CM_TGT_ST_REBUILD_FAILED
                 : *reused   ? BLDR_CM_TGT_ST_WINKED_IN
                             : BLDR_CM_TGT_ST_REBUILT;
  return r;
}

}  // extern "C"
