// vob_policy.cpp - users, domains and checkpoints as the database records
// them, and which role maps implement a policy and govern which objects.
#include <string.h>

#include "db/db_api_legacy.h"
#include "db/db_sec_api.h"
#include "vob/vob_info.h"
#include "vob_int.h"

namespace {

char* dup(stg_area_t area, const char* text) {
  return stg_area_strdup(area, text ? text : "");
}

}  // namespace

extern "C" {

int vob_chkpnt_get_info(vob_vob_h_t_struct* h, uint32_t chk, stg_area_t area,
                        vob_chkpnt_info_t* info) {
  if (!vob__valid(h) || !chk || !info) return VOB_BAD_ARG();
  memset(info, 0, sizeof *info);
  vob_chkpnt_info_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    checkpoint_info_t ci;
    memset(&ci, 0, sizeof ci);
    int s = vob__st(db_checkpoint_get_info(d, chk, &ci));
    if (s) return s;
    out.activity = ci.owner;
    out.title = dup(area, ci.text_a);
    out.config_spec = dup(area, ci.text_b);
    db_checkpoint_free_info(d, &ci);
    return 0;
  });
  if (st == 0) *info = out;
  return st;
}

int vob_user_get_info(vob_vob_h_t_struct* h, uint32_t user, stg_area_t area,
                      vob_user_info_t* info) {
  if (!vob__valid(h) || !user || !info) return VOB_BAD_ARG();
  memset(info, 0, sizeof *info);
  vob_user_info_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    user_info_t ui;
    memset(&ui, 0, sizeof ui);
    int s = vob__st(db_user_get_info(d, user, &ui));
    if (s) return s;
    out.full_name = dup(area, ui.full_name);
    out.email = dup(area, ui.email);
    if (ui.ident_count > 0) {
      out.identities = static_cast<vob_user_identity_t*>(
          stg_alloc(area, static_cast<size_t>(ui.ident_count) * sizeof(vob_user_identity_t)));
      if (out.identities) {
        for (int32_t i = 0; i < ui.ident_count; i++) {
          out.identities[i].domain = ui.idents[i].domain;
          out.identities[i].login = dup(area, ui.idents[i].login);
          out.identities[i].identity = dup(area, ui.idents[i].identity);
        }
        out.identity_count = ui.ident_count;
      }
    }
    db_user_free_info(d, &ui);
    return 0;
  });
  if (st == 0) *info = out;
  return st;
}

int vob_domain_get_info(vob_vob_h_t_struct* h, uint32_t domain, stg_area_t area, char** id) {
  if (!vob__valid(h) || !domain || !id) return VOB_BAD_ARG();
  *id = nullptr;
  char* out = nullptr;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    char* name = nullptr;
    int s = vob__st(db_domain_get_info(d, domain, &name));
    if (s) return s;
    out = dup(area, name);
    db_domain_free_info(d, &name);
    return 0;
  });
  if (st == 0) *id = out;
  return st;
}

int vob_obj_get_rolemap(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t* rolemap) {
  if (!vob__valid(h) || !dbid || !rolemap) return VOB_BAD_ARG();
  db_dbid_t r = 0;
  int st =
      vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_obj_get_rolemap(d, dbid, &r)); });
  if (st == 0 && !r) st = VOB_ST_NOT_FOUND;
  if (st == 0) *rolemap = r;
  return st;
}

int vob_rolemap_get_policy(vob_vob_h_t_struct* h, uint32_t rolemap, uint32_t* policy) {
  if (!vob__valid(h) || !rolemap || !policy) return VOB_BAD_ARG();
  db_dbid_t p = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_rolemap_data_t data{};
    int32_t cursor = 0;
    int s = vob__st(db_rolemap_get_info(d, rolemap, &cursor, &data, 0));
    if (s) return s;
    p = data.policy;
    db_rolemap_free_data(d, &data);
    if (cursor) db_cursor_close(d, &cursor);
    return 0;
  });
  if (st == 0 && !p) st = VOB_ST_NOT_FOUND;
  if (st == 0) *policy = p;
  return st;
}

int vob_policy_next_rolemaps(vob_vob_h_t_struct* h, uint32_t policy, vob_cursor_h_t_struct** cursor,
                             int max, uint32_t* rolemaps, int* count) {
  if (!vob__valid(h) || !policy || !rolemaps || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_policy_get_rolemaps(d, policy, id, max, rolemaps, n);
  });
}

int vob_rolemap_next_objs(vob_vob_h_t_struct* h, uint32_t rolemap, vob_cursor_h_t_struct** cursor,
                          int max, uint32_t* objs, int* count) {
  if (!vob__valid(h) || !rolemap || !objs || max <= 0) return VOB_BAD_ARG();
  db_dbid_t eacl = 0;
  if (!*cursor) {
    int st = vob__call(
        h, 1, [&](db_handle_t* d) { return vob__st(db_rolemap_get_eacl(d, rolemap, &eacl)); });
    if (st != 0) return st;
    if (!eacl) {
      *count = 0;
      return 0;
    }
  }
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    if (!*id && !eacl) {
      int32_t s = db_rolemap_get_eacl(d, rolemap, &eacl);
      if (s) return s;
    }
    return db_rolemap_next_objs(d, eacl, 0, id, max, objs, n);
  });
}

}  // extern "C"
