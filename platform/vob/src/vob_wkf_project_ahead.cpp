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
  for (int i = 0; i < n;) {
    if (ids[i] == 0) {  // no stream: its own read refuses it
      alone(i++);
      continue;
    }
    int m = 0;
    while (m < kAsk && i + m < n && ids[i + m] != 0) m++;
    int32_t got = -1;  // stays so when the batch never began its reads
    db_dbid_t got_projects[kAsk];
    const int st = vob__call(h, 1, [&](db_handle_t* d) {
      return vob__st(db_wkf_streams_get_projects(d, m, ids + i, got_projects, &got));
    });
    const bool began = got >= 0;
    if (got < 0 || got > m) got = 0;
    for (int j = 0; j < got; j++) {
      // As the read of one: a stream with no project is not found.
      projects[i + j] = got_projects[j];
      sts[i + j] = got_projects[j] ? 0 : VOB_ST_NOT_FOUND;
    }
    i += got;
    if (got == m) continue;
    // The stream the batch stopped at was read as its own read reads it and
    // has said why it failed: read again, it would say so twice.
    if (st != 0 && began) {
      projects[i] = 0;
      sts[i++] = st;
    } else {
      alone(i++);  // nothing read: the read alone answers
    }
  }
  return 0;
}
