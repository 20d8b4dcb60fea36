// vob_obj_ahead.cpp - whether many objects exist, read together: a listing
// that drops the objects removed since it was recorded asks for all of its
// objects at once instead of one engine call each.
#include "vob/vob_obj_ahead.h"

#include "db/db_api.h"
#include "db/db_obj_kind_api.h"
#include "vob_int.h"

extern "C" int vob_objs_exist(vob_vob_h_t_struct* h, int n, const uint32_t* ids, int* found) {
  if (!h || n < 0 || (n > 0 && (!ids || !found))) return VOB_BAD_ARG();
  constexpr int kAsk = 64;
  uint32_t ask[kAsk];
  int at[kAsk];
  int32_t mtypes[kAsk];
  for (int i = 0; i < n;) {
    int m = 0;
    for (; i < n && m < kAsk; i++) {
      if (ids[i] == 0) {
        found[i] = 0;  // no object: nothing to ask
        continue;
      }
      ask[m] = ids[i];
      at[m++] = i;
    }
    for (int k = 0; k < m;) {
      int32_t got = 0;
      const int st = vob__call(h, 1, [&](db_handle_t* d) {
        return vob__st(db_objs_get_kinds(d, m - k, ask + k, mtypes, &got));
      });
      for (int32_t j = 0; j < got && k + j < m; j++) found[at[k + j]] = mtypes[j] != 0 ? 1 : 0;
      k += got > 0 ? got : 0;
      if (st == 0 || k >= m) continue;
      // The object whose read failed (a removed one, or one the batch
      // cannot read) is asked as its own check asks it.
      if (const int own = vob_obj_exists(h, ask[k], &found[at[k]]); own != 0) return own;
      k++;
    }
  }
  return 0;
}
