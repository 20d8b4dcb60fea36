// vob_wkf_create.cpp - streams made below a named parent and streams removed
// again, for the method's stream creation and its rollback.
#include <string>

#include "db/db_api.h"
#include "db/db_wkf_api.h"
#include "vob/vob_wkf.h"
#include "vob_int.h"

namespace {

db_dbid_t wk_obj(db_handle_t* d, int number) {
  db_dbid_t x = 0;
  return db_get_wk_obj(d, number, &x) == 0 ? x : 0;
}

}  // namespace

extern "C" {

int vob_wkf_stream_create_in(vob_vob_h_t_struct* h, const char* name, uint32_t parent,
                             int is_template, vob_event_info_t* event, uint32_t* stream) {
  if (!vob__valid(h) || !name || !*name || !parent || !stream) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, parent, &m));
    if (s) return s;
    if (m != VOB_MTYPE_WKF_STREAM && m != VOB_MTYPE_WKF_PROJECT)
      return static_cast<int>(VOB_ST_INVALID);
    uint32_t st = 0;
    s = vob__wkf_create_named(d, VOB_MTYPE_WKF_STREAM, name, wk_obj(d, VOB_WKOBJ_ACTYPE_STREAM),
                              event, &st);
    wkf_stream_info_t si{nullptr, parent, 0, 0};
    if (s == 0) s = vob__st(db_wkf_stream_set_info(d, st, &si));
    if (s == 0 && is_template) s = vob__st(db_wkf_stream_template_set_info(d, st, &si));
    // Its three folder objects: of child streams, of activities, of timelines.
    uint32_t f[3] = {0, 0, 0};
    db_dbid_t ft = wk_obj(d, VOB_WKOBJ_ACTYPE_FOLDER_OBJ);
    for (auto& x : f)
      if (s == 0) s = vob__wkf_create_named(d, VOB_MTYPE_WKF_LEGACY_OBJ, nullptr, ft, event, &x);
    if (s == 0) s = vob__st(db_wkf_stream_set_legacy_info(d, st, f[1], f[2], f[0]));
    VOB_FAULT_POINT("vob.wkf.stream_create");
    if (s == 0) *stream = st;
    return s;
  });
}

int vob_wkf_stream_delete(vob_vob_h_t_struct* h, uint32_t stream, vob_event_info_t* event) {
  if (!vob__valid(h) || !stream) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, stream, &m));
    if (s) return s;
    if (m != VOB_MTYPE_WKF_STREAM) return static_cast<int>(VOB_ST_INVALID);
    uint32_t streams = 0, acts = 0;
    s = vob__st(db_wkf_stream_has_child_streams(d, stream, &streams));
    if (s == 0) s = vob__st(db_wkf_stream_has_child_activities(d, stream, &acts));
    if (s) return s;
    if (streams || acts) {
      vob__say("The stream has child streams or activities.\n");
      return static_cast<int>(VOB_ST_FAIL);
    }
    db_dbid_t f[3] = {0, 0, 0};
    db_wkf_stream_get_legacy_info(d, stream, &f[0], &f[1], &f[2]);
    db_dbid_t project = 0;
    db_wkf_stream_get_project(d, stream, &project);
    // Its uses-baseline and other hyperlinks go with it.
    s = vob__drop_hlinks(d, stream);
    if (s == 0) s = vob__st(db_obj_delete(d, stream));
    for (db_dbid_t x : f)
      if (s == 0 && x) s = vob__st(db_obj_delete(d, x));
    VOB_FAULT_POINT("vob.wkf.object_delete");
    if (s == 0 && project) s = vob__write_event(d, project, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    return s;
  });
}

}  // extern "C"
