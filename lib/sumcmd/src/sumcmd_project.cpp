// sumcmd_project.cpp - the project commands mkproject and rmproject: the
// folder and the components resolved, the project made in its folder, one
// operand's failure reported and the next one taken; the project template
// of the working directory's project repository made and removed.
#include <cstring>
#include <string>

#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "sumcmd_cmd_int.h"
#include "ks/imsg.h"
#include "sum/sum_component.h"
#include "sum/sum_folder.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_template.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"

namespace {

const sumcmd__slot kSlots[] = {
    {0, 1, "Unable to find parent folder \"%s\".\n"},
    {1, 2, "Unable to create project.\n"},
    {2, 3, "Unable to create project \"%s\".\n"},
    {3, 4, "Created project \"%s\".\n"},
    {4, 5, "Unable to find component \"%s\".\n"},
    {6, 7, "Unable to find project \"%s\".\n"},
    {7, 8, "Unable to change project \"%s\".\n"},
    {8, 9, "Unable to set modifiable component list for project \"%s\".\n"},
    {10, 11, "Removed project \"%s\".\n"},
    {11, 12, "Remove project \"%s\"? "},
    {12, 13, "Unable to remove project \"%s\".\n"},
    {13, 14, "Unable to determine whether project \"%s\" is Ostrova-enabled.\n"},
    {14, 15, "Unable to get information on project \"%s\"'s activities.\n"},
    {15, 16, "Unable to Ostrova-enable project \"%s\" for Ostrova user database \"%s\".\n"},
    {16, 17, "Unable to turn off Ostrova-enabling for project \"%s\".\n"},
    {17, 18, "Ostrova-enabling is already turned off for project \"%s\".\n"},
    {18, 19,
     "The project being Ostrova-enabled already contains activities.\nBecause of this, for each "
     "of the project's existing activities,\nthe system will create a new record of type "
     "\"%s\"\nin the Ostrova user database and will link that record\nto the activity. This "
     "process may take a while.\n\nOstrova-enable project \"%s\"?\n"},
    {19, 20,
     "The project being Ostrova-disabled contains activities.\nBecause of this, each of the "
     "project's existing activities\nwill be unlinked from its corresponding Ostrova "
     "record.\nThis process may take a while.\n\nThis process cannot be undone!\nContact "
     "customer support before performing this\noperation.\n\nTurn off Ostrova-enabling for "
     "project \"%s\"?\n"},
    {20, 21, "Project \"%s\" is now Ostrova-enabled and\nlinked to Ostrova database \"%s\".\n"},
    {21, 22, "Ostrova-enabling for project \"%s\" is now turned off.\n"},
    {22, 23, "Project \"%s\" is already Ostrova-enabled.\n"},
    {28, 30,
     "This project is already Ostrova-enabled. The system\nwill therefore only scan the "
     "project's activities. For each\nactivity it finds which is not already linked to a "
     "Ostrova\nrecord, the system will create a new record of type \"%s\"\nin the Ostrova user "
     "database and will link that record\nto the activity. This process may take a "
     "while.\n\nScan the activities in project \"%s\"?\n"},
    {29, 31, "   %d new Ostrova records were created and linked to an activity\n"},
    {30, 32, "   %d activities were found to be already linked to a Ostrova record\n"},
    {31, 33,
     "   %d activities could not be linked because they were not\n   mastered locally. To "
     "correct this, run the same command in these\n   PVOB replicas:\n%s\n"},
    {32, 34,
     "This project is already Ostrova-disabled. The system\nwill therefore only scan the "
     "project's activities. For each\nactivity it finds which is linked to a Ostrova "
     "record,\nthe system will unlink the activity from the corresponding\nOstrova record. This "
     "process may take a while.\n\nScan the activities in project \"%s\"?\n"},
    {33, 35, "   %d activities were unlinked from their Ostrova records\n"},
    {34, 36, "   %d activities were found to be already unlinked\n"},
    {35, 37,
     "   %d activities could not be unlinked because they were not\n   mastered locally. To "
     "correct this, run the same command in these\n   PVOB replicas:\n%s\n"},
    {36, 38, "Unable to change the parent for project \"%s\".\n"},
    {37, 39, "Moved project \"%s\" from parent \"%s\" to new parent \"%s\".\n"},
    {40, 42, "Unable to construct modifiable component list for project \"%s\".\n"},
    {41, 43,
     "Changed modifiable component list and propagated changes to\nstreams in project \"%s\".\n"},
    {42, 44, "Unable to find rebase level for project \"%s\".\n"},
    {43, 45, "Unable to change rebase level for project \"%s\".\n"},
    {44, 46, "Changed rebase level for project \"%s\".\n"},
    {45, 47, "Cannot get all policy pvars on project \"%s\".\n"},
    {46, 48, "Cannot set all the policy pvars on project \"%s\".\n"},
    {47, 49, "Updated policies on project \"%s\".\n"},
    {48, 50,
     "Unable to remove one or more of the specified components\nfrom the modifiable component "
     "list of project \"%s\".\n"},
    {50, 53, "Unable to change the baseline naming template for project \"%s\".\n"},
    {51, 54, "Changed baseline naming template for project \"%s\".\n"},
    {53, 58,
     "This will temporarily suspend the Ostrova enablement for project, \"%s\".\n\n Suspend the "
     "Ostrova integration?\n"},
    {54, 59, "Project, \"%s\", was not modified.\n"},
    {55, 60,
     "Resuming the Ostrova integration for project, \"%s\".  \nFor each activity created during "
     "the suspended integration, a new Ostrova record will have to be created.  \nThis process "
     "may take a while.\nResume the Ostrova integration?"},
    {56, 61,
     "Failed to fix activities when resuming project, \"%s\".  \nUse the command: \"tolvtool "
     "checkvob -wkf -pxm_only\", to continue repairing activities modified/created during OV "
     "suspended state.\n"},
    {57, 62, "Unable to resume Ostrova integration for project, \"%s\". \n"},
    {58, 65,
     "Cannot disable Ostrova integration for project, \"%s\".\nYou must first resume the Ostrova "
     "integration from the suspended mode.\n"},
    {59, 67, "Cannot get a view.  Please specify one with the \"-view\" option.\n"},
    {60, 69, "Log file %s already exists.\n"},
    {61, 70, "Cannot create log file \"%s\" with error: \"%s\".\n"},
    {62, 71, "Project \"%s\" created, but some errors or warnings occurred.\n"},
    {63, 72,
     "Unable to process specified custom info file.\nPossible reasons could be -\n    Not a "
     "regular file\n    File too large in size.\n"},
    {64, 73, "Unable to store template custom info.\n"},
    {65, 74, "Created project template.\n"},
    {66, 75, "Unable to create project template.\n"},
    {67, 76, "Unable to set modifiable component list for project template.\n"},
    {68, 77, "Unable to change the baseline naming template for project template.\n"},
    {69, 78, "Updated policies on project template.\n"},
    {70, 79, "Changed modifiable component list for project template.\n"},
    {71, 80, "Unable to construct modifiable component list for project template.\n"},
    {72, 81,
     "Unable to remove one or more of the specified components\nfrom the modifiable component "
     "list of project template.\n"},
    {73, 82, "Unable to get project template info.Make sure project template exists.\n"},
    {74, 83, "Changed baseline naming template for project template.\n"},
    {75, 84, "Changed custom info for project template.\n"},
    {76, 85, "Remove project template? "},
    {77, 86, "Unable to remove project template.\n"},
    {78, 87, "Removed project template.\n"},
    {79, 88, "Project template created, but some errors or warnings occurred.\n"},
    {80, 89, "Please use \"-template\" flag to remove a template project.\n"},
    {81, 90,
     "Skipping component \"%s\".  This component stores only baselines, not file elements, and "
     "cannot be modified directly by users.\n"},
    {82, 91, "chproject -templ can be used to correct custom info setting.\n"},
    {83, 94, "Unable to set policies for project template. Please verify policy names.\n"},
    {84, 95, "No WKF policy change necessary.\n"},
    {85, 96, "Unable to determine the project for the current view.\n"},
};
const imsg_catalog_t* catalog() {
  static const sumcmd__catalog c("sumcmd/project", 4, 86, kSlots, sizeof kSlots / sizeof *kSlots);
  return c.get();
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
  MSG_CREATED_WARNINGS = 62,
  MSG_CUSTOM_FILE = 63,
  MSG_CUSTOM_STORE = 64,
  MSG_TEMPLATE_CREATED = 65,
  MSG_TEMPLATE_NOT_CREATED = 66,
  MSG_NO_TEMPLATE = 73,
  MSG_REMOVE_TEMPLATE_QUESTION = 76,
  MSG_TEMPLATE_NOT_REMOVED = 77,
  MSG_TEMPLATE_REMOVED = 78,
  MSG_TEMPLATE_WARNINGS = 79,
  MSG_USE_TEMPLATE_FLAG = 80,
  MSG_ONLY_BASELINES = 81,
  MSG_CORRECT_CUSTOM = 82,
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

int find_folder(const char* selector, vob_vob_h_t_struct* vob, SUM_Folder& out) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  char buf[1024] = "";
  int st = sumcmd_resolve_obj(selector, kFolderKind, vob, &h, &d, sizeof buf, buf);
  if (st) return st;
  out = SUM_Folder::convert(SUM_VobObject(SUM_Vob(h), d));
  return out.is_null() ? kNotFound : 0;
}

// The components the project changes, in its repository.
int resolve_components(const sumcmd_mkproject_args_t* a, const SUM_Vob& vob,
                       SUM_ComponentList& out) {
  out.clear();
  for (int i = 0; i < a->modcomps.count; i++) {
    SUM_Component c;
    if (SUM_Component::construct_from_selector(SUM_String(a->modcomps.vec[i]), vob, c)) {
      error(MSG_NO_COMPONENT, a->modcomps.vec[i]);
      return kFailed;
    }
    out.append(c);
  }
  return 0;
}

// The one project of the form without operands: a generated name in the
// -in folder, or the project template in the root folder of the working
// directory's project repository.
int make_unnamed(sumcmd_mkproject_args_t* a, cmd__comment& c, int simple) {
  SUM_Folder folder;
  if (a->template_) {
    vob_vob_h_t_struct* h = nullptr;
    if (sumcmd_resolve_curr_pvob_dir(&h)) return kFailed;
    const SUM_Vob vob(h);
    unsigned root = 0;
    if (vob.wk_obj(VOB_WKOBJ_ROOT_FOLDER, root) || !root) return kFailed;
    folder = SUM_Folder(vob, root);
  } else if (int st = find_folder(a->folder, nullptr, folder)) {
    if (st == kNotFound) error(MSG_NO_FOLDER, a->folder);
    error(MSG_CANNOT_CREATE);
    return kFailed;
  }
  if (c.mode == CMD_COMMENT_QEACH) c.mode = CMD_COMMENT_QUERY;
  const char* comment = nullptr;
  if (cmd__comment_for(&c, nullptr, &comment)) return kFailed;
  SUM_ComponentList comps;
  if (resolve_components(a, folder.vob(), comps)) {
    error(MSG_CANNOT_CREATE);
    return kFailed;
  }
  SUM_Project made;
  if (!a->template_) {
    int st = SUM_Project::create_extended(
        nullptr, folder, nullptr, comment, comps, simple, made, 0, nullptr, nullptr, nullptr,
        a->blname.count, a->blname.vec, a->policies.count, a->policies.vec, a->npolicies.count,
        a->npolicies.vec, a->spolicies.count, a->spolicies.vec, 0, nullptr, 0, nullptr, nullptr, 0);
    if (st && st != 1033) {
      error(MSG_CANNOT_CREATE);
      return kFailed;
    }
    imsg_print(st ? IMSG_WARNING : IMSG_OUTPUT, catalog(), st ? MSG_CREATED_WARNINGS : MSG_CREATED,
               made.any_name());
    if (a->pxm_database &&
        sumcmd__enable_at_creation(made, made.any_name(), a->pxm_database, a->connection))
      return kFailed;
    return 0;
  }
  // A template of one component and nothing else must be able to change it.
  if (comps.length() == 1 && a->blname.count <= 0 && a->policies.count <= 0 &&
      a->npolicies.count <= 0 && a->spolicies.count <= 0) {
    int has = 0;
    if (comps[0].has_crde(has) == 0 && !has) {
      error(MSG_ONLY_BASELINES, comps[0].any_name());
      error(MSG_TEMPLATE_NOT_CREATED);
      return kFailed;
    }
  }
  // The custom file is read first: one that cannot be taken changes nothing.
  SUM_String custom;
  int custom_st = SUM_CUSTOM_INFO_UNREADABLE;
  if (a->custom) {
    custom_st = sum_templ_read_custom_info(a->custom, custom);
    if (custom_st == SUM_CUSTOM_INFO_REFUSED) {
      error(MSG_CUSTOM_FILE);
      error(MSG_TEMPLATE_NOT_CREATED);
      return kFailed;
    }
  }
  int st = SUM_Project::create_template(
      nullptr, folder, nullptr, comment, comps, simple, made, 0, nullptr, a->blname.count,
      a->blname.vec, a->policies.count, a->policies.vec, a->npolicies.count, a->npolicies.vec,
      a->spolicies.count, a->spolicies.vec, SUM_PROJECT_TEMPLATE_MARKER);
  if (st == 1033) {
    imsg_print(IMSG_WARNING, catalog(), MSG_TEMPLATE_WARNINGS);
  } else if (st) {
    error(MSG_TEMPLATE_NOT_CREATED);
    return kFailed;
  } else {
    output(MSG_TEMPLATE_CREATED, nullptr);
  }
  if (a->custom) {
    if (custom_st != SUM_CUSTOM_INFO_OK) {
      imsg_print(IMSG_WARNING, catalog(), MSG_CUSTOM_STORE);
      imsg_print(IMSG_WARNING, catalog(), MSG_CORRECT_CUSTOM);
    } else if (made.set_pvar(SUM_TEMPL_CUSTOM_INFO_PVAR, custom, 0, comment)) {
      error(MSG_CUSTOM_STORE);
      return kFailed;
    }
  }
  if (a->pxm_database &&
      sumcmd__enable_at_creation(made, made.any_name(), a->pxm_database, a->connection))
    return kFailed;
  return 0;
}

// rmproject -template: the project template of the working directory's
// project repository, and the root folder's record of it.
int remove_template(sumcmd_rmproject_args_t* a, cmd__comment& c) {
  vob_vob_h_t_struct* h = nullptr;
  if (sumcmd_resolve_curr_pvob_dir(&h)) return kFailed;
  const SUM_Vob vob(h);
  SUM_Project templ;
  int exists = 0;
  if (SUM_Project::template_prj_exists(vob, templ, exists) || !exists) {
    error(MSG_NO_TEMPLATE);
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
  unsigned root = 0;
  if (vob.wk_obj(VOB_WKOBJ_ROOT_FOLDER, root) || !root ||
      SUM_Project::check_templ_permission(h, root)) {
    error(MSG_TEMPLATE_NOT_REMOVED);
    return kFailed;
  }
  if (templ.destroy(nullptr, comment, SUM_NamedObject::OV_DEFAULT)) {
    error(MSG_TEMPLATE_NOT_REMOVED);
    return kFailed;
  }
  if (SUM_Folder(vob, root).set_pvar(SUM_TEMPLATE_PROJECT_PVAR, "", 0, nullptr)) return kFailed;
  output(MSG_TEMPLATE_REMOVED, nullptr);
  return 0;
}

// The project template is removed by -template alone: refused before
// anything is asked or removed.
bool names_template(const cmd_str_vec_t& operands) {
  for (int i = 0; i < operands.count; i++) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t id = 0;
    char buf[1024] = "";
    if (sumcmd_resolve_obj(operands.vec[i], kProjectKind, nullptr, &h, &id, sizeof buf, buf))
      continue;
    SUM_Project p = SUM_Project::convert(SUM_VobObject(SUM_Vob(h), id));
    int templ = 0;
    if (!p.is_null() && p.is_template_project(templ) == 0 && templ) return true;
  }
  return false;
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
  const int simple = a->model && std::strcmp(a->model, "SIMPLE") == 0;
  if (a->template_ || a->projects.count <= 0) return make_unnamed(a, c, simple);
  bool failed = false;
  for (int i = 0; i < a->projects.count; i++) {
    const char* sel = a->projects.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    std::string name;
    if (sumcmd__new_name(sel, kProjectKind, &h, name)) {
      error(MSG_CANNOT_CREATE_NAMED, sel);
      return kFailed;
    }
    const char* n = name.c_str();
    SUM_Folder folder;
    int st = find_folder(a->folder, h, folder);
    if (st) {
      if (st == kNotFound) error(MSG_NO_FOLDER, a->folder);
      error(MSG_CANNOT_CREATE_NAMED, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (sumcmd__comment_each(c, n, &comment)) return kFailed;
    SUM_ComponentList comps;
    if (resolve_components(a, folder.vob(), comps)) {
      error(MSG_CANNOT_CREATE);
      return kFailed;
    }
    SUM_Project made;
    st = SUM_Project::create_extended(
        n, folder, nullptr, comment, comps, simple, made, 0, nullptr, nullptr, nullptr,
        a->blname.count, a->blname.vec, a->policies.count, a->policies.vec, a->npolicies.count,
        a->npolicies.vec, a->spolicies.count, a->spolicies.vec, 0, nullptr, 0, nullptr, nullptr, 0);
    if (st == 1033) {
      // Made with warnings: the binding is still asked for.
      imsg_print(IMSG_WARNING, catalog(), MSG_CREATED_WARNINGS, n);
    } else if (st) {
      error(MSG_CANNOT_CREATE_NAMED, sel);
      failed = true;
      continue;
    } else {
      output(MSG_CREATED, n);
    }
    if (a->pxm_database && sumcmd__enable_at_creation(made, n, a->pxm_database, a->connection))
      failed = true;
  }
  return failed ? kFailed : 0;
}

int sumcmd_rmproject(sumcmd_rmproject_args_t* a) {
  if (!a || (!a->template_ && a->selectors.count <= 0)) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_rmproject), &c))
    return kFailed;
  if (a->template_) return remove_template(a, c);
  if (names_template(a->selectors)) {
    error(MSG_USE_TEMPLATE_FLAG);
    return kFailed;
  }
  const sumcmd__rm_msgs msgs = {MSG_NO_PROJECT, MSG_CANNOT_REMOVE, MSG_REMOVE_QUESTION,
                                MSG_REMOVED};
  return sumcmd__remove_each(a->selectors, kProjectKind, c, a->force, catalog(), msgs,
                             [](vob_vob_h_t_struct* h, uint32_t id, const char* comment, bool act) {
                               SUM_Project p = SUM_Project::convert(SUM_VobObject(SUM_Vob(h), id));
                               if (p.is_null()) return kNotFound;
                               return act ? p.destroy(nullptr, comment, SUM_NamedObject::OV_DEFAULT)
                                          : 0;
                             });
}

}  // extern "C"
