// sumcmd_folder.cpp - the folder commands mkfolder, chfolder and rmfolder:
// selectors resolved, comments gathered, the work done by SUM_Folder, one
// folder's failure reported and the next one taken.
#include <cstring>
#include <string>

#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "ks/imsg.h"
#include "sum/sum_folder.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"

namespace {

const char* const kTexts[] = {
    /*  0 */ "Unable to find parent folder \"%s\".\n",
    /*  1 */ "Unable to create folder.\n",
    /*  2 */ "Unable to create folder \"%s\".\n",
    /*  3 */ "Created folder \"%s\".\n",
    /*  4 */ "Use this message slot",
    /*  5 */ "Unable to find folder \"%s\".\n",
    /*  6 */ "Unable to change folder \"%s\".\n",
    /*  7 */ "Use this message slot",
    /*  8 */ "Changed folder \"%s\".\n",
    /*  9 */ "Removed folder \"%s\".\n",
    /* 10 */ "Remove folder \"%s\"? ",
    /* 11 */ "Unable to remove folder \"%s\".\n",
};
const uint16_t kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const imsg_catalog_t kCatalog = {"sumcmd_lib", "sumcmd/folder", 3, 12, kTexts, kNumbers};

enum {
  MSG_NO_PARENT = 0,
  MSG_CANNOT_CREATE = 1,
  MSG_CANNOT_CREATE_NAMED = 2,
  MSG_CREATED = 3,
  MSG_NO_FOLDER = 5,
  MSG_CANNOT_CHANGE = 6,
  MSG_CHANGED = 8,
  MSG_REMOVED = 9,
  MSG_REMOVE_QUESTION = 10,
  MSG_CANNOT_REMOVE = 11,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kFolderKind = 34;
constexpr vob_vob_type_t kPvobType = 2;

void error(int index, const char* arg = nullptr) {
  imsg_print(IMSG_ERROR, &kCatalog, index, arg);
}
void output(int index, const char* arg) {
  imsg_print(IMSG_OUTPUT, &kCatalog, index, arg);
}

// The folder the selector names, in vob (null: as the selector says).
int find_folder(const char* selector, vob_vob_h_t_struct* vob, SUM_Folder& out,
                std::string* name = nullptr) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  char buf[1024] = "";
  int st = sumcmd_resolve_obj(selector, kFolderKind, vob, &h, &d, sizeof buf, buf);
  if (st) return st;
  out = SUM_Folder::convert(SUM_VobObject(SUM_Vob(h), d));
  if (out.is_null()) return kNotFound;
  if (name) *name = buf;
  return 0;
}

// The comment of one folder: -cqe asks with the folder's name.
int comment_of(cmd__comment& c, const char* name, const char** comment) {
  char prompt[1100];
  imsg_sprintf(prompt, sizeof prompt, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, name);
  return cmd__comment_for(&c, prompt, comment) ? kFailed : 0;
}

// A new folder's selector split without looking it up: its project
// repository and its name.  A bare name goes to the project repository at
// ".", else to the parent folder's.
int new_folder_place(const char* selector, const char* parent, vob_vob_h_t_struct** vob,
                     std::string& name) {
  char n[1024], repo[1024];
  vob_objsel_kind_t k = 0;
  if (vob_utl_parse_objsel(selector, 0, &k, n, sizeof n, repo, sizeof repo) != 0 || !*n)
    return kFailed;
  if (k != VOB_OBJSEL_NONE && k != kFolderKind) return kFailed;
  vob_vob_h_t_struct* h = nullptr;
  if (*repo) {
    if (vob_resolve_vob(repo, 0, &h) != 0 || !h) return kFailed;
  } else {
    vob_vob_type_t type = 0;
    if (vob_resolve_vob(".", 0, &h) != 0 || !h || vob_ob_get_vob_type(h, &type) != 0 ||
        type != kPvobType) {
      SUM_Folder p;
      h = find_folder(parent, nullptr, p) == 0 ? p.vob().handle() : nullptr;
    }
    if (!h) return kFailed;
  }
  *vob = h;
  name = n;
  return 0;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_folder_sumcmd_msg_table_adr(void) {
  return &kCatalog;
}

int sumcmd_mkfolder(sumcmd_mkfolder_args_t* a) {
  if (!a || !a->parent) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_mkfolder), &c))
    return kFailed;
  if (a->folders.count <= 0) {
    SUM_Folder parent, made;
    int st = find_folder(a->parent, nullptr, parent);
    if (st) {
      if (st == kNotFound) error(MSG_NO_PARENT, a->parent);
      error(MSG_CANNOT_CREATE);
      return kFailed;
    }
    // One new folder: -cqe asks the one question -cq asks.
    if (c.mode == CMD_COMMENT_QEACH) c.mode = CMD_COMMENT_QUERY;
    const char* comment = nullptr;
    if (cmd__comment_for(&c, nullptr, &comment)) return kFailed;
    if (parent.create_subfolder(nullptr, nullptr, nullptr, comment, made)) {
      error(MSG_CANNOT_CREATE);
      return kFailed;
    }
    char name[256] = "";
    made.name(name);
    output(MSG_CREATED, name);
    return 0;
  }
  bool failed = false;
  for (int i = 0; i < a->folders.count; i++) {
    const char* sel = a->folders.vec[i];
    vob_vob_h_t_struct* pvob = nullptr;
    std::string name;
    if (new_folder_place(sel, a->parent, &pvob, name)) {
      error(MSG_CANNOT_CREATE_NAMED, sel);
      return kFailed;
    }
    SUM_Folder parent, made;
    int st = find_folder(a->parent, pvob, parent);
    if (st) {
      if (st == kNotFound) error(MSG_NO_PARENT, a->parent);
      error(MSG_CANNOT_CREATE_NAMED, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (comment_of(c, name.c_str(), &comment)) return kFailed;
    if (parent.create_subfolder(name.c_str(), nullptr, nullptr, comment, made)) {
      error(MSG_CANNOT_CREATE);
      failed = true;
      continue;
    }
    output(MSG_CREATED, name.c_str());
  }
  return failed ? kFailed : 0;
}

int sumcmd_chfolder(sumcmd_chfolder_args_t* a) {
  if (!a || a->folders.count <= 0) return kFailed;
  if (!a->to) return 0;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_chfolder), &c))
    return kFailed;
  bool failed = false;
  for (int i = 0; i < a->folders.count; i++) {
    const char* sel = a->folders.vec[i];
    SUM_Folder folder, to;
    std::string name;
    int st = find_folder(sel, nullptr, folder, &name);
    if (st) {
      if (st == kNotFound) error(MSG_NO_FOLDER, sel);
      error(MSG_CANNOT_CHANGE, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (comment_of(c, name.c_str(), &comment)) return kFailed;
    st = find_folder(a->to, folder.vob().handle(), to);
    if (st) {
      if (st == kNotFound) error(MSG_NO_PARENT, a->to);
      error(MSG_CANNOT_CHANGE, sel);
      failed = true;
      continue;
    }
    if (folder.change_parent(to, nullptr, comment)) {
      error(MSG_CANNOT_CHANGE, sel);
      failed = true;
      continue;
    }
    output(MSG_CHANGED, sel);
  }
  return failed ? kFailed : 0;
}

int sumcmd_rmfolder(sumcmd_rmfolder_args_t* a) {
  if (!a || a->folders.count <= 0) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_rmfolder), &c))
    return kFailed;
  bool failed = false;
  for (int i = 0; i < a->folders.count; i++) {
    const char* sel = a->folders.vec[i];
    SUM_Folder folder;
    std::string name;
    int st = find_folder(sel, nullptr, folder, &name);
    if (st) {
      if (st == kNotFound) error(MSG_NO_FOLDER, sel);
      error(MSG_CANNOT_REMOVE, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (comment_of(c, name.c_str(), &comment)) return kFailed;
    if (!a->force) {
      char question[1100];
      imsg_sprintf(question, sizeof question, &kCatalog, MSG_REMOVE_QUESTION, sel);
      if (imsg_prompt_yes_no(0, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
          IMSG_ANSWER_NO)
        continue;
    }
    if (folder.destroy(nullptr, comment, SUM_NamedObject::OV_DEFAULT)) {
      error(MSG_CANNOT_REMOVE, sel);
      failed = true;
      continue;
    }
    output(MSG_REMOVED, sel);
  }
  return failed ? kFailed : 0;
}

}  // extern "C"
