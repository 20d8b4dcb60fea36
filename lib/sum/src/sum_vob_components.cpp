// sum_vob_components.cpp - the command layer's two questions of the method:
// whether a repository holds components (asked before it is removed) and
// whether a version is recorded in a baseline (asked before it is removed).

#include "sum/sum_components.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_trace.h"
#include "sum/sum_version.h"
#include "sum/sum_vob.h"
#include "sum/sum_vob_cursor.h"
#include "sum/sum_vob_object.h"
#include "sum_int_error.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

// The hyperlink from a baseline to the label type that records it.
constexpr vob_wkobj_t kBaselineLabel = static_cast<vob_wkobj_t>(69);

// The repository's root directory element (well-known object 2).
int root_dir(const SUM_Vob& vob, uint32_t& root) {
  return vob_ob_get_wk_obj(vob.handle(), VOB_WKOBJ_ROOT_DIR, &root);
}

// Whether the repository's root directory element roots a component.
int is_componentized(const SUM_Vob& vob, int& answer) {
  answer = 0;
  uint32_t root = 0;
  int st = root_dir(vob, root);
  return st ? st : SUM_Element(vob, root).is_crde(answer);
}

// Whether an entry of the root directory's latest version on main roots a
// component (its version 0 is empty: a component made below the root is
// named in a later one).
int has_sub_vob_components(const SUM_Vob& vob, int& answer) {
  answer = 0;
  vob_vob_h_t_struct* h = vob.handle();
  uint32_t root = 0, main = 0, dirver = 0;
  int st = root_dir(vob, root);
  if (st == 0) st = vob_elem_get_main_branch(h, root, &main);
  if (st == 0) st = vob_branch_get_latest_ver(h, main, &dirver);
  if (st) return st;
  SUM_VobCursor cursor(vob);
  char* names[100];
  uint32_t ids[100];
  for (;;) {
    int n = 0;
    SUM_StgArea area;
    if ((st = vob_nsdir_next_entries(h, dirver, &cursor.handle(), 100, area, names, ids, &n)) != 0)
      return st;
    for (int i = 0; i < n; i++) {
      int crde = 0;
      if ((st = SUM_Element(vob, ids[i]).is_crde(crde)) != 0) return st;
      if (crde) {
        answer = 1;
        return 0;
      }
    }
    if (n == 0 || cursor.is_null()) return 0;
  }
}

}  // namespace

extern "C" {

int sum_vob_has_components(struct vob_vob_h_t_struct* handle, int* has) {
  SUM_Trace t("sum_vob_has_components", 4);
  if (!handle || !has) return SUM_LOG_INT_ERROR();
  *has = 0;
  const SUM_Vob vob(handle);
  int answer = 0;
  int st = is_componentized(vob, answer);
  if (st == 0 && !answer) st = has_sub_vob_components(vob, answer);
  if (st == 0) *has = answer;
  return st;
}

int sum_version_has_baseline(struct vob_vob_h_t_struct* handle, uint32_t ver, int* has) {
  SUM_Trace t("sum_version_has_baseline", 4);
  if (!handle || !ver || !has) return SUM_LOG_INT_ERROR();
  *has = 0;
  const SUM_Vob vob(handle);
  SUM_VobCursor cursor(vob);
  for (;;) {
    uint32_t types[10];
    int n = 0;
    int st = vob_ver_next_labels(handle, ver, &cursor.handle(), 10, types, &n);
    if (st) {
      t.info(1, "cannot read the version's labels");
      return st;
    }
    for (int i = 0; i < n; i++) {
      int answer = 0;
      if ((st = SUM_VobObject(vob, types[i]).has_hyperlink(kBaselineLabel, 0, answer)) != 0)
        return st;
      if (answer) {
        *has = 1;
        return 0;
      }
    }
    if (n == 0 || cursor.is_null()) return 0;
  }
}

}  // extern "C"
