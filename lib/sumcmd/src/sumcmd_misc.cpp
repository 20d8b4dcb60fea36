// sumcmd_misc.cpp - setplevel, the question whether a branch type or a
// branch belongs to a stream, and the checkout helper that asks it.
#include <cstring>
#include <string>

#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "ks/imsg.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "sum/sum_string.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd_cmd_int.h"
#include "vob/vob.h"

namespace {

const sumcmd__slot kSlots[] = {
    {0, 1, "Set promotion levels.\n"},
    {1, 2, "Unable to set promotion levels.\n"},
    {2, 3, "Unable to determine stream for brtype \"%s\": %s.\n"},
};
const imsg_catalog_t* catalog() {
  static const sumcmd__catalog c("sumcmd/misc", 11, 3, kSlots, sizeof kSlots / sizeof *kSlots);
  return c.get();
}

enum { MSG_SET = 0, MSG_CANNOT_SET = 1 };
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kVobKind = 4;

// The helper record the checkout commands hand to the repository library.
struct co_helper {
  uintptr_t cookie;
  int (*is_sum_branch)(void* cookie, vob_vob_h_t_struct* vob, uint32_t branch, int32_t* is_sum);
};

int branch_question(void*, vob_vob_h_t_struct* vob, uint32_t branch, int32_t* is_sum) {
  return sumcmd_is_sum_branch(vob, branch, is_sum);
}

int set_plevels(sumcmd_setplevel_args_t* a) {
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_setplevel), &c))
    return kFailed;
  const char* sel = a->invob && *a->invob ? a->invob : ".";
  vob_vob_h_t_struct* h = nullptr;
  uint32_t id = 0;
  if (vob_resolve_general(sel, kVobKind, nullptr, 0, &h, &id, 0, 0) != 0 || !h) return kFailed;
  SUM_StringList levels;
  for (int i = 0; i < a->levels.count; i++) levels.append(SUM_String(a->levels.vec[i]));
  if (c.mode == CMD_COMMENT_QEACH) c.mode = CMD_COMMENT_QUERY;
  const char* comment = nullptr;
  if (cmd__comment_for(&c, nullptr, &comment)) return kFailed;
  return SUM_PLevel::set_plevels(SUM_Vob(h), levels,
                                 SUM_String(a->default_level ? a->default_level : ""), comment)
             ? kFailed
             : 0;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_misc_sumcmd_msg_table_adr(void) {
  return catalog();
}

int sumcmd_setplevel(sumcmd_setplevel_args_t* a) {
  if (!a || set_plevels(a)) {
    imsg_print(IMSG_ERROR, catalog(), MSG_CANNOT_SET);
    return kFailed;
  }
  imsg_print(IMSG_OUTPUT, catalog(), MSG_SET);
  return 0;
}

// Without a repository or an object nothing is a method branch: the flag
// is cleared, as callers read it whatever the status.
int sumcmd_is_sum_brtype(vob_vob_h_t_struct* vob, uint32_t brtype, int32_t* is_sum) {
  if (!is_sum) return kFailed;
  *is_sum = 0;
  if (!vob || !brtype) return 0;
  SUM_Stream owner;
  int st = SUM_BranchType(SUM_Vob(vob), brtype).stream(owner);
  if (st == 0 || st == kNotFound) *is_sum = st == 0 ? 1 : 0;
  return st == kNotFound ? 0 : st;
}

int sumcmd_is_sum_branch(vob_vob_h_t_struct* vob, uint32_t branch, int32_t* is_sum) {
  if (!is_sum) return kFailed;
  *is_sum = 0;
  if (!vob || !branch) return 0;
  uint32_t type = 0;
  int st = vob_obj_get_type(vob, branch, &type);
  if (st) return st;
  return sumcmd_is_sum_brtype(vob, type, is_sum);
}

void sumcmd_co_helper_ctor(void* helper) {
  auto* h = static_cast<co_helper*>(helper);
  h->cookie = 0;
  h->is_sum_branch = branch_question;
}

void sumcmd_co_helper_dtor(void*) {}

}  // extern "C"
