// vob_wkf.cpp - the change method's folders, projects, streams, activities
// and baselines as the database records them: their texts, parents and
// children.
#include <string.h>

#include <vector>

#include "db/db_wkf_api.h"
#include "vob/vob_info.h"
#include "vob_int.h"

namespace {

char* dup(stg_area_t area, const char* text) {
  return stg_area_strdup(area, text ? text : "");
}

int scan(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max, uint32_t* out, int* count,
         int32_t (*fn)(db_handle_t*, db_dbid_t, int32_t*, int32_t, db_dbid_t*, int32_t*),
         uint32_t of) {
  if (!vob__valid(h) || !of || !out || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return fn(d, of, id, max, out, n);
  });
}

}  // namespace

extern "C" {

int vob_wkf_activity_get_info(vob_vob_h_t_struct* h, uint32_t act, stg_area_t area,
                              vob_wkf_activity_info_t* info) {
  if (!vob__valid(h) || !act || !info) return VOB_BAD_ARG();
  vob_wkf_activity_info_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    wkf_activity_info_t ai;
    memset(&ai, 0, sizeof ai);
    int s = vob__st(db_wkf_activity_get_info(d, act, &ai));
    if (s) return s;
    out.headline = dup(area, ai.text);
    out.stream = ai.stream;
    out.cset_count = ai.cset_count;
    out.state = ai.state;
    db_wkf_activity_free_info(d, &ai);
    return 0;
  });
  if (st == 0) *info = out;
  return st;
}

int vob_wkf_activity_get_parent(vob_vob_h_t_struct* h, uint32_t act, uint32_t* stream) {
  if (!stream) return VOB_BAD_ARG();
  stg_area_t area = stg_create_area(0);
  vob_wkf_activity_info_t info{};
  int st = vob_wkf_activity_get_info(h, act, area, &info);
  stg_free_area(area);
  if (st == 0 && !info.stream) st = VOB_ST_NOT_FOUND;
  if (st == 0) *stream = info.stream;
  return st;
}

int vob_wkf_baseline_get_info(vob_vob_h_t_struct* h, uint32_t baseline, stg_area_t area,
                              vob_wkf_baseline_info_t* info) {
  if (!vob__valid(h) || !baseline || !info) return VOB_BAD_ARG();
  vob_wkf_baseline_info_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    wkf_baseline_info_t bi;
    memset(&bi, 0, sizeof bi);
    int s = vob__st(db_wkf_baseline_get_info(d, baseline, &bi));
    if (s) return s;
    out.owner = bi.owner;
    out.owner_kind = bi.owner_kind;
    out.text = dup(area, bi.text_a);
    out.text2 = dup(area, bi.text_b);
    db_wkf_baseline_free_info(d, &bi);
    return 0;
  });
  if (st == 0) *info = out;
  return st;
}

int vob_wkf_baselines_get_texts(vob_vob_h_t_struct* h, int count, const uint32_t* baselines,
                                stg_area_t area, char** texts) {
  if (!vob__valid(h) || count < 0 || (count > 0 && (!baselines || !texts))) return VOB_BAD_ARG();
  for (int i = 0; i < count; i++)
    if (!baselines[i]) return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      wkf_baseline_info_t bi;
      memset(&bi, 0, sizeof bi);
      int s = vob__st(db_wkf_baseline_get_text(d, baselines[i], &bi));
      if (s) {
        for (int k = 0; k < count; k++) texts[k] = nullptr;
        return s;
      }
      texts[i] = dup(area, bi.text_a);
      db_wkf_baseline_free_info(d, &bi);
    }
    return 0;
  });
}

namespace {

// The walk of both listings; oids null for the texts alone.
int next_texts(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max, uint32_t* baselines,
               tbs_oid_t* oids, stg_area_t area, char** texts, int* count) {
  if (!vob__valid(h) || max <= 0 || !baselines || !texts) return VOB_BAD_ARG();
  std::vector<wkf_baseline_info_t> infos(static_cast<size_t>(max));
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    int32_t s = oids ? db_wkf_baseline_next_text_oids(d, id, max, baselines, oids, infos.data(), n)
                     : db_wkf_baseline_next_texts(d, id, max, baselines, infos.data(), n);
    char* none = nullptr;  // one empty text in the area for all that have none
    for (int32_t i = 0; s == 0 && i < *n; i++) {
      wkf_baseline_info_t& bi = infos[static_cast<size_t>(i)];
      if (bi.owner_kind < 0) {
        texts[i] = nullptr;
      } else if (bi.text_a) {
        texts[i] = dup(area, bi.text_a);
        db_wkf_baseline_free_info(d, &bi);
      } else {
        texts[i] = none ? none : (none = dup(area, ""));
      }
    }
    return s;
  });
}

}  // namespace

int vob_wkf_baselines_next_texts(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                                 uint32_t* baselines, stg_area_t area, char** texts, int* count) {
  return next_texts(h, cursor, max, baselines, nullptr, area, texts, count);
}

int vob_wkf_baselines_next_text_oids(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                                     uint32_t* baselines, tbs_oid_t* oids, stg_area_t area,
                                     char** texts, int* count) {
  if (!oids) return VOB_BAD_ARG();
  return next_texts(h, cursor, max, baselines, oids, area, texts, count);
}

int vob_wkf_folder_get_parent(vob_vob_h_t_struct* h, uint32_t folder, uint32_t* parent) {
  if (!vob__valid(h) || !folder || !parent) return VOB_BAD_ARG();
  db_dbid_t p = 0;
  int st = vob__call(
      h, 1, [&](db_handle_t* d) { return vob__st(db_wkf_folder_get_info(d, folder, &p)); });
  if (st == 0 && !p) st = VOB_ST_NOT_FOUND;
  if (st == 0) *parent = p;
  return st;
}

int vob_wkf_folder_get_child_folders(vob_vob_h_t_struct* h, uint32_t folder,
                                     vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                     int* count) {
  return scan(h, cursor, max, out, count, db_wkf_folder_get_child_folders, folder);
}

int vob_wkf_folder_get_child_projects(vob_vob_h_t_struct* h, uint32_t folder,
                                      vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                      int* count) {
  return scan(h, cursor, max, out, count, db_wkf_folder_get_child_projects, folder);
}

int vob_wkf_project_get_parent(vob_vob_h_t_struct* h, uint32_t project, uint32_t* folder) {
  if (!vob__valid(h) || !project || !folder) return VOB_BAD_ARG();
  db_dbid_t f = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    wkf_project_info_t pi;
    memset(&pi, 0, sizeof pi);
    int s = vob__st(db_wkf_project_get_info(d, project, &pi));
    f = pi.folder;
    return s;
  });
  if (st == 0 && !f) st = VOB_ST_NOT_FOUND;
  if (st == 0) *folder = f;
  return st;
}

int vob_wkf_project_next_child_streams(vob_vob_h_t_struct* h, uint32_t project,
                                       vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                       int* count) {
  return scan(h, cursor, max, out, count, db_wkf_project_get_child_streams, project);
}

int vob_wkf_project_next_all_streams(vob_vob_h_t_struct* h, uint32_t project,
                                     vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                     int* count) {
  return scan(h, cursor, max, out, count, db_wkf_project_get_child_streams_rec, project);
}

int vob_wkf_stream_get_info(vob_vob_h_t_struct* h, uint32_t stream, stg_area_t area,
                            vob_wkf_stream_info_t* info) {
  if (!vob__valid(h) || !stream || !info) return VOB_BAD_ARG();
  vob_wkf_stream_info_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    wkf_stream_info_t si;
    memset(&si, 0, sizeof si);
    int s = vob__st(db_wkf_stream_get_info(d, stream, &si));
    if (s) return s;
    out.text = dup(area, si.text);
    out.parent = si.parent;
    out.parent_kind = si.parent_kind;
    out.is_template = si.is_template;
    db_wkf_stream_free_info(d, &si);
    return 0;
  });
  if (st == 0) *info = out;
  return st;
}

}  // extern "C"
