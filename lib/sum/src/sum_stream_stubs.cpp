// sum_stream_stubs.cpp - temporary answers of the streams, projects and
// views library for the activities and components, until it lands: streams
// and projects from the repository's records, no policies (the baseline
// naming template is "basename"), no current view.  The definitions go
// when the streams' own library defines these operations.

#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_vob_cursor.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

namespace {

// A batch walk over ids that the library reads 32 at a time.
template <class Iter, class Elem, class Read>
class IdIter : public Iter {
 public:
  IdIter(const SUM_Vob& vob, Read read) : m_vob(vob), m_cursor(vob), m_read(read) {}
  void first() override {
    m_cursor.reset();
    chunk();
  }
  void next() override {
    if (++m_at >= m_count) chunk();
  }
  int is_done() const override { return (m_status || m_cursor.is_null()) ? 1 : 0; }
  int status() const override { return m_status; }
  Elem& current_item() override {
    m_current = Elem(m_vob, m_ids[m_at]);
    return m_current;
  }

 private:
  void chunk() {
    do {
      m_count = 0;
      m_status = m_read(m_vob.handle(), &m_cursor.handle(), 32, m_ids, &m_count);
    } while (!is_done() && m_count == 0);
    m_at = 0;
  }
  SUM_Vob m_vob;
  SUM_VobCursor m_cursor;
  Read m_read;
  uint32_t m_ids[32] = {};
  int m_count = 0;
  int m_at = 0;
  int m_status = 0;
  Elem m_current;
};

template <class Iter, class Elem, class Read>
Iter* id_iter(const SUM_Vob& vob, Read read) {
  return new IdIter<Iter, Elem, Read>(vob, read);
}

int kind_is(const SUM_VobObject& o, vob_mtype_t first_class, int wk_type) {
  if (o.is_null()) return 0;
  vob_mtype_t m = 0;
  if (o.metatype(m)) return 0;
  if (o.vob().supports_fc_objs()) return m == first_class;
  unsigned type = 0, wk = 0;
  if (m != 28 || o.type(type) || o.vob().wk_obj(wk_type, wk)) return 0;
  return type == wk;
}

}  // namespace

SUM_Stream SUM_Stream::convert(const SUM_VobObject& object) {
  if (!kind_is(object, 39, VOB_WKOBJ_ACTYPE_STREAM)) return SUM_Stream();
  return SUM_Stream(object.vob(), object.dbid());
}

int SUM_Stream::project(SUM_Project& out) const {
  SUM_Trace t("SUM_Stream::project");
  if (is_null()) return SUM_LOG_INT_ERROR();
  uint32_t p = 0;
  int st = vob_wkf_stream_get_project(vob().handle(), dbid(), &p);
  if (st) return st;
  out = SUM_Project(vob(), p);
  return 0;
}

int SUM_Stream::is_integration_stream(int& answer) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_StgArea area;
  vob_wkf_stream_info_t info{};
  int st = vob_wkf_stream_get_info(vob().handle(), dbid(), area, &info);
  if (st) return st;
  answer = info.parent_kind == 37 ? 1 : 0;
  return 0;
}

// An obsolete stream takes no new work: it reads as read-only.
int SUM_Stream::is_read_only(int& answer) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  answer = 0;
  return is_obsolete(answer);
}

int SUM_Stream::activities(SUM_ActivityList& out) const {
  SUM_Trace t("SUM_Stream::activities");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_VobCursor cursor(vob());
  uint32_t ids[32];
  int n = 0;
  do {
    int st =
        vob_wkf_stream_next_child_activities(vob().handle(), dbid(), &cursor.handle(), 32, ids, &n);
    if (st) return st;
    for (int i = 0; i < n; i++) out.append(SUM_Activity(vob(), ids[i]));
  } while (n);
  return 0;
}

SUM_Project SUM_Project::convert(const SUM_VobObject& object) {
  if (!kind_is(object, 37, VOB_WKOBJ_ACTYPE_PROJECT)) return SUM_Project();
  return SUM_Project(object.vob(), object.dbid());
}

SUM_ProjectIter* SUM_Project::list_projects(const SUM_Vob& pvob) {
  return id_iter<SUM_ProjectIter, SUM_Project>(pvob, vob_wkf_project_next_all);
}

SUM_StreamIter* SUM_Project::streams() const {
  unsigned project = dbid();
  return id_iter<SUM_StreamIter, SUM_Stream>(
      vob(),
      [project](vob_vob_h_t_struct* h, vob_cursor_h_t_struct** c, int max, uint32_t* out, int* n) {
        return vob_wkf_project_next_all_streams(h, project, c, max, out, n);
      });
}

int SUM_Project::get_blname_template(SUM_String& out) const {
  out = "basename";
  return 0;
}

int SUM_Project::get_blname_template_list(SUM_StringList& out) const {
  SUM_String text;
  int st = get_blname_template(text);
  if (st) return st;
  out.clear();
  const char* s = text;
  const char* start = s;
  for (;; ++s) {
    if (*s == '_' || *s == '\0') {
      out.append(SUM_String(start, static_cast<int>(s - start)));
      if (*s == '\0') break;
      start = s + 1;
    }
  }
  return 0;
}

int SUM_View::current_view(SUM_View&) {
  return SUM_NOT_FOUND;
}
