// sum_hyperlink.cpp - SUM_Hyperlink, its iterators and the hyperlink
// operations of SUM_VobObject.

#include "sum/sum_hyperlink.h"

#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_vob_cursor.h"
#include "sum_int_error.h"
#include "vob/vob_wkf_bl.h"

namespace {

enum { CHUNK = 32, SCAN = 10, MSG_HLINK_CREATE = 45, MSG_USEBL_CREATE = 69 };

int failed(const SUM_Trace& t, int line, int status) {
  sum_trace_failure(t, line, status);
  return status;
}

const char* or_empty(const char* s) {
  return s ? s : "";
}

// The hyperlinks themselves, 32 per repository call.
class HyperlinkIter : public SUM_HyperlinkIter {
 public:
  HyperlinkIter(const SUM_VobObject& object, vob_wkobj_t type, int direction)
      : m_object(object), m_direction(direction), m_cursor(object.vob()) {
    m_status = object.vob().wk_obj(type, m_type);
  }
  void first() override {
    if (m_status) return;
    m_cursor.reset();
    next_chunk();
  }
  void next() override {
    if (++m_index >= m_count) next_chunk();
  }
  int is_done() const override { return (m_status || m_cursor.is_null()) ? 1 : 0; }
  int status() const override { return m_status; }
  SUM_Hyperlink& current_item() override {
    m_current = SUM_Hyperlink(m_object.vob(), m_handles[m_index]);
    return m_current;
  }

 private:
  void next_chunk() {
    SUM_Trace t("HyperlinkIter::next_chunk");
    do {
      m_count = 0;
      m_status = vob_obj_next_hlinks(m_object.vob().handle(), m_object.dbid(), m_type, m_direction,
                                     &m_cursor.handle(), CHUNK, m_handles, &m_count);
    } while (!is_done() && m_count == 0);
    m_index = 0;
  }

  SUM_VobObject m_object;
  unsigned m_type = 0;
  int m_direction;
  SUM_Hyperlink m_current;
  SUM_VobCursor m_cursor;
  uint32_t m_handles[CHUNK] = {};
  int m_count = 0;
  int m_index = 0;
  int m_status = 0;
};

// The objects at the other ends, 32 per repository call.
class HlinkIter : public SUM_VobObjectIter {
 public:
  HlinkIter(const SUM_VobObject& object, vob_wkobj_t type, int direction)
      : m_object(object), m_direction(direction), m_cursor(object.vob()) {
    m_status = object.vob().wk_obj(type, m_type);
  }
  void first() override {
    if (m_status) return;
    m_cursor.reset();
    next_chunk();
  }
  void next() override {
    if (++m_index >= m_count) next_chunk();
  }
  int is_done() const override { return (m_status || m_cursor.is_null()) ? 1 : 0; }
  int status() const override { return m_status; }
  SUM_VobObject& current_item() override {
    m_current = m_unavailable[m_index] ? SUM_VobObject()
                                       : SUM_VobObject(SUM_Vob(m_vobs[m_index]), m_dbids[m_index]);
    return m_current;
  }

 private:
  void next_chunk() {
    SUM_Trace t("HlinkIter::next_chunk");
    do {
      m_count = 0;
      m_status = vob_obj_next_hlink_objs_always_true(m_object.vob().handle(), m_object.dbid(),
                                                     m_type, m_direction, &m_cursor.handle(), CHUNK,
                                                     m_vobs, m_dbids, m_unavailable, &m_count);
    } while (!is_done() && m_count == 0);
    m_index = 0;
  }

  SUM_VobObject m_object;
  unsigned m_type = 0;
  int m_direction;
  SUM_VobObject m_current;
  SUM_VobCursor m_cursor;
  uint32_t m_dbids[CHUNK] = {};
  vob_vob_h_t_struct* m_vobs[CHUNK] = {};
  int m_unavailable[CHUNK] = {};
  int m_count = 0;
  int m_index = 0;
  int m_status = 0;
};

// The hyperlink type of that name in one repository, made there if missing.
int hltype_for(const SUM_VobObject& obj, const char* name, const char* view_tag, SUM_EventInfo& ev,
               uint32_t& type) {
  int st = vob_resolve_type(obj.vob().handle(), 16, name, 1, 1, &type);
  if (st == SUM_NOT_FOUND)
    st = vob_hltype_create(obj.vob().handle(), name, 0, 0, 0, 0, 1, 0, 0, view_tag, ev, &type);
  return st;
}

}  // namespace

#define SUM_OBJ_GUARD() \
  if (is_null()) return SUM_LOG_INT_ERROR()

SUM_Hyperlink::SUM_Hyperlink(const SUM_Hyperlink& other)
    : m_handle(other.m_handle),
      m_vob(other.m_vob),
      m_arrow(other.m_arrow ? new vob_arrow_info_t(*other.m_arrow) : nullptr) {}

SUM_Hyperlink& SUM_Hyperlink::operator=(const SUM_Hyperlink& other) {
  if (this == &other) return *this;
  vob_arrow_info_t* copy = other.m_arrow ? new vob_arrow_info_t(*other.m_arrow) : nullptr;
  delete m_arrow;
  m_arrow = copy;
  m_handle = other.m_handle;
  m_vob = other.m_vob;
  return *this;
}

int SUM_Hyperlink::arrow(vob_arrow_info_t& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (m_arrow) {
    out = *m_arrow;
    return 0;
  }
  int st = vob_hlink_hlinkh_get_arrow(m_vob.handle(), m_handle, &out);
  if (st) return st;
  m_arrow = new vob_arrow_info_t(out);
  return 0;
}

int SUM_Hyperlink::obj_util(SUM_VobObject& object, int end, int& unavailable) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  vob_vob_h_t_struct* v = nullptr;
  uint32_t d = 0;
  int un = 0;
  int st = vob_hlink_hlinkh_get_one_obj(m_vob.handle(), m_handle, end, 1, &v, &d, &un);
  if (st) return st;
  unavailable = un;
  object = un ? SUM_VobObject() : SUM_VobObject(SUM_Vob(v), d);
  return 0;
}

int SUM_VobObject::has_hyperlink(vob_wkobj_t type, int direction, int& answer) const {
  SUM_Trace t("SUM_VobObject::has_hyperlink");
  SUM_OBJ_GUARD();
  unsigned tdbid = 0;
  int st = m_vob.wk_obj(type, tdbid);
  if (st) return failed(t, __LINE__, st);
  int a = 0;
  st = vob_obj_has_hlink(m_vob.handle(), m_dbid, tdbid, direction, &a);
  if (st) return failed(t, __LINE__, st);
  answer = a;
  return 0;
}

int SUM_VobObject::has_hyperlink_to(const SUM_VobObject& other, vob_wkobj_t type,
                                    int& answer) const {
  SUM_Trace t("SUM_VobObject::has_hyperlink_to");
  SUM_OBJ_GUARD();
  vob_hlink_ref_t h1{}, h2{};
  int st = vob_obj_find_wk_hlink(m_vob.handle(), m_dbid, other.m_vob.handle(), other.m_dbid, type,
                                 &h1, &h2);
  if (st == 0 || st == SUM_NOT_FOUND) {
    answer = st == 0 ? 1 : 0;
    return 0;
  }
  return failed(t, __LINE__, st);
}

int SUM_VobObject::create_hyperlink_to(const SUM_VobObject& to, vob_wkobj_t type,
                                       const char* from_view_tag, const char* to_view_tag,
                                       const char* comment) const {
  SUM_Trace t("SUM_VobObject::create_hyperlink_to");
  if (is_null() || to.is_null()) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(comment, m_vob, 0);
  uint32_t h = 0;
  int st = vob_hlink_create_wk(m_vob.handle(), m_dbid, to.m_vob.handle(), to.m_dbid, type,
                               or_empty(from_view_tag), or_empty(to_view_tag), ev, &h);
  // A new foundation arc changes what its stream's timelines stand on.
  if (st == 0 && type == VOB_WKOBJ_HLTYPE_FOUNDATION)
    SUM_Stream::forget_cached_configuration_of(to);
  if (st) {
    unsigned tdbid = 0;
    SUM_VobObject type_obj;
    if (m_vob.wk_obj(type, tdbid) == 0) type_obj = SUM_VobObject(m_vob, tdbid);
    imsg_print(6, _sum_sum_msg_table_adr(), MSG_HLINK_CREATE, type_obj.any_name(), any_name(),
               to.any_name());
    return failed(t, __LINE__, st);
  }
  return 0;
}

int SUM_VobObject::create_hyperlink_to(const SUM_VobObject& to, const char* type_name,
                                       const char* from_view_tag, const char* to_view_tag,
                                       const char* comment) const {
  SUM_Trace t("SUM_VobObject::create_hyperlink_to");
  if (is_null() || to.is_null() || !type_name) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(comment, m_vob, 0);
  uint32_t from_type = 0, to_type = 0;
  int st = hltype_for(*this, type_name, from_view_tag, ev, from_type);
  if (st) return failed(t, __LINE__, st);
  st = hltype_for(to, type_name, to_view_tag, ev, to_type);
  if (st) return failed(t, __LINE__, st);
  uint32_t h = 0;
  st =
      vob_hlink_create(m_vob.handle(), m_dbid, from_type, 0, 0, to.m_vob.handle(), to.m_dbid,
                       to_type, 0, 0, 0, 0, or_empty(from_view_tag), or_empty(to_view_tag), ev, &h);
  if (st) {
    imsg_print(6, _sum_sum_msg_table_adr(), MSG_HLINK_CREATE, type_name, any_name(), to.any_name());
    return failed(t, __LINE__, st);
  }
  return 0;
}

int SUM_VobObject::create_hyperlink_to_new(unsigned* const dbids,
                                           vob_vob_h_t_struct** const repositories, int count,
                                           vob_wkobj_t type, const char* from_view_tag,
                                           const char* to_view_tag, const char* comment) const {
  if (count < 0 || (count > 0 && (!dbids || !repositories))) return SUM_LOG_INT_ERROR();
  SUM_StgArea area;
  auto* list = static_cast<vob_hlink_list_t*>(area.alloc(static_cast<unsigned>(count) * 4 + 24));
  if (!list) return SUM_LOG_INT_ERROR();
  list->count = count;
  list->entry_size = 4;
  list->area = area;
  SUM_EventInfo ev(comment, m_vob, 0);
  int st = vob_hlink_create_wk_usebls(m_vob.handle(), m_dbid, repositories, dbids, count, type,
                                      or_empty(from_view_tag), or_empty(to_view_tag), ev, list);
  if (st) imsg_print(6, _sum_sum_msg_table_adr(), MSG_USEBL_CREATE);
  return st;
}

int SUM_VobObject::remove_hyperlink_to(const SUM_VobObject& to, vob_wkobj_t type,
                                       const char* view_tag, const char* comment) const {
  SUM_Trace t("SUM_VobObject::remove_hyperlink_to");
  if (is_null() || to.is_null()) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(comment, m_vob, 0);
  vob_hlink_ref_t h1{}, h2{};
  int st =
      vob_obj_find_wk_hlink(m_vob.handle(), m_dbid, to.m_vob.handle(), to.m_dbid, type, &h1, &h2);
  if (st == 0) {
    st = vob_hlink_delete_wkf(&h1, &h2, view_tag, ev);
    return st ? failed(t, __LINE__, st) : 0;
  }
  // The direct lookup failed: scan the hyperlinks of the type leaving here.
  uint32_t tdbid = 0;
  st = vob_hltype_map_get_wk_obj(m_vob.handle(), type, &tdbid);
  if (st) return failed(t, __LINE__, st);
  SUM_VobCursor cursor(m_vob);
  for (;;) {
    uint32_t handles[SCAN];
    int n = 0;
    st = vob_obj_next_hlinks(m_vob.handle(), m_dbid, tdbid, 1, &cursor.handle(), SCAN, handles, &n);
    if (st) return failed(t, __LINE__, st);
    for (int i = 0; i < n; ++i) {
      SUM_StgArea area;
      vob_hlink_info_t info{};
      st = vob_hlink_hlinkh_get_info(m_vob.handle(), handles[i], area, &info);
      if (st) return failed(t, __LINE__, st);
      if (info.to_vob == to.m_vob.handle() && info.to_dbid == to.m_dbid) {
        st = vob_hlink_hlinkh_delete(m_vob.handle(), handles[i], view_tag, ev);
        return st ? failed(t, __LINE__, st) : 0;
      }
    }
    if (cursor.is_null()) return SUM_FAILED;
  }
}

int SUM_VobObject::remove_hyperlink_to(const SUM_VobObject& to, const char* type_name,
                                       const char* view_tag, const char* comment) const {
  SUM_Trace t("SUM_VobObject::remove_hyperlink_to");
  if (is_null() || to.is_null() || !type_name) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(comment, m_vob, 0);
  uint32_t tdbid = 0;
  int st = vob_resolve_type(m_vob.handle(), 16, type_name, 0, 0, &tdbid);
  if (st) return failed(t, __LINE__, st);
  vob_hlink_ref_t h1{}, h2{};
  st = vob_obj_find_hlink(m_vob.handle(), m_dbid, to.m_vob.handle(), to.m_dbid, tdbid, &h1, &h2);
  if (st) return failed(t, __LINE__, st);
  st = vob_hlink_delete(&h1, &h2, view_tag, ev);
  return st ? failed(t, __LINE__, st) : 0;
}

SUM_HyperlinkIter* SUM_VobObject::hyperlinks(vob_wkobj_t type, int direction) const {
  SUM_Trace t("SUM_VobObject::hyperlinks");
  return new HyperlinkIter(*this, type, direction);
}

SUM_VobObjectIter* SUM_VobObject::hyperlinked_objects(vob_wkobj_t type, int direction) const {
  SUM_Trace t("SUM_VobObject::hyperlinked_objects");
  return new HlinkIter(*this, type, direction);
}

int SUM_VobObject::single_hyperlink(vob_wkobj_t type, SUM_Hyperlink& link, int direction) const {
  SUM_Trace t("SUM_VobObject::single_hyperlink");
  HyperlinkIter it(*this, type, direction);
  int n = 0;
  for (it.first(); !it.is_done(); it.next()) {
    link = it.current_item();
    ++n;
  }
  if (it.status()) return failed(t, __LINE__, it.status());
  if (n == 0) return SUM_NOT_FOUND;
  return n == 1 ? 0 : SUM_INT_ERROR;
}

int SUM_VobObject::single_hyperlinked_object(vob_wkobj_t type, SUM_VobObject& object,
                                             int direction) const {
  SUM_Trace t("SUM_VobObject::single_hyperlinked_object");
  SUM_Hyperlink link;
  int st = single_hyperlink(type, link, direction);
  if (st) return st;
  int unavailable = 0;
  st = link.obj_util(object, direction ? 1 : 0, unavailable);
  if (st) return failed(t, __LINE__, st);
  return unavailable ? SUM_FAILED : 0;
}
