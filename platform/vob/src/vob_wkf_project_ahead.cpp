// vob_wkf_project_ahead.cpp - the projects of many streams, read together:
// a tree of streams asks each stream's project for its line, a stretch at a
// time instead of one engine call each.
#include "vob/vob_wkf_project_ahead.h"

#include "db/db_wkf_project_api.h"
#include "vob/vob_wkf.h"
#include "vob_int.h"

extern "C" int vob_wkf_streams_get_projects(vob_vob_h_t_struct* h, int n, const uint32_t* ids,
                                            uint32_t* projects, int* sts) {
  if (!vob__valid(h) || n < 0 || (n > 0 && (!ids || !projects || !sts))) return VOB_BAD_ARG();
  constexpr int kAsk = 64;
  // One stream read as its own read reads it.
  auto alone = [&](int i) {
    projects[i] = 0;
    sts[i] = vob_wkf_stream_get_project(h, ids[i], &projects[i]);
  };
  db_dbid_t got_projects[kAsk];
  vob__read_batched(
      n, ids, kAsk,
      [&](int i, int m, int32_t* got) {
        const int st = vob__call(h, 1, [&](db_handle_t* d) {
          return vob__st(db_wkf_streams_get_projects(d, m, ids + i, got_projects, got));
        });
        for (int j = 0; j < *got && j < m; j++) {
          // As the read of one: a stream with no project is not found.
          projects[i + j] = got_projects[j];
          sts[i + j] = got_projects[j] ? 0 : VOB_ST_NOT_FOUND;
        }
        return st;
      },
      [&](int i, int st) {
        projects[i] = 0;
        sts[i] = st;
      },
      alone);
  return 0;
}
