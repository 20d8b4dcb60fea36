// cmd_lsvtree.cpp - lsvtree and xlsvtree: an element's version tree as
// indented text, or the graphical version-tree browser "tolvvtree".
//
// The browser is started from the product's tool folder by argument
// vector, never through a shell, so an operand reaches it as typed.
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_event_int.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "ks/clp.h"
#include "ks/sysutl.h"
#include "tbs/log.h"
#include "view/view.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = CMD_ST_FAIL;
constexpr const char* kBrowser = "tolvvtree";
enum { MSG_NOT_ELEMENT = 232, MSG_NO_BRANCH = 1925 };

// The operand's repository, element and object (a branch when it names
// one); 1001 after "Not an element" when it has no element.
int resolve_elem(const char* op, vob_vob_h_t_struct** vob, uint32_t* obj, uint32_t* elem,
                 vob_mtype_t* kind, std::string* pname) {
  char buf[1024] = "";
  int st = cmd_resolve_obj_long(op, 0, 1, vob, obj, elem, kind, sizeof buf, buf);
  if (st != 0) return kFailed;
  // Shown as typed (the resolver's pathname is the absolute one), a
  // branch operand's own branch path cut off.
  *pname = cmd__xpn_elem_part(op, *vob, *obj, *kind);
  if (*elem == 0 && (*kind == CMD_MT_FILE_ELEM || *kind == CMD_MT_NSDIR_ELEM)) *elem = *obj;
  if (*elem == 0) {
    cmd__msgk(IMSG_ERROR, MSG_NOT_ELEMENT, op);
    return kFailed;
  }
  return 0;
}

int run_browser(const std::vector<std::string>& args) {
  char tool[1024];
  if (ks_product_tool_dir(kBrowser, tool, sizeof tool) != 0) {
    cmd__common(IMSG_ERROR, TBS_MSG_CALL_FAILED, kBrowser, "no tool folder");
    return kFailed;
  }
  std::vector<const char*> argv{tool};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int status = 0;
  if (sysutl_invokev_redirect(argv.data(), &status) != 0) {
    cmd__common(IMSG_ERROR, TBS_MSG_CALL_FAILED, tool, strerror(errno));
    return kFailed;
  }
  return status == 0 ? 0 : kFailed;
}

std::vector<std::string> browser_args(int all, int nmerge, int nco, const char* op) {
  std::vector<std::string> args;
  if (all) args.push_back("-all");
  if (nmerge) args.push_back("-nmerge");
  if (nco) args.push_back("-nco");
  args.push_back(op);
  return args;
}

int text_tree(const cmd_lsvtree_args_t* a, vob_vob_h_t_struct* vob, uint32_t obj, uint32_t elem,
              vob_mtype_t kind, const std::string& pname) {
  uint32_t start = 0;
  if (a->branch) {
    if (vob_resolve_branch(vob, elem, a->branch, &start) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_NO_BRANCH, a->branch, pname.c_str());
      return kFailed;
    }
  } else if (kind == CMD_MT_BRANCH) {
    start = obj;
  }
  int count = a->short_form ? 0 : a->all ? -1 : 6;
  stg_area_t area = stg_create_area(0);
  if (!area) return CMD_ST_NO_MEMORY;
  cmd_vtree_branch_t* root = nullptr;
  int st = cmd_utl_get_vtree(vob, elem, start, !a->nrecurse, !a->all, !a->nco, count, a->merge,
                             a->merge, area, &root);
  if (st == 0)
    st = cmd_utl_print_vtree(pname.c_str(), vob, root, 0, 1, count, a->merge, a->merge,
                             !a->short_form, a->obsolete);
  stg_free_area(area);
  return st == 0 ? 0 : kFailed;
}

int lsvtree_run(cmd_lsvtree_args_t* a) {
  int result = 0;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* op = a->pnames.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    std::string pname;
    int st = resolve_elem(op, &vob, &obj, &elem, &kind, &pname);
    if (st == 0)
      st = a->graphical ? run_browser(browser_args(a->all, a->nmerge, a->nco, op))
                        : text_tree(a, vob, obj, elem, kind, pname);
    if (st != 0) result = kFailed;
  }
  return result;
}

int xlsvtree_run(cmd_xlsvtree_args_t* a) {
  int result = 0;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* op = a->pnames.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    std::string pname;
    int st = resolve_elem(op, &vob, &obj, &elem, &kind, &pname);
    if (st == 0) st = run_browser(browser_args(a->all, a->nmerge, a->nco, op));
    if (st != 0) result = kFailed;
  }
  return result;
}

template <typename Body>
int frame(const char* name, Body body) {
  return cmd__frame(name, cmd__frame_end::end_reads, body);
}

}  // namespace

extern "C" {

int cmd_lsvtree(cmd_lsvtree_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_lsvtree", "lib/cmd/cmd_lsvtree");
  return frame("cmd_lsvtree", [&] {
    cmd__listing_hold hold;
    cmd__naming_hold naming;
    return lsvtree_run(args);
  });
}

int cmd_xlsvtree(cmd_xlsvtree_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_xlsvtree", "lib/cmd/cmd_lsvtree");
  return frame("cmd_xlsvtree", [&] { return xlsvtree_run(args); });
}

}  // extern "C"
