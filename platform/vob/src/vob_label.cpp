// vob_label.cpp - one label type put on, or taken off, a batch of versions
// in one transaction.  Each version gets its own status, so one that is
// locked or already labelled elsewhere fails alone and the rest go on.
#include <cstring>
#include <vector>

#include "ks/imsg.h"
#include "vob_data.h"

namespace {

constexpr int kMaxBatch = 64;

bool batch_args_ok(vob_vob_h_t_struct* h, const uint32_t* vers, int count, uint32_t lbtype,
                   const int* statuses) {
  return h && vers && lbtype && statuses && count > 0 && count <= kMaxBatch;
}

void trace_batch(const char* what, int count) {
  if (imsg_should_trace("vob_label"))
    imsg_print(IMSG_TRACE, nullptr, -1, "%s: %d versions in one call\n", what, count);
}

}  // namespace

extern "C" {

int vob_vers_add_label(vob_vob_h_t_struct* h, const uint32_t* vers, int count, uint32_t lbtype,
                       int replace, const char*, vob_event_info_t* event, uint32_t* prev,
                       int* statuses) {
  if (!batch_args_ok(h, vers, count, lbtype, statuses) || !prev) return VOB_BAD_ARG();
  trace_batch("vob_vers_add_label", count);
  for (int i = 0; i < count; i++) statuses[i] = VOB_ST_FAIL, prev[i] = 0;
  std::vector<int> st(count, 0);
  std::vector<uint32_t> before(count, 0);
  int rc = vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, lbtype, &m));
    if (s == 0 && m != VOB_MTYPE_LABEL_TYPE) s = VOB_ST_INVALID;
    if (s != 0) return s;
    char name[256] = "";
    db_obj_get_name(d, lbtype, sizeof name, name);
    for (int i = 0; i < count; i++) {
      db_dbid_t elem = 0, bra = 0;
      st[i] = vob__st(db_ver_get_elem(d, vers[i], &elem));
      if (st[i] == 0) st[i] = vob__st(db_ver_get_branch(d, vers[i], &bra));
      if (st[i] == 0) st[i] = vob__check_locks(d, {vers[i], elem, bra, lbtype}, "label");
      if (st[i] == 0) st[i] = vob__check_right(d, elem, 19, "Modify", "label");
      if (st[i] != 0) continue;
      // A second version of one element in the same batch sees the first.
      db_dbid_t held = 0;
      int32_t several = 0;
      int32_t r = db_label_lookup(d, lbtype, elem, 0, &held, &several);
      if (r != 0 && r != DB_ST_NOTHING) {
        st[i] = vob__st(r);
        continue;
      }
      before[i] = held;
      if (held == vers[i]) continue;
      if (held && !replace) {
        vob__say("Label \"%s\" is already on another version of the element.\n", name);
        st[i] = VOB_ST_EXISTS;
        continue;
      }
      if (held) {
        if ((s = vob__st(db_label_remove(d, lbtype, held))) != 0) return s;
        if ((s = vob__write_event(d, held, VOB_EVKIND_MODIFY, VOB_OP_NONE, event)) != 0) return s;
      }
      if ((s = vob__st(db_label_apply(d, lbtype, vers[i]))) != 0) return s;
      if ((s = vob__write_event(d, vers[i], VOB_EVKIND_MODIFY, VOB_OP_NONE, event)) != 0) return s;
    }
    return 0;
  });
  if (rc != 0 && count > 1) {
    // One version the engine refused undid the whole batch: the versions go
    // again one at a time, so only that one fails.
    for (int i = 0; i < count; i++)
      vob_vers_add_label(h, vers + i, 1, lbtype, replace, nullptr, event, prev + i, statuses + i);
    return 0;
  }
  if (rc != 0) {
    statuses[0] = rc;
    return rc;
  }
  for (int i = 0; i < count; i++) statuses[i] = st[i], prev[i] = before[i];
  return 0;
}

int vob_vers_drop_label(vob_vob_h_t_struct* h, const uint32_t* vers, int count, uint32_t lbtype,
                        const char*, vob_event_info_t* event, int* statuses) {
  if (!batch_args_ok(h, vers, count, lbtype, statuses)) return VOB_BAD_ARG();
  trace_batch("vob_vers_drop_label", count);
  for (int i = 0; i < count; i++) statuses[i] = VOB_ST_FAIL;
  std::vector<int> st(count, 0);
  int rc = vob__call(h, 2, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      db_dbid_t elem = 0;
      st[i] = vob__st(db_ver_get_elem(d, vers[i], &elem));
      if (st[i] != 0) continue;
      db_dbid_t held = 0;
      int32_t several = 0;
      int32_t r = db_label_lookup(d, lbtype, elem, 0, &held, &several);
      if (r == DB_ST_NOTHING || (r == 0 && held != vers[i])) {
        st[i] = VOB_ST_NOT_FOUND;  // the version does not carry the label
        continue;
      }
      if (r != 0) {
        st[i] = vob__st(r);
        continue;
      }
      if ((st[i] = vob__check_locks(d, {vers[i], lbtype}, "label")) != 0) continue;
      if ((st[i] = vob__check_right(d, vers[i], 23, "Modify", "remove a label")) != 0) continue;
      int s = vob__st(db_label_remove(d, lbtype, vers[i]));
      if (s == 0) s = vob__write_event(d, vers[i], VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
      if (s != 0) return s;
    }
    return 0;
  });
  if (rc != 0 && count > 1) {
    for (int i = 0; i < count; i++)
      vob_vers_drop_label(h, vers + i, 1, lbtype, nullptr, event, statuses + i);
    return 0;
  }
  for (int i = 0; i < count; i++) statuses[i] = rc ? rc : st[i];
  return rc;
}

}  // extern "C"
