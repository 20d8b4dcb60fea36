// bldr.cpp - the builder's top level: sets the make up (options record,
// view, make variables, working directory, build hosts, target records),
// runs the dialect's initial special target, evaluates every goal, waits
// for the rebuilds, runs the final special target and the epilog of
// deferred lines, and takes everything down again.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bldr_audit.h"
#include "bldr_cm_int.h"
#include "bldr_int.h"
#include "mmake/bldr_javac.h"
#include "mmake/bldr_macro.h"
#include "mmake/mf_cmd_line.h"

extern char** environ;

bldr_command_handle_t* bldr_command_handle = nullptr;
int bldr_doing_config_recs = 1;
int bldr_doing_config_lookup = 1;
int bldr_lookup_objects_only = 0;
int bldr_sibs_affect_reuse = 0;
int bldr_lookup_off_by_option = 0;
void* bldr_view_server_handle = nullptr;
uint32_t bldr_view_bld_session = 0;
uint32_t bldr_view_bhandle[2] = {0, 0};
int64_t bldr_version_ref_time = 0;
const char* bldr_view_name = nullptr;
const char* bldr_view_pname = nullptr;
const char* bldr_view_hostname = nullptr;
char* bldr_view_tag_name = nullptr;
unsigned char* bldr_view_uid_p = nullptr;
const char* bldr_curr_wd = nullptr;
const char* bldr_where_wd = nullptr;
const char* bldr_viewrel_wd = nullptr;
const char* bldr_wd_vob_rel_pname = nullptr;
const tbs_uuid_t* bldr_wd_replica_uuid_p = nullptr;

namespace {

// The program ends right after the next make: its tables are left to the
// process's end, reachable from here so a leak check finds nothing lost.
bool g_exit_after_make = false;
bldr_ctl_bch_t* g_left_bch = nullptr;
bldr_tgt_table_t* g_left_tt = nullptr;

const char kProg[] = "bld/bldr";

const char* const kBldr[] = {
    "No target to build\n",
    "Processing goal target:\n\t\"%s\"\n\n",
    "Maximum rebuild concurrency is %u\n",
    "",
    "",
    "Completed MAKEFLAGS: \"%s\"\n",
    "",
    "",
    "",
    "",
    "",
    "Current view is \"%s\"\n",
    "",
    "MAKEFLAGS from parser phase: \"%s\"\n",
    "",
    "",
    "",
    "",
    "",
    "",
    "Unable to get KFS audit state - %s\n",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Reference time is \"%s\"\n",
    "",
    "\"%s\" is up to date.\n",
    "Unable to disable VOB caches - %s\n",
    "Unable to start build session for view \"%s\" - %s\n",
    "Processing bldhost file \"%s\"\n",
    "Tolvmake's environment settings are:\n",
    "\"%s\" is up to date. (Warning: Nothing to be done.)\n",
    "",
    "",
    "Use of .JAVAC implies .NOTPARALLEL; ignoring -J.\n",
    "Invalid build session number: %s\n",
    "Using build session number %d\n",
};

#define BLDR_CAT (_bldr_mmake_msg_table_adr())

bool verbose(int level) {
  return mf_verbosity >= level || mf_trace_gate("bldr", level);
}

char g_tag[256];
unsigned char g_uuid[16];

bldr_macro_table_t* first_table() {
  list_handle_t l = bldr_ctl_get_expansion_list();
  return l ? static_cast<bldr_macro_table_t*>(list_first(l)) : nullptr;
}

void define_var(const char* name, const std::string& value, bool exported) {
  bldr_macro_table_t* t = first_table();
  if (!t) return;
  bldr_macro_define(t, name, value.c_str(), 1);
  if (exported && bldr_opts_current) bldr_opts_export_variable(bldr_opts_current, name);
}

// The options record and the make variables scripts see.
int build_options(mf_st_handle_t* h, list_handle_t goals, const char* make_flags, int max_conc,
                  const char* bldhost_file) {
  bldr_lookup_objects_only = 0;
  bldr_sibs_affect_reuse = 0;
  auto* o = static_cast<bldr_command_handle_t*>(std::calloc(1, sizeof(bldr_command_handle_t)));
  if (!o) pfm_panic(__FILE__, __LINE__);
  bldr_command_handle = o;
  mf_compat_variant_t v = h->variant;
  o->goals = goals;
  o->verbosity = mf_verbosity;
  o->compat_variant = static_cast<int32_t>(v);
  o->gnu_like = MF_GNUMAKE_VARIANT(v) || v == MF_COMPAT_VARIANT_ZARV;
  o->sgipmake = v == MF_COMPAT_VARIANT_SGIPMAKE;
  if (max_conc >= 1 && !h->not_parallel) {
    o->max_rbld_conc = static_cast<uint32_t>(max_conc);
    if (verbose(2)) MF_MSG(IMSG_OUTPUT, kProg, BLDR_CAT, 2, o->max_rbld_conc);
  } else {
    o->max_rbld_conc = 1;
    o->no_parallel = o->single_pass = 1;
  }
  o->bldhost_file = bldhost_file;
  if (bldhost_file && verbose(2)) MF_MSG(IMSG_OUTPUT, kProg, BLDR_CAT, 34, bldhost_file);
  // Only the text up to its terminator is ever read: the buffer need not be zero-filled.
  const size_t buf_size = MF_MAKEFLAGS_MAX + 1;
  auto buf = std::make_unique_for_overwrite<char[]>(buf_size);
  buf[0] = '\0';
  if (h->makeflags) std::snprintf(buf.get(), buf_size, "%s", h->makeflags);
  if (verbose(3)) MF_MSG(IMSG_TRACE, kProg, BLDR_CAT, 13, buf.get());
  for (const char* p = make_flags; p && *p; ++p) {
    if (mf_parse_opt_included(buf.get(), *p, nullptr, nullptr)) continue;
    if (mf_parse_add_flag_to_makeflags(buf.get(), *p, nullptr, nullptr, buf_size, 0) != 0)
      return MF_ST_ERROR;
  }
  if (verbose(3)) MF_MSG(IMSG_OUTPUT, kProg, BLDR_CAT, 5, buf.get());
  const char* mf = buf.get();
  auto inc = [&](char c, const char* longname) {
    return mf_parse_opt_included(mf, c, longname, nullptr) != 0;
  };
  o->unconditional = inc('u', nullptr);
  o->keep_going = inc('k', "--keep-going");
  o->question = inc('q', "--question");
  o->no_execute =
      inc('n', "--just-print") || inc('n', "--dry-run") || inc('n', "--recon") || o->question;
  o->ignore_errors = inc('i', "--ignore-errors");
  o->silent = inc('s', "--silent") || inc('s', "--quiet") || o->question;
  o->auto_do_checkout = inc('c', nullptr);
  if (inc('F', nullptr)) bldr_doing_config_recs = bldr_doing_config_lookup = 0;
  if (inc('T', nullptr)) bldr_doing_config_lookup = 0;
  // A snapshot view's lookup runs beside the dynamic-view switch above.
  bldr_lookup_off_by_option = inc('F', nullptr) || inc('T', nullptr);
  if (inc('O', nullptr)) bldr_lookup_objects_only = 1;
  if (inc('M', nullptr)) o->m_switch = o->view_only_lookup = 1;
  if (inc('V', nullptr) || mf_getenv("TVANE_CONFIG_LOOKUP_VIEW_ONLY")) o->view_only_lookup = 1;
  o->unconditional_goals = inc('U', nullptr);
  if (inc('R', nullptr)) bldr_sibs_affect_reuse = 1;
  // Make variables.
  if (!mf_getenv("TVANE_IGNORE_TVANE_MAKEFLAGS")) define_var("TVANE_MAKEFLAGS", mf, true);
  char* std_flags = mf_parse_remove_nonstandard_flags(mf);
  std::string std_text = std_flags ? std_flags : "";
  stg_free(std_flags);
  define_var("MAKEFLAGS", std_text, true);
  char conc[32];
  std::snprintf(conc, sizeof conc, "%05d", max_conc);
  define_var("TVANE_CONC", conc, mf_getenv("TVANE_CONC_V6_OBSOLETE") != nullptr);
  bool gnu = MF_GNUMAKE_VARIANT(v);
  if (gnu) {
    for (const char* n : {"MAKELEVEL", "TVANE_MF_INC_DIRS", "MAKECMDGOALS"}) {
      const char* e = mf_getenv(n);
      bldr_macro_table_t* t = first_table();
      if (e && t && !bldr_macro_lookup_in_table(t, n, nullptr)) define_var(n, e, true);
    }
    for (const char* n : {"TVANE_CMDL_VARS", "MAKEOVERRIDES"})
      if (const char* e = mf_getenv(n)) define_var(n, e, true);
  }
  if (v == MF_COMPAT_VARIANT_SGISMAKE || gnu || v == MF_COMPAT_VARIANT_SUN ||
      v == MF_COMPAT_VARIANT_SGIPMAKE || v == MF_COMPAT_VARIANT_BSDNETR2) {
    std::string mflags = *mf ? std::string("-") + mf : "";
    define_var("MFLAGS", mflags, gnu);
    if (v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE ||
        v == MF_COMPAT_VARIANT_BSDNETR2) {
      define_var("PMAKE", mflags, true);
      define_var(".MAKEFLAGS", mflags, false);
    }
    if (v == MF_COMPAT_VARIANT_SUN && !mflags.empty()) mf_utl_setenv("MFLAGS", mflags.c_str());
  }
  return 0;
}

// Outside a view; a build-session number handed in by an outer make must
// still be a number.
int view_setup() {
  if (verbose(3)) {
    MF_MSG(IMSG_TRACE, kProg, BLDR_CAT, 35);
    for (char** e = environ; e && *e; ++e)
      imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "%s\n", *e);
  }
  void* vh = nullptr;
  int st = bldr_utl_view_init(g_tag, sizeof g_tag, &vh);
  if (st != 0 && st != MF_ST_NOT_FOUND) return MF_ST_ERROR;
  bldr_note_dynamic_view_use(st == 0, vh, nullptr);
  if (const char* ext = mf_getenv("TVANE_EXT_BLD_SESS")) {
    char* end = nullptr;
    errno = 0;
    unsigned long n = std::strtoul(ext, &end, 0);
    if (!*ext || *end || errno != 0 || n > 0xffffffffUL || std::strchr(ext, '-')) {
      MF_MSG(IMSG_ERROR, kProg, BLDR_CAT, 40, ext);
      return MF_ST_ERROR;
    }
    if (verbose(2)) MF_MSG(IMSG_OUTPUT, kProg, BLDR_CAT, 41, static_cast<int>(n));
  }
  return 0;
}

int eval_like_goal(bldr_ctl_bch_t* bch, const char* name, mf_compat_variant_t v) {
  std::vector<std::string_view> chain = {name};
  std::string act;
  return bldr_ctl_eval_do_tgt(bch, name, nullptr, v, 0, &chain, &act);
}

bool defined_special(mf_tgt_table_t* mft, const char* name) {
  mf_tgt_ent_t* e = mf_tgt_lookup(mft, name);
  if (!e || list_count(e->instances) == 0) return false;
  mf_tgt_ent_t* ve = nullptr;
  if (mf_tgt_validate_tgt(mft, name, &ve) != 0) return false;
  return !mf_tgt_is_implicit_target(mft, ve ? ve : e);
}

}  // namespace

extern "C" {

const imsg_catalog_t* _bldr_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {
      "mmake_bin", "bld/bldr", 69, static_cast<uint16_t>(sizeof kBldr / sizeof kBldr[0]),
      kBldr,       nullptr};
  return &c;
}

void bldr_note_dynamic_view_use(int in_view, void* view_handle, stg_area_t area) {
  (void)area;
  bldr_view_uid_p = g_uuid;
  bldr_view_tag_name = g_tag;
  if (in_view && view_handle) {
    if (verbose(2)) MF_MSG(IMSG_TRACE, kProg, BLDR_CAT, 11, g_tag);
    bldr_view_server_handle = view_handle;
    bldr_doing_config_lookup = bldr_doing_config_recs = 1;
    return;
  }
  bldr_view_server_handle = nullptr;
  bldr_view_name = bldr_view_pname = bldr_view_hostname = nullptr;
  bldr_view_bld_session = 0;
  bldr_doing_config_lookup = bldr_doing_config_recs = 0;
  std::snprintf(g_tag, sizeof g_tag, "%s", "BLD_NO_VIEW");
  std::memset(g_uuid, 0, sizeof g_uuid);
}

void bldr_exit_after_next_make(void) {
  g_exit_after_make = true;
}

int bldr_process_make(mf_st_handle_t* h, list_handle_t goals, const char* make_flags, int max_conc,
                      const char* bldhost_file) {
  // Taken now: a make run later in the same process frees as ever.
  const bool leave = std::exchange(g_exit_after_make, false);
  bldr_cm_walk_scope walking;
  int result = 0;
  bldr_tgt_table_t* tt = nullptr;
  bldr_ctl_bch_t* bch = nullptr;
  bool failed = false, not_uptodate = false;
  list_handle_t saved_list = bldr_ctl_get_expansion_list();
  bldr_opts_handle_t saved_opts = bldr_opts_current;
  mf_tgt_table_t* mft = h->tgt_table;
  mf_compat_variant_t v = h->variant;
  bldr_utl_forget_shell();
  // Set-up.
  bldr_ctl_set_expansion_list(h->macro_tables);
  bldr_opts_current = h->opts;
  bldr_doing_config_recs = bldr_doing_config_lookup = 1;
  mf_tgt_set_tgt_table_handle(mft);
  result = view_setup();
  // A make run by a script under audit audits its own rebuilds: the outer
  // audit waits until this make ends, also when it is unwound.
  struct resume_guard {
    ~resume_guard() { bldr_audit_resume_parent(0, nullptr); }
  } resume_on_unwind;
  if (result == 0) result = bldr_audit_suspend_parent(verbose(3));
  // The make's script audits share one audit file until it ends.
  struct shared_audit_file {
    shared_audit_file() { bldr_audit_share_file(1); }
    ~shared_audit_file() { bldr_audit_share_file(0); }
  } sharing;
  if (result == 0) result = build_options(h, goals, make_flags, max_conc, bldhost_file);
  bldr_command_handle_t* o = bldr_command_handle;
  if (result == 0) {
    if (h->silent) o->silent = 1;
    if (h->ignore) o->ignore_errors = 1;
    if (h->posix) o->posix = 1;
    if (h->siblings_affect_reuse) bldr_sibs_affect_reuse = 1;
    if (h->makefiles_affect_reuse) o->makefiles_affect_reuse = 1;
    if (h->javac) {
      bldr_sibs_affect_reuse = 1;
      if (!o->single_pass) {
        MF_MSG(IMSG_WARNING, kProg, BLDR_CAT, 39);
        o->single_pass = 1;
      }
    }
    o->javac = static_cast<int32_t>(h->javac);
    if (h->opts) {
      o->no_sib_do_patts = bldr_opts_get_patt_list(h->opts, BLDR_OPTS_PATT_NO_DO_FOR_SIB);
      o->no_sib_do_contained_patts =
          bldr_opts_get_patt_list(h->opts, BLDR_OPTS_PATT_NO_SIB_DO_CONTAINED_IN);
      o->incr_repository_sibs =
          bldr_opts_get_patt_list(h->opts, BLDR_OPTS_PATT_INCR_REPOSITORY_SIB);
    }
    o->makefiles_read = h->makefiles_read;
    // Automatic checkin goes with automatic checkout and the macro.
    o->auto_do_checkin =
        o->auto_do_checkout && bldr_macro_lookup(h->macro_tables, "TVANE_AUTO_DO_CI", nullptr);
    if (bldr_utl_cwd_init_builder() != 0 || bldr_host_init() != 0 ||
        !(tt = bldr_tgt_init(mft, h->stat_cache)) || bldr_utl_init_javac_dep_files() != 0)
      result = MF_ST_ERROR;
    bldr_utl_javac_dep_set_stat_cache(h->stat_cache);
    if (const char* sep = bldr_macro_lookup(h->macro_tables, "TVMAKE_PNAME_SEP", nullptr)) {
      bool slash = sep[0] == '/';
      bldr_pname_sep_string_for_scripts = slash ? "/" : "\\";
      bldr_pname_sep_char_for_scripts = slash ? '/' : '\\';
    }
  }
  bldr_script_set_posix(o && o->posix ? 1 : 0);
  // Main sequence.
  list_handle_t goal_list = goals;
  if (result == 0 && list_count(goal_list) == 0) goal_list = mf_tgt_default_goal_list(mft);
  if (result == 0 && list_count(goal_list) == 0) {
    MF_MSG(IMSG_ERROR, kProg, BLDR_CAT, 0);
    result = MF_ST_ERROR;
  }
  if (result == 0) {
    o->goals = goal_list;
    bch = bldr_ctl_init(tt, mft);
    const char* init = v == MF_COMPAT_VARIANT_SUN ? ".INIT"
                       : (v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE)
                           ? ".BEGIN"
                           : nullptr;
    bool skip_goals = false;
    if (init && defined_special(mft, init)) {
      int r = eval_like_goal(bch, init, v);
      if (r == BLDR_CM_TGT_ST_REBUILD_FAILED || r == BLDR_CM_TGT_ST_ERROR) {
        failed = true;
        skip_goals = true;
      }
    }
    for (size_t i = 0; !skip_goals && i < list_count(goal_list); ++i) {
      const char* goal = static_cast<const char*>(list_nth(goal_list, i));
      if (verbose(2)) MF_MSG(IMSG_TRACE, kProg, BLDR_CAT, 1, goal);
      std::vector<std::string_view> chain = {goal};
      std::string act;
      int r = bldr_ctl_eval_do_tgt(bch, goal, nullptr, v, 0, &chain, &act);
      if (r == BLDR_CM_TGT_ST_REUSED) {
        MF_MSG(IMSG_OUTPUT, "bldr_ctl", _bldr_control_mmake_msg_table_adr(), 1,
               act.empty() ? goal : act.c_str());
      } else if (r == BLDR_CM_TGT_ST_NOT_DEFINED) {
        if (mf_utl_obj_exists(goal) != 0) {
          MF_MSG(IMSG_ERROR, "bldr_tgt", _bldr_tgt_mmake_msg_table_adr(), 3, goal);
          result = MF_ST_ERROR;
          break;
        }
        MF_MSG(IMSG_OUTPUT, kProg, BLDR_CAT, verbose(2) ? 36 : 31, goal);
      } else if (r == BLDR_CM_TGT_ST_OUTDATED) {
        not_uptodate = true;
      } else if (r == BLDR_CM_TGT_ST_REBUILD_FAILED) {
        failed = true;
        if (!o->keep_going) break;
      } else if (r == BLDR_CM_TGT_ST_ERROR) {
        result = MF_ST_ERROR;
        break;
      }
    }
    if (result == 0 && !o->single_pass)
      result = bldr_ctl_rebuild_poll(bch, 1, "Evaluation of targets completed.");
    std::fflush(stdout);
    if (o->question) {
      result = not_uptodate ? MF_ST_ERROR : 0;
    } else {
      if (failed) result = MF_ST_ERROR;
      const char* fin = nullptr;
      if ((v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE) && !failed)
        fin = ".END";
      else if (v == MF_COMPAT_VARIANT_SUN)
        fin = failed && defined_special(mft, ".FAILED") ? ".FAILED" : ".DONE";
      if (fin && defined_special(mft, fin)) {
        if (!o->single_pass) {
          bldr_ctl_term(&bch);
          bch = bldr_ctl_init(tt, mft);
        }
        if (!bch) {
          if (result == 0) result = MF_ST_ERROR;
        } else {
          eval_like_goal(bch, fin, v);
          if (!o->single_pass)
            bldr_ctl_rebuild_poll(bch, 1, "Handling special-case termination targets.");
        }
      }
      if (result == 0) result = bldr_tgt_process_epilog(tt);
    }
  }
  // Termination.
  std::fflush(stdout);
  if (leave) {
    g_left_bch = bch;
    g_left_tt = tt;
  }
  bldr_ctl_term(&bch, leave);
  bldr_host_term();
  bldr_tgt_term(tt, leave);
  // A make run inside another make's audit that reused everything tells
  // that audit so: the outer rebuild made nothing new.  In a snapshot view
  // the lookup runs without the dynamic-view switch.
  int resumed_st = 0;
  bldr_audit_resume_parent(verbose(3), &resumed_st);
  if (resumed_st == 0 && o && !o->not_all_avoided && !o->no_execute &&
      (bldr_doing_config_lookup || bldr_cm_lookup_possible()) && result == 0)
    bldr_cr_emit_child_build_avoidance_marker_for_parent();
  if (bldr_utl_javac_dep_cache_exists()) bldr_utl_finalize_javac_dep_files();
  bldr_utl_javac_dep_set_stat_cache(nullptr);
  std::free(bldr_command_handle);
  bldr_command_handle = nullptr;
  bldr_view_pname = nullptr;
  bldr_view_tag_name = nullptr;
  bldr_view_uid_p = nullptr;
  bldr_where_wd = nullptr;
  bldr_utl_forget_audit_tmpdir();
  bldr_ctl_set_expansion_list(saved_list);
  bldr_opts_current = saved_opts;
  return result;
}

}  // extern "C"
