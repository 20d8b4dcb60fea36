// sum_baseline_name.cpp - the names of new baselines: the title expanded
// from the project's naming template, and the object name, unique among
// the baselines of the project repository.
//
// WKF_FORCE_UNIQUE_BLNAME ("true" in any case, read on every call) turns
// the default template "basename" into project_basename_component_stream
// and makes the title itself the object name, refusing one that exists.
#include <strings.h>

#include <cstdlib>

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_blname.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "sum_mtypes.h"
#include "vob/vob_wkf_bl.h"

namespace {

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

bool force_unique() {
  const char* v = std::getenv("WKF_FORCE_UNIQUE_BLNAME");
  return v && strcasecmp(v, "true") == 0;
}

vob_mtype_t baseline_mtype(const SUM_Vob& vob) {
  return vob.supports_fc_objs() ? SUM_MT_BASELINE : SUM_MT_CHECKPOINT;
}

}  // namespace

void SUM_Baseline::start_group_create() {
  sum_blname_start_group();
}

void SUM_Baseline::end_group_create() {
  sum_blname_end_group();
}

int SUM_Baseline::compute_baseline_name(const char* base_name, const SUM_Stream& stream,
                                        const SUM_Component& component, int allow_null_component,
                                        int more_to_come, SUM_String& title,
                                        SUM_String& object_name) {
  SUM_Trace t("SUM_Baseline::compute_baseline_name");
  if (!base_name || (component.is_null() && !allow_null_component)) return SUM_LOG_INT_ERROR();
  object_name = "";
  SUM_Timeline main;
  vob_mtype_t mtype = SUM_MT_BASELINE;
  if (!component.is_null()) {
    mtype = baseline_mtype(component.vob());
    int st = component.main_timeline(main);
    if (st) return failed(t, __LINE__, st);
  }
  if (stream.is_null()) {
    // A baseline on the component's own main timeline.
    if (component.is_null()) return SUM_LOG_INT_ERROR();
    title = base_name;
    int st = sum_utl_generate_unique_obj_name(base_name, mtype, 0, main.vob(), object_name);
    return st ? failed(t, __LINE__, st) : 0;
  }
  SUM_Project project;
  SUM_StringList tokens;
  SUM_String templ;
  int st = stream.project(project);
  if (st == 0) st = project.get_blname_template_list(tokens);
  if (st == 0) st = project.get_blname_template(templ);
  if (st) return failed(t, __LINE__, st);
  bool unique = force_unique();
  if (unique && templ == "basename") {
    tokens.clear();
    tokens.append("project");
    tokens.append("basename");
    if (!component.is_null()) tokens.append("component");
    tokens.append("stream");
  }
  SUM_String project_name, stream_name, component_name;
  project.name(project_name);
  stream.name(stream_name);
  if (!component.is_null()) component.name(component_name);
  SUM_BlnameValues values;
  values.basename = base_name;
  values.project = project_name;
  values.stream = stream_name;
  values.component = component.is_null() ? nullptr : static_cast<const char*>(component_name);
  SUM_String text;
  int basename_only = 0;
  if ((st = sum_blname_expand(tokens, values, text, basename_only)) != 0)
    return failed(t, __LINE__, st);
  sum_blname_truncate(text);
  title = text;
  if (unique) {
    uint32_t id = 0;
    st = vob_wkf_baseline_lookup_name(stream.vob().handle(), text, &id);
    if (st != SUM_NOT_FOUND) {
      imsg_print_shared(IMSG_ERROR, "sum", nullptr, -1,
                        "Can't generate unique object name for \"%s\".\n",
                        static_cast<const char*>(text));
      return failed(t, __LINE__, SUM_FAILED);
    }
    object_name = text;
    return 0;
  }
  if (component.is_null()) {
    object_name = text;
    return 0;
  }
  st = sum_utl_generate_unique_obj_name(text, mtype, basename_only ? more_to_come : 0, stream.vob(),
                                        object_name);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Baseline::compute_import_baseline_name(const char* lbtype_name,
                                               const SUM_Component& component, SUM_String& name) {
  SUM_Trace t("SUM_Baseline::compute_import_baseline_name");
  if (!lbtype_name || component.is_null()) return SUM_LOG_INT_ERROR();
  name = "";
  SUM_Timeline main;
  int st = component.main_timeline(main);
  if (st) return failed(t, __LINE__, st);
  SUM_String component_name;
  if ((st = component.name(component_name)) != 0) return failed(t, __LINE__, st);
  SUM_String text = lbtype_name;
  text += "_";
  text += component_name;
  text += "_IMPORT";
  sum_blname_truncate(text);
  st = sum_utl_generate_unique_obj_name(text, baseline_mtype(component.vob()), 0, main.vob(), name);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Project::basename_used(int& used) const {
  SUM_Trace t("SUM_Project::basename_used");
  SUM_StringList tokens;
  int st = get_blname_template_list(tokens);
  if (st) return failed(t, __LINE__, st);
  used = 0;
  for (unsigned i = 0; i < tokens.length(); i++)
    if (tokens[i] == "basename") used = 1;
  return 0;
}
