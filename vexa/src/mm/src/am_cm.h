// am_cm.h - the build-session libraries, loaded when a run needs them.
//
// A run outside a view audits nothing, so the session library and the
// view, repository and registry libraries behind it stay unloaded: they are
// most of the program's start-up memory.  Inside a view, with a verbosity
// switch or a build umask set, the library is loaded and used as linked.
#ifndef AM_CM_H
#define AM_CM_H

#include "mmake/bld.h"
#include "mmake/bldcm.h"
#include "mmake/mf.h"
#include "nt/ntregy.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

extern "C" int libbuild_print_verid(void);
extern "C" int libcm_print_verid(void);
extern "C" int libview_print_verid(void);
extern "C" int libvob_print_verid(void);

// clang-format off
#define AM_CM_FUNCS(X) \
  X(bldcm_init_view) \
  X(bldcm_init_sess) \
  X(bldcm_alter_session) \
  X(bldcm_register_tgt) \
  X(bldcm_define_tgt) \
  X(bldcm_lookup_tgt) \
  X(bldcm_start_script_audit) \
  X(bldcm_stop_audit) \
  X(bldcm_create_cr_dos_ip) \
  X(bldcm_cleanup_audit) \
  X(bldcm_note_rebuild) \
  X(bldcm_cwd_changed) \
  X(bldcm_term_sess) \
  X(bldr_utl_initialize_tolvaudit_umask) \
  X(mf_set_verbosity) \
  X(ntregy_get_kfs_param) \
  X(view_last_error) \
  X(vob_ob_end_reads) \
  X(vob_ob_close_all) \
  X(libbuild_print_verid) \
  X(libcm_print_verid) \
  X(libview_print_verid) \
  X(libvob_print_verid)
// clang-format on

struct am_cm_t {
#define AM_CM_FIELD(f) decltype(&::f) f;
  AM_CM_FUNCS(AM_CM_FIELD)
#undef AM_CM_FIELD
};

/* The loaded library's calls; loads it on first use.  A library that cannot
 * be loaded is a fatal error naming the loader's reason. */
const am_cm_t& am_cm();
/* The same without the fatal error: null, with the reason in *why. */
const am_cm_t* am_cm_try(std::string* why);
/* Whether the library is loaded. */
bool am_cm_loaded();
/* Whether the working directory may lie in a view: some folder from it up
 * to the root holds a copy area's marker, or the directory is unknown.  No
 * marker, no view: the session would answer "no view" without a look more. */
bool am_cm_view_here();
/* Start-up: the umasks for derived objects and temporary files, read from
 * the environment; the library is loaded only when one is set (unset, the
 * call changes nothing). */
void am_cm_init_umasks();

#endif
