// sumcmd_project.cpp - the project commands mkproject and rmproject: the
// folder and the components resolved, the project made in its folder, one
// operand's failure reported and the next one taken.
#include <cstring>
#include <string>

#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "ks/imsg.h"
#include "sum/sum_component.h"
#include "sum/sum_folder.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"

namespace {

constexpr int kCount = 86;
struct Catalog {
  const char* texts[kCount] = {};
  uint16_t numbers[kCount] = {};
  imsg_catalog_t cat;
  Catalog() {
    static const struct {
      int index;
      uint16_t number;
      const char* text;
    } rows[] = {
        {0, 1, "Unable to find parent folder \"%s\".\n"},
        {1, 2, "Unable to create project.\n"},
        {2, 3, "Unable to create project \"%s\".\n"},
        {3, 4, "Created project \"%s\".\n"},
        {4, 5, "Unable to find component \"%s\".\n"},
        {6, 7, "Unable to find project \"%s\".\n"},
        {10, 11, "Removed project \"%s\".\n"},
        {11, 12, "Remove project \"%s\"? "},
        {12, 13, "Unable to remove project \"%s\".\n"},
    };
    for (int i = 0; i < kCount; i++) {
      texts[i] = "";
      numbers[i] = static_cast<uint16_t>(i + 1);
    }
    for (const auto& r : rows) {
      texts[r.index] = r.text;
      numbers[r.index] = r.number;
    }
    cat = {"sumcmd_lib", "sumcmd/project", 4, kCount, texts, numbers};
  }
};
const imsg_catalog_t* catalog() {
  static const Catalog c;
  return &c.cat;
}

enum {
  MSG_NO_FOLDER = 0,
  MSG_CANNOT_CREATE = 1,
  MSG_CANNOT_CREATE_NAMED = 2,
  MSG_CREATED = 3,
  MSG_NO_COMPONENT = 4,
  MSG_NO_PROJECT = 6,
  MSG_REMOVED = 10,
  MSG_REMOVE_QUESTION = 11,
  MSG_CANNOT_REMOVE = 12,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kFolderKind = 34;
constexpr int kProjectKind = 35;

void error(int index, const char* a = nullptr) {
  imsg_print(IMSG_ERROR, catalog(), index, a);
}
void output(int index, const char* a) {
  imsg_print(IMSG_OUTPUT, catalog(), index, a);
}

int comment_of(cmd__comment& c, const char* name, const char** comment) {
  char prompt[1100];
  imsg_sprintf(prompt, sizeof prompt, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, name);
  return cmd__comment_for(&c, prompt, comment) ? kFailed : 0;
}

int find_folder(const char* selector, vob_vob_h_t_struct* vob, SUM_Folder& out) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  char buf[1024] = "";
  int st = sumcmd_resolve_obj(selector, kFolderKind, vob, &h, &d, sizeof buf, buf);
  if (st) return st;
  out = SUM_Folder::convert(SUM_VobObject(SUM_Vob(h), d));
  return out.is_null() ? kNotFound : 0;
}

// The components the project changes must exist in its repository.
int check_components(const sumcmd_mkproject_args_t* a, const SUM_Vob& vob) {
  for (int i = 0; i < a->modcomps.count; i++) {
    SUM_Component c;
    if (SUM_Component::construct_from_selector(SUM_String(a->modcomps.vec[i]), vob, c)) {
      error(MSG_NO_COMPONENT, a->modcomps.vec[i]);
      return kFailed;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_project_sumcmd_msg_table_adr(void) {
  return catalog();
}

int sumcmd_mkproject(sumcmd_mkproject_args_t* a) {
  if (!a || (!a->template_ && !a->folder)) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_mkproject), &c))
    return kFailed;
  if (a->model && SUM_Policy::validate_model_value(SUM_String(a->model))) return kFailed;
  // Project templates and generated project names come later.
  if (a->template_ || a->projects.count <= 0) {
    error(MSG_CANNOT_CREATE);
    return kFailed;
  }
  bool failed = false;
  for (int i = 0; i < a->projects.count; i++) {
    const char* sel = a->projects.vec[i];
    char n[1024], repo[1024];
    vob_objsel_kind_t k = 0;
    vob_vob_h_t_struct* h = nullptr;
    if (vob_utl_parse_objsel(sel, 0, &k, n, sizeof n, repo, sizeof repo) != 0 || !*n ||
        (k != VOB_OBJSEL_NONE && k != kProjectKind) ||
        (*repo && (vob_resolve_vob(repo, 0, &h) != 0 || !h))) {
      error(MSG_CANNOT_CREATE_NAMED, sel);
      return kFailed;
    }
    SUM_Folder folder;
    int st = find_folder(a->folder, h, folder);
    if (st) {
      if (st == kNotFound) error(MSG_NO_FOLDER, a->folder);
      error(MSG_CANNOT_CREATE_NAMED, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (comment_of(c, n, &comment)) return kFailed;
    if (check_components(a, folder.vob())) {
      error(MSG_CANNOT_CREATE);
      return kFailed;
    }
    SUM_Project made;
    if (folder.create_project(n, nullptr, nullptr, comment, made)) {
      error(MSG_CANNOT_CREATE_NAMED, sel);
      failed = true;
      continue;
    }
    output(MSG_CREATED, n);
  }
  return failed ? kFailed : 0;
}

int sumcmd_rmproject(sumcmd_rmproject_args_t* a) {
  if (!a || a->selectors.count <= 0) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_rmproject), &c))
    return kFailed;
  bool failed = false;
  for (int i = 0; i < a->selectors.count; i++) {
    const char* sel = a->selectors.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    uint32_t id = 0;
    char buf[1024] = "";
    SUM_Project p;
    int st = sumcmd_resolve_obj(sel, kProjectKind, nullptr, &h, &id, sizeof buf, buf);
    if (st == 0) p = SUM_Project::convert(SUM_VobObject(SUM_Vob(h), id));
    if (p.is_null()) {
      error(MSG_NO_PROJECT, sel);
      error(MSG_CANNOT_REMOVE, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (comment_of(c, buf, &comment)) return kFailed;
    if (!a->force) {
      char question[1100];
      imsg_sprintf(question, sizeof question, catalog(), MSG_REMOVE_QUESTION, sel);
      if (imsg_prompt_yes_no(0, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
          IMSG_ANSWER_NO)
        continue;
    }
    if (p.destroy(nullptr, comment, SUM_NamedObject::OV_DEFAULT)) {
      error(MSG_CANNOT_REMOVE, sel);
      failed = true;
      continue;
    }
    output(MSG_REMOVED, sel);
  }
  return failed ? kFailed : 0;
}

}  // extern "C"
