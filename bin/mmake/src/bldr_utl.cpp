// bldr_utl.cpp - the builder's name helpers that the makefile model uses.
// Without a view the path reachable from the working directory is the
// plain absolute path.

#include "mmake/bldr_utl.h"

#include <cerrno>

#include "ks/wild.h"
#include "mf_int.h"

namespace {
const char kTrace[] = "bld/bldr_utl";
}

extern "C" {

int bldr_utl_cwd_accessible_abs_pn(const char* pn, size_t sizeof_caa_pn, char* caa_pn) {
  PFM_ASSERT(pn != nullptr && "pn != NULL");
  PFM_ASSERT(sizeof_caa_pn > 1 && "sizeof_caa_pn > 1");
  PFM_ASSERT(caa_pn != nullptr && "caa_pn != NULL");
  if (fileutl_abspn(pn, caa_pn, sizeof_caa_pn) == 0) return 0;
  caa_pn[0] = '\0';
  return errno == ERANGE ? MF_ST_TOO_BIG : MF_ST_ERROR;
}

int bldr_utl_is_dot_class_pn(const char* pn) {
  return pn && fileutl_patt_match("%.class", pn) ? 1 : 0;
}

int bldr_utl_tgt_is_gnu_order_only_specifier(const char* tgt_pn) {
  PFM_ASSERT(tgt_pn != nullptr && "tgt_pn != NULL");
  bool trace = mf_trace_gate(kTrace, 4);
  if (trace)
    imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1,
                      "Entering bldr_utl_tgt_is_gnu_order_only_specifier for target : %s\n",
                      tgt_pn);
  int is = tgt_pn[0] == '|' && tgt_pn[1] == '\0';
  if (trace)
    imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1,
                      "Leaving bldr_utl_tgt_is_gnu_order_only_specifier for target : %s\n", tgt_pn);
  return is;
}

}  // extern "C"
