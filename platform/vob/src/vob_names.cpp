// vob_names.cpp - directory names changed in place (a privileged user's
// -nco), the interests that keep a version from removal, and the branches
// sprouted from a version.
#include <cstring>

#include "vob_data.h"

namespace {

// A directory version that may change: checked out, or any directory
// version when the caller changes it in place.
int dirver_ok(db_handle_t* d, uint32_t dirver, int need_ckout) {
  db_dbid_t ck = 0;
  int32_t m = 0;
  if (need_ckout) return db_ver_get_ckout(d, dirver, &ck) == 0 ? 0 : VOB_ST_FAIL;
  int s = vob__st(db_obj_get_mtype(d, dirver, &m));
  return s ? s : m == VOB_MTYPE_NSDIR_VERSION ? 0 : VOB_ST_INVALID;
}

}  // namespace

extern "C" {

int vob_nsdir_catalog_obj_ext(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                              uint32_t obj, int need_ckout, vob_event_info_t* event) {
  if (!h || !dirver || !name || !*name || !obj || std::strchr(name, '/')) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = dirver_ok(d, dirver, need_ckout);
    if (s == 0) s = vob__check_right(d, dirver, 11, "Modify", "link into the directory");
    if (s == 0) s = vob__st(db_nsdir_ver_catalog_obj(d, dirver, name, obj));
    return s ? s : vob__write_event(d, dirver, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_nsdir_uncatalog_obj_ext(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                                int need_ckout, vob_event_info_t* event) {
  if (!h || !dirver || !name || !*name) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = dirver_ok(d, dirver, need_ckout);
    // Taking a name out changes the directory as making one does.
    if (s == 0) s = vob__check_right(d, dirver, 17, "Modify", "remove a name from the directory");
    if (s == 0) s = vob__st(db_nsdir_ver_uncatalog_obj(d, dirver, name));
    return s ? s : vob__write_event(d, dirver, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_slink_create_cat_update_ext(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                                    const char* text, int need_ckout, vob_event_info_t* event,
                                    uint32_t* slink) {
  if (need_ckout) return vob_slink_create_cat_update(h, dirver, name, text, event, slink);
  if (!h || !dirver || !name || !*name || std::strchr(name, '/') || !text || !slink)
    return VOB_BAD_ARG();
  if (std::strlen(text) > 4095) return VOB_BAD_ARG();
  db_dbid_t made = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t other = 0;
    int s = dirver_ok(d, dirver, 0);
    if (s == 0) s = vob__check_right(d, dirver, 33, "Modify", "link into the directory");
    if (s != 0) return s;
    if (db_nsdir_ver_lookup_entry(d, dirver, name, &other) == 0 && other)
      return static_cast<int>(VOB_ST_EXISTS);
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    s = vob__st(db_obj_create(d, &oid, VOB_MTYPE_SLINK, nullptr, 0, 0, nullptr, &made));
    if (s == 0) s = vob__st(db_slink_set_text(d, made, text));
    if (s == 0) s = vob__st(db_nsdir_ver_catalog_obj(d, dirver, name, made));
    return s ? s : vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
  });
  if (st == 0) *slink = made;
  return st;
}

int vob_ver_get_interests(vob_vob_h_t_struct* h, uint32_t ver, int mask, int* flags) {
  if (!h || !ver || !flags) return VOB_BAD_ARG();
  int got = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    // Whether a one-item query finds anything; a failed query is an answer
    // of its own.
    auto any = [&](auto query, int* s) {
      int32_t cursor = 0, n = 0;
      db_dbid_t one = 0;
      *s = vob__st(query(&cursor, &one, &n));
      if (cursor) db_cursor_close(d, &cursor);
      return *s == 0 && n > 0;
    };
    int s = 0;
    if ((mask & VOB_VER_INTEREST_LABELS) &&
        any([&](int32_t* c, db_dbid_t* o,
                int32_t* n) { return db_ver_next_labels(d, ver, c, 1, o, n); },
            &s))
      got |= VOB_VER_INTEREST_LABELS;
    if (s == 0 && (mask & VOB_VER_INTEREST_SUBBRANCHES) &&
        any([&](int32_t* c, db_dbid_t* o,
                int32_t* n) { return db_ver_next_sub_branches(d, ver, c, 1, o, n); },
            &s))
      got |= VOB_VER_INTEREST_SUBBRANCHES;
    if (s == 0 && (mask & VOB_VER_INTEREST_ATTRS) &&
        any(
            [&](int32_t* c, db_dbid_t* o, int32_t* n) {
              db_attr_value_t v{};
              return db_obj_next_attrs(d, ver, c, 1, o, &v, n);
            },
            &s))
      got |= VOB_VER_INTEREST_ATTRS;
    for (int end = 0; s == 0 && (mask & VOB_VER_INTEREST_HLINKS) && end < 2; end++)
      if (any([&](int32_t* c, db_dbid_t* o,
                  int32_t* n) { return db_obj_next_arrows(d, ver, end, 0, c, 1, o, n); },
              &s))
        got |= VOB_VER_INTEREST_HLINKS;
    return s;
  });
  if (st == 0) *flags = got;
  return st;
}

int vob_ver_next_sub_branches(vob_vob_h_t_struct* h, uint32_t ver, vob_cursor_h_t_struct** cursor,
                              int max, uint32_t* branches, int* count) {
  if (!h || !ver || !branches || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_ver_next_sub_branches(d, ver, id, max, branches, n);
  });
}

}  // extern "C"
