// sum_template.cpp - the project template of a project repository and its
// stream template: telling a template project, finding the templates,
// making the project template, and what new projects and streams take
// from them; the template's custom information file; generated names.
//
// Both storage schemes keep the template the same way: a project filed as
// the root folder's template, its selector in "SUM_TEMPLATE_PROJECT" of
// the root folder; the filing is what decides.  The stream template is the template project's
// integration stream.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_folder.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_template.h"
#include "sum/sum_trace.h"
#include "sum/sum_utl_name.h"
#include "sum_int_error.h"
#include "sum_template_int.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"

namespace {

constexpr vob_op_t kOpRmProject = 104;
constexpr int kMaxGenerated = 10000;

enum {
  // "sum/project"
  MSG_TEMPLATE_INFO = 58,
  MSG_TEMPLATE_MODCOMPS = 59,
  MSG_TEMPLATE_ADD_MODCOMPS = 60,
  MSG_TEMPLATE_POLICIES = 61,
  MSG_TEMPLATE_SET_POLICIES = 62,
  MSG_TEMPLATE_BLNAME = 63,
  MSG_TEMPLATE_SET_BLNAME = 64,
  MSG_TEMPLATE_EXISTS = 66,
  MSG_TEMPLATE_DEFAULTS = 67,
  // "sum/stream"
  MSG_STREAM_TEMPLATE = 66,
  MSG_STREAM_TEMPLATE_POLICY = 67,
  MSG_STREAM_TEMPLATE_PROJECT = 68,
  MSG_STREAM_TEMPLATE_DEFAULTS = 83,
};

void say_project(int kind, int index) {
  imsg_print(kind, _sum_project_sum_msg_table_adr(), index);
}
void say_stream(int kind, int index) {
  imsg_print(kind, _sum_stream_sum_msg_table_adr(), index);
}

int root_folder(const SUM_Vob& vob, SUM_Folder& out) {
  unsigned root = 0;
  int st = vob.wk_obj(VOB_WKOBJ_ROOT_FOLDER, root);
  if (st) return st;
  if (!root) return SUM_NOT_FOUND;
  out = SUM_Folder(vob, root);
  return 0;
}

// The settings a project starts with when its repository has no project
// template: the snapshot policy of development views, and the model.
int default_settings(SUM_Project& p, int single, const char* comment, int fire) {
  SUM_PolicyList list;
  int st = p.policy(list);
  if (st) return st;
  SUM_Policy::update_list(list, SUM_PolicyId(SUM_POLICY_WIN_DEV_SNAP), SUM_String("True"));
  if (single) {
    st =
        SUM_Policy::update_list(list, SUM_PolicyId(SUM_POLICY_PROJECT_MODEL), SUM_String("SIMPLE"));
    if (st && st != SUM_POLICY_UNCHANGED) return st;
  }
  return p.set_policy(list, comment, fire);
}

}  // namespace

// ---- telling and finding the templates ----

int SUM_Project::is_template_project(int& answer) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  vob_wkf_project_info_t info{};
  int st = vob_wkf_project_get_info(vob().handle(), dbid(), &info);
  if (st) return st;
  answer = info.is_template ? 1 : 0;
  return 0;
}

int SUM_Project::template_prj_exists(SUM_Vob vob, SUM_Project& out, int& exists) {
  SUM_Trace t("SUM_Project::template_prj_exists");
  if (vob.is_null()) return SUM_FAILED;
  SUM_Folder root;
  int st = root_folder(vob, root);
  if (st) return st;
  // The root folder files its template in either scheme, also when a
  // creation or removal cut short left "SUM_TEMPLATE_PROJECT" behind;
  // the last one walked wins (there is one).
  std::unique_ptr<SUM_ProjectIter> it(root.project_templates());
  if (!it) return SUM_FAILED;
  for (it->first(); !it->is_done(); it->next()) {
    out = it->current_item();
    exists = 1;
  }
  if ((st = it->status())) return st;
  return exists ? 0 : SUM_NOT_FOUND;
}

int SUM_Stream::stream_template_exists(vob_vob_h_t_struct* vob, SUM_Stream& out, int& exists) {
  SUM_Trace t("SUM_Stream::stream_template_exists");
  if (!vob) {
    say_stream(IMSG_ERROR, MSG_STREAM_TEMPLATE);
    return SUM_FAILED;
  }
  SUM_Project templ;
  int found = 0;
  int st = SUM_Project::template_prj_exists(SUM_Vob(vob), templ, found);
  if (st && st != SUM_NOT_FOUND) {
    say_stream(IMSG_ERROR, MSG_STREAM_TEMPLATE_PROJECT);
    return st;
  }
  if (!found) return st;
  st = templ.default_integration_stream(out);
  if (st == 0) {
    exists = 1;
  } else {
    if (st != SUM_NOT_FOUND) say_stream(IMSG_ERROR, MSG_STREAM_TEMPLATE);
    exists = 0;
  }
  return st;
}

// ---- what new projects and streams take from them ----

int sum__project_template_settings(SUM_Project& p, int single, const char* comment, int fire) {
  SUM_Project templ;
  int exists = 0;
  int st = SUM_Project::template_prj_exists(p.vob(), templ, exists);
  if (st && st != SUM_NOT_FOUND) {
    say_project(IMSG_ERROR, MSG_TEMPLATE_INFO);
    return st;
  }
  if (!exists) return default_settings(p, single, comment, fire);
  say_project(IMSG_OUTPUT, MSG_TEMPLATE_DEFAULTS);
  SUM_ComponentList comps;
  if (templ.mod_comps(comps)) {
    say_project(IMSG_WARNING, MSG_TEMPLATE_MODCOMPS);
  } else if (comps.length() > 0 && p.add_mod_comps(comps, nullptr, 1)) {
    say_project(IMSG_WARNING, MSG_TEMPLATE_ADD_MODCOMPS);
  }
  SUM_PolicyList list;
  if ((st = templ.policy(list))) {
    say_project(IMSG_ERROR, MSG_TEMPLATE_POLICIES);
    return st;
  }
  if (single)
    SUM_Policy::update_list(list, SUM_PolicyId(SUM_POLICY_PROJECT_MODEL), SUM_String("SIMPLE"));
  for (unsigned i = 0; i < list.length(); i++) list[i].set_changed(1);
  if (list.length() > 0 && (st = p.set_policy(list, comment, fire))) {
    say_project(IMSG_ERROR, MSG_TEMPLATE_SET_POLICIES);
    return st;
  }
  SUM_StringList tokens;
  if ((st = templ.get_blname_template_list(tokens))) {
    say_project(IMSG_ERROR, MSG_TEMPLATE_BLNAME);
    return st;
  }
  std::vector<std::string> texts;
  for (unsigned i = 0; i < tokens.length(); i++)
    texts.emplace_back(static_cast<const char*>(tokens[i]));
  std::vector<char*> ptrs;
  for (std::string& s : texts) ptrs.push_back(s.data());
  if (!ptrs.empty() &&
      (st = p.set_blname_template(ptrs.data(), static_cast<int>(ptrs.size()), comment, 1))) {
    say_project(IMSG_ERROR, MSG_TEMPLATE_SET_BLNAME);
    return st;
  }
  return 0;
}

int sum__template_own_settings(SUM_Project& templ, int single, const char* comment, int fire) {
  if (!single) return 0;
  SUM_PolicyList list;
  int st = templ.policy(list);
  if (st) return st;
  st = SUM_Policy::update_list(list, SUM_PolicyId(SUM_POLICY_PROJECT_MODEL), SUM_String("SIMPLE"));
  if (st == SUM_POLICY_UNCHANGED) return 0;
  return st ? st : templ.set_policy(list, comment, fire);
}

void sum__stream_template_policies(SUM_Stream& made, const char* comment) {
  SUM_Project project;
  int templ_project = 0;
  if (made.project(project) == 0) project.is_template_project(templ_project);
  if (templ_project) return;
  SUM_Stream templ;
  int exists = 0;
  int st = SUM_Stream::stream_template_exists(made.vob().handle(), templ, exists);
  if (st == SUM_NOT_FOUND) return;
  if (st || !exists) {
    if (st) say_stream(IMSG_WARNING, MSG_STREAM_TEMPLATE);
    return;
  }
  say_stream(IMSG_OUTPUT, MSG_STREAM_TEMPLATE_DEFAULTS);
  SUM_PolicyList from, project_list, own;
  SUM_Project templ_project_obj;
  if (templ.policy(from) || templ.project(templ_project_obj) ||
      templ_project_obj.policy(project_list) || made.policy(own)) {
    say_stream(IMSG_WARNING, MSG_STREAM_TEMPLATE_POLICY);
    return;
  }
  // The policies the template project leaves to each stream take the
  // template stream's values; the new stream's others stay as they are.
  int changed = 0;
  for (unsigned i = 0; i < project_list.length(); i++) {
    if (!(project_list[i].value() == "ENABLED_BY_STREAM")) continue;
    int at = from.find(project_list[i]);
    if (at < 0) {
      say_stream(IMSG_WARNING, MSG_STREAM_TEMPLATE_POLICY);
      return;
    }
    SUM_String v = from[static_cast<unsigned>(at)].value();
    st = own.length() ? SUM_Policy::update_list(own, project_list[i].policy_id(), v) : SUM_FAILED;
    if (st == 0) {
      changed = 1;
    } else if (st != SUM_POLICY_UNCHANGED) {
      say_stream(IMSG_WARNING, MSG_STREAM_TEMPLATE_POLICY);
      return;
    }
  }
  if (changed && made.set_policy(own, comment, 0))
    say_stream(IMSG_WARNING, MSG_STREAM_TEMPLATE_POLICY);
}

// ---- making the project template ----

int SUM_Project::create_template(const char*, SUM_Folder& folder, const char* text,
                                 const char* comment, const SUM_ComponentList& comps, int single,
                                 SUM_Project& out, int, SUM_NewConfig* config, int token_count,
                                 char** tokens, int enable_count, char** enable, int disable_count,
                                 char** disable, int bystr_count, char** bystr, const char* title) {
  SUM_Trace t("SUM_Project::create_template");
  if (folder.is_null()) return SUM_LOG_INT_ERROR();
  const SUM_Vob pvob = folder.vob();
  int below = 0;
  int st = pvob.is_feature_level_lt(4, below);
  if (st) return st;
  SUM_Folder container;
  if ((st = root_folder(pvob, container))) return st;
  SUM_String held;
  if ((st = container.pvar(SUM_TEMPLATE_PROJECT_PVAR, held))) return st;
  if (!held.IsEmpty()) {
    // A selector that names no project any more (a removal cut short) is
    // no template: it is written over below.
    SUM_Project named;
    int found = SUM_Project::construct_from_selector(held, pvob, named);
    if (found != SUM_NOT_FOUND) {
      say_project(IMSG_ERROR, MSG_TEMPLATE_EXISTS);
      return SUM_FAILED;
    }
  }
  SUM_Project other;
  int exists = 0;
  st = template_prj_exists(pvob, other, exists);
  if (st && st != SUM_NOT_FOUND) return st;
  if (exists) {
    say_project(IMSG_ERROR, MSG_TEMPLATE_EXISTS);
    return SUM_FAILED;
  }
  if ((st = check_templ_permission(pvob.handle(), folder.dbid()))) return st;
  out = SUM_Project();
  st = create_extended(nullptr, folder, text, comment, comps, single, out, 0, config, nullptr,
                       nullptr, token_count, tokens, enable_count, enable, disable_count, disable,
                       bystr_count, bystr, 0, nullptr, 0, nullptr, title, 1);
  if (st == 0) {
    SUM_String sel;
    if (out.univ_selector(sel) == 0 &&
        container.set_pvar(SUM_TEMPLATE_PROJECT_PVAR, sel, 0, nullptr) == 0)
      return 0;
  } else if (st != 1033) {
    return st;
  }
  // Half made: taken back without triggers or messages.
  if (!out.is_null()) {
    SUM_EventInfo ev(comment, pvob, kOpRmProject);
    vob_wkf_project_delete(pvob.handle(), out.dbid(), ev);
    out = SUM_Project();
  }
  return SUM_FAILED;
}

// ---- the custom information file ----

int sum_templ_check_custom_info(const char* data, size_t size) {
  if (size == 0) return SUM_CUSTOM_INFO_UNREADABLE;
  if (size > SUM_TEMPL_CUSTOM_INFO_MAX) return SUM_CUSTOM_INFO_REFUSED;
  // The attribute holds a C text: a NUL would cut it short unseen.
  if (std::memchr(data, 0, size)) return SUM_CUSTOM_INFO_REFUSED;
  return SUM_CUSTOM_INFO_OK;
}

int sum_templ_read_custom_info(const char* path, SUM_String& out) {
  if (!path || !*path) return SUM_CUSTOM_INFO_UNREADABLE;
  // O_NONBLOCK: a FIFO named here must not hang the command before the
  // regular-file test refuses it.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return SUM_CUSTOM_INFO_UNREADABLE;
  struct stat sb {};
  if (::fstat(fd, &sb) != 0) {
    ::close(fd);
    return SUM_CUSTOM_INFO_UNREADABLE;
  }
  if (!S_ISREG(sb.st_mode) || static_cast<unsigned long long>(sb.st_size) >
                                  static_cast<unsigned long long>(SUM_TEMPL_CUSTOM_INFO_MAX)) {
    ::close(fd);
    return SUM_CUSTOM_INFO_REFUSED;
  }
  // One byte beyond the bound tells a file that grew since fstat.
  std::string text(SUM_TEMPL_CUSTOM_INFO_MAX + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return SUM_CUSTOM_INFO_UNREADABLE;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  int st = sum_templ_check_custom_info(text.data(), got);
  if (st == SUM_CUSTOM_INFO_OK) out = SUM_String(text.data(), static_cast<int>(got));
  return st;
}

// ---- generated names ----

int sum_utl_generated_name(const char* prefix, int objsel_kind, const SUM_Vob& vob,
                           SUM_String& out) {
  if (!prefix || vob.is_null()) return SUM_LOG_INT_ERROR();
  for (int i = 1; i <= kMaxGenerated; i++) {
    SUM_String candidate;
    candidate.Format("%s_%d", prefix, i);
    vob_vob_h_t_struct* h = nullptr;
    uint32_t d = 0;
    int st = vob_resolve_general_parsed(static_cast<vob_objsel_kind_t>(objsel_kind), candidate, "",
                                        static_cast<vob_objsel_kind_t>(objsel_kind), vob.handle(),
                                        1, &h, &d);
    if (st == SUM_NOT_FOUND) {
      out = candidate;
      return 0;
    }
    if (st) return st;
  }
  return SUM_FAILED;
}
