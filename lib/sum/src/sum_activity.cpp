// sum_activity.cpp - SUM_Activity: change sets, modification counts, the
// components touched and the owning stream, each asked of the repository
// when called, on the first-class or the older storage scheme.

#include "sum/sum_activity.h"

#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

namespace {

// Resolver kind of activities and its flags, without and with the caller's flag.
constexpr vob_objsel_kind_t kSelActivity = VOB_OBJSEL_ACTIVITY;
constexpr int kResolve = 24, kResolveFlag = 25;
constexpr int kMsgUnreadableEntry = 52;  // "Unable to read change set entry ..."

int failed(const SUM_Trace& t, int line, int status) {
  sum_trace_failure(t, line, status);
  return status;
}

// Frees what the library gave on the heap when the holder goes.
template <class T>
struct HeapArray {
  T* p = nullptr;
  ~HeapArray() { stg_free(p); }
};

void unreadable_entry(const SUM_Activity& a) {
  imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), kMsgUnreadableEntry, a.any_name());
}

}  // namespace

#define SUM_ACT_GUARD() \
  if (is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR())
#define SUM_FC() (vob().supports_fc_objs())

SUM_Activity::~SUM_Activity() = default;

SUM_Activity SUM_Activity::convert(const SUM_VobObject& object) {
  if (object.is_null()) return SUM_Activity();
  vob_mtype_t m = 0;
  if (object.metatype(m)) return SUM_Activity();
  if (object.vob().supports_fc_objs()) {
    if (m != 38) return SUM_Activity();
  } else {
    unsigned type = 0, wk = 0;
    if (m != 28 || object.type(type) || object.vob().wk_obj(VOB_WKOBJ_ACTYPE_ACTIVITY, wk) ||
        type != wk)
      return SUM_Activity();
  }
  return SUM_Activity(object.vob(), object.dbid());
}

int SUM_Activity::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                          SUM_Activity& out) {
  SUM_Trace t("SUM_Activity::construct_from_selector", 4);
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  int st = vob_resolve_general(selector, kSelActivity, vob.handle(), flag ? kResolveFlag : kResolve,
                               &h, &d, 0, 0);
  if (st) return failed(t, __LINE__, st);
  out = convert(SUM_VobObject(SUM_Vob(h), d));
  return out.is_null() ? failed(t, __LINE__, SUM_FAILED) : 0;
}

int SUM_Activity::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                          SUM_Activity& out) {
  return construct_from_selector(selector, vob, 0, out);
}

int SUM_Activity::stream(SUM_Stream& out) const {
  SUM_Trace t("SUM_Activity::stream", 3);
  SUM_ACT_GUARD();
  if (SUM_FC()) {
    uint32_t s = 0;
    int st = vob_wkf_activity_get_parent(vob().handle(), dbid(), &s);
    if (st) return failed(t, __LINE__, st);
    out = SUM_Stream::convert(SUM_VobObject(vob(), s));
  } else {
    // The activity's parent is its stream's activity folder.
    SUM_ActivityBase folder, stream;
    int st = parent(folder);
    if (st == 0) st = folder.parent(stream);
    if (st) return failed(t, __LINE__, st);
    out = SUM_Stream::convert(stream);
  }
  return out.is_null() ? failed(t, __LINE__, SUM_FAILED) : 0;
}

int SUM_Activity::has_change_set(int& has) const {
  SUM_Trace t("SUM_Activity::has_change_set", 3);
  SUM_ACT_GUARD();
  int h = 0;
  int st = SUM_FC() ? vob_wkf_activity_has_changeset(vob().handle(), dbid(), &h)
                    : has_hyperlink(VOB_WKOBJ_HLTYPE_CHANGE_SET, 1, h);
  if (st) return failed(t, __LINE__, st);
  has = h;
  return 0;
}

int SUM_Activity::change_set(SUM_VersionList& out, int& unreadable) const {
  SUM_Trace t("SUM_Activity::change_set", 3);
  SUM_ACT_GUARD();
  out.clear();
  HeapArray<vob_vob_h_t_struct*> vobs;
  HeapArray<uint32_t> vers;
  int n = 0, bad = 0;
  auto get = SUM_FC() ? vob_wkf_activity_cset_get_vers : vob_act_cset_get_vers;
  int st = get(vob().handle(), dbid(), 0, 0, 0, &vobs.p, &vers.p, &n, &bad);
  if (st) return failed(t, __LINE__, st);
  for (int i = 0; i < n; i++) out.append(SUM_Version(SUM_Vob(vobs.p[i]), vers.p[i]));
  unreadable = bad ? 1 : 0;
  return 0;
}

int SUM_Activity::checkouts(SUM_VersionList& out) const {
  SUM_Trace t("SUM_Activity::checkouts", 3);
  SUM_ACT_GUARD();
  HeapArray<vob_vob_h_t_struct*> vobs;
  HeapArray<uint32_t> vers;
  int n = 0, bad = 0;
  auto get = SUM_FC() ? vob_wkf_activity_cset_get_vers : vob_act_cset_get_vers;
  int st = get(vob().handle(), dbid(), 1, 0, 0, &vobs.p, &vers.p, &n, &bad);
  if (st) return failed(t, __LINE__, st);
  if (bad) {
    unreadable_entry(*this);
    return failed(t, __LINE__, SUM_FAILED);
  }
  for (int i = 0; i < n; i++) out.append(SUM_Version(SUM_Vob(vobs.p[i]), vers.p[i]));
  return 0;
}

int SUM_Activity::has_checkouts(int& has) const {
  SUM_Trace t("SUM_Activity::has_checkouts", 3);
  SUM_ACT_GUARD();
  int h = 0;
  auto fn = SUM_FC() ? vob_wkf_activity_cset_has_cos : vob_act_cset_has_cos;
  int st = fn(vob().handle(), dbid(), &h);
  if (st) return failed(t, __LINE__, st);
  has = h;
  return 0;
}

int SUM_Activity::has_checkins(int& has) const {
  SUM_Trace t("SUM_Activity::has_checkins", 3);
  SUM_ACT_GUARD();
  int h = 0;
  auto fn = SUM_FC() ? vob_wkf_activity_cset_has_cis : vob_act_cset_has_cis;
  int st = fn(vob().handle(), dbid(), &h);
  if (st) return failed(t, __LINE__, st);
  has = h;
  return 0;
}

int SUM_Activity::change_set_in_range(unsigned low, unsigned high, const SUM_Oid& vob_oid,
                                      const SUM_Oid& elem_oid, SUM_VersionList& out) const {
  SUM_Trace t("SUM_Activity::change_set_in_range", 3);
  SUM_ACT_GUARD();
  out.clear();
  SUM_StgArea area;
  uint32_t *links = nullptr, *hashes = nullptr;
  int n = 0, unused = 0;
  auto in_range = SUM_FC() ? vob_wkf_activity_cset_in_range : vob_act_cset_in_range;
  int st = in_range(vob().handle(), dbid(), low, high, area, &links, &hashes, &n, &unused);
  if (st) return failed(t, __LINE__, st);
  if (n == 0) return 0;
  const uint32_t want = tbs_oid_to_hash32(&elem_oid);
  // Without a repository id every entry is taken; with one, only the
  // entries whose hash is the element's or unknown are resolved at all.
  SUM_ValueList<uint32_t> kept;
  for (int i = 0; i < n; i++)
    if (vob_oid.is_null() || hashes[i] == 0 || hashes[i] == want) kept.append(links[i]);
  if (kept.is_empty()) return 0;
  const int k = static_cast<int>(kept.length());
  SUM_ValueList<vob_vob_h_t_struct*> vobs(kept.length());
  SUM_ValueList<uint32_t> dbids(kept.length());
  int missing = 0;
  st = vob_hlink_hlinkhs_get_objs(vob().handle(), &kept[0], k, 1, 1, &vobs[0], &dbids[0], &missing);
  if (st) return failed(t, __LINE__, st);
  if (missing) {
    unreadable_entry(*this);
    return failed(t, __LINE__, SUM_FAILED);
  }
  if (vob_oid.is_null()) {
    for (int i = 0; i < k; i++) out.append(SUM_Version(SUM_Vob(vobs[i]), dbids[i]));
    return 0;
  }
  for (int i = 0; i < k; i++) {
    SUM_Oid oid;
    tbs_oid_s& raw = oid;
    st = vob_ob_get_vob_oid(vobs[i], &raw);
    if (st) return failed(t, __LINE__, st);
    if (oid != vob_oid) continue;
    uint32_t elem = 0, crde = 0;
    st = vob_ver_get_elems_crdes(vobs[i], 1, &dbids[i], &elem, &crde);
    if (st) return failed(t, __LINE__, st);
    SUM_Element e(SUM_Vob(vobs[i]), elem);
    SUM_Oid eoid;
    tbs_oid_s& eraw = eoid;
    st = e.oid(eraw);
    if (st) return failed(t, __LINE__, st);
    if (eoid == elem_oid) out.append(SUM_Version(SUM_Vob(vobs[i]), dbids[i], e));
  }
  return 0;
}

int SUM_Activity::fix(const SUM_Version& version, int checked_out, const char* comment) const {
  SUM_EventInfo ev(comment, vob(), 0);
  auto add = SUM_FC() ? vob_wkf_activity_cset_add_ver : vob_act_cset_add_ver;
  return add(vob().handle(), dbid(), version.vob().handle(), version.dbid(), checked_out, nullptr,
             ev);
}

int SUM_Activity::fix_checkin(const SUM_Version& version) const {
  SUM_Trace t("SUM_Activity::fix_checkin", 3);
  SUM_ACT_GUARD();
  int st = fix(version, 0, "Repairing checkin");
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::fix_checkout(const SUM_Version& version) const {
  SUM_Trace t("SUM_Activity::fix_checkout", 3);
  SUM_ACT_GUARD();
  int st = fix(version, 1, "Repairing checkout");
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::mod_count(unsigned& out) const {
  SUM_Trace t("SUM_Activity::mod_count", 3);
  SUM_ACT_GUARD();
  if (m_mod_count == UNKNOWN_MOD_COUNT) return SUM_NOT_FOUND;
  out = m_mod_count;
  return 0;
}

int SUM_Activity::set_mod_count(unsigned count) {
  SUM_Trace t("SUM_Activity::set_mod_count", 3);
  SUM_ACT_GUARD();
  m_mod_count = count;
  return 0;
}

int SUM_Activity::current_mod_count(unsigned& out) const {
  SUM_Trace t("SUM_Activity::current_mod_count", 3);
  SUM_ACT_GUARD();
  if (SUM_FC()) {
    uint32_t c = 0;
    int st = vob_wkf_activity_get_mod_count(vob().handle(), dbid(), &c);
    if (st) return failed(t, __LINE__, st);
    out = c;
    return 0;
  }
  if (!info(INFO_MOD_COUNT)) return failed(t, __LINE__, SUM_FAILED);
  out = info_mod_count();
  return 0;
}

int SUM_Activity::components_modcnts(SUM_ComponentList& components, SUM_ModCntList& counts) const {
  SUM_Trace t("SUM_Activity::components_modcnts", 3);
  SUM_ACT_GUARD();
  components.clear();
  SUM_StgArea area;
  tbs_oid_t *crdes = nullptr, *vob_oids = nullptr;
  uint32_t* cnts = nullptr;
  int n = 0;
  auto get = SUM_FC() ? vob_wkf_activity_get_vob_modcnts : vob_act_get_vob_modcnts;
  int st = get(vob().handle(), dbid(), area, &crdes, &vob_oids, &cnts, &n);
  if (st) return failed(t, __LINE__, st);
  for (int i = 0; i < n; i++) {
    SUM_Vob v;
    st = SUM_Vob::construct_from_oid(vob_oids[i], SUM_Vob::FAMILY, v);
    if (st) return failed(t, __LINE__, st);
    uint32_t root = 0;
    st = vob_obj_oid_to_dbid(v.handle(), &crdes[i], &root);
    if (st) return failed(t, __LINE__, st);
    SUM_Component c;
    st = SUM_Component::construct_from_crde(SUM_Element(v, root), c, 0);
    if (st == SUM_NOT_FOUND) continue;
    if (st) return failed(t, __LINE__, st);
    components.append(c);
    counts.append(cnts[i]);
  }
  return 0;
}

int SUM_Activity::components(SUM_ComponentList& components) const {
  SUM_Trace t("SUM_Activity::components", 3);
  SUM_ModCntList scratch;
  int st = components_modcnts(components, scratch);
  return st ? failed(t, __LINE__, st) : 0;
}
