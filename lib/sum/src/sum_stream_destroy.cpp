// sum_stream_destroy.cpp - a stream's children and views as its removal
// asks about them, the check that reports every reason a stream must stay,
// and the removal itself with the branch types named after the stream.
#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum_int_error.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_cspec.h"

extern "C" const imsg_catalog_t* _sum_stream_sum_msg_table_adr(void);

namespace {

enum {
  MSG_HAS_ACTIVITIES = 9,
  MSG_HAS_BASELINES = 10,
  MSG_HAS_VIEW = 11,
  MSG_CANNOT_RM_BRTYPE = 22,
  MSG_HAS_CHILDREN = 40,
  MSG_TRTYPE_REFS = 87,
};
constexpr vob_op_t kOpRmStream = 98;
constexpr vob_mtype_t kBrtypeKind = 14;

void say(int kind, int index, const char* a = nullptr) {
  imsg_print(kind, _sum_stream_sum_msg_table_adr(), index, a);
}

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

// The older scheme's streams are nodes of the activity tree that this
// build neither makes nor removes.
int older_scheme() {
  imsg_print(IMSG_ERROR, nullptr, -1,
             "Streams of the older repository scheme cannot be removed by this build.\n");
  return SUM_FAILED;
}

// Where a stream's branch types are made: the repository's administrative
// repository, or the repository itself without one.
SUM_Vob admin_or_own(const SUM_Vob& vob) {
  SUM_Vob admin;
  return vob.admin_vob(admin, 1) == 0 ? admin : vob;
}

// Deletes a branch type of the repository; a type versions still use stays
// and is named.
void remove_brtype(const SUM_Vob& vob, uint32_t type, const char* name, const char* comment) {
  SUM_EventInfo ev(comment, vob, 0);
  if (vob_brtype_delete(vob.handle(), type, ev)) say(IMSG_ERROR, MSG_CANNOT_RM_BRTYPE, name);
}

}  // namespace

int SUM_Stream::has_activities(int& out) const {
  SUM_Trace t("SUM_Stream::has_activities");
  out = 0;
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (vob().supports_fc_objs())
    return vob_wkf_stream_has_child_activities(vob().handle(), dbid(), &out);
  SUM_ActivityList acts;
  int st = activities(acts);
  if (st) return failed(t, __LINE__, st);
  out = acts.length() ? 1 : 0;
  return 0;
}

int SUM_Stream::has_streams(int& out) const {
  SUM_Trace t("SUM_Stream::has_streams");
  out = 0;
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (vob().supports_fc_objs())
    return vob_wkf_stream_has_child_streams(vob().handle(), dbid(), &out);
  // The older scheme hangs a project's development streams below its
  // project, not below its integration stream.
  int integration = 0;
  int st = is_integration_stream(integration);
  if (st) return failed(t, __LINE__, st);
  if (integration) {
    SUM_Project p;
    if ((st = project(p)) != 0 || (st = p.has_devstreams(out)) != 0) return failed(t, __LINE__, st);
    return 0;
  }
  SUM_StreamList kids;
  if ((st = streams(kids, 0)) != 0) return failed(t, __LINE__, st);
  out = kids.length() ? 1 : 0;
  return 0;
}

int SUM_Stream::view_tags(SUM_StringList& out) const {
  out.clear();
  if (is_null()) return SUM_LOG_INT_ERROR();
  char tag[1024];
  for (int i = 0;; i++) {
    int st = vob_wkf_stream_view_tag(vob().handle(), dbid(), i, sizeof tag, tag);
    if (st == SUM_NOT_FOUND) return 0;
    if (st) return st;
    out.append(SUM_String(tag));
  }
}

int SUM_Stream::views(SUM_ValueList<SUM_View>& out) const {
  out.clear();
  if (is_null()) return SUM_LOG_INT_ERROR();
  vob_cursor_h_t_struct* cursor = nullptr;
  for (;;) {
    tbs_uuid_t chunk[32];
    int n = 0;
    int st = vob_wkf_stream_next_views(vob().handle(), dbid(), &cursor, 32, chunk, &n);
    if (st) {
      if (cursor) vob_ob_cursor_close(vob().handle(), &cursor);
      return st;
    }
    for (int i = 0; i < n; i++) {
      SUM_View v;
      if (!tbs_uuid_is_null(&chunk[i]) && SUM_View::construct_from_uuid(chunk[i], v) != 0)
        v = SUM_View();
      out.append(v);
    }
    if (!cursor) return 0;
  }
}

int SUM_Stream::ok_to_destroy(int& ok) const {
  SUM_Trace t("SUM_Stream::ok_to_destroy");
  ok = 1;
  if (is_null()) return SUM_LOG_INT_ERROR();
  int refd = 0;
  int st = vob_obj_refd_by_trtype(vob().handle(), dbid(), &refd);
  if (st) return failed(t, __LINE__, st);
  if (refd) {
    ok = 0;
    SUM_String n(any_name());
    say(IMSG_ERROR, MSG_TRTYPE_REFS, n);
    return 0;
  }
  int has = 0;
  if ((st = has_activities(has)) != 0) return failed(t, __LINE__, st);
  if (has) {
    ok = 0;
    say(IMSG_ERROR, MSG_HAS_ACTIVITIES);
  }
  int integration = 0;
  if ((st = is_integration_stream(integration)) != 0) return failed(t, __LINE__, st);
  has = 0;
  if (integration) {
    SUM_Project p;
    if ((st = project(p)) != 0 || (st = p.has_devstreams(has)) != 0) return failed(t, __LINE__, st);
  } else if ((st = has_streams(has)) != 0) {
    return failed(t, __LINE__, st);
  }
  if (has) {
    ok = 0;
    say(IMSG_ERROR, MSG_HAS_CHILDREN);
  }
  has = 0;
  if (vob().supports_fc_objs()) {
    st = vob_wkf_stream_has_child_baselines(vob().handle(), dbid(), &has);
  } else {
    SUM_BaselineList latest;
    int incomplete = 0;
    st = latest_or_foundation_baselines(latest, incomplete);
    if (st == 0) {
      // Baselines made in the stream are the latest ones of its timelines.
      for (unsigned i = 0; i < latest.length() && !has; i++) {
        SUM_Component c;
        SUM_Baseline b;
        if ((st = latest[i].component(c)) != 0) break;
        st = latest_baseline(c, b);
        if (st == SUM_NOT_FOUND)
          st = 0;
        else if (st == 0)
          has = 1;
        if (st) break;
      }
    }
  }
  if (st) return failed(t, __LINE__, st);
  if (has) {
    ok = 0;
    say(IMSG_ERROR, MSG_HAS_BASELINES);
  }
  SUM_StringList tags;
  if ((st = view_tags(tags)) != 0) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < tags.length(); i++) {
    ok = 0;
    say(IMSG_ERROR, MSG_HAS_VIEW, tags[i]);
  }
  return 0;
}

// The stream's records: its foundation timelines (they carry no baseline
// of the stream's, the check refused those) and the stream itself.
static int delete_records(const SUM_Stream& s, const char* comment, vob_op_t op) {
  SUM_TimelineList tls;
  int st = s.component_timelines(tls);
  for (unsigned i = 0; i < tls.length() && st == 0; i++) st = SUM_Timeline::destroy(tls[i]);
  if (st) return st;
  SUM_Stream::forget_cached_configuration(s);
  SUM_EventInfo ev(comment, s.vob(), op);
  return vob_wkf_stream_delete(s.vob().handle(), s.dbid(), ev);
}

int SUM_Stream::destroy_util(int, const char*, const char* comment, vob_op_t op) {
  SUM_Trace t("SUM_Stream::destroy_util");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (!vob().supports_fc_objs()) return older_scheme();
  int ok = 0;
  int st = ok_to_destroy(ok);
  if (st) return failed(t, __LINE__, st);
  if (!ok) return SUM_FAILED;
  return delete_records(*this, comment, op);
}

int SUM_Stream::destroy(const char* text, const char* comment, int) {
  SUM_Trace t("SUM_Stream::destroy");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (!vob().supports_fc_objs()) return older_scheme();
  int st = check_permission();
  if (st) return failed(t, __LINE__, st);
  SUM_TrigRmStream trigger(*this, comment);
  if ((st = trigger.fire_preop()) != 0) return st;
  SUM_String name;
  if ((st = this->name(name)) != 0) return failed(t, __LINE__, st);
  SUM_BranchType brtype;
  st = branch_type(brtype);
  if (st) {
    // A creation cut short between the branch type and its link leaves an
    // unowned global type of the stream's name: it goes with the stream.
    brtype = SUM_BranchType();
    uint32_t type = 0;
    unsigned hl = 0;
    int owned = 1;
    const SUM_Vob home = admin_or_own(vob());
    if (vob_type_lookup(home.handle(), kBrtypeKind, name, &type) == 0 && type &&
        home.wk_obj(VOB_WKOBJ_HLTYPE_STREAM_BRTYPE, hl) == 0 &&
        vob_obj_has_hlink(home.handle(), type, hl, 0, &owned) == 0 && !owned)
      brtype = SUM_BranchType(home, type);
  }
  int integration = 0;
  SUM_Project project;
  if ((st = is_integration_stream(integration)) != 0) return failed(t, __LINE__, st);
  if (integration && (st = this->project(project)) != 0) return failed(t, __LINE__, st);
  int ok = 0;
  if ((st = ok_to_destroy(ok)) != 0) return failed(t, __LINE__, st);
  if (!ok) return SUM_FAILED;
  // The project lets go of its integration stream first: a kill before
  // the stream goes leaves an ordinary stream that a second removal
  // finishes, never a project naming a stream that is gone.
  if (integration) project.set_default_integration_stream(SUM_Stream(), 1);
  (void)text;
  if ((st = delete_records(*this, comment, kOpRmStream)) != 0) {
    // Still there: the project takes it back.
    if (integration) project.set_default_integration_stream(*this, 1);
    return failed(t, __LINE__, st);
  }
  const SUM_Vob stream_vob = vob();
  *this = SUM_Stream();
  if (!brtype.is_null()) {
    SUM_String bname;
    brtype.name(bname);
    remove_brtype(brtype.vob(), brtype.dbid(), bname, comment);
  }
  // The branch of the stream-only modifiable components, in the branch
  // type's repository (the administrative one when it had none).
  const SUM_Vob where = brtype.is_null() ? admin_or_own(stream_vob) : brtype.vob();
  const SUM_String nonmod = name + "_nonmod";
  uint32_t type = 0;
  if (vob_type_lookup(where.handle(), kBrtypeKind, nonmod, &type) == 0 && type)
    remove_brtype(where, type, nonmod, comment);
  trigger.fire_postop(SUM_Stream());
  return 0;
}
