// bldr_cm_autoco.cpp - automatic checkout and checkin around a build: a
// loaded version that a rebuild is about to replace is checked out first,
// and with automatic checkin the derived object built over a checked-out
// element is checked in afterwards.  Both run the product's tolvtool.
//
// In a snapshot view a derived object checked in as a version is loaded
// like any version, so the loaded versions of elements (file versions and
// derived-object versions) are what a checkout is asked for.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bldr_int.h"
#include "ks/imsg.h"
#include "ks/list.h"
#include "ks/sysutl.h"
#include "mmake/bld.h"
#include "mmake/bldr_utl.h"
#include "mmake/mf.h"
#include "tbs/product.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "vob/vob.h"

namespace {

const char kCat[] = "bld/bldr_utl";

// Paths known to correspond to no element: never asked again.
std::unordered_map<std::string, int>& checkout_table() {
  static auto* t = new std::unordered_map<std::string, int>();
  return *t;
}

std::string abs_of(const char* pn) {
  if (pn[0] == '/') return pn;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return pn;
  return std::string(cwd) + "/" + pn;
}

// The load's answer for a pathname: 0 with its meta-type, element and
// whether the load records a checkout; else the view's status.
int load_info(const std::string& pn, uint32_t* mtype, tbs_oid_t* elem, bool* checked_out) {
  tbs_oid_t obj{}, ver{};
  uint32_t ft = 0, flags = 0, rule = 0;
  char rel[1024];
  *mtype = 0;
  *elem = tbs_oid_null;
  int st = view_ws_lookup_pn(pn.c_str(), 0, 1, 0, nullptr, &obj, elem, mtype, &ft, &flags, &ver,
                             &rule, nullptr, sizeof rel, rel);
  *checked_out = st == 0 && (flags & VIEW_LF_CHECKED_OUT);
  return st;
}

bool needs_checkout(const char* pn) {
  uint32_t mt = 0;
  tbs_oid_t elem{};
  bool co = false;
  if (load_info(abs_of(pn), &mt, &elem, &co) != 0) return false;
  return (mt == 6 || mt == 8) && !tbs_oid_is_null(&elem) && !co;
}

bool needs_checkin(view_handle_t* vh, const char* pn) {
  tbs_oid_t oid{}, elem{};
  uint32_t mt = 0;
  if (view_get_oids(abs_of(pn).c_str(), 0, &oid, &elem, &mt) != 0 || mt == 0) return false;
  if (mt != 9 && mt != 22 && mt != 26) return false;
  tbs_oid_t checked_out = tbs_oid_null;
  return bldr_utl_check_for_checkout(pn, vh, &checked_out) == 0 && !tbs_oid_is_null(&checked_out);
}

// Runs tolvtool for one path: 0, or 1001 (printed).
int run_tool(bool checkin, int verbose, const char* pn) {
  char tool[1024];
  struct stat sb;
  if (tbs_product_tool_dir("tolvtool", tool, sizeof tool) != 0 || stat(tool, &sb) != 0) {
    imsg_print_shared(IMSG_ERROR, kCat, _bldr_utl_mmake_msg_table_adr(), checkin ? 41 : 35,
                      "tolvtool");
    return 1001;
  }
  std::vector<const char*> argv = {tool};
  if (checkin) {
    argv.insert(argv.end(),
                {"checkin", "-ptime", "-ident", "-c", "make-auto-derived-object-checkin"});
  } else {
    argv.insert(argv.end(), {"checkout", "-ptime", "-c", "make-auto-derived-object-checkout"});
  }
  argv.push_back(pn);
  std::string line;
  for (const char* a : argv) {
    std::string next = line.empty() ? a : line + " " + a;
    if (next.size() >= 1024) break;
    line = next;
  }
  argv.push_back(nullptr);
  if (verbose) imsg_print_shared(IMSG_OUTPUT, kCat, nullptr, -1, "%s\n", line.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  // The tool changes the repository: the builder's open handles would
  // hold it locked against the tool.
  vob_ob_close_all();
  int status = 0;
  if (sysutl_invokev_redirect(argv.data(), &status) < 0 || status != 0) {
    imsg_print_shared(IMSG_ERROR, kCat, _bldr_utl_mmake_msg_table_adr(), checkin ? 43 : 37, pn);
    return 1001;
  }
  return 0;
}

// A checked-out derived object is the view's own derived object: the
// script's write over it then makes a new one, which a checkin can take.
void register_checked_out(const char* pn) {
  std::string a = abs_of(pn);
  tbs_uuid_t vu{};
  view_handle_t* vh = nullptr;
  if (ws_get_view(a.c_str(), &vu) != 0 ||
      view_get_handle_by_uuid(&vu, nullptr, nullptr, 0, &vh) != 0 || !vh)
    return;
  tbs_oid_t oid{};
  tbs_oid_create(&oid);
  view_obj_register(vh, a.c_str(), 22, &oid, nullptr);
  view_free_handle(vh);
}

int checkout_one(int verbose, const char* pn) {
  if (!needs_checkout(pn)) return 0;
  if (run_tool(false, verbose, pn) != 0) return 1001;
  register_checked_out(pn);
  return 0;
}

}  // namespace

extern "C" {

int bldr_utl_check_for_checkout(const char* pn, view_handle_t* vh, tbs_oid_t* elem_out) {
  (void)vh;
  auto& table = checkout_table();
  auto it = table.find(pn);
  if (it != table.end() && it->second == 0) return 0;
  uint32_t mt = 0;
  tbs_oid_t elem{};
  bool co = false;
  int st = load_info(abs_of(pn), &mt, &elem, &co);
  if (st != 0 || tbs_oid_is_null(&elem)) {
    table[pn] = 0;  // no element there
    return 0;
  }
  table[pn] = 1;
  if (!co) return 0;
  if (mf_trace_gate(kCat, 4)) {
    char text[TBS_OID_STR_SIZE];
    tbs_oid_to_str(&elem, text, sizeof text);
    imsg_print_shared(IMSG_TRACE, kCat, _bldr_utl_mmake_msg_table_adr(), 33, pn);
    imsg_print_shared(IMSG_KIND9, kCat, _bldr_utl_mmake_msg_table_adr(), 34, text);
  }
  *elem_out = elem;
  return 0;
}

int bldr_utl_require_auto_do_checkouts(int verbose, const char* tgt_pn, list_handle_t cotargets) {
  int st = 0;
  if (tgt_pn && checkout_one(verbose, tgt_pn) != 0) st = 1001;
  for (size_t i = 0; cotargets && i < list_count(cotargets); ++i) {
    const char* c = static_cast<const char*>(list_nth(cotargets, i));
    if (c && checkout_one(verbose, c) != 0) st = 1001;
  }
  return st;
}

void bldr_utl_require_auto_do_checkins(view_handle_t* vh, int verbose, const char* tgt_pn,
                                       list_handle_t cotargets) {
  if (tgt_pn && needs_checkin(vh, tgt_pn)) run_tool(true, verbose, tgt_pn);
  for (size_t i = 0; cotargets && i < list_count(cotargets); ++i) {
    const char* c = static_cast<const char*>(list_nth(cotargets, i));
    if (c && needs_checkin(vh, c)) run_tool(true, verbose, c);
  }
}

}  // extern "C"
