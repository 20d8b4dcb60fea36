// sum_vob_object.cpp - SUM_VobObject, SUM_NamedObject and SUM_Replica: every
// query and change asked of the repository at the moment it is made.

#include "sum/sum_vob_object.h"

#include <cstdio>
#include <cstring>

#include "sum/sum_event_info.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

namespace {

// Current view tag: looked up once a view is known, then kept for the
// process.  No view is known to this library yet, so it stays null.
SUM_String* view_tag = nullptr;

char name_ring[4][1024];
unsigned name_next = 0;

int failed(const SUM_Trace& t, int line, int status) {
  sum_trace_failure(t, line, status);
  return status;
}

}  // namespace

#define SUM_OBJ_GUARD() \
  if (is_null()) return SUM_LOG_INT_ERROR()

const char* SUM_VobObject::current_view_tag() {
  return view_tag ? static_cast<const char*>(*view_tag) : nullptr;
}

int SUM_VobObject::exists(int& found) const {
  SUM_Trace t("SUM_VobObject::exists");
  if (m_dbid == 0) {
    found = 0;
    return 0;
  }
  int f = 0;
  int st = vob_obj_exists(m_vob.handle(), m_dbid, &f);
  if (st) return failed(t, __LINE__, st);
  found = f;
  return 0;
}

int SUM_VobObject::metatype(vob_mtype_t& m) const {
  SUM_OBJ_GUARD();
  vob_mtype_t v = 0;
  int st = vob_obj_get_mtype(m_vob.handle(), m_dbid, &v);
  if (st) return st;
  m = v;
  return 0;
}

int SUM_VobObject::type(unsigned& type_dbid) const {
  SUM_OBJ_GUARD();
  uint32_t v = 0;
  int st = vob_obj_get_type(m_vob.handle(), m_dbid, &v);
  if (st) return st;
  type_dbid = v;
  return 0;
}

int SUM_VobObject::oid(tbs_oid_s& oid) const {
  SUM_OBJ_GUARD();
  tbs_oid_s o;
  int st = vob_obj_get_oid(m_vob.handle(), m_dbid, &o);
  if (st) return st;
  oid = o;
  return 0;
}

int SUM_VobObject::is_dir(int& answer) const {
  int a = 0;
  int st = vob_obj_is_dir(m_vob.handle(), m_dbid, &a);
  if (st) return st;
  answer = a;
  return 0;
}

// The lock record: no lock answers 0; else the obsolete flag or whether the
// lock holds the current user out.
int SUM_VobObject::lock_flag(int obsolete, int& answer) const {
  // A listing asks every line: the repository's few locks, listed once a
  // read, answer most without a lookup.
  if (!vob_obj_may_be_locked(m_vob.handle(), m_dbid)) {
    answer = 0;
    return 0;
  }
  vob_lock_info_t rec{};
  int st = vob_obj_get_lock(m_vob.handle(), m_dbid, 0, 1, &rec);
  if (st == SUM_NOT_FOUND) {
    answer = 0;
    return 0;
  }
  if (st) return st;
  answer =
      obsolete ? (rec.obsolete ? 1 : 0) : (vob_utl_lock_excludes_user(&rec, nullptr) == 0 ? 1 : 0);
  vob_ob_free_lock_info(m_vob.handle(), &rec);
  return 0;
}

int SUM_VobObject::is_obsolete(int& answer) const {
  return lock_flag(1, answer);
}
int SUM_VobObject::is_locked(int& answer) const {
  return lock_flag(0, answer);
}

int SUM_VobObject::owner(SUM_OsUser& user) const {
  SUM_Trace t("SUM_VobObject::owner");
  SUM_OBJ_GUARD();
  vob_fstat_db_t stat{};
  int st = vob_obj_get_fstat_db(m_vob.handle(), m_dbid, 0, &stat);
  if (st) return failed(t, __LINE__, st);
  credutl_sid_t sid{};
  static_assert(sizeof sid >= sizeof stat.owner, "a counted security identifier fits");
  std::memcpy(&sid, stat.owner, sizeof stat.owner);
  st = SUM_OsUser::construct_from_user_sid(sid, user);
  if (st) return failed(t, __LINE__, st);
  return 0;
}

// Checked-out versions are described by their checkout event, everything
// else by its creation event.
int SUM_VobObject::describing_kind(vob_evkind_t& kind) const {
  vob_mtype_t m = 0;
  int st = metatype(m);
  if (st) return st;
  kind = VOB_EVKIND_CREATE;
  if (vob_utl_mtype_is_version(m)) {
    int co = 0;
    st = vob_ver_is_checked_out(m_vob.handle(), m_dbid, &co);
    if (st) return st;
    if (co) kind = VOB_EVKIND_CHECKOUT;
  }
  return 0;
}

int SUM_VobObject::description(SUM_String& text) const {
  SUM_Trace t("SUM_VobObject::description");
  SUM_OBJ_GUARD();
  vob_evkind_t kind = 0;
  int st = describing_kind(kind);
  if (st) return failed(t, __LINE__, st);
  SUM_StgArea area;
  vob_event_t ev{};
  st = vob_obj_find_event(m_vob.handle(), m_dbid, kind, area, &ev);
  if (st) return failed(t, __LINE__, st);
  text = ev.comment ? ev.comment : "";
  return 0;
}

int SUM_VobObject::creation_time(long long& when) const {
  SUM_Trace t("SUM_VobObject::creation_time");
  SUM_OBJ_GUARD();
  SUM_StgArea area;
  vob_event_t ev{};
  int st = vob_obj_find_event(m_vob.handle(), m_dbid, VOB_EVKIND_CREATE, area, &ev);
  if (st) return failed(t, __LINE__, st);
  when = static_cast<long long>(static_cast<int32_t>(ev.time));
  return 0;
}

int SUM_VobObject::selector(SUM_String& sel) const {
  return selector(0, sel);
}

int SUM_VobObject::selector(int without_kind, SUM_String& sel) const {
  SUM_Trace t("SUM_VobObject::selector");
  SUM_OBJ_GUARD();
  char buf[1024];
  int st = vob_obj_get_selector(m_vob.handle(), m_dbid, sizeof buf, buf);
  if (st) return failed(t, __LINE__, st);
  if (without_kind) {
    vob_objsel_kind_t kind = 0;
    char name[1024];
    char vob[1024];
    st = vob_utl_parse_objsel(buf, 0, &kind, name, sizeof name, vob, sizeof vob);
    if (st) return failed(t, __LINE__, st);
    st = vob_utl_create_objsel(0, name, vob, sizeof buf, buf);
    if (st) return failed(t, __LINE__, st);
  }
  sel = buf;
  return 0;
}

int SUM_VobObject::selector(char (&sel)[1024]) const {
  SUM_Trace t("SUM_VobObject::selector");
  SUM_OBJ_GUARD();
  int st = vob_obj_get_selector(m_vob.handle(), m_dbid, sizeof sel, sel);
  if (st) return failed(t, __LINE__, st);
  return 0;
}

int SUM_VobObject::univ_selector(SUM_String& sel) const {
  SUM_Trace t("SUM_VobObject::univ_selector");
  SUM_OBJ_GUARD();
  char buf[1024];
  int st = vob_obj_get_uselector(m_vob.handle(), m_dbid, sizeof buf, buf);
  if (st) return failed(t, __LINE__, st);
  sel = buf;
  return 0;
}

const char* SUM_VobObject::any_name() const {
  const char* tag = current_view_tag();
  char* buf = name_ring[name_next];
  name_next = (name_next + 1) % 4;
  if (is_null())
    std::snprintf(buf, sizeof name_ring[0], "%s", "<null object>");
  else if (vob_obj_get_any_name(m_vob.handle(), m_dbid, tag, 1, sizeof name_ring[0] - 1, buf))
    std::snprintf(buf, sizeof name_ring[0], "%s", "???");
  return buf;
}

const char* SUM_VobObject::any_fullname() const {
  char* buf = name_ring[name_next];
  name_next = (name_next + 1) % 4;
  SUM_String sel;
  if (is_null())
    std::snprintf(buf, sizeof name_ring[0], "%s", "<null object>");
  else if (selector(1, sel))
    std::snprintf(buf, sizeof name_ring[0], "%s", "???");
  else
    std::snprintf(buf, sizeof name_ring[0], "%s", static_cast<const char*>(sel));
  return buf;
}

int SUM_VobObject::master(SUM_Replica& replica) const {
  SUM_Trace t("SUM_VobObject::master");
  SUM_OBJ_GUARD();
  uint32_t r = 0;
  int st = vob_obj_get_master(m_vob.handle(), m_dbid, 0, &r);
  if (st) return failed(t, __LINE__, st);
  replica = SUM_Replica(m_vob, r);
  return 0;
}

int SUM_VobObject::has_local_mastership(int& answer, SUM_Replica& master_out,
                                        SUM_Replica& local) const {
  SUM_Trace t("SUM_VobObject::has_local_mastership");
  SUM_OBJ_GUARD();
  unsigned here = 0;
  int st = m_vob.wk_obj(VOB_WKOBJ_THIS_REPLICA, here);
  if (st) return failed(t, __LINE__, st);
  st = master(master_out);
  if (st) return failed(t, __LINE__, st);
  answer = here == master_out.dbid() ? 1 : 0;
  local = SUM_Replica(m_vob, here);
  return 0;
}

int SUM_VobObject::has_local_mastership(int& answer) const {
  SUM_Replica m, l;
  return has_local_mastership(answer, m, l);
}

int SUM_VobObject::set_description(const char* comment, const char* vtag) const {
  SUM_Trace t("SUM_VobObject::set_description");
  SUM_OBJ_GUARD();
  vob_evkind_t kind = 0;
  int st = describing_kind(kind);
  if (st) return failed(t, __LINE__, st);
  uint32_t ev = 0;
  st = vob_obj_find_eventh(m_vob.handle(), m_dbid, kind, &ev);
  if (st) return failed(t, __LINE__, st);
  st = vob_event_change_comment(m_vob.handle(), ev, comment, vtag, 3);
  if (st) return failed(t, __LINE__, st);
  return 0;
}

int SUM_VobObject::chmaster(const SUM_Replica& replica, const char* comment, int flag) const {
  SUM_Trace t("SUM_VobObject::chmaster");
  SUM_OBJ_GUARD();
  SUM_EventInfo ev(comment, m_vob, 0);
  int st = vob_obj_set_master_int(m_vob.handle(), m_dbid, replica.dbid(), 0, 0, 0, ev, flag);
  if (st) return failed(t, __LINE__, st);
  return 0;
}

int SUM_NamedObject::name(SUM_String& out) const {
  char buf[256];
  int st = name(buf);
  if (st) return st;
  out = buf;
  return 0;
}

int SUM_NamedObject::name(char (&out)[256]) const {
  SUM_Trace t("SUM_NamedObject::name");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int st = vob_obj_get_name(vob().handle(), dbid(), 256, out);
  if (st) return failed(t, __LINE__, st);
  return 0;
}

int SUM_NamedObject::set_name(const char* new_name, const char* comment) {
  SUM_Trace t("SUM_NamedObject::set_name");
  if (is_null() || !new_name) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(comment, vob(), 0);
  int st = vob_obj_set_name(vob().handle(), dbid(), 0, new_name, 0, ev, 0, 0);
  if (st) return failed(t, __LINE__, st);
  return 0;
}

SUM_Replica::SUM_Replica(const SUM_Vob& vob, unsigned dbid) : SUM_NamedObject(vob, dbid) {
  SUM_Trace t("SUM_Replica::SUM_Replica(vob,dbid)");
}

SUM_Replica::SUM_Replica(const SUM_Replica& other) : SUM_NamedObject(other) {
  SUM_Trace t("SUM_Replica::SUM_Replica(copy ctor)");
}

SUM_Replica& SUM_Replica::operator=(const SUM_Replica& other) {
  SUM_Trace t("SUM_Replica::operator=()");
  if (this != &other) SUM_NamedObject::operator=(other);
  return *this;
}

SUM_Replica::~SUM_Replica() {
  SUM_Trace t("SUM_Replica::~SUM_Replica");
}

SUM_Replica SUM_Replica::convert(const SUM_VobObject& object) {
  SUM_Trace t("SUM_Replica::convert");
  vob_mtype_t m = 0;
  if (object.is_null() || object.metatype(m) || m != 24) return SUM_Replica();
  return SUM_Replica(object.vob(), object.dbid());
}

int SUM_Replica::ostrova_site_name(SUM_String& out) const {
  SUM_Trace t("SUM_Replica::ostrova_site_name");
  return name(out);
}

int SUM_Replica::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                         SUM_Replica& out) {
  SUM_Trace t("SUM_Replica::construct_from_selector");
  vob_vob_h_t_struct* found = nullptr;
  uint32_t dbid = 0;
  int st = vob_resolve_general(selector, VOB_OBJSEL_REPLICA, vob.handle(), flag ? 25 : 24, &found,
                               &dbid, 0, 0);
  if (st) return failed(t, __LINE__, st);
  out = convert(SUM_VobObject(SUM_Vob(found), dbid));
  return out.is_null() ? SUM_FAILED : 0;
}

int SUM_Replica::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                         SUM_Replica& out) {
  return construct_from_selector(selector, vob, 0, out);
}
