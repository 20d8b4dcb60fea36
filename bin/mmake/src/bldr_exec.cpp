// bldr_exec.cpp - runs a target's build script in the make's own process:
// the rebuild banners, the no-execute conversion, the script environment
// and the hand-over of each instance script to the runner.  An interrupt
// while a line runs removes the half-made target unless it is precious.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "bldr_int.h"
#include "vob/vob_ver.h"
#include "mmake/bldr_javac.h"
#include "ks/date_fmt.h"
#include "mmake/bldsvc_srv.h"

namespace {

const char kProg[] = "bld/bldr_exec";

const char* const kBldrExec[] = {
    "Build script failed for \"%s\"\n",
    "\n======== Must rebuild \x01\x01"
    "1B\"%s\" \x01\x01"
    "0B========\n",
    "sbrk = %X\n",
    "Rebuilding \x01\x01"
    "1B\"%s\" \x01\x01"
    "0Bon host \x01\x01"
    "1B\"%s\" \x01\x01"
    "0B\n",
    "Rebuild succeeded\n",
    "",
    "\n======== Finished \x01\x01"
    "1B\"%s\" \x01\x01"
    "0Bon host \x01\x01"
    "1B\"%s\" \x01\x01"
    "0B========\n",
    "========================================================\n\n",
    "\n======== Rebuilding \x01\x01"
    "1B\"%s\" \x01\x01"
    "0B========\n",
    "",
    "",
    "",
    "",
    "",
    "No acceptable build hosts available - aborting\n",
    "",
    "",
    "",
    "Unable to execute build script for \"%s\"\n",
    "======== Finished \x01\x01"
    "1B\"%s\" \x01\x01"
    "0Bon host \x01\x01"
    "1B\"%s\" \x01\x01"
    "0B======== (elapsed: %f s) at %s\n",
    "Rebuilding \x01\x01"
    "1B\"%s\" \x01\x01"
    "0Bon host \x01\x01"
    "1B\"%s\" \x01\x01"
    "0B using %s at %s\n",
};

#define EXEC_CAT (_bldr_exec_mmake_msg_table_adr())

bool verbose(int level) {
  return mf_trace_gate("bldr_exec", level);
}

// Set while the session runs a script under its audit (bldr_cm_rbld_tgt).
bool g_audited = false;

std::vector<std::string> list_strings(list_handle_t l) {
  std::vector<std::string> v;
  for (size_t i = 0; i < list_count(l); ++i)
    v.emplace_back(static_cast<const char*>(list_nth(l, i)));
  return v;
}

// Up to this many exported names a macro's name is compared with each.
constexpr size_t kFewExported = 16;

// Exported make variables reach every script's environment.
void add_exported(std::vector<std::string>* over) {
  list_handle_t tables = bldr_ctl_get_expansion_list();
  if (!tables || !bldr_opts_current) return;
  // Each name is written whole with its NUL: the room needs no clearing.
  char name[4096];
  std::vector<std::string> seen;
  for (size_t i = 0; i < list_count(tables); ++i) {
    auto* tab = static_cast<bldr_macro_table_t*>(list_nth(tables, i));
    uint64_t c = 0;
    while (bldr_macro_lookup_next_macro(tab, &c, sizeof name, name)) {
      // Compared with the exported names when they are few (asked afresh
      // for each, as an expansion below may change a state), else looked up.
      const std::string_view nv(name);
      const std::vector<std::string_view>& exported = bldr_opts_exported_names(bldr_opts_current);
      const bool is_exported =
          exported.size() <= kFewExported
              ? std::find(exported.begin(), exported.end(), nv) != exported.end()
              : bldr_opts_variable_state(bldr_opts_current, name) == BLDR_OPTS_VAR_EXPORTED;
      if (!is_exported) continue;
      std::string n(nv);
      bool dup = false;
      for (auto& s : seen) dup = dup || s == n;
      if (dup) continue;
      seen.push_back(n);
      char* out = nullptr;
      std::string ref = "$(" + n + ")";
      mf_compat_variant_t v = MF_COMPAT_VARIANT_GNU;
      if (bldr_command_handle)
        v = static_cast<mf_compat_variant_t>(bldr_command_handle->compat_variant);
      int flavor = bldr_macro_compat_to_macro_flavor(v);
      if (bldr_macro_expand_line_list(tables, flavor, ref.c_str(), 1, MF_AREA_HEAP, &out, nullptr,
                                      nullptr) == 0) {
        over->push_back(n + "=" + (out ? out : ""));
        std::free(out);
      }
    }
  }
}

}  // namespace

extern "C" {

const imsg_catalog_t* _bldr_exec_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {
      "mmake_bin", "bld/bldr_exec",
      71,          static_cast<uint16_t>(sizeof kBldrExec / sizeof kBldrExec[0]),
      kBldrExec,   nullptr};
  return &c;
}

int bldr_exec_tgt_info(const char* tgt_name, size_t shell_size, char* shell,
                       list_handle_t* mand_evs, list_handle_t* cond_evs) {
  std::snprintf(shell, shell_size, "%s", bldr_utl_shell_pname(nullptr));
  *mand_evs = *cond_evs = nullptr;
  if (bldr_opts_current) {
    if (bldr_opts_get_mand_evs(bldr_opts_current, tgt_name, mand_evs) != 0) return MF_ST_ERROR;
    if (bldr_opts_get_cond_evs(bldr_opts_current, tgt_name, cond_evs) != 0) return MF_ST_ERROR;
  }
  return 0;
}

int bldr_exec_cvt_scripts(list_handle_t script, int* count, char*** texts) {
  size_t n = list_count(script);
  auto** out = static_cast<char**>(std::calloc(n + 1, sizeof(char*)));
  if (!out) return MF_ST_ERROR;
  for (size_t i = 0; i < n; ++i) {
    auto inst = static_cast<list_handle_t>(list_nth(script, i));
    std::string text;
    for (size_t k = 0; k < list_count(inst); ++k) {
      text += static_cast<bldr_script_line_t*>(list_nth(inst, k))->text;
      text += '\n';
    }
    out[i] = strdup(text.c_str());
  }
  *count = static_cast<int>(n);
  *texts = out;
  return 0;
}

}  // extern "C"

int bldr_exec_start_script(list_handle_t script, const char* tgt_name, list_handle_t mactabs,
                           int no_execute, int silent, int ignore_errors, int one_shell,
                           list_handle_t cond_evs, list_handle_t mand_evs, const char* shell,
                           const char* shell_flags, int gnu_like, void (*done_cb)(void*),
                           void* done_cb_data) {
  if (no_execute)
    return bldr_exec_script(script, tgt_name, 1, silent, ignore_errors, one_shell, cond_evs,
                            mand_evs, shell, shell_flags, gnu_like) == 0
               ? 1
               : -1;
  bldr_cm_files_change();
  int handle = BLDSVC_BEXEC_HANDLE_NULL;
  int st = bldr_host_select(tgt_name, mactabs, &handle);
  if (st == 1002) MF_MSG(IMSG_ERROR, kProg, EXEC_CAT, 14);
  if (st != 0) return -1;
  int specific = bldr_host_target_build_needs_specific_host(tgt_name, mactabs);
  // The executor runs the script in an environment made as this process
  // makes it: exported make variables and the mandatory ones override.
  std::vector<std::string> over;
  add_exported(&over);
  for (const std::string& m : list_strings(mand_evs)) over.push_back(m);
  if (shell_flags) over.push_back(std::string("TVANE_SHELL_FLAGS=") + shell_flags);
  list_handle_t ml = list_create(nullptr, 0);
  for (std::string& o : over) list_append(ml, o.data());
  int count = 0;
  char** texts = nullptr;
  // The executor audits as this process would: in a snapshot view only.
  uint32_t flags = 0;
  if (silent) flags |= BLDSVC_RBLD_SILENT;
  if (ignore_errors) flags |= BLDSVC_RBLD_IGNORE_ERRORS;
  int rc = bldr_exec_cvt_scripts(script, &count, &texts);
  // A read this process still shares would keep the executor that stores
  // this target's derived objects waiting: it ends first.
  if (rc == 0) vob_ob_end_reads();
  if (rc == 0) bldsvc_set_next_request_host_tables(mactabs);
  if (rc == 0)
    rc = bldsvc_submit_pbld_request_evs(handle, tgt_name, specific, texts, count, flags, ml,
                                        cond_evs, done_cb, done_cb_data);
  if (texts) bldr_exec_free_scripts(count, texts);
  list_destroy(&ml);
  if (rc != 0) {
    bldr_host_mark_error(handle);
    return -1;
  }
  bldr_cm_rebuild_started();
  if (!std::getenv("TVANE_DIRENT_CACHE_RSK")) mf_dirent_update(0, nullptr);
  return 0;
}

int bldr_exec_chk_for_completion(std::string* tgt_name, int* exit_status, int* reused) {
  PFM_ASSERT(reused != nullptr);
  tgt_name->clear();
  const char *name = nullptr, *host = nullptr, *output = nullptr;
  void* handle = nullptr;
  double secs = 0;
  int r = bldsvc_get_built_tgt_info(&name, exit_status, &host, &output, reused, &handle, &secs);
  if (r <= 0) return r;
  bldr_cm_rebuild_ended();
  *tgt_name = name ? name : "";
  if (*exit_status >= 0) {
    if (mf_getenv("TVANE_BUILD_SUPPRESS_TIMES")) {
      MF_MSG(IMSG_OUTPUT, kProg, EXEC_CAT, 6, name, host);
    } else {
      char when[64] = "";
      date_fmt_token_short_date_time(int64_t(time(nullptr)), sizeof when, when);
      MF_MSG(IMSG_OUTPUT, kProg, EXEC_CAT, 19, name, host, secs, when);
    }
    if (output) mf_utl_imsg_print_shared_bigstr(IMSG_OUTPUT, kProg, output);
    if (*exit_status > 0) MF_MSG(IMSG_ERROR, kProg, EXEC_CAT, 0, name);
    if (*exit_status == 0 && verbose(3)) MF_MSG(IMSG_TRACE, kProg, EXEC_CAT, 4);
    MF_MSG(IMSG_OUTPUT, kProg, EXEC_CAT, 7);
  }
  std::fflush(stdout);
  bldsvc_free_built_tgt_info(handle);
  return r;
}

extern "C" {

void bldr_exec_free_scripts(int count, char** texts) {
  for (int i = 0; i < count; ++i) std::free(texts[i]);
  std::free(texts);
}

void bldr_exec_set_audited(int audited) {
  g_audited = audited != 0;
}

int bldr_exec_script(list_handle_t script, const char* tgt_name, int no_execute, int silent,
                     int ignore_errors, int one_shell, list_handle_t cond_evs,
                     list_handle_t mand_evs, const char* shell, const char* shell_flags,
                     int gnu_like) {
  bldr_cm_files_change();  // even a no-execute run may run marked lines
  std::vector<std::string> texts;
  if (no_execute) {
    // "\\" marks a line that runs anyway, "#" one that is only shown.
    bool any_marked = false;
    for (size_t i = 0; i < list_count(script); ++i) {
      auto inst = static_cast<list_handle_t>(list_nth(script, i));
      std::string t;
      for (size_t k = 0; k < list_count(inst); ++k) {
        auto* l = static_cast<bldr_script_line_t*>(list_nth(inst, k));
        bool always = l->attr & BLDR_SCRIPT_LINE_ALWAYS;
        any_marked = any_marked || always;
        t += always ? "\\" : "#";
        t += l->text;
        t += '\n';
      }
      texts.push_back(t);
    }
    if (!any_marked) {
      if (verbose(1)) MF_MSG(IMSG_OUTPUT, kProg, EXEC_CAT, 1, tgt_name);
      if (!silent) {
        for (size_t i = 0; i < list_count(script); ++i) {
          auto inst = static_cast<list_handle_t>(list_nth(script, i));
          for (size_t k = 0; k < list_count(inst); ++k) {
            auto* l = static_cast<bldr_script_line_t*>(list_nth(inst, k));
            std::string shown =
                std::string("\t") +
                bldr_utl_line_to_exec(l->text, gnu_like, nullptr, nullptr, nullptr, nullptr);
            mf_utl_imsg_print_shared_bigstr_nl(IMSG_OUTPUT, kProg, shown.c_str());
          }
        }
      }
      std::fflush(stdout);
      return 0;
    }
  } else {
    for (size_t i = 0; i < list_count(script); ++i) {
      auto inst = static_cast<list_handle_t>(list_nth(script, i));
      std::string t;
      for (size_t k = 0; k < list_count(inst); ++k) {
        t += static_cast<bldr_script_line_t*>(list_nth(inst, k))->text;
        t += '\n';
      }
      texts.push_back(t);
    }
  }
  std::vector<std::string> over;
  add_exported(&over);
  // The lists' own texts go in as they are (the environment is built
  // from copies of them): a script's variables are not copied twice.
  std::vector<char*> ov, dv;
  ov.reserve(over.size() + list_count(mand_evs));
  dv.reserve(list_count(cond_evs));
  for (auto& s : over) ov.push_back(s.data());
  for (size_t i = 0; i < list_count(mand_evs); ++i)
    ov.push_back(static_cast<char*>(list_nth(mand_evs, i)));
  for (size_t i = 0; i < list_count(cond_evs); ++i)
    dv.push_back(static_cast<char*>(list_nth(cond_evs, i)));
  char** env = nullptr;
  int status = 0;
  int failed = 0;
  if (bldr_utl_construct_env(static_cast<int>(ov.size()), ov.data(), static_cast<int>(dv.size()),
                             dv.data(), MF_AREA_HEAP, &env) != 0) {
    status = MF_ST_ERROR;
  } else {
    if (verbose(1)) MF_MSG(IMSG_OUTPUT, kProg, EXEC_CAT, 8, tgt_name);
    if (g_audited && !no_execute && verbose(3))
      imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1, "*** Config records are enabled ***\n");
    std::fflush(stdout);
    std::string sh = shell;
    char* argv[2] = {sh.data(), nullptr};
    for (const std::string& text : texts) {
      int line_status = 0;
      status = bexec_exec_make_script(shell, shell_flags, 1, argv, env, text.c_str(), silent,
                                      ignore_errors, no_execute, one_shell, gnu_like,
                                      bldr_cr_is_java_script_marker,
                                      bldr_cr_insert_java_audit_marker, &line_status);
      if (bexec_exec_interrupted()) break;
      if (status != 0) break;
      if (line_status != 0) {
        failed = 1;
        break;
      }
    }
    bldr_utl_free_env(env);
  }
  if (bexec_exec_interrupted()) {
    // The make ends the way a make does on an interrupt: the half-made
    // target goes (a precious one stays), then the signal takes its course.
    if (!no_execute) bldr_utl_cleanup_if_nonprecious(tgt_name);
    std::fflush(stdout);
    std::fflush(stderr);
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    _exit(130);
  }
  int result = 0;
  if (status != 0) {
    MF_MSG(IMSG_ERROR, kProg, EXEC_CAT, 18, tgt_name);
    result = -1;
  } else if (failed) {
    MF_MSG(IMSG_ERROR, kProg, EXEC_CAT, 0, tgt_name);
    result = 1;
  } else {
    if (verbose(3)) MF_MSG(IMSG_TRACE, kProg, EXEC_CAT, 4);
  }
  if (verbose(1))
    MF_MSG(IMSG_OUTPUT, kProg, EXEC_CAT, 7);
  else if (!silent)
    imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1, "\n");
  std::fflush(stdout);
  return result;
}

}  // extern "C"
