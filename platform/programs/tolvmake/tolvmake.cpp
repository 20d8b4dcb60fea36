// tolvmake: the make driver.  Reads its command line and the make
// environment, parses the build-options specs and the makefiles, and hands
// the make to the build engine; exits 0 for success and 2 for any failure.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ks/imsg.h"
#include "ks/pfm.h"
#include "mmake/bld.h"
#include "mmake/mf.h"
#include "mmake/mf_cmd_line.h"

// The parsed makefiles of a make that ran to its end: the process ends
// with them, left reachable from here so a leak check finds nothing lost.
mf_st_handle_t* tolvmake_left_at_exit = nullptr;

int main(int argc, char** argv) {
  imsg_set_app_name("tolvmake");
  mf_initialize_getenv();
  stg_area_t area = stg_create_area(0);
  mf_cmd_line_opts_t o;
  int st = mf_parse_cmd_line_and_evs(argc, argv, area, &o);
  if (st != 0) {
    stg_free_area(area);
    mf_finalize_getenv();
    return 2;
  }
  // -v and -d raise the make's verbosity, which gates its traces.
  mf_utl_init_verbosity();
  if (o.debug_level > mf_verbosity) mf_verbosity = static_cast<int>(o.debug_level);
  if (o.directory && chdir(o.directory) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to change directory to \"%s\" - %s\n", o.directory,
               std::strerror(errno));
    stg_free_area(area);
    mf_finalize_getenv();
    return 2;
  }
  mf_st_handle_t* h = nullptr;
  // "$(error ...)" and internal stops end the run through this frame.
  int raised = pfm_cleanup_run([&] {
    st = mf_parse_bos(o.makefiles, o.bos_specs, o.macro_defs, static_cast<int>(o.no_default_bos),
                      o.variant, &h);
    if (st == 0)
      st = mf_parse_ext(o.makefiles, o.macro_defs, o.program, 0, o.inc_dirs, o.goals, 0, o.variant,
                        &h);
    // Every makefile is read: the readers' automata go before the build.
    if (st == 0) mf_release_scanners();
    // The process ends once the make returns: its tables need no freeing.
    if (st == 0) bldr_exit_after_next_make();
    if (st == 0)
      st = bld_make(h, o.goals, static_cast<int>(o.par_count), o.bldhost_file, o.build_letters);
  });
  std::fflush(stdout);
  if (st == 0 && !raised)
    tolvmake_left_at_exit = h;
  else
    mf_require_free_mf_st(&h);
  mf_finalize_getenv();
  stg_free_area(area);
  if (raised) return 2;
  return st == 0 ? 0 : 2;
}
