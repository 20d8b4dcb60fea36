// sumcmd_stream.cpp - the stream commands mkstream and rmstream: parents
// and foundations resolved, the stream made by SUM_Stream, one operand's
// failure reported and the next one taken; the stream template of the
// working directory's project repository made and removed.
#include <cstring>
#include <string>

#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "sumcmd_cmd_int.h"
#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_config_change.h"
#include "sum/sum_stream.h"
#include "sum/sum_template.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"

namespace {

const sumcmd__slot kSlots[] = {
    {0, 1, "Unable to find parent object \"%s\".\n"},
    {1, 2, "Unable to create stream.\n"},
    {2, 3, "Unable to create stream \"%s\".\n"},
    {3, 4, "Created stream \"%s\".\n"},
    {4, 5, "Project \"%s\" already has an integration stream \"%s\".\n"},
    {7, 8, "Unable to find stream \"%s\".\n"},
    {9, 11, "Changed stream \"%s\".\n"},
    {11, 13, "No integration stream exists for project \"%s\".\n"},
    {13, 15, "Removed stream \"%s\".\n"},
    {14, 16, "Remove stream \"%s\"? "},
    {15, 17, "Unable to remove stream \"%s\".\n"},
    {16, 18, "Unable to get policy settings for stream \"%s\".\n"},
    {18, 20, "Unable to set the policy pvar for stream \"%s\".\n"},
    {28, 30, "Unable to find baseline \"%s\".\n"},
    {29, 31, "Unable to change all streams.\n"},
    {30, 32,
     "Cannot modify the recommended baselines of a stream whose PVOB's feature level is less "
     "than 3.\n"},
    {31, 33, "Unable to find whether an integration stream exists for project \"%s\".\n"},
    {32, 34,
     "Unable to find stream \"%s\" to set as the integration stream default deliver target.\n"},
    {33, 35, "Unable to get default baselines for stream \"%s\".\n"},
    {35, 37, "Cannot set default deliver target of a non-integration stream\n"},
    {36, 38, "Unable to set the default deliver target for stream \"%s\".\n"},
    {37, 39, "Unable to determine the recommended baselines of stream \"%s\".\n"},
    {38, 40, "Unable to set the recommended baselines for stream \"%s\".\n"},
    {39, 41, "Updated policies on stream \"%s\".\n"},
    {44, 46, "Unable to determine the stream for the current view.\n"},
    {46, 48, "Stream \"%s\" created, but some errors or warnings occurred.\n"},
    {62, 74, "Unable to find stream template.\n"},
    {63, 75, "Unable to change stream template.\n"},
    {64, 76, "Changed stream template.\n"},
    {65, 77, "Unable to remove stream template.\n"},
    {77, 89, "Attaching a view to stream template is not allowed.\n"},
    {72, 84, "Updated policies on stream template.\n"},
    {73, 85, "Unable to set modifiable component list for stream \"%s\".\n"},
    {74, 86, "Unable to find component \"%s\".\n"},
    {75, 87, "Unable to remove components from the modifiable component list of stream \"%s\".\n"},
    {79, 92, "No WKF policy change necessary.\n"},
    {68, 80,
     "Unable to create stream template.A project template is required before creating stream "
     "template.\n"},
    {66, 78, "Remove stream template? "},
    {67, 79, "Removed stream template.\n"},
    {69, 81, "Unable to find whether an integration stream exists for template project.\n"},
    {70, 82, "Created stream template.\n"},
    {71, 83, "PVOB already has an integration stream template defined.\n"},
    {76, 88, "Unable to create stream template.\n"},
    {78, 90, "Creating child stream(s) of stream template is not allowed.\n"},
};
const imsg_catalog_t* catalog() {
  static const sumcmd__catalog c("sumcmd/stream", 5, 80, kSlots, sizeof kSlots / sizeof *kSlots);
  return c.get();
}

enum {
  MSG_NO_PARENT = 0,
  MSG_CANNOT_CREATE = 1,
  MSG_CANNOT_CREATE_NAMED = 2,
  MSG_CREATED = 3,
  MSG_HAS_INTEGRATION = 4,
  MSG_NO_STREAM = 7,
  MSG_NO_INTEGRATION = 11,
  MSG_REMOVED = 13,
  MSG_REMOVE_QUESTION = 14,
  MSG_CANNOT_REMOVE = 15,
  MSG_NO_BASELINE = 28,
  MSG_INTEGRATION_UNKNOWN = 31,
  MSG_CREATED_WARNINGS = 46,
  MSG_NO_STREAM_TEMPLATE = 62,
  MSG_CANNOT_REMOVE_TEMPLATE = 65,
  MSG_REMOVE_TEMPLATE_QUESTION = 66,
  MSG_REMOVED_TEMPLATE = 67,
  MSG_NO_TEMPLATE_PROJECT = 68,
  MSG_TEMPLATE_INTEGRATION_UNKNOWN = 69,
  MSG_CREATED_TEMPLATE = 70,
  MSG_HAS_TEMPLATE = 71,
  MSG_TEMPLATE_NOT_CREATED = 76,
  MSG_TEMPLATE_CHILD = 78,
  MSG_CANNOT_SET_MODCOMPS = 73,
  MSG_NO_COMPONENT = 74,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kProjectKind = 35;
constexpr int kStreamKind = 36;

void error(int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_ERROR, catalog(), index, a, b);
}
void warning(int index, const char* a) {
  imsg_print(IMSG_WARNING, catalog(), index, a);
}
void output(int index, const char* a) {
  imsg_print(IMSG_OUTPUT, catalog(), index, a);
}

std::string name_of(const SUM_NamedObject& o) {
  SUM_String n;
  return o.name(n) == 0 ? std::string(static_cast<const char*>(n)) : std::string();
}

// Where a new stream goes: its project and, for a development stream, its
// parent.  Messages are printed; 1001 (or 1002 for an unknown parent).
int resolve_parent(const sumcmd_mkstream_args_t* a, vob_vob_h_t_struct* vob, SUM_Project& project,
                   SUM_Stream& parent) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t id = 0;
  char buf[1024] = "";
  if (!a->integration &&
      sumcmd_resolve_obj(a->parent, kStreamKind, vob, &h, &id, sizeof buf, buf) == 0) {
    parent = SUM_Stream::convert(SUM_VobObject(SUM_Vob(h), id));
    if (parent.is_null() || parent.project(project)) return kFailed;
    SUM_Stream integ;
    return project.default_integration_stream(integ) ? kFailed : 0;
  }
  int st = sumcmd_resolve_obj(a->parent, kProjectKind, vob, &h, &id, sizeof buf, buf);
  if (st == 0) project = SUM_Project::convert(SUM_VobObject(SUM_Vob(h), id));
  if (st || project.is_null()) {
    error(MSG_NO_PARENT, a->parent);
    return kNotFound;
  }
  SUM_Stream integ;
  st = project.default_integration_stream(integ);
  if (a->integration) {
    if (st == 0) error(MSG_HAS_INTEGRATION, a->parent, name_of(integ).c_str());
    if (st != kNotFound) {
      if (st) error(MSG_INTEGRATION_UNKNOWN, name_of(project).c_str());
      return kFailed;
    }
    return 0;
  }
  if (st) {
    error(st == kNotFound ? MSG_NO_INTEGRATION : MSG_INTEGRATION_UNKNOWN, name_of(project).c_str());
    return kFailed;
  }
  parent = integ;
  return 0;
}

// The foundation, the new configuration, the stream.
int create_one(const sumcmd_mkstream_args_t* a, const char* name, const char* comment,
               const SUM_Stream& parent, SUM_Project& project, SUM_Stream& out) {
  SUM_BaselineList foundation;
  for (int i = 0; i < a->baselines.count; i++) {
    SUM_Baseline b;
    if (SUM_Baseline::construct_from_selector(SUM_String(a->baselines.vec[i]), project.vob(), b)) {
      error(MSG_NO_BASELINE, a->baselines.vec[i]);
      return kFailed;
    }
    foundation.append(b);
  }
  SUM_NewConfig config;
  int st = parent.is_null() ? config.validate_new_istream_config(foundation)
                            : config.validate_new_dstream_config(parent, foundation, a->readonly);
  int valid = 0;
  if (st == 0) st = config.is_valid(valid);
  if (st) return st;
  if (!valid) return kFailed;
  return SUM_Stream::create_extended(name, project, parent, config, nullptr, comment, out,
                                     a->readonly, a->integration, a->target, a->policies.count,
                                     a->policies.vec, a->npolicies.count, a->npolicies.vec,
                                     a->template_ ? SUM_STREAM_TEMPLATE_MARKER : nullptr);
}

// Streams of the project template are made by -template alone: error 78.
int refuse_template_parent(const SUM_Project& project) {
  int templ = 0;
  if (project.is_template_project(templ)) return kFailed;
  if (templ) error(MSG_TEMPLATE_CHILD);
  return templ ? kFailed : 0;
}

// mkstream -template: the project template's integration stream, one per
// project repository (a second is refused, creating nothing).
int make_template(const sumcmd_mkstream_args_t* a, cmd__comment& c) {
  vob_vob_h_t_struct* h = nullptr;
  if (sumcmd_resolve_curr_pvob_dir(&h)) return kFailed;
  SUM_Project project;
  int exists = 0;
  int st = SUM_Project::template_prj_exists(SUM_Vob(h), project, exists);
  if (st || !exists) {
    error(MSG_NO_TEMPLATE_PROJECT);
    return st && st != kNotFound ? st : kFailed;
  }
  SUM_Stream have;
  st = project.default_integration_stream(have);
  if (st == 0) {
    error(MSG_HAS_TEMPLATE);
    return kFailed;
  }
  if (st != kNotFound) {
    error(MSG_TEMPLATE_INTEGRATION_UNKNOWN);
    return st;
  }
  if (c.mode == CMD_COMMENT_QEACH) c.mode = CMD_COMMENT_QUERY;
  const char* comment = nullptr;
  if (cmd__comment_for(&c, nullptr, &comment)) return kFailed;
  SUM_Stream made;
  st = create_one(a, nullptr, comment, SUM_Stream(), project, made);
  if (st == 1033) {
    // A template is whole or not there.
    if (!made.is_null()) made.destroy(nullptr, comment, 0);
    error(MSG_TEMPLATE_NOT_CREATED);
    return kFailed;
  }
  if (st) {
    error(MSG_CANNOT_CREATE);
    return st;
  }
  output(MSG_CREATED_TEMPLATE, nullptr);
  return 0;
}

// rmstream -template.
int remove_template(const sumcmd_rmstream_args_t* a, cmd__comment& c) {
  vob_vob_h_t_struct* h = nullptr;
  if (sumcmd_resolve_curr_pvob_dir(&h)) return kFailed;
  SUM_Stream s;
  int exists = 0;
  if (SUM_Stream::stream_template_exists(h, s, exists) || !exists) {
    error(MSG_NO_STREAM_TEMPLATE);
    error(MSG_CANNOT_REMOVE_TEMPLATE);
    return kFailed;
  }
  if (c.mode == CMD_COMMENT_QEACH) c.mode = CMD_COMMENT_QUERY;
  const char* comment = nullptr;
  if (cmd__comment_for(&c, nullptr, &comment)) return kFailed;
  if (!a->force) {
    char question[256];
    imsg_sprintf(question, sizeof question, catalog(), MSG_REMOVE_TEMPLATE_QUESTION);
    if (imsg_prompt_yes_no(0, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
        IMSG_ANSWER_NO)
      return 0;
  }
  if (s.destroy(nullptr, comment, 0)) {
    error(MSG_CANNOT_REMOVE_TEMPLATE);
    return kFailed;
  }
  output(MSG_REMOVED_TEMPLATE, nullptr);
  return 0;
}

// The -amodcomp components in the project's repository; error 74 names
// the one that is not found.
int mod_comps_of(const sumcmd_mkstream_args_t* a, const SUM_Project& project,
                 SUM_ComponentList& out) {
  out.clear();
  for (int i = 0; i < a->amodcomps.count; i++) {
    SUM_Component c;
    if (SUM_Component::construct_from_selector(SUM_String(a->amodcomps.vec[i]), project.vob(), c)) {
      error(MSG_NO_COMPONENT, a->amodcomps.vec[i]);
      return kFailed;
    }
    out.append(c);
  }
  return 0;
}

// A new stream's stream-only modifiable components; a failure is a warning.
void add_mod_comps(SUM_Stream& made, const SUM_ComponentList& comps, const char* comment) {
  if (comps.length() > 0 && made.add_mod_comps(comps, comment))
    warning(MSG_CANNOT_SET_MODCOMPS, made.any_name());
}

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_stream_sumcmd_msg_table_adr(void) {
  return catalog();
}

int sumcmd_mkstream(sumcmd_mkstream_args_t* a) {
  if (!a || (!a->template_ && !a->parent)) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_mkstream), &c))
    return kFailed;
  if (a->template_) return make_template(a, c);
  if (a->streams.count <= 0) {
    SUM_Project project;
    SUM_Stream parent, made;
    if (resolve_parent(a, nullptr, project, parent)) {
      error(MSG_CANNOT_CREATE);
      return kFailed;
    }
    if (refuse_template_parent(project)) return kFailed;
    SUM_ComponentList comps;
    if (mod_comps_of(a, project, comps)) return kFailed;
    if (c.mode == CMD_COMMENT_QEACH) c.mode = CMD_COMMENT_QUERY;
    const char* comment = nullptr;
    if (cmd__comment_for(&c, nullptr, &comment)) return kFailed;
    int st = create_one(a, nullptr, comment, parent, project, made);
    if (st == 1033) {
      warning(MSG_CREATED_WARNINGS, made.any_name());
      return 0;
    }
    if (st) {
      error(MSG_CANNOT_CREATE);
      return st;
    }
    output(MSG_CREATED, made.any_name());
    add_mod_comps(made, comps, comment);
    return 0;
  }
  bool failed = false;
  for (int i = 0; i < a->streams.count; i++) {
    const char* sel = a->streams.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    std::string name;
    if (sumcmd__new_name(sel, kStreamKind, &h, name)) {
      error(MSG_CANNOT_CREATE_NAMED, sel);
      failed = true;
      continue;
    }
    SUM_Project project;
    SUM_Stream parent, made;
    if (resolve_parent(a, h, project, parent)) {
      error(MSG_CANNOT_CREATE_NAMED, sel);
      failed = true;
      continue;
    }
    if (refuse_template_parent(project)) return kFailed;
    SUM_ComponentList comps;
    if (mod_comps_of(a, project, comps)) return kFailed;
    const char* comment = nullptr;
    if (sumcmd__comment_each(c, name.c_str(), &comment)) return kFailed;
    int st = create_one(a, name.c_str(), comment, parent, project, made);
    if (st == 1033) {
      warning(MSG_CREATED_WARNINGS, made.any_name());
      continue;
    }
    if (st) {
      error(MSG_CANNOT_CREATE_NAMED, sel);
      failed = true;
      continue;
    }
    output(MSG_CREATED, made.any_name());
    add_mod_comps(made, comps, comment);
  }
  return failed ? kFailed : 0;
}

int sumcmd_rmstream(sumcmd_rmstream_args_t* a) {
  if (!a || (!a->template_ && a->selectors.count <= 0)) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_rmstream), &c))
    return kFailed;
  if (a->template_) return remove_template(a, c);
  const sumcmd__rm_msgs msgs = {MSG_NO_STREAM, MSG_CANNOT_REMOVE, MSG_REMOVE_QUESTION, MSG_REMOVED};
  return sumcmd__remove_each(a->selectors, kStreamKind, c, a->force, catalog(), msgs,
                             [](vob_vob_h_t_struct* h, uint32_t id, const char* comment, bool act) {
                               SUM_Stream s = SUM_Stream::convert(SUM_VobObject(SUM_Vob(h), id));
                               if (s.is_null()) return kNotFound;
                               return act ? s.destroy(nullptr, comment, 0) : 0;
                             });
}

}  // extern "C"
