// sum_baseline_create.cpp - making baselines: on a timeline from activities
// and member baselines, as an import of a label type, and as a clone right
// behind its source.  The repository library makes the baseline, its
// timeline entry and the reordering in one transaction.
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_dependency.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_vermap.h"
#include "sum/xml_element.h"
#include "sum_int_error.h"
#include "sum_mtypes.h"
#include "vob/vob_wkf_bl.h"

namespace {

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

SUM_String name_of(const SUM_NamedObject& o) {
  SUM_String n;
  if (!o.is_null()) o.name(n);
  return n;
}

int first_class(const SUM_Vob& vob, int& answer) {
  int lt = 0;
  int st = vob.is_feature_level_lt(7, lt);
  answer = lt ? 0 : 1;
  return st;
}

// Removes a baseline made a moment ago, quietly.
void unmake(const SUM_Baseline& b) {
  SUM_EventInfo event(nullptr, SUM_Vob(), VOB_OP_NONE);
  int fc = 1;
  first_class(b.vob(), fc);
  if (fc)
    vob_wkf_baseline_delete(b.vob().handle(), b.dbid(), event);
  else
    vob_chkpnt_delete(b.vob().handle(), b.dbid(), nullptr, event);
}

}  // namespace

int SUM_Baseline::create_and_reorder(const SUM_Timeline& timeline, const char* base_name,
                                     const SUM_ActivityList& activities,
                                     const SUM_BaselineList& members, const char* comment,
                                     int more_to_come, int insert_at, int nreorder,
                                     const int* reorder, SUM_Baseline& out) {
  SUM_Trace t("SUM_Baseline::create_and_reorder");
  if (timeline.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Stream stream;
  int st = timeline.stream(stream);
  if (st == 0) {
    int read_only = 0;
    if ((st = stream.is_read_only(read_only)) != 0) return failed(t, __LINE__, st);
    if (read_only) {
      imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_READ_ONLY_STREAM,
                 static_cast<const char*>(name_of(stream)));
      return failed(t, __LINE__, SUM_FAILED);
    }
  } else if (st == SUM_NOT_FOUND) {
    stream = SUM_Stream();  // a main timeline
  } else {
    return failed(t, __LINE__, st);
  }
  for (unsigned i = 0; i < activities.length(); i++) {
    int has = 0;
    if (activities[i].has_checkouts(has) != 0) {
      t.info(1, "cannot ask activity about checkouts");
      continue;
    }
    if (has)
      imsg_print(IMSG_WARNING, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_ACT_CHECKOUTS,
                 static_cast<const char*>(name_of(activities[i])));
  }
  std::vector<vob_wkf_bl_pair_t> pairs;
  for (unsigned i = 0; i < activities.length(); i++) {
    unsigned count = 0;
    if ((st = activities[i].mod_count(count)) != 0) return failed(t, __LINE__, st);
    pairs.push_back({activities[i].dbid(), count});
  }
  const SUM_Vob& pvob = timeline.vob();
  SUM_String info;
  if (!members.is_empty()) {
    int level = 0;
    if ((st = pvob.feature_level(level)) != 0) return failed(t, __LINE__, st);
    if (level < 3) {
      imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_DEPS_FEATURE_LEVEL,
                 pvob.any_name());
      return failed(t, __LINE__, SUM_FAILED);
    }
    XML_Element doc("bl_info");
    XML_Element deps("deps_v1");
    if ((st = SUM_BaselineDependency::deps_to_xml(members, deps)) != 0)
      return failed(t, __LINE__, st);
    doc.sub_elements().append(deps);
    if ((st = doc.string(info, 1)) != 0) return failed(t, __LINE__, st);
  }
  SUM_PLevel level;
  SUM_Component comp;
  if ((st = SUM_PLevel::get_def_plevel(pvob, level)) != 0 || (st = timeline.component(comp)) != 0)
    return failed(t, __LINE__, st);
  SUM_String title, object_name;
  st = compute_baseline_name(base_name, stream, comp, 0, more_to_come, title, object_name);
  if (st) return failed(t, __LINE__, st);
  // Nothing is made without a name.
  if (object_name.IsEmpty()) return failed(t, __LINE__, SUM_FAILED);
  int below4 = 0;
  if ((st = pvob.is_feature_level_lt(4, below4)) != 0) return failed(t, __LINE__, st);
  SUM_EventInfo event(comment, pvob, below4 ? VOB_OP_NONE : static_cast<vob_op_t>(99));
  int fc = 1;
  if ((st = first_class(pvob, fc)) != 0) return failed(t, __LINE__, st);
  uint32_t made = 0;
  // A main timeline is the component itself (a timeline made from an id
  // alone is asked for its kind).
  vob_mtype_t owner_mtype = timeline.mtype();
  if (!owner_mtype && (st = timeline.metatype(owner_mtype)) != 0) return failed(t, __LINE__, st);
  if (owner_mtype != SUM_MT_COMPONENT) owner_mtype = SUM_MT_TIMELINE;
  if (fc)
    st = vob_wkf_baseline_create(pvob.handle(), object_name, title, owner_mtype, timeline.dbid(),
                                 info, static_cast<int>(pairs.size()), pairs.data(), insert_at,
                                 nreorder, reorder, event, &made);
  else
    st = vob_chkpnt_create_and_reorder(pvob.handle(), object_name, title, timeline.dbid(), 0, info,
                                       static_cast<int>(pairs.size()), pairs.data(), 0, insert_at,
                                       nreorder, reorder, event, &made);
  if (st) return failed(t, __LINE__, st);
  out = SUM_Baseline(pvob, made);
  out.set_plevel_pvt(level, "", 0);  // the baseline stands whatever this answers
  return 0;
}

int SUM_Baseline::create(const SUM_Timeline& timeline, const char* base_name,
                         const SUM_ActivityList& activities, const SUM_BaselineList& members,
                         const char* comment, int more_to_come, int insert_at, SUM_Baseline& out) {
  if (timeline.is_null()) return SUM_LOG_INT_ERROR();
  return create_and_reorder(timeline, base_name, activities, members, comment, more_to_come,
                            insert_at, 0, nullptr, out);
}

int SUM_Baseline::create(const SUM_Timeline& timeline, const char* base_name,
                         const SUM_ActivityList& activities, const SUM_BaselineList& members,
                         const char*, const char* comment, int more_to_come, int insert_at,
                         SUM_Baseline& out) {
  return create(timeline, base_name, activities, members, comment, more_to_come, insert_at, out);
}

int SUM_Baseline::create_import(const SUM_VobObject& lbtype, const char* view_tag,
                                const SUM_Component& component, const char* comment,
                                SUM_Baseline& out) {
  SUM_Trace t("SUM_Baseline::create_import");
  if (lbtype.is_null()) return SUM_LOG_INT_ERROR();
  int st = 0;
  // A view's stream would be asked whether it is read-only here; views are
  // not attached to streams yet, so a view tag names no stream and the
  // check is passed over as for a view that cannot be found.
  (void)view_tag;
  SUM_Element root;
  st = component.crde(root);
  if (st == SUM_NOT_FOUND) {
    imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_IMPORT_ROOTLESS,
               static_cast<const char*>(name_of(component)));
    return failed(t, __LINE__, SUM_NOT_FOUND);
  }
  if (st) return failed(t, __LINE__, st);
  SUM_String lb_name = name_of(SUM_NamedObject(lbtype.vob(), lbtype.dbid()));
  if (lbtype.vob() != root.vob()) {
    imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_IMPORT_OTHER_VOB,
               static_cast<const char*>(lb_name), lbtype.vob().any_name(),
               static_cast<const char*>(name_of(component)), component.vob().any_name());
    return failed(t, __LINE__, SUM_FAILED);
  }
  SUM_Timeline main;
  SUM_String bl_name;
  if ((st = component.main_timeline(main)) != 0 ||
      (st = compute_import_baseline_name(lb_name, component, bl_name)) != 0)
    return failed(t, __LINE__, st);
  SUM_TrigMkBl trigger(component, comment, SUM_Stream());
  if ((st = trigger.fire_preop()) != 0) return failed(t, __LINE__, st);
  SUM_Baseline made;
  st = create(main, bl_name, SUM_ActivityList(), SUM_BaselineList(), comment, 1, -1, made);
  if (st) return failed(t, __LINE__, st);
  SUM_String made_name;
  if ((st = made.name(made_name)) != 0) return failed(t, __LINE__, st);
  SUM_Vermap map;
  st = SUM_Vermap::import_lbtype(lbtype, view_tag, component, made_name, comment, map);
  if (st) {
    imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_IMPORT_FAILED,
               static_cast<const char*>(lb_name), static_cast<const char*>(name_of(component)));
  } else if ((st = made.set_vermap(map)) != 0) {
    imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_IMPORT_LINK_FAILED,
               static_cast<const char*>(lb_name), static_cast<const char*>(made_name));
    // The label type goes back to what it was.
    map.export_lbtype(view_tag, comment);
  }
  if (st) {
    unmake(made);
    out = SUM_Baseline();
    return failed(t, __LINE__, SUM_FAILED);
  }
  trigger.fire_postop(made);
  out = made;
  return 0;
}

int SUM_Baseline::clone(const char* view_tag, const SUM_Baseline& source, const char* base_name,
                        int more_to_come, const char* comment, SUM_Baseline& out) {
  SUM_Trace t("SUM_Baseline::clone");
  if (source.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Stream stream;
  SUM_Component comp;
  SUM_BaselineList members;
  SUM_ActivityList acts;
  int unavailable = 0;
  int st = source.stream(stream);
  if (st == 0) st = source.component(comp);
  if (st == 0) st = source.dependencies(members, unavailable);
  if (st == 0) st = source.change_sets(acts);
  if (st) return failed(t, __LINE__, st);
  SUM_TrigMkBl trigger(comp, comment, stream);
  if ((st = trigger.fire_preop()) != 0) return failed(t, __LINE__, st);
  SUM_Timeline tl;
  SUM_TimelineEntryList entries;
  if ((st = source.timeline(tl)) != 0 || (st = tl.entries(entries)) != 0)
    return failed(t, __LINE__, st);
  // The copy goes right behind the source; everything after it moves
  // behind the copy.
  int insert_at = -1;
  std::vector<int> reorder;
  for (unsigned i = 0; i < entries.length(); i++) {
    if (insert_at >= 0) {
      reorder.push_back(static_cast<int>(i));
      continue;
    }
    if (entries[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    SUM_Baseline b;
    if ((st = entries[i].baseline(b)) != 0) return failed(t, __LINE__, st);
    if (b == source) insert_at = static_cast<int>(i) + 1;
  }
  SUM_Baseline copy;
  st = create_and_reorder(tl, base_name, acts, members, comment, more_to_come, insert_at,
                          static_cast<int>(reorder.size()),
                          reorder.empty() ? nullptr : reorder.data(), copy);
  if (st) return failed(t, __LINE__, st);
  LabelingStatus status;
  if (source.labeling_status(status) != 0) return failed(t, __LINE__, SUM_FAILED);
  if (status != NOT_LABELED && status != NO_VERSIONS_TO_LABEL) {
    copy.upgrade_to_incremental(view_tag, comment, 0);
    if (status == FULLY_LABELED) copy.upgrade_to_full(view_tag, comment, 0);
  }
  trigger.fire_postop(copy);
  out = copy;
  return 0;
}
