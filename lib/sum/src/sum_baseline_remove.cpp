// sum_baseline_remove.cpp - removing a baseline: the checks that nothing
// depends on it, in their fixed order, then the object under the removal
// triggers, then its version map.
#include <memory>
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_dependency.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_vermap.h"
#include "sum_int_error.h"
#include "sum/sum_stg_area.h"
#include "vob/vob_info.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"

namespace {

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

const imsg_catalog_t* cat() {
  return _sum_baseline_sum_msg_table_adr();
}

SUM_String name_of(const SUM_NamedObject& o) {
  SUM_String n;
  if (!o.is_null()) o.name(n);
  return n;
}

// The project repositories the scans walk: the baseline's own (the site's
// list comes with the registry's project-repository records).
SUM_VobList pvobs_of(const SUM_Baseline& b) {
  SUM_VobList l;
  l.append(b.vob());
  return l;
}

// The removal set of reverse-dependency tables, one per project repository,
// built by the first check that needs it and edited by each check after.
// A baseline of a repository not scanned yet adds that repository's table:
// a set built for another repository would know none of its composites.
struct RemovalSet {
  SUM_VobList vobs;
  std::vector<SUM_HashTab<SUM_Baseline, SUM_BaselineList>*> tables;
};
RemovalSet& removal_set() {
  static auto* set = new RemovalSet;
  return *set;
}

// The recommended-baselines table: filled once per project repository.
SUM_HashTab<SUM_Baseline, SUM_StreamList>& recbl_table() {
  static auto* table = new SUM_HashTab<SUM_Baseline, SUM_StreamList>(32);
  return *table;
}
SUM_VobList& recbl_vobs() {
  static auto* vobs = new SUM_VobList;
  return *vobs;
}

// Streams do not keep recommended baselines yet: none recommends anything.
int stream_recbls(const SUM_Stream&, SUM_BaselineList& out) {
  out.clear();
  return 0;
}

// Calls fn on every stream of every project of the repository.
template <class Fn>
int each_stream(const SUM_Vob& pvob, Fn fn) {
  std::unique_ptr<SUM_ProjectIter> projects(SUM_Project::list_projects(pvob));
  for (projects->first(); !projects->is_done(); projects->next()) {
    std::unique_ptr<SUM_StreamIter> streams(projects->current_item().streams());
    for (streams->first(); !streams->is_done(); streams->next()) {
      int st = fn(streams->current_item());
      if (st) return st;
    }
    if (streams->status() && streams->status() != SUM_NOT_FOUND) return streams->status();
  }
  int st = projects->status();
  return st == SUM_NOT_FOUND ? 0 : st;
}

// A running deliver whose integration activity brings the baseline in.
int deliver_using(const SUM_Baseline& b, SUM_Stream& stream, int& in_use) {
  in_use = 0;
  return each_stream(b.vob(), [&](const SUM_Stream& s) {
    SUM_ActivityList acts;
    int st = s.activities(acts);
    for (unsigned i = 0; st == 0 && i < acts.length() && !in_use; i++) {
      int integration = 0, running = 0;
      if ((st = acts[i].is_integration_activity(integration, running)) != 0) break;
      if (!integration || !running) continue;
      // Only a deliver's record names the baselines it brings in.
      SUM_StgArea area;
      char* record = nullptr;
      int rst = vob_act_get_process_var(acts[i].vob().handle(), acts[i].dbid(), "WKF_DELIVER", area,
                                        &record);
      if (rst == SUM_NOT_FOUND) continue;
      if ((st = rst) != 0) break;
      SUM_BaselineVRList contrib;
      if ((st = acts[i].contrib_baselines(contrib)) != 0) break;
      for (unsigned j = 0; j < contrib.length(); j++)
        if (contrib[j].is_real() && contrib[j].real_bl() == b) {
          in_use = 1;
          stream = s;
        }
    }
    return st ? st : (in_use ? -1 : 0);
  });
}

}  // namespace

// Called when the reverse-dependency tables are dropped: the repositories
// they were built from are going away.
void sum__flush_removal_tables() {
  RemovalSet& set = removal_set();
  for (auto* table : set.tables) delete table;
  set.tables.clear();
  set.vobs.clear();
  recbl_table().clear();
  recbl_vobs().clear();
}

int SUM_Baseline::compute_recbl_hash(const SUM_VobList& pvobs,
                                     SUM_HashTab<SUM_Baseline, SUM_StreamList>& table) {
  SUM_Trace t("SUM_Baseline::compute_recbl_hash");
  if (t.is_on(2)) t.info(2, "Num PVOBs %d", static_cast<int>(pvobs.length()));
  for (unsigned i = 0; i < pvobs.length(); i++) {
    if (t.is_on(2)) t.info(2, "Walking PVOB %s\n", pvobs[i].any_name());
    int st = each_stream(pvobs[i], [&](const SUM_Stream& s) {
      SUM_BaselineList rec;
      int rst = stream_recbls(s, rec);
      for (unsigned j = 0; rst == 0 && j < rec.length(); j++) {
        SUM_StreamList streams;
        if (const SUM_StreamList* have = table.lookup(rec[j])) streams = *have;
        streams.append(s);
        table.enter(rec[j], streams);
      }
      return rst;
    });
    if (st) return failed(t, __LINE__, st);
  }
  return 0;
}

int SUM_Baseline::modmaster_operation_ok(int& ok) const {
  SUM_Trace t("SUM_Baseline::modmaster_operation_ok");
  ok = 1;
  int enabled = 0;
  int st = vob_ob_is_mod_master_enabled(vob().handle(), &enabled);
  if (st) return failed(t, __LINE__, st);
  if (!enabled) return 0;
  SUM_VobObject map;
  int has = 0;
  if ((st = has_vermap(has)) != 0) return failed(t, __LINE__, st);
  if (!has) return 0;
  if ((st = vermap(map)) != 0) return failed(t, __LINE__, st);
  int blocked = 0;
  if ((st = SUM_Vermap(map.vob(), map.dbid()).modmaster_blocked(blocked)) != 0)
    return failed(t, __LINE__, st);
  if (blocked) {
    ok = 0;
    imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_MODMASTER);
  }
  return 0;
}

int SUM_Baseline::ok_to_destroy(int& ok) const {
  return ok_to_destroy(0, 0, ok);
}

int SUM_Baseline::ok_to_destroy(int skip_searches, int skip_deliver_check, int& ok) const {
  SUM_Trace t("SUM_Baseline::ok_to_destroy");
  if (is_null()) return SUM_LOG_INT_ERROR();
  ok = 1;
  const SUM_String my_name = name_of(*this);
  const char* me = my_name;
  // Trigger types here carry no restriction lists, so none can name the
  // baseline; the check that would print message 89 has nothing to ask.
  int st = modmaster_operation_ok(ok);
  if (st) return failed(t, __LINE__, st);
  if (!ok) {
    imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_RM_REMOTE_LBTYPE);
    return 0;
  }
  struct Check {
    int (SUM_Baseline::*ask)(int&) const;
    int msg;
  };
  static const Check kChecks[] = {
      {&SUM_Baseline::is_initial, SUM_BL_MSG_RM_INITIAL},
      {&SUM_Baseline::is_foundation_of_timeline, SUM_BL_MSG_RM_TL_FOUNDATION},
      {&SUM_Baseline::is_used_by_stream, SUM_BL_MSG_RM_STREAM_FOUNDATION},
      {&SUM_Baseline::has_been_delivered, SUM_BL_MSG_RM_DELIVERED},
  };
  for (const Check& c : kChecks) {
    int answer = 0;
    if ((st = (this->*c.ask)(answer)) != 0) return failed(t, __LINE__, st);
    if (answer) {
      imsg_print(IMSG_ERROR, cat(), c.msg);
      ok = 0;
      return 0;
    }
  }
  int has = 0;
  if ((st = has_vermap(has)) != 0) return failed(t, __LINE__, st);
  if (has) {
    SUM_VobObject map;
    if (vermap(map) == 0) {
      if ((st = SUM_Vermap(map.vob(), map.dbid()).ok_to_destroy(ok)) != 0)
        return failed(t, __LINE__, st);
      if (!ok) return 0;
    }
  }
  if (!skip_deliver_check) {
    SUM_Stream mine;
    st = stream(mine);
    if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
    if (st == 0) {
      SUM_Stream target;
      int in_use = 0;
      st = deliver_using(*this, target, in_use);
      if (st && st != -1) return failed(t, __LINE__, st);
      if (in_use) {
        imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_DELIVER_USES,
                   static_cast<const char*>(name_of(target)), me);
        ok = 0;
        return 0;
      }
    }
  }
  if (skip_searches) return 0;
  if (removal_set().vobs.find(vob()) < 0) {
    SUM_VobList pvobs = pvobs_of(*this);
    imsg_print(IMSG_WARNING, cat(), SUM_BL_MSG_REVDEP_SEARCHING, me);
    for (unsigned i = 0; i < pvobs.length(); i++) {
      if (removal_set().vobs.find(pvobs[i]) >= 0) continue;
      auto* table = new SUM_HashTab<SUM_Baseline, SUM_BaselineList>(32);
      SUM_VobList one;
      one.append(pvobs[i]);
      if ((st = compute_reverse_dependencies(one, &table)) != 0) {
        delete table;
        return failed(t, __LINE__, st);
      }
      removal_set().vobs.append(pvobs[i]);
      removal_set().tables.push_back(table);
    }
  }
  // The members of the baseline no longer count it as a dependent.
  SUM_BaselineList members;
  int unavailable = 0;
  if ((st = dependencies(members, unavailable)) != 0) return failed(t, __LINE__, st);
  const int count = static_cast<int>(removal_set().tables.size());
  for (int i = 0; i < count; i++)
    for (unsigned j = 0; j < members.length(); j++) {
      SUM_BaselineList* dependents = removal_set().tables[i]->lookup(members[j]);
      if (!dependents) continue;
      int at = dependents->find(*this);
      if (at < 0) continue;
      if (dependents->length() == 1)
        removal_set().tables[i]->remove(members[j]);
      else
        dependents->remove(static_cast<unsigned>(at));
    }
  int found = 0;
  if ((st = reverse_dependency_lookup(count, 1, removal_set().tables.data(), 1, 1, found)) != 0)
    return failed(t, __LINE__, st);
  if (found) {
    ok = 0;
    return 0;
  }
  if (recbl_vobs().find(vob()) < 0) {
    imsg_print(IMSG_WARNING, cat(), SUM_BL_MSG_RECOMMENDED_SEARCH, me);
    if ((st = compute_recbl_hash(pvobs_of(*this), recbl_table())) != 0)
      return failed(t, __LINE__, st);
    recbl_vobs().append(vob());
  }
  if (const SUM_StreamList* streams = recbl_table().lookup(*this)) {
    ok = 0;
    imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_RECOMMENDED, me);
    for (unsigned i = 0; i < streams->length(); i++)
      imsg_print(IMSG_OUTPUT, cat(), SUM_BL_MSG_RECOMMENDED_STREAM,
                 static_cast<const char*>(name_of((*streams)[i])));
  }
  return 0;
}

int SUM_Baseline::destroy(const char* view_tag, const char* comment) {
  return destroy(0, 0, view_tag, comment);
}

int SUM_Baseline::destroy(int skip_searches, int skip_deliver_check, const char* view_tag,
                          const char* comment) {
  SUM_Trace t("SUM_Baseline::destroy");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int ok = 0;
  int st = ok_to_destroy(skip_searches, skip_deliver_check, ok);
  if (st) return failed(t, __LINE__, st);
  SUM_TrigRmBl trigger(*this, comment);
  if ((st = trigger.fire_preop()) != 0) return failed(t, __LINE__, st);
  if (!ok) return failed(t, __LINE__, SUM_FAILED);
  SUM_Vermap map;
  int has = 0;
  if (has_vermap(has) == 0 && has) {
    SUM_VobObject m;
    if (vermap(m) == 0) map = SUM_Vermap(m.vob(), m.dbid());
  }
  int below4 = 0;
  if ((st = vob().is_feature_level_lt(4, below4)) != 0) return failed(t, __LINE__, st);
  int import = 0, sub = 0;
  SUM_Component comp;
  if (is_import(import) != 0) t.info(1, "cannot read whether the baseline is an import");
  if (component(comp) != 0 || comp.is_subvob(sub) != 0)
    t.info(1, "cannot read the baseline's component");
  int lt7 = 0;
  if ((st = vob().is_feature_level_lt(7, lt7)) != 0) return failed(t, __LINE__, st);
  // The link to the map goes with the baseline; the map is handled after.
  if (!map.is_null()) remove_hyperlink_to(map, static_cast<vob_wkobj_t>(69), view_tag, comment);
  SUM_EventInfo event(comment, vob(), below4 ? VOB_OP_NONE : static_cast<vob_op_t>(101));
  st = lt7 ? vob_chkpnt_delete(vob().handle(), dbid(), nullptr, event)
           : vob_wkf_baseline_delete(vob().handle(), dbid(), event);
  if (st) {
    // The baseline stays: so does its map.
    if (!map.is_null())
      create_hyperlink_to(map, static_cast<vob_wkobj_t>(69), view_tag, nullptr, comment);
    imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_RM_FAILED, static_cast<const char*>(name_of(*this)));
    return failed(t, __LINE__, st);
  }
  *this = SUM_Baseline();
  if (!map.is_null()) {
    const SUM_String map_name = name_of(map);
    if (import && !sub) {
      if (map.export_lbtype(view_tag, comment) != 0)
        imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_CANNOT_EXPORT_VERMAP,
                   static_cast<const char*>(map_name));
    } else if (map.destroy(view_tag, comment) != 0) {
      imsg_print(IMSG_ERROR, cat(), SUM_BL_MSG_CANNOT_REMOVE_VERMAP,
                 static_cast<const char*>(map_name));
    }
  }
  trigger.fire_postop(SUM_Baseline());
  return 0;
}
