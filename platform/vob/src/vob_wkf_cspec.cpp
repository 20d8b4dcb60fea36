// vob_wkf_cspec.cpp - a stream's kept config spec and the test-and-set of
// process variables that its identity relies on.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_api_proc.h"
#include "ks/stg.h"
#include "tbs/oid.h"
#include "vob/vob_view.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_cspec.h"
#include "vob_int.h"
#include "xdr2/rgy.h"

namespace {

// The variable's text; 1002 when absent.
int read_var(db_handle_t* d, uint32_t obj, const char* name, std::string& out) {
  uint32_t kind = 0, code = 0;
  char* v = nullptr;
  int s = vob__st(db_process_get_var(d, obj, name, &kind, &code, &v));
  if (s == 0) {
    out = v ? v : "";
    db_process_free_var(d, v);
  }
  return s;
}

// The attached tags, one a line.
std::vector<std::string> split_tags(const std::string& s) {
  std::vector<std::string> out;
  size_t b = 0;
  while (b < s.size()) {
    size_t e = s.find('\n', b);
    if (e == std::string::npos) e = s.size();
    if (e > b) out.push_back(s.substr(b, e - b));
    b = e + 1;
  }
  return out;
}

int change_views(vob_vob_h_t_struct* h, const char* tag, uint32_t stream, bool add,
                 vob_event_info_t* event) {
  if (!vob__valid(h) || !stream || !tag || !*tag || std::strchr(tag, '\n')) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    std::string now;
    int s = read_var(d, stream, VOB_WKF_VIEWS_PVAR, now);
    if (s && s != VOB_ST_NOT_FOUND) return s;
    std::vector<std::string> tags = split_tags(now);
    auto it = std::find(tags.begin(), tags.end(), std::string(tag));
    if (add == (it != tags.end())) return add ? 0 : VOB_ST_NOT_FOUND;
    if (add)
      tags.push_back(tag);
    else
      tags.erase(it);
    std::string text;
    for (const std::string& t : tags) text += t + "\n";
    s = vob__st(db_process_set_var(d, stream, VOB_WKF_VIEWS_PVAR, 1, 0, text.c_str()));
    VOB_FAULT_POINT("vob.wkf.view_set_stream");
    return s ? s : vob__write_event(d, stream, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

// The registry's identity of a view tag; the null UUID for a tag that no
// view holds any longer.
tbs_uuid_t tag_uuid(const std::string& tag) {
  tbs_uuid_t u{};
  const char* region = nullptr;
  if (rgy_get_default_region(&region) != 0) return u;
  rgy_cursor_t cursor = 0;
  rgy_entry_t e = nullptr;
  int32_t n = 0;
  int32_t st = rgy_findbystring_entry(RGY_CLASS_VIEW_TAG, nullptr, region, RGY_F_NAME, tag.c_str(),
                                      &cursor, 1, &e, &n);
  if (cursor) rgy_close_cursor(&cursor);
  if (st == 0 && n > 0 && rgy_getuuid_from_entry(e, RGY_F_VIEW_UUID, &u) != 0) u = tbs_uuid_t{};
  if (e) rgy_delete_entry(&e);
  return u;
}

}  // namespace

extern "C" {

int vob_wkf_stream_get_cspec(vob_vob_h_t_struct* h, uint32_t stream, char** text) {
  if (!vob__valid(h) || !stream || !text) return VOB_BAD_ARG();
  *text = nullptr;
  std::string got;
  int st =
      vob__call(h, 1, [&](db_handle_t* d) { return read_var(d, stream, VOB_WKF_CSPEC_PVAR, got); });
  if (st == VOB_ST_NOT_FOUND) st = 0;
  if (st) return st;
  *text = stg_area_strdup(nullptr, got.c_str());
  return *text ? 0 : 1062;
}

int vob_wkf_stream_set_cspec(vob_vob_h_t_struct* h, uint32_t stream, const char* text,
                             vob_event_info_t* event, int) {
  if (!vob__valid(h) || !stream || !text) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__st(db_process_set_var(d, stream, VOB_WKF_CSPEC_PVAR, 1, 0, text));
    VOB_FAULT_POINT("vob.wkf.stream_set_cspec");
    return s ? s : vob__write_event(d, stream, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_obj_tas_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                            const char* expected, const char* value, vob_event_info_t* event) {
  if (!vob__valid(h) || !obj || !name || !*name || !value) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    std::string now;
    int s = read_var(d, obj, name, now);
    if (s && s != VOB_ST_NOT_FOUND) return s;
    if (now != (expected ? expected : "")) return 1087;
    s = vob__st(db_process_set_var(d, obj, name, 1, 0, value));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_utl_view_set_stream(vob_vob_h_t_struct* h, const char* view_tag, uint32_t stream,
                            vob_event_info_t* event) {
  return change_views(h, view_tag, stream, true, event);
}

int vob_utl_view_unset_stream(vob_vob_h_t_struct* h, const char* view_tag, uint32_t stream,
                              vob_event_info_t* event) {
  return change_views(h, view_tag, stream, false, event);
}

int vob_wkf_stream_num_views(vob_vob_h_t_struct* h, uint32_t stream, int* count) {
  if (!vob__valid(h) || !stream || !count) return VOB_BAD_ARG();
  std::string now;
  int st =
      vob__call(h, 1, [&](db_handle_t* d) { return read_var(d, stream, VOB_WKF_VIEWS_PVAR, now); });
  if (st && st != VOB_ST_NOT_FOUND) return st;
  *count = static_cast<int>(split_tags(now).size());
  return 0;
}

int vob_wkf_stream_view_tag(vob_vob_h_t_struct* h, uint32_t stream, int index, size_t size,
                            char* tag) {
  if (!vob__valid(h) || !stream || index < 0 || !tag || !size) return VOB_BAD_ARG();
  tag[0] = '\0';
  std::string now;
  int st =
      vob__call(h, 1, [&](db_handle_t* d) { return read_var(d, stream, VOB_WKF_VIEWS_PVAR, now); });
  if (st && st != VOB_ST_NOT_FOUND) return st;
  std::vector<std::string> tags = split_tags(now);
  if (static_cast<size_t>(index) >= tags.size()) return VOB_ST_NOT_FOUND;
  const std::string& t = tags[static_cast<size_t>(index)];
  if (t.size() >= size) return 1084;
  std::memcpy(tag, t.c_str(), t.size() + 1);
  return 0;
}

int vob_wkf_stream_next_views(vob_vob_h_t_struct* h, uint32_t stream,
                              vob_cursor_h_t_struct** cursor, int max, tbs_uuid_t* views,
                              int* count) {
  if (!vob__valid(h) || !stream || !cursor || max <= 0 || !views || !count) return VOB_BAD_ARG();
  *count = 0;
  vob_cursor_h_t_struct* c = *cursor;
  if (!c) {
    // The list is read whole at the first batch: the walk sees the views
    // attached when it started.
    std::string now;
    int st = vob__call(
        h, 1, [&](db_handle_t* d) { return read_var(d, stream, VOB_WKF_VIEWS_PVAR, now); });
    if (st && st != VOB_ST_NOT_FOUND) return st;
    c = new vob_cursor_h_t_struct;
    c->vob = h;
    for (const std::string& t : split_tags(now)) c->uuids.push_back(tag_uuid(t));
  }
  size_t left = c->uuids.size() - static_cast<size_t>(c->pos);
  if (left == 0) {
    delete c;
    *cursor = nullptr;
    return 0;
  }
  int n = static_cast<int>(std::min(left, static_cast<size_t>(max)));
  for (int i = 0; i < n; i++) views[i] = c->uuids[static_cast<size_t>(c->pos + i)];
  c->pos += n;
  *cursor = c;
  *count = n;
  return 0;
}

int vob_utl_view_get_stream(const char* view_tag, stg_area_t, vob_vob_h_t_struct** vob,
                            uint32_t* stream) {
  if (!view_tag || !*view_tag || !vob || !stream) return VOB_BAD_ARG();
  *vob = nullptr;
  *stream = 0;
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (!hooks || !hooks->get_stream) return 0;
  char sel[1024] = "";
  int st = hooks->get_stream(hooks->ctx, view_tag, sizeof sel, sel);
  if (st == VOB_ST_NOT_FOUND) return 0;
  if (st) return st;
  vob_vob_h_t_struct* where = nullptr;
  uint32_t id = 0;
  if ((st = vob_resolve_general(sel, VOB_OBJSEL_STREAM, nullptr, 1, &where, &id, 0, 0)) != 0)
    return st;
  // The view names a stream that is there no longer: a failure, not "none".
  if (!id) return VOB_ST_FAIL;
  *vob = where;
  *stream = id;
  return 0;
}

int vob_ob_get_uvob_pname(vob_vob_h_t_struct* h, size_t size, char* buf) {
  if (!vob__valid(h) || !buf || !size) return VOB_BAD_ARG();
  buf[0] = '\0';
  char tag[1100] = "";
  int st = vob_ob_get_tag(h, 0, sizeof tag, tag);
  if (st == VOB_ST_NOT_FOUND) {
    // Opened by storage or family: the registry's tag of its replica.
    tbs_oid_t o{};
    tbs_uuid_t replica{};
    if ((st = vob_ob_get_replica_oid(h, &o)) != 0) return st;
    tbs_oid_to_uuid(&o, &replica);
    const char* region = nullptr;
    if (rgy_get_default_region(&region) != 0 ||
        rgy_getstring_by_uuid(RGY_CLASS_VOB_TAG, nullptr, region, RGY_F_REPLICA_UUID, &replica,
                              RGY_F_NAME, sizeof tag, tag, nullptr) != 0 ||
        !tag[0])
      return VOB_ST_NOT_FOUND;
    st = 0;
  }
  if (st) return st;
  size_t n = std::strlen(tag);
  if (n >= size) return 1084;
  std::memcpy(buf, tag, n + 1);
  return 0;
}

}  // extern "C"
