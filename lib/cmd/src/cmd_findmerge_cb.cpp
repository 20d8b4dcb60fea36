// cmd_findmerge_cb.cpp - the findmerge engine's step calls into the callback
// record of deliver and rebase, the change-set sort and the branch-type test
// of an element query.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "cmd/cmd_findmerge.h"

extern "C" {

void cmd_findmerge_sort_cset(fcset_key_t* keys, int count) {
  if (!keys || count <= 1) return;
  std::sort(keys, keys + count, [](const fcset_key_t& a, const fcset_key_t& b) {
    if (a.vob != b.vob) return a.vob < b.vob;
    const bool da = a.kind == 3, db = b.kind == 3;
    if (da != db) return da;
    if (a.elem != b.elem) return a.elem < b.elem;
    return a.ver > b.ver;
  });
}

int cmd_findmerge_invoke_verctl_cb(cmd_findmerge_cb* cb, int success, int step) {
  if (!cb || !cb->verctl_fn) return 0;
  cb->verctl.success = success;
  cb->verctl.step = step;
  int stop = 0;
  cb->verctl_fn(cb, &stop);
  return stop;
}

int cmd_findmerge_invokeall_verctl_cb(cmd_findmerge_cb* cb, int success, int step,
                                      vob_vob_h_t_struct* vob, uint32_t cset_ver, const char* pname,
                                      uint32_t elem, int kind) {
  if (!cb) return 0;
  cb->verctl.vob = vob;
  cb->verctl.cset_ver = cset_ver;
  cb->verctl.pname = pname;
  cb->verctl.elem = elem;
  cb->verctl.kind = kind;
  return cmd_findmerge_invoke_verctl_cb(cb, success, step);
}

void cmd_findmerge_init_merge_cb(cmd_findmerge_cb* cb, vob_vob_h_t_struct* vob, uint32_t elem,
                                 const char* pname, uint32_t to, uint32_t from, uint32_t base,
                                 int kind) {
  if (!cb) return;
  cb->merge.context = cb->merge_context;
  cb->merge.step = 0;
  cb->merge.vob = vob;
  cb->merge.elem = elem;
  cb->merge.pname = pname;
  cb->merge.to_ver = to;
  cb->merge.from_ver = from;
  cb->merge.base_ver = base;
  cb->merge.kind = kind;
}

int cmd_findmerge_invoke_merge_cb(cmd_findmerge_cb* cb, int step, int* merged) {
  if (!cb || !cb->merge_fn) return 0;
  cb->merge.step = step;
  int local = 0, stop = 0;
  cb->merge_fn(&cb->merge, merged ? merged : &local, &stop);
  return stop;
}

}  // extern "C"
