// nimbotool.cpp - the hook-side tool's commands: activity and project
// changes that come from the tracking product, an activity's change set,
// its properties in the describe program, and the start of work on a
// record in a view the user chooses.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <string>
#include <vector>

#include "nimbocore/nimbo_tools.h"
#include "nimbotool.h"
#include "os/proc.h"
#include "sum/sum_activity.h"
#include "sum/sum_lists.h"
#include "sum/sum_stream.h"
#include "sum/sum_version.h"
#include "tbs/product.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"

namespace {

const imsg_catalog_t* cat() {
  return _nimbotool_cmdsyn_OVWJ_OVEC_msg_table_adr();
}
const imsg_catalog_t* hooksvr() {
  return _nimbo_hooksvr_unix_OVWJ_OVEC_msg_table_adr();
}

// The access layer's tracer: the entry line only with function tracing on.
struct nimbotool__trace {
  CNimbo_AdTrace t;
  explicit nimbotool__trace(const char* name) {
    if (nimbo_trace_func_flag) t.TraceEntry(name);
  }
};

// Runs a program from an argument vector (no command interpreter); its
// result, or -1 when it could not be started.
int nimbotool__run(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status = 0;
  if (os_run(argv[0], argv.data(), &status) != 0) return -1;
  return status;
}

// A private folder for the view-selection program's answer: made 0700 by
// mkdtemp, so no other user can place or swap the file in it.
struct nimbotool__answer_dir {
  std::string dir, file;
  bool make() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/nimbotool.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return false;
    dir = buf.data();
    file = dir + "/view";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  // The first word of the file (at most 1023 characters); empty when it
  // cannot be read or holds nothing.
  std::string first_word() const {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return "";
    char buf[1024];
    size_t len = 0;
    while (len < sizeof buf - 1) {
      ssize_t n = read(fd, buf + len, sizeof buf - 1 - len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      len += static_cast<size_t>(n);
    }
    close(fd);
    return nimbotool_view_tag_from_answer(buf, len);
  }
  ~nimbotool__answer_dir() {
    if (!file.empty()) unlink(file.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
};

}  // namespace

std::string nimbotool_view_tag_from_answer(const char* text, size_t len) {
  len = std::min(len, static_cast<size_t>(1023));
  const std::string_view blanks = " \t\r\n\v\f";
  std::string_view answer(text, len);
  answer = answer.substr(0, answer.find('\0'));
  const size_t start = answer.find_first_not_of(blanks);
  if (start == std::string_view::npos) return "";
  answer = answer.substr(start);
  return std::string(answer.substr(0, answer.find_first_of(blanks)));
}

int nimbotool_resolve_object(const SUM_String& selector, SUM_NamedObject& out) {
  vob_objsel_kind_t kind = VOB_OBJSEL_NONE;
  char name[1024], vob_part[1024];
  int st = vob_utl_parse_objsel(selector, 0, &kind, name, sizeof name, vob_part, sizeof vob_part);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cat(), NIMBOTOOL_MSG_BAD_OID);
    return st;
  }
  vob_vob_h_t_struct* h = nullptr;
  uint32_t dbid = 0;
  st = vob_resolve_general(selector, VOB_OBJSEL_NONE, nullptr, 24, &h, &dbid, 0, 0);
  if (st != 0) return st;
  out = SUM_NamedObject(SUM_Vob(h), dbid);
  return 0;
}

int nimbotool_ModifyActivityHeadline(const nimbotool_headline_args_t* a) {
  nimbotool__trace trace("nimbotool_ModifyActivityHeadline");
  SUM_Activity activity;
  int st = nimbotool_resolve_object(a->oid, activity);
  if (st != 0) return st;
  return activity.set_title_from_Ostrova(a->headline, SUM_String());
}

int nimbotool_ModifyProjectName(const nimbotool_headline_args_t* a) {
  nimbotool__trace trace("nimbotool_ModifyProjectName");
  SUM_Project project;
  int st = nimbotool_resolve_object(a->oid, project);
  if (st != 0) return st;
  return project.set_title_from_Ostrova(a->headline, SUM_String());
}

int nimbotool_DeleteActivity(const nimbotool_object_args_t* a) {
  nimbotool__trace trace("nimbotool_DeleteActivity");
  SUM_Activity activity;
  int st = nimbotool_resolve_object(a->oid, activity);
  if (st != 0) return st;
  // The removal comes from the tracking product: no check or update of it.
  return activity.destroy("", "", static_cast<SUM_NamedObject::OVBehavior>(2));
}

int nimbotool_DeleteProject(const nimbotool_object_args_t* a) {
  nimbotool__trace trace("nimbotool_DeleteProject");
  SUM_Project project;
  int st = nimbotool_resolve_object(a->oid, project);
  if (st != 0) return st;
  // As for an activity: the removal comes from the tracking product.
  return project.destroy("", "", static_cast<SUM_NamedObject::OVBehavior>(2));
}

int nimbotool_CheckPermission(const nimbotool_object_args_t* a) {
  nimbotool__trace trace("nimbotool_CheckPermission");
  SUM_Project project;
  int st = nimbotool_resolve_object(a->oid, project);
  if (st != 0) return st;
  // The method's rule (its policy, else the repository's rights); it says
  // nothing itself, so the refusal is named here.
  st = project.check_permission();
  if (st != 0)
    imsg_print(IMSG_ERROR, nullptr, -1, "You do not have permission to change project \"%s\".\n",
               static_cast<const char*>(a->oid));
  return st;
}

int nimbotool_UnsetActivityFromViews(const nimbotool_object_args_t* a) {
  nimbotool__trace trace("nimbotool_UnsetActivityFromViews");
  SUM_Activity activity;
  int st = nimbotool_resolve_object(a->oid, activity);
  if (st != 0) return st;
  return activity.unset_from_all_views(nullptr, 0, 0);
}

int nimbotool_ShowActivityProperties(const nimbotool_object_args_t* a) {
  nimbotool__trace trace("nimbotool_ShowActivityProperties");
  char path[4096];
  if (tbs_product_tool_dir("tolvdescribe", path, sizeof path) != 0) return 0;
  // The selector is one argument whatever it holds; nothing cuts it.
  nimbotool__run({path, "-advanced", "/tab", "activities", a->oid});
  return 0;
}

void nimbotool_print_change_set(const SUM_VersionList& versions, const SUM_View& view) {
  SUM_String tag;
  if (!view.is_null()) view.tag(tag, 0);
  for (unsigned i = 0; i < versions.length(); ++i) {
    const SUM_Version& v = versions[i];
    char pname[4096];
    int dir = 0;
    if (v.is_null() ||
        vob_obj_to_pname(v.vob().handle(), v.dbid(), tag, sizeof pname, pname) != 0 ||
        v.is_dir(dir) != 0) {
      imsg_print(IMSG_OUTPUT, cat(), NIMBOTOOL_MSG_VERSION_UNKNOWN);
      continue;
    }
    std::string line = std::string(dir ? "0," : "1,") + pname;
    imsg_print(IMSG_OUTPUT, cat(), NIMBOTOOL_MSG_LINE, line.c_str());
  }
}

int nimbotool_GetChangeSet(const nimbotool_change_set_args_t* a) {
  nimbotool__trace trace("nimbotool_GetChangeSet");
  SUM_Activity activity;
  int st = nimbotool_resolve_object(a->oid, activity);
  if (st != 0) return st;
  SUM_View view;
  if (a->view) {
    char gpath[4096];
    st = SUM_View::construct_from_tag(a->view, view);
    if (st == 0) st = view_tag_get_path(a->view, sizeof gpath, gpath);
  } else {
    SUM_String tag;
    st = activity.name_resolver_view(view);
    if (st == 0) st = view.tag(tag, 0);
  }
  if (st != 0) {
    imsg_print(IMSG_ERROR, cat(), NIMBOTOOL_MSG_NO_VIEW);
    return st;
  }
  SUM_VersionList versions;
  int unreadable = 0;
  if ((st = activity.change_set(versions, unreadable)) != 0) return st;
  char mark[64];
  if ((st = tbs_version_ext_pname(mark, sizeof mark, "", nullptr)) != 0) return st;
  imsg_print(IMSG_OUTPUT, cat(), NIMBOTOOL_MSG_LINE, mark);
  nimbotool_print_change_set(versions, view);
  return 0;
}

int Pvt_GetSelectedView(const CNimbo_AdSession& session, const SUM_Project& project,
                        const SUM_Stream& stream, const SUM_View& view, SUM_String& tag) {
  nimbotool__trace trace("Pvt_GetSelectedView");
  tag = SUM_String();
  if (const char* debug = std::getenv("NIMBO_DEBUG_VIEW")) {
    tag = debug;
    return 0;
  }
  nimbotool__answer_dir answer;
  if (!answer.make()) {
    imsg_print(IMSG_ERROR, hooksvr(), NIMBO_HOOKSVR_MSG_NO_TEMP);
    return NIMBOTOOL_ST_FAILED;
  }
  std::string program;
  if (const char* dir = std::getenv("NIMBO_TEST_SELECTVIEW")) {
    program = std::string(dir) + "/tvsumovint_select_view";
  } else {
    char path[4096];
    if (tbs_product_tool_dir("tvsumovint_select_view", path, sizeof path) != 0)
      return NIMBOTOOL_ST_FAILED;
    program = path;
  }
  std::vector<std::string> words = {program, "-out", answer.file};
  SUM_String text;
  if (project.is_null()) {
    if (session.GetUserDatabaseName(text) != 0) return NIMBOTOOL_ST_FAILED;
    words.insert(words.end(), {"-ov", static_cast<const char*>(text)});
  } else {
    if (project.selector(text) != 0) return NIMBOTOOL_ST_FAILED;
    words.insert(words.end(), {"-project", static_cast<const char*>(text)});
    if (!stream.is_null()) {
      if (stream.selector(text) != 0) return NIMBOTOOL_ST_FAILED;
      words.insert(words.end(), {"-stream", static_cast<const char*>(text)});
      if (!view.is_null()) {
        if (view.tag(text, 0) != 0) return NIMBOTOOL_ST_FAILED;
        words.insert(words.end(), {"-view", static_cast<const char*>(text)});
      }
    }
  }
  int result = nimbotool__run(words);
  if (result != 0)
    imsg_print(IMSG_ERROR, hooksvr(), NIMBO_HOOKSVR_MSG_RUN_FAILED, program.c_str(), result);
  const std::string chosen = answer.first_word();
  if (chosen.empty()) {
    imsg_print(IMSG_ERROR, hooksvr(), NIMBO_HOOKSVR_MSG_NO_VIEW);
    return NIMBOTOOL_ST_FAILED;
  }
  tag = chosen.c_str();
  return 0;
}

int nimbotool_WorkOn(const nimbotool_work_on_args_t* a) {
  nimbotool__trace trace("nimbotool_WorkOn");
  // The -dbset value is not used: the user's registered connection of the
  // database serves the logon.
  CNimbo_CoreSession session;
  int st = session.Init_AutoLogon(a->database, SUM_String());
  if (st != 0) return st;
  CNimbo_OVActivity record;
  if ((st = record.Init_GetEntityByDisplayName(session, a->record_type, a->display_name)) != 0)
    return st;
  SUM_Project project;
  SUM_Activity activity;
  SUM_Stream stream;
  SUM_View view;
  st = CNimbo_CA_HookEntry::GetOVActivityTVDataBeforeStartWork(session, record, project, activity,
                                                               stream, view);
  if (st != 0) return st;
  SUM_String tag;
  if ((st = Pvt_GetSelectedView(session, project, stream, view, tag)) != 0) return st;
  if (tag.IsEmpty()) return NIMBOTOOL_ST_FAILED;
  return CNimbo_CA_HookEntry::StartWork(session, record, tag);
}
