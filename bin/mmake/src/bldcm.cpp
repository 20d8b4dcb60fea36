// bldcm.cpp - the build-session API for other make programs: a lookup
// session with a view build session of its own, taking over the audit
// that ran before it and giving it back at the end.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bldr_audit.h"
#include "ks/wild.h"
#include "mmake/bldr_utl.h"
#include "bldr_cm_int.h"
#include "mf_int.h"
#include "mmake/bldcm.h"
#include "mmake/bldr_script.h"
#include "mmake/mf_stat.h"
#include "view/view.h"
#include "view/view_audit.h"
#include "vob/vob_ver.h"

namespace {

const char kProg[] = "bldcm";

const char* const kBldcm[] = {
    "Unable to determine KFS build audit state - %s\n",
    "Suspending existing KFS audit\n",
    "Audit file pathname: \"%s\"\n",
    "Unable to synchronize existing KFS audit - %s\n",
    "Unable to suspend existing KFS audit - %s\n",
    "Invalid build session number: %s\n",
    "View build handle: \n\tbuild_session = %X, build_id = %X\n",
    "Unable to get reference time from view_server\n",
    "Reference time is \"%s\"\n",
    "Unable to set view build handle with the KFS\n",
    "Using build session number %d\n",
    "Unable to release view build session\n",
    "Re-establishing previous KFS audit\n",
    "Current view is \"%s\"\n",
    "No instances for target \"%s\"\n",
    "Unable to start build session for view \"%s\" - %s\n",
};
const uint16_t kBldcmNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

const imsg_catalog_t* cat() {
  return _bldcm_mmake_msg_table_adr();
}

const char* status_text(int st) {
  const char* e = view_last_error();
  return e && *e ? e : mf_strerror(st);
}

// TVANE_EXT_BLD_SESS as the make engine reads it: a whole unsigned
// 32-bit number in any base, nothing else.
bool ext_bld_sess(const char* text, uint32_t* session) {
  char* end = nullptr;
  errno = 0;
  unsigned long n = std::strtoul(text, &end, 0);
  if (!*text || *end || errno != 0 || n > 0xffffffffUL || std::strchr(text, '-')) return false;
  *session = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

struct bldcm_sess {
  std::string view_tag, view_name, view_pname;
  tbs_uuid_t view_uuid{};
  view_handle_t* view = nullptr;
  uint32_t bld_session = 0;
  int64_t ref_time = 0;
  view_bhandle_t bhandle{};
  view_bhandle_t prev_bhandle{};
  char prev_audit_pname[1024] = "";
  uint32_t prev_audit_flags = 0;
  bool prev_audit = false;
  // The audit running when the session opened, suspended until it ends
  // (the session audits its own rebuilds), and whether anything was made
  // since: a run that reused everything tells the resumed audit so.
  bool suspended = false;
  bool not_all_avoided = false;
  bool started_session = false;
  list_handle_t incr_tgt_list = nullptr;
  uint32_t cm_flags = 0;
  bldr_cm_sess_t* cm_handle = nullptr;
  stg_area_t area = nullptr;
  std::map<std::string, list_handle_t> scripts;          // each defined target's, in area
  std::map<std::string, std::vector<std::string>> deps;  // and its dependencies
};

namespace {

int open_view(bldcm_sess_t* s) {
  char tag[1024] = "";
  void* vh = nullptr;
  int st = view_cdview_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  if (st == 0) st = view_get_handle_by_tag(tag, 0, reinterpret_cast<view_handle_t**>(&vh));
  if (st != 0 || !vh) {
    s->view_tag = s->view_name = s->view_pname = "BLD_NO_VIEW";
    s->view = nullptr;
    s->bld_session = 0;
    s->prev_audit = false;
    s->prev_audit_flags = 0;
    return 0;
  }
  s->view = static_cast<view_handle_t*>(vh);
  s->view_tag = tag;
  MF_TRACE(kProg, 2, cat(), 13, tag);
  char host[256] = "", hpath[1024] = "";
  view_get_host(s->view, sizeof host, host);
  view_get_host_path(s->view, sizeof hpath, hpath);
  s->view_name = hpath;
  s->view_pname = std::string(host) + ":" + hpath;
  view_get_uuid(s->view, &s->view_uuid);

  st = view_audit_get_state(&s->prev_bhandle, s->prev_audit_pname, sizeof s->prev_audit_pname,
                            &s->prev_audit_flags);
  if (st != 0) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 0, status_text(st));
    s->prev_bhandle = {};
    s->prev_audit_flags = 0;
  }
  s->prev_audit = s->prev_bhandle.session != 0;
  // Whatever build handle it carries, a running audit waits while this
  // session audits; with auditing off its accesses stay with that audit.
  if ((s->prev_audit_flags & VIEW_AUDIT_ACTIVE) && !mf_getenv("TOLVMAKE_NO_AUDIT")) {
    MF_TRACE(kProg, 3, cat(), 1);
    MF_TRACE(kProg, 3, cat(), 2, s->prev_audit_pname);
    if ((st = view_audit_sync()) != 0) {
      MF_MSG(IMSG_ERROR, kProg, cat(), 3, status_text(st));
      MF_MSG(IMSG_FOLLOWUP, kProg, cat(), 2, s->prev_audit_pname);
      return MF_ST_ERROR;
    }
    if ((st = view_audit_stop()) != 0) {
      MF_MSG(IMSG_ERROR, kProg, cat(), 4, status_text(st));
      return MF_ST_ERROR;
    }
    s->suspended = true;
  }
  if (s->prev_audit) {
    s->bhandle = s->prev_bhandle;
  } else {
    if (const char* ext = mf_getenv("TVANE_EXT_BLD_SESS")) {
      if (!ext_bld_sess(ext, &s->bld_session)) {
        MF_MSG(IMSG_ERROR, kProg, cat(), 5, ext);
        return MF_ST_ERROR;
      }
      MF_TRACE(kProg, 2, cat(), 10, static_cast<int>(s->bld_session));
    } else {
      if ((st = view_bld_session_flags(s->view, "", 0, &s->bld_session)) != 0) {
        MF_MSG(IMSG_ERROR, kProg, cat(), 15, tag, status_text(st));
        return MF_ST_ERROR;
      }
      s->started_session = true;
    }
    s->bhandle = {s->bld_session, VIEW_BLDR_SESSION_API};
    MF_TRACE(kProg, 4, cat(), 6, s->bhandle.session, s->bhandle.builder);
  }
  if (view_set_bhandle(s->view, &s->bhandle) != 0 ||
      view_bld_get_ref_time(s->view, &s->ref_time) != 0) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 7);
    return MF_ST_ERROR;
  }
  if (mf_trace_gate(kProg, 3)) {
    time_t t = static_cast<time_t>(s->ref_time);
    char buf[64] = "";
    ctime_r(&t, buf);
    if (char* nl = std::strchr(buf, '\n')) *nl = '\0';
    MF_MSG(IMSG_OUTPUT, kProg, cat(), 8, buf);
  }
  if (view_audit_set_bhandle(&s->bhandle, &s->ref_time) != 0) {
    MF_MSG(IMSG_WARNING, kProg, cat(), 9);
    return MF_ST_ERROR;
  }
  return bldr_utl_cwd_init_builder() == 0 ? 0 : MF_ST_ERROR;
}

}  // namespace

namespace {

// With automatic checkout and checkin, the derived objects of a target
// built or winked in are checked in.
void auto_checkins(bldcm_sess_t* s, const char* tgt_name, list_handle_t co_tgts) {
  if ((s->cm_handle->flags & 0x4000) && (s->cm_handle->flags & 0x8000))
    bldr_utl_require_auto_do_checkins(s->view, mf_trace_gate("bldcm", 1), tgt_name, co_tgts);
}

}  // namespace

extern "C" {

const imsg_catalog_t* _bldcm_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {"mmake_bin", "bldcm", 109, 16, kBldcm, kBldcmNumbers};
  return &c;
}

uint32_t bldcm_map_flags(uint32_t f) {
  uint32_t out = f & (0x1 | 0x2 | 0x4 | 0x10 | 0x80 | 0x100 | 0x2000 | 0x4000 | 0x8000);
  if (f & BLDCM_SIBLINGS_AFFECT_REUSE) out |= 0x1000;
  return out;
}

bldcm_sess_t* bldcm_init_sess(uint32_t flags, int* error) {
  *error = 0;
  auto* s = new bldcm_sess;
  s->area = stg_create_area(8000);
  if (open_view(s) != 0) {
    *error = 1;
    bldcm_term_sess(s);
    return nullptr;
  }
  if (!s->view) {
    bldcm_term_sess(s);
    return nullptr;
  }
  s->cm_flags = bldcm_map_flags(flags);
  s->cm_handle = bldr_cm_init(s->cm_flags);
  if (!s->cm_handle) {
    *error = 1;
    bldcm_term_sess(s);
    return nullptr;
  }
  mf_dirent_init(s->area);
  return s;
}

void bldcm_term_sess(bldcm_sess_t* s) {
  mf_dirent_term();
  if (!s) return;
  // The caller's lists need not outlive the session.
  bldr_audit_forget_session_lists();
  if (s->cm_handle) bldr_cm_term(s->cm_handle);
  s->cm_handle = nullptr;
  if (s->view) {
    if (s->prev_audit) {
      view_set_bhandle(s->view, &s->prev_bhandle);
      if (view_audit_set_bhandle(&s->prev_bhandle, &s->ref_time) != 0)
        MF_MSG(IMSG_WARNING, kProg, cat(), 9);
    } else if (!mf_getenv("TVANE_EXT_BLD_SESS")) {
      view_bhandle_t zero{};
      view_set_bhandle(s->view, &zero);
      if (view_audit_set_bhandle(&zero, nullptr) != 0) MF_MSG(IMSG_WARNING, kProg, cat(), 9);
      // Only a session this one started is ours to end.
      if (s->started_session && s->bld_session &&
          view_bld_session_free(s->view, s->bld_session) != 0)
        MF_MSG(IMSG_WARNING, kProg, cat(), 11);
    }
  }
  if (s->suspended) {
    MF_TRACE(kProg, 3, cat(), 12);
    MF_TRACE(kProg, 3, cat(), 2, s->prev_audit_pname);
    int st = view_audit_start(s->prev_audit_pname,
                              s->prev_audit_flags & ~static_cast<uint32_t>(VIEW_AUDIT_ACTIVE));
    // A run that made nothing new leaves the outer rebuild nothing to
    // record: the marker lets it count as a reuse.
    if (st == 0 && !s->not_all_avoided && !(s->cm_flags & BLDCM_NO_EXECUTE))
      (void)bldr_cr_emit_child_build_avoidance_marker_for_parent();
  }
  if (s->view) {
    view_free_handle(s->view);
    s->view = nullptr;
  }
  stg_delete_area(&s->area);
  delete s;
}

int bldcm_alter_session(bldcm_sess_t* s, list_handle_t interference, list_handle_t no_cr,
                        list_handle_t no_cmp_non_mf, list_handle_t no_cmp_script,
                        list_handle_t no_wink_in, list_handle_t dep_ignored,
                        list_handle_t dir_ignored, list_handle_t dir_affects,
                        list_handle_t sib_ignored, list_handle_t no_do_for_sib,
                        list_handle_t no_sib_do_contained_in, list_handle_t makefiles_in_cr,
                        list_handle_t makefiles, int makefiles_affect_reuse,
                        list_handle_t incr_repository_sib, list_handle_t incr_tgt_list,
                        uint32_t set, uint32_t clear) {
  if (!s) return MF_ST_ERROR;
  // Replaced on every call, null and 0 included.
  bldr_cm_set_makefiles_list(s->cm_handle, makefiles);
  bldr_cm_set_makefiles_affect_reuse(s->cm_handle, makefiles_affect_reuse);
  if (incr_tgt_list) s->incr_tgt_list = incr_tgt_list;
  // The records of this session's rebuilds say what its lookups expect.
  bldr_audit_set_incremental_targets(s->incr_tgt_list);
  uint32_t on = bldcm_map_flags(set), off = bldcm_map_flags(clear);
  int st = bldr_cm_adjust_sess_flags(s->cm_handle, on, off);
  if (st != 0) return st;
  s->cm_flags = (s->cm_flags | on) & ~off;
  st = bldr_cm_set_patt_lists(s->cm_handle, interference, no_cr, no_cmp_non_mf, no_cmp_script,
                              nullptr, no_wink_in, dep_ignored, dir_ignored, dir_affects,
                              sib_ignored, no_do_for_sib, no_sib_do_contained_in, makefiles_in_cr,
                              incr_repository_sib);
  // The script audits of this session read and record these makefiles.
  bldr_audit_set_makefiles(bldr_cm_patt_list(s->cm_handle, 12), makefiles, makefiles_affect_reuse);
  return st;
}

int bldcm_register_tgt(bldcm_sess_t* s, const char* tgt_name, const char* tgt_pn,
                       int* lookup_possible) {
  if (!s || !tgt_name) return MF_ST_ERROR;
  return bldr_cm_register_tgt(s->cm_handle, tgt_name, tgt_pn, lookup_possible);
}

int bldcm_define_tgt(bldcm_sess_t* s, const char* tgt_name, const bldcm_tgt_desc_t* desc) {
  if (!s || !tgt_name) return MF_ST_ERROR;
  if (!desc || desc->inst_count == 0 || !desc->insts) {
    MF_INT_ERROR("bin/mmake/bldcm", cat(), 14, tgt_name);
    return MF_ST_ERROR;
  }
  list_handle_t script = list_create(s->area, 0);
  if (!script) return MF_ST_ERROR;
  bool any_lines = false;
  for (uint32_t i = 0; i < desc->inst_count; ++i) {
    const bldcm_tgt_inst_t* in = desc->insts[i];
    list_handle_t lines = list_create(s->area, 0);
    if (!lines || list_append(script, lines) != 0) return MF_ST_ERROR;
    for (uint32_t l = 0; in && l < in->line_count; ++l) {
      auto* line = static_cast<bldr_script_line_t*>(stg_alloc(s->area, sizeof(bldr_script_line_t)));
      const char* text = in->lines[l] ? in->lines[l] : "";
      size_t n = std::strlen(text) + 1;
      char* copy = static_cast<char*>(stg_alloc(s->area, n));
      if (!line || !copy) return MF_ST_ERROR;
      std::memcpy(copy, text, n);
      line->text = copy;
      line->attr = in->line_attrs ? in->line_attrs[l] : 0;
      if (list_append(lines, line) != 0) return MF_ST_ERROR;
      any_lines = true;
    }
  }
  s->scripts[tgt_name] = any_lines ? script : nullptr;
  // The dependencies of every instance, primary first: the lookup checks
  // each against the record, and a new record names them.
  std::vector<std::string>& deps = s->deps[tgt_name];
  deps.clear();
  for (uint32_t i = 0; i < desc->inst_count; ++i) {
    const bldcm_tgt_inst_t* in = desc->insts[i];
    if (!in) continue;
    if (in->primary_dep && *in->primary_dep) deps.emplace_back(in->primary_dep);
    for (uint32_t d = 0; d < in->dep_count; ++d)
      if (in->deps && in->deps[d] && *in->deps[d] &&
          (!in->primary_dep || std::strcmp(in->deps[d], in->primary_dep) != 0))
        deps.emplace_back(in->deps[d]);
  }
  int st = bldr_cm_define_tgt(s->cm_handle, tgt_name, any_lines ? script : nullptr);
  // An incremental target's lookup expects a record that says so.
  const uint32_t attrs = s->incr_tgt_list && list_count(s->incr_tgt_list) &&
                                 fileutl_patt_list_match(s->incr_tgt_list, tgt_name)
                             ? 0x4
                             : 0;
  if (st == 0) st = bldr_cm_set_tgt_deps(s->cm_handle, tgt_name, deps, attrs);
  return st;
}

int bldcm_lookup_tgt(bldcm_sess_t* s, const char* tgt_name, list_handle_t co_tgts) {
  if (!s || !tgt_name) return BLDR_CM_TGT_ST_ERROR;
  int st = bldr_cm_lookup_tgt(s->cm_handle, tgt_name, co_tgts);
  if (st == BLDR_CM_TGT_ST_WINKED_IN) auto_checkins(s, tgt_name, co_tgts);
  return st;
}

int bldcm_rebuild_tgt(bldcm_sess_t* s, const char* tgt_name, list_handle_t co_tgts, int no_execute,
                      int gnu_like, int cond_count, char** cond_evs, int mand_count,
                      char** mand_evs, const char* shell, const char* shell_flags) {
  if (!s || !tgt_name) return BLDR_CM_TGT_ST_ERROR;
  if (s->cm_handle->flags & 0x4000)
    bldr_utl_require_auto_do_checkouts(mf_trace_gate("bldcm", 1), tgt_name, co_tgts);
  list_handle_t cond = nullptr, mand = nullptr;
  if (cond_count > 0) {
    cond = list_create(s->area, 0);
    for (int i = 0; cond && i < cond_count; ++i) list_append(cond, cond_evs[i]);
  }
  if (mand_count > 0) {
    mand = list_create(s->area, 0);
    for (int i = 0; mand && i < mand_count; ++i) list_append(mand, mand_evs[i]);
  }
  // A caller that names no shell gets the make's own.
  if (!shell || !*shell) {
    shell = "/bin/sh";
    if (!shell_flags) shell_flags = "-c";
  }
  if (!shell_flags) shell_flags = "";
  auto it = s->scripts.find(tgt_name);
  list_handle_t script = it == s->scripts.end() ? nullptr : it->second;
  // A read this process still shares would keep a make the script runs
  // waiting when it stores its derived objects.
  vob_ob_end_reads();
  int st = bldr_cm_rbld_tgt(s->cm_handle, tgt_name, script, no_execute, cond, mand, shell,
                            shell_flags, gnu_like);
  if (st == BLDR_CM_TGT_ST_REBUILT) auto_checkins(s, tgt_name, co_tgts);
  if (st != BLDR_CM_TGT_ST_WINKED_IN) s->not_all_avoided = true;
  return st;
}

void bldcm_note_rebuild(bldcm_sess_t* s) {
  if (s) s->not_all_avoided = true;
}

}  // extern "C"

struct bldcm_audit {
  bldr_audit_t* audit = nullptr;
  bool stopped = false;
  bool reused = false;  // the script made nothing new; a make it ran reused everything
  int stop_status = 0;
};

extern "C" {

int bldcm_start_script_audit(bldcm_sess_t* s, const char* tgt_name, list_handle_t siblings,
                             bldcm_audit_t** audit) {
  if (!audit) return MF_ST_ERROR;
  *audit = nullptr;
  if (!s || !tgt_name) return MF_ST_ERROR;
  // The caller's script writes the target and its siblings: loaded
  // versions among them are checked out first.
  if (s->cm_handle->flags & 0x4000)
    bldr_utl_require_auto_do_checkouts(mf_trace_gate("bldcm", 1), tgt_name, siblings);
  // A read this process still shares would keep a make the script runs
  // waiting when it stores its derived objects.
  vob_ob_end_reads();
  auto* a = new bldcm_audit;
  auto d = s->deps.find(tgt_name);
  a->audit = bldr_audit_begin_with_deps(
      tgt_name, d != s->deps.end() ? d->second : std::vector<std::string>());
  // Only an audit switched off on purpose may be missing; anything else
  // would build a target unaudited and say nothing.
  if (!a->audit && !std::getenv("TOLVMAKE_NO_AUDIT")) {
    s->not_all_avoided = true;
    delete a;
    return MF_ST_ERROR;
  }
  *audit = a;
  return 0;
}

int bldcm_stop_audit(bldcm_sess_t* s, bldcm_audit_t* a) {
  if (!s || !a) return MF_ST_ERROR;
  if (a->stopped) return a->stop_status;
  a->stopped = true;
  // The audit file stays for the record of a script that succeeded.
  if (a->audit) a->stop_status = view_audit_stop();
  return a->stop_status;
}

int bldcm_create_cr_dos_ip(bldcm_sess_t* s, const char* tgt_name, list_handle_t siblings,
                           bldcm_audit_t* a) {
  (void)siblings;
  if (!s || !tgt_name || !a || !a->stopped) return BLDR_CM_TGT_ST_ERROR;
  int st = 0;
  bool reused = false;
  if (a->audit) {
    bldr_audit_rec_t in;
    auto sc = s->scripts.find(tgt_name);
    if (sc != s->scripts.end()) in.script = bldr_audit_script_text(sc->second);
    auto d = s->deps.find(tgt_name);
    if (d != s->deps.end()) in.declared = d->second;
    st = bldr_audit_record(a->audit, a->stop_status, 0, tgt_name, in);
    reused = st == 0 && bldr_audit_rbld_can_be_reused;
    a->audit = nullptr;
  }
  a->reused = reused;
  int result = reused    ? BLDR_CM_TGT_ST_WINKED_IN
               : st == 0 ? BLDR_CM_TGT_ST_REBUILT
                         : BLDR_CM_TGT_ST_REBUILD_FAILED;
  bldr_cm_tgt_t* it = s->cm_handle->find(tgt_name);
  if (it) it->status = result;
  if (result == BLDR_CM_TGT_ST_REBUILT) auto_checkins(s, tgt_name, siblings);
  return result;
}

void bldcm_cleanup_audit(bldcm_sess_t* s, bldcm_audit_t* a) {
  if (!a) return;
  if (!a->stopped) (void)bldcm_stop_audit(s, a);
  if (s && !a->reused) s->not_all_avoided = true;
  // An audit that made no record (a failed script) leaves no files.
  if (a->audit) bldr_audit_record(a->audit, a->stop_status, 1, "", bldr_audit_rec_t{});
  delete a;
}

int bldcm_cwd_changed(bldcm_sess_t* s) {
  if (!s) return MF_ST_ERROR;
  bldr_cm_cwd_moved();
  (void)bldr_utl_cwd_init_builder();
  return 0;
}

view_bhandle_t bldcm_sess_bhandle(const bldcm_sess_t* s) {
  return s ? s->bhandle : view_bhandle_t{};
}

uint32_t bldcm_sess_cm_flags(const bldcm_sess_t* s) {
  return s ? s->cm_flags : 0;
}

}  // extern "C"
