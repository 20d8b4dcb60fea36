// bldr_audit_mf.cpp - what a rebuild's record takes from the makefile: the
// makefiles read for a target of .MAKEFILES_IN_CONFIG_REC and whether the
// target is incremental, from the make's own options or from what a build
// session of another make program was told.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "bldr_audit.h"
#include "bldr_int.h"
#include "ks/wild.h"
#include "mf_int.h"
#include "mmake/bldr_opts.h"
#include "view/view.h"

namespace {

struct session_makefiles {
  bool set = false;
  list_handle_t patt = nullptr, makefiles = nullptr;
  bool critical = false;
} g_session;

struct session_incremental {
  bool set = false;
  list_handle_t patt = nullptr;
} g_incremental;

}  // namespace

void bldr_audit_set_incremental_targets(list_handle_t incr_tgt_list) {
  g_incremental = session_incremental{true, incr_tgt_list};
}

bool bldr_audit_is_incremental(const char* tgt_name) {
  list_handle_t l = g_incremental.set ? g_incremental.patt
                    : bldr_opts_current
                        ? bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_INCR_TGT)
                        : nullptr;
  return tgt_name && l && list_count(l) && fileutl_patt_list_match(l, tgt_name);
}

void bldr_audit_forget_session_lists() {
  g_incremental = session_incremental{};
  g_session = session_makefiles{};
}

void bldr_audit_set_makefiles(list_handle_t makefiles_in_cr, list_handle_t makefiles,
                              int critical) {
  g_session = session_makefiles{true, makefiles_in_cr, makefiles, critical != 0};
}

bool bldr_audit_makefiles_critical() {
  if (g_session.set) return g_session.critical;
  return (bldr_command_handle && bldr_command_handle->makefiles_affect_reuse) ||
         mf_getenv("TVANE_MAKEFILES_AFFECT_REUSE") != nullptr;
}

void bldr_audit_makefile_lists(list_handle_t* patt, list_handle_t* makefiles) {
  if (g_session.set) {
    *patt = g_session.patt;
    *makefiles = g_session.makefiles;
    return;
  }
  *patt = bldr_opts_current
              ? bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_MAKEFILES_IN_CONFIG_REC)
              : nullptr;
  *makefiles = bldr_command_handle ? bldr_command_handle->makefiles_read : nullptr;
}

list_handle_t bldr_audit_makefiles_for(const char* tgt_name) {
  list_handle_t patt = nullptr, makefiles = nullptr;
  bldr_audit_makefile_lists(&patt, &makefiles);
  if (!tgt_name || !patt || !list_count(patt) || !makefiles || !list_count(makefiles) ||
      !fileutl_patt_list_match(patt, tgt_name))
    return nullptr;
  return makefiles;
}

std::vector<bldr_audit_outside_mf_t> bldr_audit_outside_makefiles(const char* tgt_name,
                                                                  const char* here) {
  std::vector<bldr_audit_outside_mf_t> out;
  list_handle_t l = bldr_audit_makefiles_for(tgt_name);
  for (size_t i = 0; l && i < list_count(l); ++i) {
    const char* m = static_cast<const char*>(list_nth(l, i));
    if (!m || !*m) continue;
    std::string pn = m[0] == '/' ? m : std::string(here) + "/" + m;
    char root[4096];
    struct stat sb;
    // A makefile in a view is read by the audit like any other file.
    if (ws_find_ws_root_external(pn.c_str(), sizeof root, root) == 0) continue;
    if (stat(pn.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    out.push_back({pn, static_cast<int64_t>(sb.st_mtime)});
  }
  return out;
}
