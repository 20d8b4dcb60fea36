// sum_trigger.cpp - SUM_TriggerBase and its 27 classes: the instance stack
// that gives each trigger object its enclosing operation, the process's
// event record, the set-up of the repository library's trigger handle from
// the typed record, and what each class puts in the record.
#include "sum/sum_trigger.h"

#include <memory>

#include "ks/imsg.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_vob.h"
#include "sum_int_error.h"

namespace {

enum {
  OP_MAKE_ACTIVITY = 58,
  OP_CHANGE_ACTIVITY = 63,
  OP_REMOVE_ACTIVITY = 75,
  OP_DELIVER_START = 89,
  OP_DELIVER_COMPLETE = 90,
  OP_DELIVER_CANCEL = 91,
  OP_REBASE_START = 92,
  OP_REBASE_COMPLETE = 93,
  OP_REBASE_CANCEL = 94,
  OP_SET_ACTIVITY = 95,
  OP_MAKE_STREAM = 96,
  OP_CHANGE_STREAM = 97,
  OP_REMOVE_STREAM = 98,
  OP_MAKE_BASELINE = 99,
  OP_CHANGE_BASELINE = 100,
  OP_REMOVE_BASELINE = 101,
  OP_MAKE_PROJECT = 102,
  OP_CHANGE_PROJECT = 103,
  OP_REMOVE_PROJECT = 104,
  OP_MAKE_COMPONENT = 105,
  OP_REMOVE_COMPONENT = 106,
  OP_MAKE_FOLDER = 107,
  OP_CHANGE_FOLDER = 108,
  OP_REMOVE_FOLDER = 109,
  OP_MAKE_BASELINE_COMPLETE = 110,
  OP_SET_ACTIVITY_NONE = 112,
  OP_DELIVER_RESUME = 113
};

// The trigger catalog (facility 16).
const char* const kTexts[] = {
    "Trigger cleanup failed.\n",
    "Trigger reset failed.\n",
    "Can't get project for trigger environment.\n",
    "Can't get activities for trigger environment.\n",
    "Can't get stream for trigger environment.\n",
    "Can't get view for trigger environment.\n",
    "Can't get baseline name for trigger environment.\n",
    "Can't get folder for trigger environment.\n",
    "Can't get component for trigger environment.\n",
    "Unable to get activity selector.\n",
};
enum { MSG_CLEANUP_FAILED = 0, MSG_RESET_FAILED = 1, MSG_NO_SELECTOR = 9, MSG_COUNT = 10 };
const imsg_catalog_t kCatalog = {"sum_lib", "sum/trigger", 16, MSG_COUNT, kTexts, nullptr};

constexpr int kStackDepth = 32;
int g_stack[kStackDepth];
int g_count = 0;

SUM_TriggerBase::Watcher g_watcher = nullptr;
void* g_watcher_data = nullptr;

// Built on the first set-up of the process and kept until it exits.
std::unique_ptr<SUM_EventInfo>& event_record() {
  static std::unique_ptr<SUM_EventInfo> record;
  return record;
}

// The folder a project lives in: its parent in the activity tree.  A
// project whose folder cannot be read leaves the folder slots at 0.
SUM_VobObject folder_of(const SUM_VobObject& project) {
  SUM_ActivityBase parent;
  if (project.is_null() || SUM_ActivityBase(project.vob(), project.dbid()).parent(parent) != 0)
    return SUM_VobObject();
  return parent;
}

}  // namespace

// ---- the base ----

void SUM_TriggerBase::push_instance(int op, int& parent, bool& pushed) {
  parent = g_count > 0 ? g_stack[g_count - 1] : 0;
  if (g_count >= kStackDepth) {
    SUM_LOG_INT_ERROR();
    pushed = false;
    return;
  }
  g_stack[g_count++] = op;
  pushed = true;
}

void SUM_TriggerBase::pop_instance() {
  if (g_count < 0) {
    SUM_LOG_INT_ERROR();
    return;
  }
  if (g_count > 0) g_count--;
}

int SUM_TriggerBase::instance_depth() {
  return g_count;
}

SUM_TriggerBase::SUM_TriggerBase(int op, const char* comment)
    : m_op(op), m_comment(comment ? comment : "") {
  push_instance(op, m_parent_op, m_pushed);
}

SUM_TriggerBase::SUM_TriggerBase(const SUM_VobObject& object, int op, const char* comment)
    : SUM_TriggerBase(op, comment) {
  m_object = object;
}

SUM_TriggerBase::~SUM_TriggerBase() {
  if (m_handle && vob_wkf_trig_cleanup(&m_handle) != 0)
    imsg_print(IMSG_ERROR, &kCatalog, MSG_CLEANUP_FAILED);
  // A refused push took no place on the stack: nothing of it to take off.
  if (m_pushed) pop_instance();
}

void SUM_TriggerBase::set_watcher(Watcher watcher, void* data) {
  g_watcher = watcher;
  g_watcher_data = data;
}

void SUM_TriggerBase::set_new_obj_name(const SUM_String&) {}

int SUM_TriggerBase::set_vob_obj(const SUM_VobObject& object) {
  if (object.is_null()) return SUM_LOG_INT_ERROR();
  m_object = object;
  return 0;
}

int SUM_TriggerBase::set_view_tag(const SUM_View& view) {
  return view.tag(m_view_tag, 1);
}

void SUM_TriggerBase::put(vob_vob_h_t_struct*& vob, uint32_t& id, const SUM_VobObject& object) {
  if (object.is_null()) return;
  vob = object.vob().handle();
  id = object.dbid();
}

void SUM_TriggerBase::put_stream_and_project(const SUM_Stream& stream) {
  if (stream.is_null()) return;
  put(m_record.stream_vob, m_record.stream, stream);
  SUM_Project project;
  if (stream.project(project) == 0) put(m_record.project_vob, m_record.project, project);
}

const char* SUM_TriggerBase::keep(const SUM_String& text) {
  m_texts.push_back(text);
  return m_texts.back();
}

void SUM_TriggerBase::put_baselines(const SUM_BaselineList& baselines) {
  m_bl_vobs.clear();
  m_bl_ids.clear();
  for (unsigned i = 0; i < baselines.length(); i++) {
    m_bl_vobs.push_back(baselines[i].vob().handle());
    m_bl_ids.push_back(baselines[i].dbid());
  }
  m_record.baseline_count = static_cast<int32_t>(m_bl_ids.size());
  m_record.baseline_vobs = m_bl_vobs.empty() ? nullptr : m_bl_vobs.data();
  m_record.baselines = m_bl_ids.empty() ? nullptr : m_bl_ids.data();
}

void SUM_TriggerBase::put_activities(const SUM_ActivityList& activities) {
  m_act_vobs.clear();
  m_act_ids.clear();
  for (unsigned i = 0; i < activities.length(); i++) {
    m_act_vobs.push_back(activities[i].vob().handle());
    m_act_ids.push_back(activities[i].dbid());
  }
  m_record.activity_count = static_cast<int32_t>(m_act_ids.size());
  m_record.activity_vobs = m_act_vobs.empty() ? nullptr : m_act_vobs.data();
  m_record.activities = m_act_ids.empty() ? nullptr : m_act_ids.data();
}

int SUM_TriggerBase::setup() {
  SUM_Trace t("SUM_TriggerBase::setup");
  if (m_setup) return 0;
  // Texts kept by an earlier attempt stay where the record points.
  int st = setup_env_vars();
  if (st) return st;
  if (m_object.is_null()) return SUM_LOG_INT_ERROR();
  auto& event = event_record();
  if (!event) event = std::make_unique<SUM_EventInfo>(m_comment, m_object.vob(), m_op);
  event->update_comment(m_comment);
  st = vob_wkf_trig_setup(m_object.vob().handle(), m_object.dbid(), m_op, m_parent_op, &m_record,
                          m_view_tag, event->record(), &m_handle);
  if (st == 0) m_setup = 1;
  return st;
}

int SUM_TriggerBase::fire_preop() {
  SUM_Trace t("SUM_TriggerBase::fire_preop");
  int st = setup();
  if (st) return st;
  if (m_handle) {
    st = vob_wkf_trig_fire_pre_triggers(m_object.vob().handle(), &m_handle);
    if (st) return st;
  }
  return g_watcher ? g_watcher(*this, 0, g_watcher_data) : 0;
}

int SUM_TriggerBase::fire_postop(const SUM_VobObject& made) {
  SUM_Trace t("SUM_TriggerBase::fire_postop");
  int st = setup();
  if (st == 0 && m_handle) {
    if (!made.is_null()) {
      SUM_String sel;
      st = made.selector(1, sel);
      if (st) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_SELECTOR);
      } else {
        set_new_obj_name(sel);
      }
    }
    if (st == 0) {
      int changed = setup_postop_env_vars();
      if ((!made.is_null() || changed) && vob_wkf_trig_reset_evs(&m_record, &m_handle) != 0) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_RESET_FAILED);
        st = SUM_FAILED;
      }
    }
    if (st == 0)
      st = vob_wkf_trig_fire_post_triggers(
          m_object.vob().handle(), &m_handle, made.dbid(),
          made.is_null() ? m_object.vob().handle() : made.vob().handle());
  }
  if (g_watcher) g_watcher(*this, 1, g_watcher_data);
  return st;
}

// ---- activities ----

SUM_TrigMkAct::SUM_TrigMkAct(const SUM_Stream& stream, const char* comment)
    : SUM_TriggerBase(OP_MAKE_ACTIVITY, comment), m_stream(stream) {}
SUM_TrigMkAct::~SUM_TrigMkAct() = default;

int SUM_TrigMkAct::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigMkAct::setup_env_vars");
  int st = set_vob_obj(m_stream);
  if (st) return st;
  put_stream_and_project(SUM_Stream::convert(m_stream));
  return 0;
}

void SUM_TrigMkAct::set_new_obj_name(const SUM_String& selector) {
  m_record.activity_name = keep(selector);
}

SUM_TrigChAct::SUM_TrigChAct(const SUM_Activity& activity, const char* comment,
                             const SUM_Activity& from, const SUM_Activity& to,
                             const SUM_Version& version, const char* view_tag)
    : SUM_TriggerBase(OP_CHANGE_ACTIVITY, comment),
      m_activity(activity),
      m_from(from),
      m_to(to),
      m_version(version) {
  set_view_tag(SUM_String(view_tag ? view_tag : ""));
}

int SUM_TrigChAct::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigChAct::setup_env_vars");
  int st = set_vob_obj(m_activity);
  if (st) return st;
  const SUM_VobObject& shown = (m_activity == m_to && !m_from.is_null()) ? m_from : m_activity;
  put(m_record.activity_vob, m_record.activity, shown);
  put(m_record.activity2_vob, m_record.activity2, m_to);
  put(m_record.version_vob, m_record.version, m_version);
  SUM_Stream stream;
  if (SUM_Activity(m_activity.vob(), m_activity.dbid()).stream(stream) == 0)
    put_stream_and_project(stream);
  return 0;
}

SUM_TrigRmAct::SUM_TrigRmAct(const SUM_Activity& activity, const char* comment)
    : SUM_TriggerBase(OP_REMOVE_ACTIVITY, comment), m_activity(activity) {}

int SUM_TrigRmAct::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigRmAct::setup_env_vars");
  int st = set_vob_obj(m_activity);
  if (st) return st;
  put(m_record.activity_vob, m_record.activity, m_activity);
  SUM_Stream stream;
  if (SUM_Activity(m_activity.vob(), m_activity.dbid()).stream(stream) == 0)
    put_stream_and_project(stream);
  return 0;
}

// ---- deliver and rebase ----

SUM_TrigIntegrationBase::SUM_TrigIntegrationBase(int op, const SUM_TrigIntegration& op_parts,
                                                 int lists)
    : SUM_TriggerBase(op, ""), m_parts(op_parts), m_lists(lists) {}

int SUM_TrigIntegrationBase::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigIntegration::setup_env_vars");
  int st = set_vob_obj(m_parts.stream);
  if (st) return st;
  put(m_record.activity_vob, m_record.activity, m_parts.integration_activity);
  if (m_lists) {
    put_baselines(m_parts.baselines);
    put_activities(m_parts.activities);
  }
  put_stream_and_project(SUM_Stream::convert(m_parts.stream));
  put(m_record.src_stream_vob, m_record.src_stream, m_parts.source_stream);
  if (!m_parts.view_tag.IsEmpty()) set_view_tag(m_parts.view_tag);
  return 0;
}

int SUM_TrigIntegrationBase::setup_postop_env_vars() {
  if (m_parts.integration_activity.is_null()) return 0;
  put(m_record.activity_vob, m_record.activity, m_parts.integration_activity);
  return 1;
}

SUM_TrigDeliverStart::SUM_TrigDeliverStart(const SUM_TrigIntegration& p)
    : SUM_TrigIntegrationBase(OP_DELIVER_START, p, 1) {}
SUM_TrigDeliverResume::SUM_TrigDeliverResume(const SUM_TrigIntegration& p)
    : SUM_TrigIntegrationBase(OP_DELIVER_RESUME, p, 1) {}
SUM_TrigDeliverComplete::SUM_TrigDeliverComplete(const SUM_TrigIntegration& p)
    : SUM_TrigIntegrationBase(OP_DELIVER_COMPLETE, p, 1) {}
SUM_TrigDeliverCancel::SUM_TrigDeliverCancel(const SUM_TrigIntegration& p)
    : SUM_TrigIntegrationBase(OP_DELIVER_CANCEL, p, 0) {}
SUM_TrigRebaseStart::SUM_TrigRebaseStart(const SUM_TrigIntegration& p)
    : SUM_TrigIntegrationBase(OP_REBASE_START, p, 1) {}
SUM_TrigRebaseComplete::SUM_TrigRebaseComplete(const SUM_TrigIntegration& p)
    : SUM_TrigIntegrationBase(OP_REBASE_COMPLETE, p, 1) {}
SUM_TrigRebaseCancel::SUM_TrigRebaseCancel(const SUM_TrigIntegration& p)
    : SUM_TrigIntegrationBase(OP_REBASE_CANCEL, p, 1) {}

// ---- a view's current activity ----

SUM_TrigSetAct::SUM_TrigSetAct(const SUM_Activity& activity, const SUM_View& view,
                               const char* comment, const SUM_Stream& view_stream)
    : SUM_TriggerBase(OP_SET_ACTIVITY, comment),
      m_activity(activity),
      m_stream(view_stream),
      m_view(view) {}

int SUM_TrigSetAct::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigSetAct::setup_env_vars");
  int st = set_vob_obj(m_activity);
  if (st) return st;
  put(m_record.activity_vob, m_record.activity, m_activity);
  put_stream_and_project(SUM_Stream::convert(m_stream));
  set_view_tag(m_view);
  return 0;
}

SUM_TrigSetActNone::SUM_TrigSetActNone(const SUM_View& view, int kind, const char* comment,
                                       const SUM_Stream& view_stream, const SUM_Activity& current)
    : SUM_TriggerBase(OP_SET_ACTIVITY_NONE, comment),
      m_view(view),
      m_kind(kind),
      m_stream(view_stream),
      m_current(current) {}

int SUM_TrigSetActNone::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigSetActNone::setup_env_vars");
  SUM_Stream stream = SUM_Stream::convert(m_stream);
  SUM_Project project;
  // Without the view's stream and project there is nothing to guard.
  if (stream.is_null()) return SUM_FAILED;
  int st = stream.project(project);
  if (st) return st;
  st = set_vob_obj(m_kind == 1 ? static_cast<const SUM_VobObject&>(stream) : project);
  if (st) return st;
  put(m_record.activity_vob, m_record.activity, m_current);
  put(m_record.stream_vob, m_record.stream, stream);
  put(m_record.project_vob, m_record.project, project);
  set_view_tag(m_view);
  return 0;
}

// ---- streams ----

SUM_TrigMkStream::SUM_TrigMkStream(const SUM_Project& project, const SUM_Stream& parent, int kind,
                                   const char* comment)
    : SUM_TriggerBase(OP_MAKE_STREAM, comment),
      m_project(project),
      m_parent(parent),
      m_kind(kind) {}

int SUM_TrigMkStream::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigMkStream::setup_env_vars");
  int st = set_vob_obj(m_kind == 1 ? m_parent : m_project);
  if (st) return st;
  put(m_record.parent_stream_vob, m_record.parent_stream, m_parent);
  put(m_record.project_vob, m_record.project, m_project);
  return 0;
}

void SUM_TrigMkStream::set_new_obj_name(const SUM_String& selector) {
  m_record.stream_name = keep(selector);
}

SUM_TrigChStream::SUM_TrigChStream(const SUM_Stream& stream, const SUM_String& comment)
    : SUM_TriggerBase(OP_CHANGE_STREAM, comment), m_stream(stream) {}
SUM_TrigChStream::SUM_TrigChStream(const SUM_Stream& stream, const SUM_String& operation,
                                   const SUM_String& comment)
    : SUM_TriggerBase(OP_CHANGE_STREAM, comment), m_stream(stream), m_operation(operation) {}
SUM_TrigChStream::~SUM_TrigChStream() = default;

int SUM_TrigChStream::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigChStream::setup_env_vars");
  int st = set_vob_obj(m_stream);
  if (st) return st;
  put_stream_and_project(SUM_Stream::convert(m_stream));
  if (!m_operation.IsEmpty()) m_record.stream_change = m_operation;
  return 0;
}

SUM_TrigRmStream::SUM_TrigRmStream(const SUM_Stream& stream, const char* comment)
    : SUM_TriggerBase(OP_REMOVE_STREAM, comment), m_stream(stream) {}

int SUM_TrigRmStream::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigRmStream::setup_env_vars");
  int st = set_vob_obj(m_stream);
  if (st) return st;
  put_stream_and_project(SUM_Stream::convert(m_stream));
  return 0;
}

// ---- baselines ----

SUM_TrigMkBl::SUM_TrigMkBl(const SUM_Component& component, const char* comment,
                           const SUM_Stream& stream)
    : SUM_TriggerBase(OP_MAKE_BASELINE, comment), m_component(component), m_stream(stream) {}

int SUM_TrigMkBl::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigMkBl::setup_env_vars");
  int st = set_vob_obj(m_component);
  if (st) return st;
  put(m_record.component_vob, m_record.component, m_component);
  put_stream_and_project(SUM_Stream::convert(m_stream));
  return 0;
}

void SUM_TrigMkBl::set_new_obj_name(const SUM_String& selector) {
  m_record.baseline_name = keep(selector);
}

SUM_TrigChBl::SUM_TrigChBl(const SUM_Baseline& baseline, const char* comment)
    : SUM_TriggerBase(OP_CHANGE_BASELINE, comment), m_baseline(baseline) {}

SUM_TrigChBl::SUM_TrigChBl(const SUM_Baseline& baseline, const char* level_name,
                           const char* comment)
    : SUM_TriggerBase(OP_CHANGE_BASELINE, comment), m_baseline(baseline) {
  m_level = level_name ? level_name : "";
}

int SUM_TrigChBl::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigChBl::setup_env_vars");
  int st = set_vob_obj(m_baseline);
  if (st) return st;
  SUM_Baseline b(m_baseline.vob(), m_baseline.dbid());
  SUM_BaselineList one;
  one.append(b);
  put_baselines(one);
  SUM_Component c;
  if (b.component(c) == 0) put(m_record.component_vob, m_record.component, c);
  SUM_Stream s;
  if (b.stream(s) == 0) put_stream_and_project(s);
  if (!m_level.IsEmpty()) m_record.plevel = m_level;
  return 0;
}

SUM_TrigRmBl::SUM_TrigRmBl(const SUM_Baseline& baseline, const char* comment)
    : SUM_TriggerBase(OP_REMOVE_BASELINE, comment), m_baseline(baseline) {}

int SUM_TrigRmBl::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigRmBl::setup_env_vars");
  int st = set_vob_obj(m_baseline);
  if (st) return st;
  SUM_Baseline b(m_baseline.vob(), m_baseline.dbid());
  SUM_BaselineList one;
  one.append(b);
  put_baselines(one);
  SUM_Component c;
  if (b.component(c) == 0) put(m_record.component_vob, m_record.component, c);
  SUM_Stream s;
  if (b.stream(s) == 0) put_stream_and_project(s);
  return 0;
}

SUM_TrigMkBlComplete::SUM_TrigMkBlComplete(const SUM_Stream& stream,
                                           const SUM_BaselineList& baselines)
    : SUM_TriggerBase(OP_MAKE_BASELINE_COMPLETE, ""), m_stream(stream), m_baselines(baselines) {}
SUM_TrigMkBlComplete::~SUM_TrigMkBlComplete() = default;

int SUM_TrigMkBlComplete::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigMkBlComplete::setup_env_vars");
  int st = set_vob_obj(m_stream);
  if (st) return st;
  put_stream_and_project(SUM_Stream::convert(m_stream));
  put_baselines(m_baselines);
  m_comp_vobs.clear();
  m_comp_ids.clear();
  for (unsigned i = 0; i < m_baselines.length(); i++) {
    SUM_Component c;
    bool known = m_baselines[i].component(c) == 0 && !c.is_null();
    m_comp_vobs.push_back(known ? c.vob().handle() : nullptr);
    m_comp_ids.push_back(known ? c.dbid() : 0);
  }
  m_record.component_count = static_cast<int32_t>(m_comp_ids.size());
  m_record.component_vobs = m_comp_vobs.empty() ? nullptr : m_comp_vobs.data();
  m_record.components = m_comp_ids.empty() ? nullptr : m_comp_ids.data();
  return 0;
}

void SUM_TrigMkBlComplete::set_new_obj_name(const SUM_String& selector) {
  m_record.baseline_name = keep(selector);
}

// ---- projects ----

SUM_TrigMkProj::SUM_TrigMkProj(const SUM_VobObject& folder, const char* comment)
    : SUM_TriggerBase(OP_MAKE_PROJECT, comment), m_folder(folder) {}

int SUM_TrigMkProj::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigMkProj::setup_env_vars");
  int st = set_vob_obj(m_folder);
  if (st) return st;
  put(m_record.folder_vob, m_record.folder, m_folder);
  return 0;
}

void SUM_TrigMkProj::set_new_obj_name(const SUM_String& selector) {
  m_record.project_name = keep(selector);
}

SUM_TrigChProj::SUM_TrigChProj(const SUM_Project& project, const SUM_VobObject& new_folder,
                               const char* comment)
    : SUM_TriggerBase(OP_CHANGE_PROJECT, comment), m_project(project), m_new_folder(new_folder) {}

int SUM_TrigChProj::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigChProj::setup_env_vars");
  int st = set_vob_obj(m_project);
  if (st) return st;
  SUM_VobObject folder = folder_of(m_project);
  put(m_record.folder_vob, m_record.folder, folder);
  put(m_record.folder2_vob, m_record.folder2, m_new_folder.is_null() ? folder : m_new_folder);
  put(m_record.project_vob, m_record.project, m_project);
  return 0;
}

SUM_TrigRmProj::SUM_TrigRmProj(const SUM_Project& project, const char* comment)
    : SUM_TriggerBase(OP_REMOVE_PROJECT, comment), m_project(project) {}

int SUM_TrigRmProj::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigRmProj::setup_env_vars");
  int st = set_vob_obj(m_project);
  if (st) return st;
  put(m_record.folder_vob, m_record.folder, folder_of(m_project));
  put(m_record.project_vob, m_record.project, m_project);
  return 0;
}

// ---- components ----

SUM_TrigMkComp::SUM_TrigMkComp(const SUM_Vob& pvob, const char* comment)
    : SUM_TriggerBase(OP_MAKE_COMPONENT, comment), m_pvob(pvob) {}

int SUM_TrigMkComp::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigMkComp::setup_env_vars");
  unsigned wk = 0;
  int st = m_pvob.wk_obj(1, wk);
  if (st) return st;
  return set_vob_obj(SUM_VobObject(m_pvob, wk));
}

void SUM_TrigMkComp::set_new_obj_name(const SUM_String& selector) {
  m_record.component_name = keep(selector);
}

SUM_TrigRmComp::SUM_TrigRmComp(const SUM_Component& component, const char* comment)
    : SUM_TriggerBase(OP_REMOVE_COMPONENT, comment), m_component(component) {}

int SUM_TrigRmComp::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigRmComp::setup_env_vars");
  int st = set_vob_obj(m_component);
  if (st) return st;
  put(m_record.component_vob, m_record.component, m_component);
  return 0;
}

// ---- folders ----

SUM_TrigMkFolder::SUM_TrigMkFolder(const SUM_VobObject& parent, const char* comment)
    : SUM_TriggerBase(OP_MAKE_FOLDER, comment), m_parent(parent) {}

int SUM_TrigMkFolder::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigMkFolder::setup_env_vars");
  return set_vob_obj(m_parent);
}

void SUM_TrigMkFolder::set_new_obj_name(const SUM_String& selector) {
  m_record.folder_name = keep(selector);
}

SUM_TrigChFolder::SUM_TrigChFolder(const SUM_VobObject& folder, const SUM_VobObject& new_parent,
                                   const char* comment)
    : SUM_TriggerBase(OP_CHANGE_FOLDER, comment), m_folder(folder), m_new_parent(new_parent) {}

int SUM_TrigChFolder::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigChFolder::setup_env_vars");
  int st = set_vob_obj(m_folder);
  if (st) return st;
  put(m_record.folder_vob, m_record.folder, m_folder);
  put(m_record.folder2_vob, m_record.folder2, m_new_parent.is_null() ? m_folder : m_new_parent);
  return 0;
}

SUM_TrigRmFolder::SUM_TrigRmFolder(const SUM_VobObject& folder, const char* comment)
    : SUM_TriggerBase(OP_REMOVE_FOLDER, comment), m_folder(folder) {}

int SUM_TrigRmFolder::setup_env_vars() {
  SUM_CacheControl cache;
  SUM_Trace t("SUM_TrigRmFolder::setup_env_vars");
  int st = set_vob_obj(m_folder);
  if (st) return st;
  put(m_record.folder_vob, m_record.folder, m_folder);
  return 0;
}
