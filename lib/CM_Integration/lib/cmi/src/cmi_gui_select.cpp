// cmi_gui_select.cpp -- the interactive task selection: the providers'
// tasks, page by page, become a numbered choice list in a private
// temporary file; the user's choice adds tasks to a version being checked
// in, to a batch, or to an activity.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_policy.h"
#include "cmi/cmi_query.h"
#include "cmi/cmi_sessions.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "cmi/cmi_util.h"
#include "ks/fileutl.h"
#include "ks/stg.h"
#include "tbs/log.h"

namespace {

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

constexpr size_t kPromptMax = 512;
constexpr int kPromptBatch = 106, kPromptActivity = 107, kPromptVersion = 142,
              kPromptVersionWeb = 151, kSomeEmpty = 141;

int invalid_call(int line) {
  const char* text = imsg_get_text(cat(), CMI_MSG_INTERNAL);
  tbs_log_int_error("cmi", text ? text : "internal error", __FILE__, line);
  return CMI_ST_INVALID_CALL;
}

// The choice file: private, and gone when the selection ends.
struct ChoiceFile {
  char name[1024] = "";
  ~ChoiceFile() {
    if (name[0]) unlink(name);
  }
};

struct Offer {
  std::vector<std::string> tasks;
  int usable = 1;
};

// The providers' tasks as one choice line; 200021 when some provider had
// none to offer.
int run_task_query(vob_vob_h_t_struct* vob, uint32_t obj, int kind,
                   const std::vector<std::string>& providers, ChoiceFile& file, Offer& offer) {
  CMI_Trace trace("CMI", "CMI", "cmi_gui_run_task_query");
  offer.usable = 1;
  FILE* f = fileutl_tmpfile_ext_binary(file.name, sizeof file.name, ".txt");
  if (!f) {
    file.name[0] = '\0';
    return CMI_ST_FAILURE;
  }
  stg_area_t area = stg_create_area(8192);
  void* session = nullptr;
  void* cursor = nullptr;
  bool some_empty = false;
  std::string line;
  for (;;) {
    cmi_query_result_t* res = nullptr;
    int32_t count = 0;
    int st = cmi_query_list(vob, obj, kind, providers, &res, &session, &cursor, &count, area);
    if (st == CMI_ST_EMPTY_QUERY) {
      some_empty = true;
    } else if (st != CMI_ST_OK) {
      offer.usable = 0;
      break;
    }
    if (count == 0) break;
    for (int r = 0; r < count; ++r) {
      for (int i = 0; i < res[r].count; ++i) {
        std::string name =
            std::string(res[r].fields[i] ? res[r].fields[i] : "") + "@" + res[r].name;
        std::string desc = res[r].values && res[r].values[i] ? res[r].values[i] : "";
        // A comma would split the entry: it shows as a blank.
        for (char& c : desc)
          if (c == ',') c = ' ';
        if (!offer.tasks.empty()) line += ",";
        offer.tasks.push_back(name);
        line += std::to_string(offer.tasks.size()) + ": " + name + " " + desc + " ";
      }
    }
  }
  delete static_cast<CMI_Session_Query*>(session);
  line += "\n";
  if (fwrite(line.data(), 1, line.size(), f) != line.size()) offer.usable = 0;
  fclose(f);
  stg_free_area(area);
  return some_empty ? CMI_ST_EMPTY_QUERY : CMI_ST_OK;
}

// The prompt of a catalog message with a path, at most 511 bytes: the
// last component stands for a path that does not fit.
std::string prompt_text(int index, const char* path, bool some_empty) {
  std::string p = path ? path : "";
  for (char& c : p)
    if (c == '\\') c = '/';
  std::string text = CMI_Util::format(cat(), index, p.c_str());
  if (text.size() >= kPromptMax) {
    size_t slash = p.find_last_of('/');
    std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
    if (leaf.empty()) leaf = ".";
    text = CMI_Util::format(cat(), index, leaf.c_str());
  }
  if (some_empty) text += " " + CMI_Util::format(cat(), kSomeEmpty);
  if (text.size() >= kPromptMax) text.resize(kPromptMax - 1);
  return text;
}

// Shows the list; the chosen task names (none when cancelled).
std::vector<std::string> ask(const std::string& prompt, const ChoiceFile& file,
                             const Offer& offer) {
  CMI_Trace trace("CMI", "CMI", "cmi_gui_select_task");
  int* selection = nullptr;
  bool accepted;
  if (ks_web_gui())
    accepted = CMI_Util::tolvprompt_web(prompt.c_str(), file.name, 1, &selection) == 0;
  else
    accepted =
        imsg_prompt_txt_list(prompt.c_str(), file.name, 1, &selection) == IMSG_PROMPT_LIST_CHOSEN;
  std::vector<std::string> chosen;
  if (accepted && selection) {
    for (int i = 0; selection[i] >= 1 && static_cast<size_t>(selection[i]) <= offer.tasks.size();
         ++i) {
      const std::string& name = offer.tasks[static_cast<size_t>(selection[i] - 1)];
      trace.writeTrace(4, "User chose item %d: %s\n", selection[i] - 1, name.c_str());
      chosen.push_back(name);
    }
  }
  free(selection);
  return chosen;
}

int version_prompt_index() {
  return ks_web_gui() ? kPromptVersionWeb : kPromptVersion;
}

// Query, prompt, choice; an empty result for nothing to offer or a cancel.
std::vector<std::string> select(vob_vob_h_t_struct* vob, uint32_t obj, int kind,
                                const std::vector<std::string>& providers, int index,
                                const char* label) {
  ChoiceFile file;
  Offer offer;
  int st = run_task_query(vob, obj, kind, providers, file, offer);
  if ((st != CMI_ST_OK && st != CMI_ST_EMPTY_QUERY) || !offer.usable || offer.tasks.empty())
    return {};
  return ask(prompt_text(index, label, st == CMI_ST_EMPTY_QUERY), file, offer);
}

std::vector<const char*> c_list(const std::vector<std::string>& v) {
  std::vector<const char*> out;
  for (const auto& s : v) out.push_back(s.c_str());
  return out;
}

}  // namespace

extern "C" {

int cmi_gui_select_task(vob_vob_h_t_struct* vob, uint32_t brtype, const char* pname,
                        const char* provider, uint32_t stream, uint32_t activity,
                        const char* view_tag) {
  CMI_Trace trace("CMI", "CMI", "cmi_gui_select_task");
  if ((brtype && stream) || (!brtype && !stream)) return invalid_call(__LINE__);
  try {
    CMI_Policy policy;
    std::vector<std::string> missing;
    if (brtype) {
      // The version being checked in is the one its path names in the
      // view; its tasks decide which providers still lack one.
      std::vector<std::string> have;
      vob_vob_h_t_struct* v = nullptr;
      uint32_t ver = 0;
      if (pname && vob_resolve_l_vob_obj(pname, 1, &v, &ver) == 0 && v == vob)
        have = CMI_TVVersion(vob, ver, pname, view_tag).get_tasks_list();
      if (!provider) (void)policy.chk_get_missing_provs(vob, brtype, have, 1, &missing);
    } else {
      CMI_TVActivity act(vob, activity);
      std::string list;
      if (act.get_effective_task_provider(list) != CMI_ST_OK) return CMI_ST_OK;
      CMI_TVResource::format_from_TV(list);
      if (list.empty()) return CMI_ST_OK;
      if (!provider) {
        std::vector<std::string> have;
        (void)act.get_tv_tasks(have);
        (void)policy.chk_act_get_missing_provs(vob, activity, have, 1, &missing);
      }
    }
    std::vector<std::string> providers = missing;
    if (providers.empty() && provider) providers.emplace_back(provider);
    if (providers.empty()) return CMI_ST_OK;
    std::vector<std::string> chosen =
        brtype ? select(vob, brtype, CMI_KIND_BRTYPE, providers, version_prompt_index(), pname)
               : select(vob, stream, CMI_KIND_STREAM, providers, kPromptActivity, "");
    if (chosen.empty()) return CMI_ST_OK;
    auto names = c_list(chosen);
    if (brtype) {
      const char* paths[1] = {pname};
      (void)cmi_change_task(view_tag, nullptr, 0, names.data(), static_cast<int>(names.size()),
                            paths, 1);
    } else {
      (void)cmi_update_activity_task(vob, activity, 2, names.data(),
                                     static_cast<int>(names.size()));
    }
  } catch (...) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), CMI_MSG_INTERNAL, __FILE__, __LINE__);
  }
  return CMI_ST_OK;
}

int cmi_gui_select_task_list(vob_vob_h_t_struct* vob, uint32_t brtype, cmi_task_check_t* entries,
                             int count, const char* provider, const char* view_tag) {
  CMI_Trace trace("CMI", "CMI", "cmi_gui_select_task_list");
  if (!brtype || count < 0 || (count && !entries)) return invalid_call(__LINE__);
  try {
    std::vector<std::string> providers;
    if (provider) providers.emplace_back(provider);
    std::vector<std::string> chosen =
        select(vob, brtype, CMI_KIND_BRTYPE, providers, kPromptBatch, "");
    if (chosen.empty()) return CMI_ST_OK;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      const cmi_task_check_t& e = entries[i];
      if (e.policy_ok || e.vob != vob || e.brtype != brtype) continue;
      CMI_TVVersion version(e.vob, e.ckout_ver, e.uselector, view_tag);
      bool has_own = false;
      for (const auto& t : version.get_tasks_list())
        has_own = has_own || (provider && CMI_Util::extract_prov_name(t) == provider);
      if (!has_own) paths.emplace_back(e.pname);
    }
    if (paths.empty()) return CMI_ST_OK;
    auto names = c_list(chosen);
    auto path_list = c_list(paths);
    (void)cmi_change_task(view_tag, nullptr, 0, names.data(), static_cast<int>(names.size()),
                          path_list.data(), static_cast<int>(path_list.size()));
  } catch (...) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), CMI_MSG_INTERNAL, __FILE__, __LINE__);
  }
  return CMI_ST_OK;
}

int cmi_gui_get_user_tasks(vob_vob_h_t_struct* vob, uint32_t brtype, const char* label,
                           const char* const* providers, int provider_count, char*** tasks,
                           int* task_count, const char*) {
  CMI_Trace trace("CMI", "CMI", "cmi_gui_get_user_tasks");
  if (!brtype || !tasks || !task_count || provider_count < 0) return invalid_call(__LINE__);
  try {
    std::vector<std::string> names;
    for (int i = 0; i < provider_count; ++i)
      if (providers[i]) names.emplace_back(providers[i]);
    std::vector<std::string> chosen =
        select(vob, brtype, CMI_KIND_BRTYPE, names, version_prompt_index(), label);
    if (chosen.empty()) return CMI_ST_OK;
    char** out = static_cast<char**>(calloc(chosen.size(), sizeof(char*)));
    if (!out) return CMI_ST_OK;
    for (size_t i = 0; i < chosen.size(); ++i) out[i] = strdup(chosen[i].c_str());
    *tasks = out;
    *task_count = static_cast<int>(chosen.size());
  } catch (...) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), CMI_MSG_INTERNAL, __FILE__, __LINE__);
  }
  return CMI_ST_OK;
}

}  // extern "C"
