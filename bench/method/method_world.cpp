// method_world.cpp - bulk elements and change sets for the method benches
// (see method_world.h).  Writes through the library's own engine handle,
// between its calls.
#include "method_world.h"

#include <cstdio>
#include <ctime>

#include "db/db_api.h"
#include "db/db_api_hlink.h"
#include "db/db_wkf_api.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob_int.h"

namespace method_world {

namespace {

// Objects a transaction writes before it is committed and the next begun.
constexpr int kPerTransaction = 2000;

int fail(const char* what, int st) {
  fprintf(stderr, "method_world: %s failed with %d\n", what, st);
  return st ? st : 1;
}

#define TRY(what, call)                   \
  do {                                    \
    int st_ = (call);                     \
    if (st_ != 0) return fail(what, st_); \
  } while (0)

db_dbid_t made(db_handle_t* d, int32_t mtype, db_dbid_t type, db_dbid_t* out) {
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  *out = 0;
  return db_obj_create(d, &oid, mtype, nullptr, type, 0, nullptr, out);
}

// The library's handle, its open read ended, in an update transaction.
db_handle_t* begin(vob_vob_h_t_struct* vob) {
  db_handle_t* d = vob->db;
  if (d->trans_kind != 0) db_end_trans(d);
  vob->read_open = false;
  return db_start_trans(d, 2, 1) == 0 ? d : nullptr;
}

int step(db_handle_t* d, int* written, int add) {
  if ((*written += add) < kPerTransaction) return 0;
  *written = 0;
  int st = db_end_trans(d);
  return st ? st : db_start_trans(d, 2, 1);
}

}  // namespace

int make_elements(vob_vob_h_t_struct* vob, int n, uint32_t crde, std::vector<Element>* out) {
  db_handle_t* d = begin(vob);
  if (!d) return fail("start", 1);
  db_dbid_t eltype = 0, main_type = 0;
  TRY("element type", db_obj_resolve_name(d, VOB_MTYPE_ELEM_TYPE, "directory", &eltype));
  TRY("main type", db_get_wk_obj(d, VOB_WKOBJ_MAIN_BRTYPE, &main_type));
  db_ctime_t t{static_cast<int32_t>(time(nullptr)), 0};
  int written = 0;
  for (int k = 0; k < n; k++) {
    Element el;
    TRY("element", made(d, VOB_MTYPE_NSDIR_ELEM, eltype, &el.elem));
    TRY("branch", made(d, VOB_MTYPE_BRANCH, main_type, &el.branch));
    TRY("sprout", db_elem_sprout_main_branch(d, el.elem, el.branch));
    TRY("version 0", made(d, VOB_MTYPE_NSDIR_VERSION, 0, &el.zero));
    TRY("add version 0", db_branch_add_ver(d, el.branch, el.zero, &t));
    if (crde) TRY("root", db_elem_set_crde(d, el.elem, crde == 0xffffffffu ? el.elem : crde));
    tbs_oid_t oid;
    TRY("element oid", db_obj_get_oid(d, el.elem, &oid));
    el.hash = tbs_oid_to_hash32(&oid);
    out->push_back(el);
    TRY("commit", step(d, &written, 1));
  }
  TRY("commit", db_end_trans(d));
  return 0;
}

int sprout_branches(vob_vob_h_t_struct* vob, uint32_t brtype, const std::vector<Element>& elements,
                    std::vector<uint32_t>* out) {
  db_handle_t* d = begin(vob);
  if (!d) return fail("start", 1);
  db_ctime_t t{static_cast<int32_t>(time(nullptr)), 0};
  int written = 0;
  for (const Element& el : elements) {
    db_dbid_t b = 0, v0 = 0;
    TRY("branch", made(d, VOB_MTYPE_BRANCH, brtype, &b));
    TRY("sprout", db_ver_sprout_branch(d, el.zero, b));
    TRY("branch version 0", made(d, VOB_MTYPE_NSDIR_VERSION, 0, &v0));
    TRY("add branch version 0", db_branch_add_ver(d, b, v0, &t));
    out->push_back(b);
    TRY("commit", step(d, &written, 1));
  }
  TRY("commit", db_end_trans(d));
  return 0;
}

int write_csets(vob_vob_h_t_struct* vob, const std::vector<uint32_t>& acts,
                const std::vector<std::vector<uint32_t>>& touches,
                const std::vector<Element>& elements, std::vector<std::vector<uint32_t>>* made_vers,
                const BranchOf& branch_of) {
  db_handle_t* d = begin(vob);
  if (!d) return fail("start", 1);
  db_dbid_t cs_type = 0;
  TRY("change-set type", db_get_wk_obj(d, VOB_WKOBJ_HLTYPE_CHANGE_SET, &cs_type));
  tbs_oid_t family;
  tbs_uuid_to_oid(&vob->family, &family);
  db_ctime_t t{static_cast<int32_t>(time(nullptr)), 0};
  if (made_vers) made_vers->assign(acts.size(), {});
  int written = 0;
  for (size_t i = 0; i < acts.size() && i < touches.size(); i++) {
    tbs_oid_t act_oid;
    TRY("activity oid", db_obj_get_oid(d, acts[i], &act_oid));
    int32_t have = 0;
    wkf_cset_entry_t* held = nullptr;
    TRY("change set", db_wkf_activity_get_changeset(d, acts[i], &have, &held));
    std::vector<wkf_cset_entry_t> entries(held, held + (have > 0 ? have : 0));
    db_wkf_activity_free_changeset(d, have, held);
    for (uint32_t k : touches[i]) {
      const Element& el = elements.at(k);
      db_dbid_t v = 0, link = 0, arrow = 0;
      TRY("version", made(d, VOB_MTYPE_NSDIR_VERSION, 0, &v));
      const db_dbid_t on = branch_of ? branch_of(i, k) : el.branch;
      TRY("add version", db_branch_add_ver(d, on, v, &t));
      tbs_oid_t ver_oid, hl_oid;
      TRY("version oid", db_obj_get_oid(d, v, &ver_oid));
      tbs_oid_create(&hl_oid);
      TRY("hyperlink",
          db_obj_create(d, &hl_oid, VOB_MTYPE_HLINK, nullptr, cs_type, 0, nullptr, &link));
      TRY("arrow", db_arrow_create(d, cs_type, &family, &hl_oid, &family, &act_oid, &family,
                                   &ver_oid, &arrow));
      uint32_t count = 0;
      TRY("count", db_wkf_activity_increment_cset_count(d, acts[i], &count));
      entries.push_back({(el.hash << 32) | count, 1, link});
      if (made_vers) (*made_vers)[i].push_back(v);
    }
    TRY("change set", db_wkf_activity_set_changeset(
                          d, acts[i], static_cast<int32_t>(entries.size()), entries.data()));
    TRY("commit", step(d, &written, static_cast<int>(touches[i].size()) + 1));
  }
  TRY("commit", db_end_trans(d));
  return 0;
}

}  // namespace method_world
