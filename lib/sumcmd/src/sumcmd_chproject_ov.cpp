// sumcmd_chproject_ov.cpp - chproject's steps on a project's binding to the
// tracking product: enabling it for a user database (linking a new record
// to each activity), disabling it (unlinking them), suspending it, and
// resuming it with a repair of what changed meanwhile.  The tracking
// product's core does the record work; it reaches the project and its
// activities through the host below, which goes through the method's own
// binding calls.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/sumcmd_args.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "nimbocore/nimbo_ca.h"
#include "sum/sum_activity.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_stream.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd/sumcmd_utl.h"
#include "sumcmd_cmd_int.h"

extern "C" const imsg_catalog_t* _sumcmd_project_sumcmd_msg_table_adr(void);

namespace {

enum {
  MSG_NO_PROJECT = 6,
  MSG_NOT_KNOWN_IF_ENABLED = 13,
  MSG_NO_ACTIVITY_INFO = 14,
  MSG_CANNOT_ENABLE = 15,
  MSG_CANNOT_DISABLE = 16,
  MSG_ALREADY_OFF = 17,
  MSG_ASK_ENABLE = 18,
  MSG_ASK_DISABLE = 19,
  MSG_ENABLED = 20,
  MSG_DISABLED = 21,
  MSG_ALREADY_ENABLED = 22,
  MSG_ASK_SCAN_ENABLED = 28,
  MSG_CREATED = 29,
  MSG_ALREADY_LINKED = 30,
  MSG_NOT_MASTERED_LINK = 31,
  MSG_ASK_SCAN_DISABLED = 32,
  MSG_UNLINKED = 33,
  MSG_ALREADY_UNLINKED = 34,
  MSG_NOT_MASTERED_UNLINK = 35,
  MSG_ASK_SUSPEND = 53,
  MSG_NOT_MODIFIED = 54,
  MSG_ASK_RESUME = 55,
  MSG_RESUME_FIX_FAILED = 56,
  MSG_CANNOT_RESUME = 57,
  MSG_SUSPENDED_NO_DISABLE = 58,
  MSG_NO_VIEW = 59,
  MSG_LOG_EXISTS = 60,
  MSG_LOG_CANNOT = 61,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kProjectKind = 35;
constexpr size_t kRepairArea = 1000;

const imsg_catalog_t* cat() {
  return _sumcmd_project_sumcmd_msg_table_adr();
}
void error(int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_ERROR, cat(), index, a, b);
}
void output(int index, const char* a = nullptr) {
  imsg_print(IMSG_OUTPUT, cat(), index, a);
}
void output_count(int index, int n, const char* text = nullptr) {
  imsg_print(IMSG_OUTPUT, cat(), index, n, text);
}

// A yes/no question of the catalog; false only for the answer no.
bool ask(int index, const char* a, const char* b = nullptr) {
  char question[2048];
  imsg_sprintf(question, sizeof question, cat(), index, a, b);
  return imsg_prompt_yes_no(0, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) !=
         IMSG_ANSWER_NO;
}

std::string text(const SUM_String& s) {
  return static_cast<const char*>(s);
}

// The project and its activities as the tracking product's core sees them.
class ProjectHost : public CNimbo_SUMProjectHost {
 public:
  explicit ProjectHost(SUM_Project& p) : m_p(p) {}

  std::string selector() const override {
    SUM_String s;
    return m_p.selector(s) == 0 ? text(s) : m_p.any_name();
  }
  std::string title() const override {
    SUM_String s;
    return m_p.title(s) == 0 ? text(s) : std::string();
  }
  int is_bound(int& bound) override {
    SUM_Project::SUM_OVEnableStatus s = SUM_Project::OV_NOT_ENABLED;
    int st = m_p.get_ov_status(s);
    bound = s != SUM_Project::OV_NOT_ENABLED ? 1 : 0;
    return st;
  }
  int activities(std::vector<Activity>& out) override {
    out.clear();
    std::unique_ptr<SUM_StreamIter> it(m_p.streams());
    if (!it) return kFailed;
    for (it->first(); !it->is_done(); it->next()) {
      SUM_ActivityList list;
      int st = it->current_item().activities(list);
      if (st) return st;
      for (unsigned i = 0; i < list.length(); i++) {
        const SUM_Activity& a = list[i];
        Activity info;
        SUM_String sel, title;
        if ((st = a.selector(sel)) != 0) return st;
        info.selector = text(sel);
        if (a.title(title) == 0) info.title = text(title);
        int linked = 0;
        if ((st = a.is_ov_enabled(linked, 0)) != 0) return st;
        info.linked = linked != 0;
        int local = 1;
        SUM_Replica master, here;
        if (a.has_local_mastership(local, master, here) == 0 && !local) {
          info.local = false;
          info.master = master.is_null() ? std::string() : master.any_name();
        }
        m_acts[info.selector] = a;
        out.push_back(info);
      }
    }
    return it->status();
  }
  int bind(const std::string& db, const std::string& entitydef,
           const std::string& display) override {
    return m_p.set_ov_enabled(SUM_OVEntityID(db.c_str(), entitydef.c_str(), display.c_str()), 1);
  }
  int unbind() override { return m_p.clear_ov_enabled(1); }
  int link(const std::string& activity, const std::string& db, const std::string& entitydef,
           const std::string& id) override {
    auto it = m_acts.find(activity);
    if (it == m_acts.end()) return kFailed;
    return it->second.set_ov_enabled(SUM_OVEntityID(db.c_str(), entitydef.c_str(), id.c_str()), 1);
  }
  int unlink(const std::string& activity) override {
    auto it = m_acts.find(activity);
    return it == m_acts.end() ? kFailed : it->second.clear_ov_enabled(1);
  }
  // Clears the mark of the activities changed while the binding was
  // suspended (those activities() listed).
  int clear_suspended_marks() {
    for (auto& [sel, a] : m_acts) {
      int set = 0;
      int st = a.modified_while_OV_suspended(set);
      if (st == 0 && set) st = a.unset_modified_while_OV_suspended();
      if (st) return st;
    }
    return 0;
  }

 private:
  SUM_Project& m_p;
  std::map<std::string, SUM_Activity> m_acts;
};

// The view the resume repair works in can be had: 0, else a status.
int check_view(const char* tag) {
  SUM_View view;
  if (tag) return SUM_View::construct_from_tag(tag, view) == 0 ? 0 : kFailed;
  int st = SUM_View::current_view(view);
  if (st) return st;
  SUM_String t;
  return view.tag(t, 0);
}

// The repair's log must be new and creatable; the probe leaves nothing.
int check_log(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    int e = errno;
    if (e == EEXIST || e == ELOOP)
      error(MSG_LOG_EXISTS, path);
    else
      error(MSG_LOG_CANNOT, path, imsg_strerror(e));
    return kFailed;
  }
  int e = ::close(fd) == 0 ? 0 : errno;
  if (::unlink(path) != 0 && e == 0) e = errno;
  if (e) {
    error(MSG_LOG_CANNOT, path, imsg_strerror(e));
    return kFailed;
  }
  return 0;
}

// The activities made while the binding was suspended get their records
// and links, as the resume question promises; the marks then go.
int link_new_activities(SUM_Project& p) {
  SUM_String db;
  int st = p.get_ov_user_database(db, 1);
  if (st) return st;
  ProjectHost host(p);
  int created = 0, linked = 0, not_mastered = 0;
  std::string replicas;
  st = CNimbo_CA_SUMProject::EnableProject(host, text(db), 1,
                                           CNimbo_CA_SUMProject::GetDefaultMigrationEntity(),
                                           created, linked, not_mastered, replicas, "");
  return st ? st : host.clear_suspended_marks();
}

// Clears each operand's suspension and repairs what changed while it
// was suspended.
int resume_repair(cmd_checkvob_args_t* r) {
  r->pxm_only = 1;
  r->fix = 1;
  r->resume_repair = 1;
  r->mode = CMD_CHECKVOB_WKF;
  bool failed = false;
  for (int i = 0; i < r->selectors.count; i++) {
    const char* sel = r->selectors.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    uint32_t id = 0;
    char buf[1024] = "";
    int st = sumcmd_resolve_obj(sel, kProjectKind, nullptr, &h, &id, sizeof buf, buf);
    SUM_Project p = st ? SUM_Project() : SUM_Project::convert(SUM_VobObject(SUM_Vob(h), id));
    if (st || p.is_null()) {
      if (st == kNotFound || p.is_null()) error(MSG_NO_PROJECT, sel);
      error(MSG_CANNOT_RESUME, sel);
      failed = true;
      continue;
    }
    const std::string name = p.any_name();
    if (p.unset_ov_suspended()) {
      output(MSG_NOT_MODIFIED, name.c_str());
      failed = true;
      continue;
    }
    if (sumcmd_checkvob_wkf(r) || link_new_activities(p)) {
      error(MSG_RESUME_FIX_FAILED, name.c_str());
      failed = true;
    }
  }
  return failed ? kFailed : 0;
}

int resume(const sumcmd_chproject_args_t* a, const char* sel) {
  if (check_view(a->view)) {
    error(MSG_NO_VIEW);
    output(MSG_NOT_MODIFIED, sel);
    return kFailed;
  }
  if (a->log && check_log(a->log)) {
    output(MSG_NOT_MODIFIED, sel);
    return kFailed;
  }
  stg_area_t area = stg_create_area(kRepairArea);
  if (!area) return kFailed;
  cmd_checkvob_args_t r;
  std::memset(&r, 0, sizeof r);
  r.revision = CMD_CHECKVOB_ARGS_REVISION;
  r.area = area;
  r.view = a->view ? stg_area_strdup(area, a->view) : nullptr;
  if (a->log) r.log = stg_area_strdup(area, a->log);
  r.force = a->force ? 1 : 0;
  std::string operand = std::strstr(sel, "project:") ? sel : std::string("project:") + sel;
  char* vec[1] = {stg_area_strdup(area, operand.c_str())};
  r.selectors.vec = vec;
  r.selectors.count = 1;
  int st = resume_repair(&r);
  stg_delete_area(&area);
  return st;
}

int enable(const sumcmd_chproject_args_t* a, const char* sel, const std::string& db,
           ProjectHost& host, SUM_Project::SUM_OVEnableStatus state, int enabled, int has) {
  const std::string type = CNimbo_CA_SUMProject::GetDefaultMigrationEntity();
  if (state == SUM_Project::OV_NOT_ENABLED) {
    if (has && !a->force && !ask(MSG_ASK_ENABLE, type.c_str(), sel)) return 0;
  } else if (enabled && has) {
    if (!a->force && !ask(MSG_ASK_SCAN_ENABLED, type.c_str(), sel)) return 0;
  } else {
    error(MSG_ALREADY_ENABLED, sel);
    return kFailed;
  }
  int created = 0, linked = 0, not_mastered = 0;
  std::string replicas;
  if (CNimbo_CA_SUMProject::EnableProject(host, db, 1, type, created, linked, not_mastered,
                                          replicas, "")) {
    error(MSG_CANNOT_ENABLE, sel, db.c_str());
    return kFailed;
  }
  if (state == SUM_Project::OV_NOT_ENABLED)
    imsg_print(IMSG_OUTPUT, cat(), MSG_ENABLED, sel, db.c_str());
  if (has) output_count(MSG_CREATED, created);
  if (state != SUM_Project::OV_NOT_ENABLED && has) output_count(MSG_ALREADY_LINKED, linked);
  if (not_mastered > 0) output_count(MSG_NOT_MASTERED_LINK, not_mastered, replicas.c_str());
  return 0;
}

int disable(const sumcmd_chproject_args_t* a, const char* sel, ProjectHost& host,
            SUM_Project::SUM_OVEnableStatus state, int enabled, int has) {
  if (enabled) {
    if (has && !a->force && !ask(MSG_ASK_DISABLE, sel)) return 0;
  } else if (state == SUM_Project::OV_NOT_ENABLED && has) {
    if (!a->force && !ask(MSG_ASK_SCAN_DISABLED, sel)) return 0;
  } else if (state == SUM_Project::OV_SUSPENDED) {
    error(MSG_SUSPENDED_NO_DISABLE, sel);
    return kFailed;
  } else {
    error(MSG_ALREADY_OFF, sel);
    return kFailed;
  }
  int unlinked = 0, already = 0, not_mastered = 0;
  std::string replicas;
  if (CNimbo_CA_SUMProject::DisableProject(host, 1, unlinked, already, not_mastered, replicas)) {
    error(MSG_CANNOT_DISABLE, sel);
    return kFailed;
  }
  if (enabled) output(MSG_DISABLED, sel);
  if (has) output_count(MSG_UNLINKED, unlinked);
  if (!enabled && has) output_count(MSG_ALREADY_UNLINKED, already);
  if (not_mastered > 0) output_count(MSG_NOT_MASTERED_UNLINK, not_mastered, replicas.c_str());
  return 0;
}

}  // namespace

int sumcmd__enable_at_creation(SUM_Project& p, const char* name, const char* db,
                               const char* connection) {
  ProjectHost host(p);
  int created = 0, linked = 0, not_mastered = 0;
  std::string replicas;
  if (!CNimbo_CA_GetInfo::IsOstrovaInstalled(db, 0) ||
      CNimbo_CA_SUMProject::EnableProject(host, db, 0, "", created, linked, not_mastered, replicas,
                                          connection ? connection : "")) {
    error(MSG_CANNOT_ENABLE, name, db);
    return kFailed;
  }
  imsg_print(IMSG_OUTPUT, cat(), MSG_ENABLED, name, db);
  return 0;
}

int sumcmd__chproject_tracking(const sumcmd_chproject_args_t* a, const char* sel, SUM_Project& p) {
  std::string db = a->pxm_database ? a->pxm_database : "";
  if (a->pxm_disable) {
    // Read without the consistency check: an unbound project has no
    // database, and says so below with its own message.
    SUM_String bound;
    if (p.get_ov_user_database(bound, 0) == 0) db = text(bound);
  }
  if (!CNimbo_CA_GetInfo::IsOstrovaInstalled(db, 0)) return kFailed;
  int enabled = 0;
  SUM_Project::SUM_OVEnableStatus state = SUM_Project::OV_NOT_ENABLED;
  if (p.is_ov_enabled(enabled, 1) || p.get_ov_status(state)) {
    error(MSG_NOT_KNOWN_IF_ENABLED, sel);
    return kFailed;
  }
  ProjectHost host(p);
  int has = 0;
  if (CNimbo_CA_SUMProject::SUMProjectContainsSUMActivities(host, has)) {
    error(MSG_NO_ACTIVITY_INFO, sel);
    return kFailed;
  }
  if (a->pxm_enable && a->suspend) {
    if (!a->force && !ask(MSG_ASK_SUSPEND, sel)) return 0;
    if (p.set_ov_suspended()) {
      output(MSG_NOT_MODIFIED, sel);
      return kFailed;
    }
    return 0;
  }
  if (a->pxm_enable && a->resume) {
    if (!a->force && !ask(MSG_ASK_RESUME, sel)) return 0;
    return resume(a, sel);
  }
  if (a->pxm_enable) return enable(a, sel, db, host, state, enabled, has);
  return disable(a, sel, host, state, enabled, has);
}
