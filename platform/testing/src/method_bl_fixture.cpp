// Baselines and timelines for the method tests (see method_bl_fixture.h).
#include "testing/method_bl_fixture.h"

#include <cstring>

#include "../../vob/src/vob_int.h"
#include "db/db_api.h"
#include "db/db_wkf_api.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"

namespace tv_testing {

BlFixture::BlFixture(const std::string& dir, const std::string& tag, int feature_level) {
  int st = vob_ob_create_fl_schema(dir.c_str(), tag.c_str(), "", feature_level, 0, &vob_);
  vob_event_info_t ev{};
  if (st == 0) st = vob_wkf_ob_init(vob_, 1, &ev);
  if (st == 0) st = vob_wkf_project_create(vob_, "proj", &ev, &project_);
  if (st) fail("create project repository", st);
}

BlFixture::~BlFixture() = default;

void BlFixture::fail(const std::string& step, int st) {
  if (error_.empty()) error_ = step + ": status " + std::to_string(st);
}

uint32_t BlFixture::make_stream(const char* name) {
  vob_event_info_t ev{};
  uint32_t made = 0;
  int st = vob_wkf_stream_create(vob_, name, project_, &ev, &made);
  if (st == 0) st = bind_stream_brtype(vob_, made, name);
  if (st) fail(std::string("stream ") + name, st);
  return made;
}

int BlFixture::bind_stream_brtype(vob_vob_h_t_struct* vob, uint32_t stream, const char* name) {
  vob_event_info_t ev{};
  uint32_t type = 0, hl = 0;
  int st = vob_brtype_create(vob, name, 1, &ev, &type);
  if (st == 0) st = vob_type_set_global(vob, type, 1, &ev);
  if (st == 0) st = vob_wkf_stream_bind_brtype(vob, stream, vob, type, &ev, &hl);
  return st;
}

uint32_t BlFixture::make_component(const char* name, uint32_t* initial) {
  vob_event_info_t ev{};
  uint32_t made = 0, first = 0;
  std::string initial_name = std::string(name) + "_INITIAL";
  int st = vob_wkf_component_create(vob_, name, initial_name.c_str(), &ev, &made, &first);
  if (st) fail(std::string("component ") + name, st);
  if (initial) *initial = first;
  return made;
}

uint32_t BlFixture::component_baseline(uint32_t component, const char* name, const char* info) {
  vob_event_info_t ev{};
  uint32_t made = 0;
  int st = vob_wkf_baseline_create(vob_, name, name, VOB_MTYPE_WKF_COMPONENT, component, info, 0,
                                   nullptr, -1, 0, nullptr, &ev, &made);
  if (st) fail(std::string("component baseline ") + name, st);
  return made;
}

uint32_t BlFixture::make_timeline(uint32_t stream, uint32_t component, vob_vob_h_t_struct* fdn_vob,
                                  uint32_t foundation) {
  vob_event_info_t ev{};
  uint32_t tl = 0;
  int st = vob_wkf_timeline_create(vob_, 0, stream, &ev, &tl);
  if (st) {
    fail("timeline", st);
    return 0;
  }
  // The component by its OID, as timelines record it.
  char usel[1024];
  tbs_oid_t oid;
  std::string sel;
  st = vob_obj_get_uselector(vob_, component, sizeof usel, usel);
  if (st == 0) st = vob_obj_get_oid(vob_, component, &oid);
  if (st == 0) {
    char text[TBS_OID_STR_SIZE];
    tbs_oid_to_str(&oid, text, sizeof text);
    sel = std::string("component:oid:") + text + std::strchr(usel, '@');
    st = vob_obj_set_process_var(vob_, tl, "SUM_Timeline_Component", sel.c_str(), &ev);
  }
  if (st) fail("timeline component", st);
  if (foundation) link(tl, fdn_vob, foundation, VOB_WKOBJ_HLTYPE_FOUNDATION);
  return tl;
}

uint32_t BlFixture::add_baseline(uint32_t timeline, const char* name, const char* info) {
  vob_event_info_t ev{};
  uint32_t made = 0;
  int st = vob_wkf_baseline_create(vob_, name, name, VOB_MTYPE_WKF_TIMELINE, timeline, info, 0,
                                   nullptr, -1, 0, nullptr, &ev, &made);
  if (st) fail(std::string("baseline ") + name, st);
  return made;
}

std::string BlFixture::oid_selector(uint32_t dbid) {
  char usel[1024];
  tbs_oid_t oid;
  int st = vob_obj_get_uselector(vob_, dbid, sizeof usel, usel);
  if (st == 0) st = vob_obj_get_oid(vob_, dbid, &oid);
  if (st) {
    fail("selector", st);
    return "";
  }
  std::string u(usel);
  size_t at = u.find('@'), colon = u.find(':');
  std::string kind = colon != std::string::npos && colon < at ? u.substr(0, colon + 1) : "";
  if (kind == "oid:") kind.clear();
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&oid, text, sizeof text);
  return kind + "oid:" + text + (at == std::string::npos ? "" : u.substr(at));
}

uint32_t BlFixture::add_composite(uint32_t timeline, const char* name,
                                  const std::vector<std::pair<uint32_t, uint32_t>>& members) {
  std::string info = "<bl_info><deps_v1>";
  for (auto [baseline, component] : members)
    info += "<dep><dep_sel>" + oid_selector(baseline) + "</dep_sel><comp_sel>" +
            oid_selector(component) + "</comp_sel></dep>";
  info += "</deps_v1></bl_info>";
  return add_baseline(timeline, name, info.c_str());
}

uint32_t BlFixture::link(uint32_t timeline, vob_vob_h_t_struct* from_vob, uint32_t baseline,
                         int wk) {
  vob_event_info_t ev{};
  uint32_t hl = 0;
  int st = vob_hlink_create_wk(from_vob ? from_vob : vob_, baseline, vob_, timeline, wk, nullptr,
                               nullptr, &ev, &hl);
  if (st) fail("link", st);
  return hl;
}

uint32_t BlFixture::add_integration_arc(uint32_t timeline, vob_vob_h_t_struct* from_vob,
                                        uint32_t baseline) {
  return link(timeline, from_vob, baseline, VOB_WKOBJ_HLTYPE_DELIVER);
}

uint32_t BlFixture::add_foundation_arc(uint32_t timeline, vob_vob_h_t_struct* from_vob,
                                       uint32_t baseline) {
  return link(timeline, from_vob, baseline, VOB_WKOBJ_HLTYPE_FOUNDATION);
}

void BlFixture::add_raw_entry(uint32_t timeline, int32_t kind, uint32_t id) {
  vob_ob_end_reads();
  db_handle_t* d = vob_->db;
  int32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  int st = db_start_trans(d, 2, 1);
  if (st == 0) st = db_wkf_timeline_get_baseline(d, timeline, &n, &e);
  if (st == 0) {
    std::vector<wkf_cset_entry_t> v(e, e + n);
    db_wkf_timeline_free_baseline(d, n, e);
    v.push_back(wkf_cset_entry_t{1, static_cast<uint32_t>(kind), id});
    st = db_wkf_timeline_set_baseline(d, timeline, static_cast<int32_t>(v.size()), v.data());
  }
  if (st == 0)
    st = db_end_trans(d);
  else
    db_abort_trans(d);
  if (st) fail("raw entry", st);
}

uint32_t BlFixture::make_activity(uint32_t stream, const char* name) {
  vob_event_info_t ev{};
  uint32_t made = 0;
  int st = vob_wkf_activity_create(vob_, name, name, stream, &ev, &made);
  if (st) fail(std::string("activity ") + name, st);
  return made;
}

uint32_t BlFixture::add_baseline_cset(uint32_t timeline, const char* name,
                                      const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  std::vector<vob_wkf_bl_pair_t> p;
  for (const auto& [act, count] : pairs) p.push_back({act, count});
  vob_event_info_t ev{};
  uint32_t made = 0;
  int st =
      vob_wkf_baseline_create(vob_, name, name, VOB_MTYPE_WKF_TIMELINE, timeline, "",
                              static_cast<int>(p.size()), p.data(), -1, 0, nullptr, &ev, &made);
  if (st) fail(std::string("baseline ") + name, st);
  return made;
}

void BlFixture::reorder_entries(uint32_t timeline, const std::vector<int>& order) {
  vob_ob_end_reads();
  db_handle_t* d = vob_->db;
  int32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  int st = db_start_trans(d, 2, 1);
  if (st == 0) st = db_wkf_timeline_get_baseline(d, timeline, &n, &e);
  if (st == 0) {
    std::vector<wkf_cset_entry_t> old(e, e + n), v;
    db_wkf_timeline_free_baseline(d, n, e);
    for (int i : order)
      if (i >= 0 && i < n) v.push_back(old[static_cast<size_t>(i)]);
    st = db_wkf_timeline_set_baseline(d, timeline, static_cast<int32_t>(v.size()), v.data());
  }
  if (st == 0)
    st = db_end_trans(d);
  else
    db_abort_trans(d);
  if (st) fail("reorder entries", st);
}

void BlFixture::set_root(uint32_t component, vob_vob_h_t_struct* root_vob) {
  vob_vob_h_t_struct* rv = root_vob ? root_vob : vob_;
  uint32_t root = 0, hl = 0;
  vob_event_info_t ev{};
  int st = vob_ob_get_wk_obj(rv, 2, &root);
  if (st == 0)
    st = vob_hlink_create_wk(vob_, component, rv, root, VOB_WKOBJ_HLTYPE_COMP_ROOT, nullptr,
                             nullptr, &ev, &hl);
  if (st) fail("component root", st);
}

uint32_t BlFixture::add_vermap(uint32_t baseline, const char* name, bool incremental) {
  uint32_t lbtype = 0, hl = 0;
  vob_ob_end_reads();
  db_handle_t* d = vob_->db;
  db_dbid_t master = 0;
  int st = db_start_trans(d, 2, 1);
  if (st == 0) st = db_get_wk_obj(d, 21, &master);
  if (st == 0) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t made = 0;
    st = db_obj_create(d, &oid, VOB_MTYPE_LABEL_TYPE, name, 0, master, nullptr, &made);
    lbtype = made;
  }
  if (st == 0)
    st = db_end_trans(d);
  else
    db_abort_trans(d);
  vob_event_info_t ev{};
  if (st == 0)
    st = vob_hlink_create_wk(vob_, baseline, vob_, lbtype, VOB_WKOBJ_HLTYPE_CHECKPOINT, nullptr,
                             nullptr, &ev, &hl);
  if (st == 0 && incremental)
    st = vob_obj_set_process_var(vob_, lbtype, "SUM_Vermap_Incremental", "1", &ev);
  if (st) fail(std::string("version map ") + name, st);
  return lbtype;
}

int mark_replicated(vob_vob_h_t_struct* vob) {
  vob_ob_end_reads();
  db_handle_t* d = vob->db;
  int st = db_start_trans(d, 2, 1);
  db_dbid_t obj = 0, type = 0;
  uint32_t info = 0;
  int32_t mtype = 0;
  if (st == 0) st = db_get_wk_obj(d, VOB_WKOBJ_VOB, &obj);
  if (st == 0) st = db_obj_get_info(d, obj, &info, &mtype, &type, nullptr);
  if (st == 0) st = db_obj_set_info(d, obj, info | DB_VOB_FLAG_REPLICATED);
  if (st == 0)
    st = db_end_trans(d);
  else
    db_abort_trans(d);
  return st;
}

uint32_t BlFixture::make_replica(const char* name) {
  vob_ob_end_reads();
  db_handle_t* d = vob_->db;
  db_dbid_t made = 0;
  int st = db_start_trans(d, 2, 1);
  if (st == 0) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    st = db_obj_create(d, &oid, VOB_MTYPE_REPLICA, name, 0, 0, nullptr, &made);
  }
  if (st == 0) st = db_obj_set_master(d, made, made);
  if (st == 0)
    st = db_end_trans(d);
  else
    db_abort_trans(d);
  if (st) fail(std::string("replica ") + name, st);
  return made;
}

void BlFixture::remove_object(uint32_t dbid) {
  vob_ob_end_reads();
  db_handle_t* d = vob_->db;
  int st = db_start_trans(d, 2, 1);
  if (st == 0) st = db_obj_delete(d, dbid);
  if (st == 0)
    st = db_end_trans(d);
  else
    db_abort_trans(d);
  if (st) fail("remove object", st);
}

}  // namespace tv_testing
