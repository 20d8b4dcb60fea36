// cmdsyn_misc.cpp - the built-in session commands' parsers that a
// command-line session needs from the start: quit (and its alias exit).
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"
#include "client_meters/client_meters.h"

#include <cstdio>
#include <cstdlib>

extern "C" int cmdsyn_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_QUIT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  if (int rc = cmdsyn__no_more(p)) return rc;
  client_meters_finish_program();
  std::fflush(nullptr);
  std::exit(0);
}
