// vob_types.cpp - definitions of trigger and element types read and
// replaced, and the answers about global types: this library keeps no
// administrative hierarchy, so every type is an ordinary one of its own
// repository.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_api_trigger.h"
#include "vob_data.h"

namespace {

char* dup_text(const char* s) {
  return strdup(s ? s : "");
}

// Copies the engine's definition into the caller's (every list malloc'd).
int from_db(const db_trtype_info_t& in, vob_trtype_info_t* out) {
  std::memset(out, 0, sizeof *out);
  out->all = in.ti_all;
  out->print = in.ti_flags & 1;
  // Flag bit 2 marks a pre-operation trigger.
  out->firing = (in.ti_flags & 2) ? 1 : 2;
  out->kind = in.ti_scope;
  std::memcpy(out->ops, in.ti_ops, sizeof out->ops);
  bool ok = true;
  if (in.ti_action_count > 0) {
    out->actions = static_cast<vob_trtype_action_t*>(
        calloc(static_cast<size_t>(in.ti_action_count), sizeof *out->actions));
    ok = out->actions != nullptr;
    for (int i = 0; ok && i < in.ti_action_count; i++, out->action_count++) {
      out->actions[i].kind = in.ti_actions[i].kind;
      ok = (out->actions[i].text = dup_text(in.ti_actions[i].text)) != nullptr;
    }
  }
  if (ok && in.ti_name_count > 0) {
    out->users = static_cast<char**>(calloc(static_cast<size_t>(in.ti_name_count), sizeof(char*)));
    ok = out->users != nullptr;
    for (int i = 0; ok && i < in.ti_name_count; i++, out->user_count++)
      ok = (out->users[i] = dup_text(in.ti_names[i])) != nullptr;
  }
  if (ok && in.ti_restriction_count > 0) {
    out->restrictions = static_cast<vob_trtype_restriction_t*>(
        calloc(static_cast<size_t>(in.ti_restriction_count), sizeof *out->restrictions));
    ok = out->restrictions != nullptr;
    for (int i = 0; ok && i < in.ti_restriction_count; i++, out->restriction_count++) {
      out->restrictions[i].mtype = in.ti_restrictions[i].mtype;
      out->restrictions[i].dbid = in.ti_restrictions[i].dbid;
    }
  }
  if (!ok) vob_trtype_free_info(out);
  return ok ? 0 : VOB_ST_FAIL;
}

int check_info(const vob_trtype_info_t* in) {
  if (in->kind < 1 || in->kind > 3 || in->action_count < 0 || in->user_count < 0 ||
      in->restriction_count < 0 || (in->action_count && !in->actions) ||
      (in->user_count && !in->users) || (in->restriction_count && !in->restrictions))
    return VOB_BAD_ARG();
  // Operations run from 1 to 134: bits 134 and up are no operation.
  if ((in->ops[4] >> 6) != 0) return VOB_BAD_ARG();
  for (int i = 0; i < in->action_count; i++)
    if (in->actions[i].kind < 1 || in->actions[i].kind > 6 || !in->actions[i].text)
      return VOB_BAD_ARG();
  for (int i = 0; i < in->user_count; i++)
    if (!in->users[i] || !*in->users[i]) return VOB_BAD_ARG();
  return 0;
}

}  // namespace

extern "C" {

void vob_trtype_free_info(vob_trtype_info_t* info) {
  if (!info) return;
  for (int i = 0; info->actions && i < info->action_count; i++) free(info->actions[i].text);
  for (int i = 0; info->users && i < info->user_count; i++) free(info->users[i]);
  free(info->actions);
  free(info->users);
  free(info->restrictions);
  std::memset(info, 0, sizeof *info);
}

int vob_trtype_get_info(vob_vob_h_t_struct* h, uint32_t trtype, int with_lists,
                        vob_trtype_info_t* info) {
  if (!h || !trtype || !info) return VOB_BAD_ARG();
  std::memset(info, 0, sizeof *info);
  return vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, trtype, &m));
    if (s == 0 && m != VOB_MTYPE_TRIGGER_TYPE) s = VOB_ST_INVALID;
    db_trtype_info_t in;
    std::memset(&in, 0, sizeof in);
    if (s == 0) s = vob__st(db_trtype_get_info(d, trtype, &in));
    if (s != 0) return s;
    // Leaving the lists out must not hide them from the release below.
    db_trtype_info_t shown = in;
    if (!with_lists) shown.ti_action_count = shown.ti_name_count = shown.ti_restriction_count = 0;
    s = from_db(shown, info);
    db_trtype_free_info(d, &in);
    return s;
  });
}

int vob_trtype_redefine(vob_vob_h_t_struct* h, uint32_t trtype, const vob_trtype_info_t* info,
                        vob_event_info_t* event) {
  if (!h || !trtype || !info) return VOB_BAD_ARG();
  int st = check_info(info);
  if (st != 0) return st;
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, trtype, &m));
    if (s == 0 && m != VOB_MTYPE_TRIGGER_TYPE) s = VOB_ST_INVALID;
    if (s == 0) s = vob__check_locks(d, {trtype}, "trigger type");
    if (s != 0) return s;
    db_trtype_info_t out;
    std::memset(&out, 0, sizeof out);
    out.ti_all = info->all;
    out.ti_flags = (info->print ? 1 : 0) | (info->firing == 1 ? 2 : 0);
    out.ti_scope = info->kind;
    std::memcpy(out.ti_ops, info->ops, sizeof info->ops);
    std::vector<db_trtype_action_t> acts;
    for (int i = 0; i < info->action_count; i++)
      acts.push_back({info->actions[i].kind, info->actions[i].text});
    std::vector<db_trtype_restriction_t> rs;
    for (int i = 0; i < info->restriction_count; i++)
      rs.push_back({info->restrictions[i].mtype, info->restrictions[i].dbid});
    out.ti_action_count = info->action_count;
    out.ti_actions = acts.data();
    out.ti_name_count = info->user_count;
    out.ti_names = info->users;
    out.ti_restriction_count = info->restriction_count;
    out.ti_restrictions = rs.data();
    s = vob__st(db_trtype_set_info(d, trtype, &out));
    return s ? s : vob__write_event(d, trtype, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_eltype_redefine(vob_vob_h_t_struct* h, uint32_t eltype, uint32_t supertype, const char* mgr,
                        vob_event_info_t* event) {
  if (!h || !eltype || eltype == supertype) return VOB_BAD_ARG();
  if (mgr && (!*mgr || std::strchr(mgr, '/') || std::strcmp(mgr, "..") == 0 ||
              std::strcmp(mgr, ".") == 0 || std::strlen(mgr) > 200))
    return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0, sm = 0;
    int s = vob__st(db_obj_get_mtype(d, eltype, &m));
    if (s == 0 && supertype) s = vob__st(db_obj_get_mtype(d, supertype, &sm));
    if (s == 0 && (m != VOB_MTYPE_ELEM_TYPE || (supertype && sm != VOB_MTYPE_ELEM_TYPE)))
      s = VOB_ST_INVALID;
    std::string old, want = mgr ? mgr : "";
    if (s == 0) s = vob__eltype_mgr(d, eltype, &old);
    if (s == 0 && want.empty() && supertype) s = vob__eltype_mgr(d, supertype, &want);
    if (s != 0) return s;
    if (want.empty()) want = old.empty() ? "-directory" : old;
    // The existing elements' containers were written by the old manager.
    int32_t cursor = 0, n = 0;
    db_dbid_t one = 0;
    if (want != (old.empty() ? "-directory" : old) &&
        db_type_next_objs(d, eltype, &cursor, 1, &one, &n) == 0 && n > 0) {
      vob__say("Element type has elements: its manager (\"%s\") cannot change.\n", old.c_str());
      s = VOB_ST_FAIL;
    }
    if (cursor) db_cursor_close(d, &cursor);
    if (s == 0) s = vob__check_locks(d, {eltype}, "element type");
    // The type's own merge kind outlives a change of manager.
    int32_t merge = 0, b = 0;
    char text[256] = "";
    if (s == 0) s = vob__st(db_type_get_info(d, eltype, &merge, &b, sizeof text, text));
    if (s == 0) s = vob__st(db_type_set_info(d, eltype, merge, 0, want.c_str()));
    if (s == 0) s = vob__st(db_type_set_supertypes(d, eltype, &supertype, supertype ? 1 : 0));
    return s ? s : vob__write_event(d, eltype, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

}  // extern "C"
