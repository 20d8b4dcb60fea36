// sumcmd_ls.cpp - the listings of the method's containers: lsfolder,
// lsproject and lsstream list named objects, the contents of a container
// (its subtree with -recurse), every object of a project repository, or
// the view's folder, project or stream; each as its line, its subtree
// (-tree) or its ancestors (-ancestor).
// lsactivity is sumcmd_lsactivity.cpp's.
#include <cstring>
#include <memory>
#include <string>

#include "cmd/cmd_utl.h"
#include "cmd/sumcmd_args.h"
#include "cmd_utl_int.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_folder.h"
#include "sum/sum_iter.h"
#include "sum/sum_stream.h"
#include "sum/sum_template.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd/sumcmd_utl.h"
#include "sumcmd_ls_int.h"
#include "vob/vob.h"

namespace {

const char* const kTexts[] = {
    /* 0 */ "Not a WKF PVOB: \"%s\".\n",
    /* 1 */ "Unable to find folder \"%s\".\n",
    /* 2 */ "Unable to find project \"%s\".\n",
    /* 3 */ "Unable to find stream \"%s\".\n",
    /* 4 */ "Cannot determine view context.\n",
    /* 5 */ "Not in a ostrova-enabled context.\n",
    /* 6 */ "Not a WKF activity: \"%s\".\n",
    /* 7 */ "Activity \"%s\" is not a deliver or rebase integration activity.\n",
    /* 8 */ "Unable to determine the owner of activity \"%s\".\n",
    /* 9 */ "Some error occurred while fetching requested template object.\n",
};
const uint16_t kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const imsg_catalog_t kCatalog = {"sumcmd_lib", "sumcmd/ls", 6, 10, kTexts, kNumbers};

enum {
  MSG_NOT_PVOB = 0,
  MSG_NO_FOLDER = 1,
  MSG_NO_PROJECT = 2,
  MSG_NO_STREAM = 3,
  MSG_NO_VIEW = 4,
  MSG_TEMPLATE_FETCH = 9,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr vob_vob_type_t kPvobType = 2;
constexpr int kFolderKind = VOB_OBJSEL_FOLDER;

void error(int index, const char* arg) {
  if (!arg) return imsg_print(IMSG_ERROR, &kCatalog, index);
  imsg_print(IMSG_ERROR, &kCatalog, index, arg);
}

// One folder's line in the record's form: the default line carries the
// title when it says more than the name.
// The template project and its streams show under the template names,
// never with a title.
template <class T>
int print_obj(const T& f, const sumcmd_lssumobject_args_t* a, int level,
              const char* shown = nullptr) {
  vob_vob_h_t_struct* h = f.vob().handle();
  vob_mtype_t mtype = 0;
  if (vob_obj_get_mtype(h, f.dbid(), &mtype)) return kFailed;
  const char* name = shown ? shown : f.any_name();
  if (a->format.form == CMD_FORMAT_SHORT)
    return cmd_utl_print_event(h, f.dbid(), mtype, 1, name, 1, nullptr, level, nullptr,
                               CMD_FORMAT_SHORT, nullptr, 0, nullptr)
               ? kFailed
               : 0;
  std::unique_ptr<stg_area_t_struct, void (*)(stg_area_t)> area(stg_create_area(1000),
                                                                stg_free_area);
  if (!area) return kFailed;
  vob_event_t stored{};
  if (vob_obj_find_event(h, f.dbid(), VOB_EVKIND_CREATE, area.get(), &stored)) return kFailed;
  cmd_event_rec_t ev{};
  cmd_event_from_stored(&stored, area.get(), &ev);
  int form = CMD_FORMAT_FMT, flags = 0;
  std::string fmt = a->format.fmt ? a->format.fmt : "";
  if (a->format.form == CMD_FORMAT_LONG) {
    form = 3;
    flags = 1;
  } else if (a->format.form != CMD_FORMAT_FMT) {
    SUM_String title;
    if (f.title(title)) return kFailed;
    const char* t = static_cast<const char*>(title);
    bool with_title = !shown && t && *t && std::strcmp(t, name) != 0;
    fmt = std::string("%[  ]i%d  %n  %u") + (with_title ? "  %[28]St\"%[title]p\"" : "") + "\n";
    flags = 3;
  }
  if (cmd_utl_print_event(h, f.dbid(), mtype, 1, name, 1, nullptr, level, &ev, form, fmt.c_str(),
                          flags, nullptr))
    return kFailed;
  if (a->format.form == CMD_FORMAT_LONG &&
      cmd_print_obj_info(name, name, h, f.dbid(), 0, mtype, 2, area.get()))
    return kFailed;
  return 0;
}

int print_folder(const SUM_Folder& f, const sumcmd_lssumobject_args_t* a, int level) {
  return print_obj(f, a, level);
}

int print_project(const SUM_Project& p, const sumcmd_lssumobject_args_t* a) {
  int templ = 0;
  if (p.is_template_project(templ)) return kFailed;
  return print_obj(p, a, 0, templ ? "Project_Template" : nullptr);
}

int print_stream(const SUM_Stream& s, const sumcmd_lssumobject_args_t* a) {
  SUM_Project p;
  int templ = 0;
  if (s.project(p) == 0 && p.is_template_project(templ)) return kFailed;
  return print_obj(s, a, 0, templ ? "Stream_Template" : nullptr);
}

// An object of a listing: its subtree with -tree, its ancestors with
// -ancestor, else its line (named: an operand, shown even when obsolete).
template <class T>
int show(const T& obj, const sumcmd_lssumobject_args_t* a,
         int (*print)(const T&, const sumcmd_lssumobject_args_t*), bool named = false) {
  if (a->tree) return sumcmd__ls_print_tree(obj, a, 0, named);
  if (a->ancestor) return sumcmd__ls_print_ancestors(obj, a);
  return print(obj, a);
}

template <class T>
bool skipped(const T& f, const sumcmd_lssumobject_args_t* a) {
  int obsolete = 0;
  return !a->obsolete && f.is_obsolete(obsolete) == 0 && obsolete;
}

int print_folder0(const SUM_Folder& f, const sumcmd_lssumobject_args_t* a) {
  return print_folder(f, a, 0);
}

// The folder's subfolders; with recurse each one's own subtree after it.
// The iteration's failure ends the walk with 1001.
int list_subfolders(const SUM_Folder& f, const sumcmd_lssumobject_args_t* a, bool recurse,
                    bool& failed) {
  std::unique_ptr<SUM_FolderIter> it(f.subfolders());
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Folder& sub = it->current_item();
    if (skipped(sub, a)) continue;
    if (show(sub, a, print_folder0)) failed = true;
    if (recurse && list_subfolders(sub, a, true, failed)) return kFailed;
  }
  return it->status() ? kFailed : 0;
}

int resolve_folder(const char* sel, SUM_Folder& out) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  int st = sumcmd_resolve_obj(sel, kFolderKind, nullptr, &h, &d, 0, nullptr);
  if (st == 0) out = SUM_Folder::convert(SUM_VobObject(SUM_Vob(h), d));
  if (st || out.is_null()) {
    error(MSG_NO_FOLDER, sel);
    return kFailed;
  }
  return 0;
}

// The project repository of -invob (else the working directory's); 1001
// after the message when it is none, the type query's own status.
int resolve_pvob(const sumcmd_lssumobject_args_t* a, vob_vob_h_t_struct** out) {
  const char* sel = a->invob ? a->invob : ".";
  vob_vob_type_t type = 0;
  bool found = vob_resolve_vob(sel, 0, out) == 0 && *out;
  if (found) {
    if (int st = vob_ob_get_vob_type(*out, &type)) return st;
  }
  if (!found || type != kPvobType) {
    char cwd[1024] = ".";
    if (!a->invob && fileutl_getcwd(cwd, sizeof cwd) != 0) std::strcpy(cwd, ".");
    error(MSG_NOT_PVOB, a->invob ? a->invob : cwd);
    return kFailed;
  }
  return 0;
}

int root_folder(vob_vob_h_t_struct* h, SUM_Folder& root) {
  char tag[1024] = "";
  if (vob_ob_get_tag(h, 0, sizeof tag, tag)) return kFailed;
  return resolve_folder((std::string("RootFolder@") + tag).c_str(), root);
}

// Resolves each operand as an object of the kind and prints it; a bad
// one is reported and the next one follows.
template <class T>
int list_operands(const sumcmd_lssumobject_args_t* a, int kind, int missing,
                  int (*print)(const T&, const sumcmd_lssumobject_args_t*)) {
  bool failed = false;
  for (int i = 0; i < a->objects.count; i++) {
    const char* sel = a->objects.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    uint32_t d = 0;
    T obj;
    int st = sumcmd_resolve_obj(sel, kind, nullptr, &h, &d, 0, nullptr);
    if (st == 0) obj = T::convert(SUM_VobObject(SUM_Vob(h), d));
    if (st || obj.is_null()) {
      error(missing, sel);
      failed = true;
      continue;
    }
    if (show(obj, a, print, true)) failed = true;
  }
  return failed ? kFailed : 0;
}

// The folder, project or stream of the view named by the tag (else the
// one the working directory lies in), printed once.
int print_in_view(const sumcmd_lssumobject_args_t* a, const char* tag) {
  SUM_View view;
  SUM_Stream s;
  SUM_Project p;
  SUM_Folder f;
  int st = tag && *tag ? SUM_View::construct_from_tag(tag, view) : SUM_View::current_view(view);
  if (st) {
    error(MSG_NO_VIEW, nullptr);
    return kFailed;
  }
  if ((st = view.stream(s)) != 0) return kFailed;
  if (a->kind == SUMCMD_KIND_STREAM) return show(s, a, print_stream, true) ? kFailed : 0;
  if (s.project(p)) return kFailed;
  if (a->kind == SUMCMD_KIND_PROJECT) return show(p, a, print_project, true) ? kFailed : 0;
  if (p.folder(f)) return kFailed;
  return show(f, a, print_folder0, true) ? kFailed : 0;
}

int lsfolder(sumcmd_lssumobject_args_t* a) {
  bool failed = false;
  if (a->objects.count > 0 && !a->template_)
    return list_operands<SUM_Folder>(a, kFolderKind, MSG_NO_FOLDER, print_folder0);
  if (a->container) {
    SUM_Folder f;
    if (resolve_folder(a->container, f)) return kFailed;
    // -recurse lists the folder's own subtree, not every folder there is.
    if (list_subfolders(f, a, a->recurse != 0, failed)) return kFailed;
    return failed ? kFailed : 0;
  }
  vob_vob_h_t_struct* h = nullptr;
  if (int st = resolve_pvob(a, &h)) return st;
  SUM_Folder root;
  if (root_folder(h, root)) return kFailed;
  if (a->tree) return sumcmd__ls_print_tree(root, a, 0, false) ? kFailed : 0;
  if (!skipped(root, a) && show(root, a, print_folder0)) failed = true;
  if (list_subfolders(root, a, true, failed)) return kFailed;
  return failed ? kFailed : 0;
}

// The projects of a folder; with recurse those of its subfolders after.
int list_projects_in(const SUM_Folder& f, const sumcmd_lssumobject_args_t* a, bool recurse,
                     bool& failed) {
  std::unique_ptr<SUM_ProjectIter> it(f.projects());
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Project& p = it->current_item();
    if (!skipped(p, a) && show(p, a, print_project)) failed = true;
  }
  if (it->status()) return kFailed;
  if (!recurse) return 0;
  std::unique_ptr<SUM_FolderIter> sub(f.subfolders());
  for (sub->first(); !sub->is_done(); sub->next())
    if (list_projects_in(sub->current_item(), a, true, failed)) return kFailed;
  return sub->status() ? kFailed : 0;
}

// lsstream -template and lsproject -template [-custom]: the templates of
// the -invob repository (else the working directory's); none prints nothing.
int list_template(const sumcmd_lssumobject_args_t* a) {
  vob_vob_h_t_struct* h = nullptr;
  if (int st = resolve_pvob(a, &h)) return st;
  int exists = 0;
  if (a->kind == SUMCMD_KIND_STREAM) {
    SUM_Stream s;
    int st = SUM_Stream::stream_template_exists(h, s, exists);
    if (st == kNotFound || (st == 0 && !exists)) return 0;
    if (st) {
      error(MSG_TEMPLATE_FETCH, nullptr);
      return kFailed;
    }
    return show(s, a, print_stream) ? kFailed : 0;
  }
  SUM_Project p;
  int st = SUM_Project::template_prj_exists(SUM_Vob(h), p, exists);
  if (st == kNotFound || (st == 0 && !exists)) return 0;
  if (st) {
    error(MSG_TEMPLATE_FETCH, nullptr);
    return kFailed;
  }
  if (!a->custom) return show(p, a, print_project) ? kFailed : 0;
  SUM_String info;
  if (p.pvar(SUM_TEMPL_CUSTOM_INFO_PVAR, info)) return kFailed;
  if (!info.IsEmpty()) imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", static_cast<const char*>(info));
  return 0;
}

int lsproject(sumcmd_lssumobject_args_t* a) {
  bool failed = false;
  if (a->objects.count > 0 && !a->template_)
    return list_operands<SUM_Project>(a, VOB_OBJSEL_PROJECT, MSG_NO_PROJECT, print_project);
  if (a->container) {
    SUM_Folder f;
    if (resolve_folder(a->container, f)) return kFailed;
    if (list_projects_in(f, a, a->recurse != 0, failed)) return kFailed;
    return failed ? kFailed : 0;
  }
  vob_vob_h_t_struct* h = nullptr;
  if (int st = resolve_pvob(a, &h)) return st;
  std::unique_ptr<SUM_ProjectIter> it(SUM_Project::list_projects(SUM_Vob(h)));
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Project& p = it->current_item();
    if (!skipped(p, a) && show(p, a, print_project)) failed = true;
  }
  if (it->status()) return kFailed;
  return failed ? kFailed : 0;
}

int print_streams(SUM_StreamIter* raw, const sumcmd_lssumobject_args_t* a, bool& failed) {
  std::unique_ptr<SUM_StreamIter> it(raw);
  if (!it) return kFailed;
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Stream& s = it->current_item();
    if (!skipped(s, a) && show(s, a, print_stream)) failed = true;
  }
  return it->status() ? kFailed : 0;
}

int lsstream(sumcmd_lssumobject_args_t* a) {
  bool failed = false;
  if (a->objects.count > 0 && !a->template_)
    return list_operands<SUM_Stream>(a, VOB_OBJSEL_STREAM, MSG_NO_STREAM, print_stream);
  if (a->container) {
    // A stream lists its child streams (all below it with -recurse); a
    // project its streams.
    vob_vob_h_t_struct* h = nullptr;
    uint32_t d = 0;
    SUM_Stream s;
    SUM_Project p;
    if (sumcmd_resolve_obj(a->container, VOB_OBJSEL_STREAM, nullptr, &h, &d, 0, nullptr) == 0)
      s = SUM_Stream::convert(SUM_VobObject(SUM_Vob(h), d));
    if (s.is_null() &&
        sumcmd_resolve_obj(a->container, VOB_OBJSEL_PROJECT, nullptr, &h, &d, 0, nullptr) == 0)
      p = SUM_Project::convert(SUM_VobObject(SUM_Vob(h), d));
    if (s.is_null() && p.is_null()) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to find parent object \"%s\".\n", a->container);
      return kFailed;
    }
    int st = !s.is_null() ? print_streams(s.child_streams(a->recurse != 0), a, failed)
                          : print_streams(p.streams(), a, failed);
    if (st) return kFailed;
    return failed ? kFailed : 0;
  }
  if (!a->invob) return print_in_view(a, nullptr);
  vob_vob_h_t_struct* h = nullptr;
  if (int st = resolve_pvob(a, &h)) return st;
  std::unique_ptr<SUM_ProjectIter> it(SUM_Project::list_projects(SUM_Vob(h)));
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Project& p = it->current_item();
    if (print_streams(p.streams(), a, failed)) return kFailed;
  }
  if (it->status()) return kFailed;
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_ls_sumcmd_msg_table_adr(void) {
  return &kCatalog;
}

int sumcmd_lssumobject(sumcmd_lssumobject_args_t* a) {
  if (!a) return kFailed;
  if (a->kind == SUMCMD_KIND_ACTIVITY) {
    SUM_CacheControl cache;
    return sumcmd__lsactivity(a);
  }
  // The tracking product's records and the view's current activity are
  // the same answer whichever of the listings asks.
  if (a->from_pxm_query) {
    SUM_CacheControl cache;
    return sumcmd__ls_pxm_query(a) ? kFailed : 0;
  }
  // -contrib lists the contributors of an integration activity only.
  if (a->contrib) {
    if (a->objects.count <= 0) return kFailed;
    error(6, a->objects.vec[0]);
    return kFailed;
  }
  if (a->cact) {
    SUM_CacheControl cache;
    return sumcmd__ls_print_cact(a) ? kFailed : 0;
  }
  // -find asks the tracking providers for activities only, and -me and
  // -user keep an owner's activities: the containers are listed as they are.
  if (a->view_given) {
    SUM_CacheControl cache;
    return print_in_view(a, a->view);
  }
  // With -template the operands are not listed: the repository's template
  // (lsfolder has none: its folders) is.
  if (a->template_ && a->kind != SUMCMD_KIND_FOLDER && !a->container) {
    SUM_CacheControl cache;
    return list_template(a);
  }
  // The containers' lines are flushed once at the end.
  cmd__listing_hold hold;
  switch (a->kind) {
    case SUMCMD_KIND_FOLDER: {
      SUM_CacheControl cache;
      return lsfolder(a);
    }
    case SUMCMD_KIND_PROJECT: {
      SUM_CacheControl cache;
      return lsproject(a);
    }
    case SUMCMD_KIND_STREAM: {
      SUM_CacheControl cache;
      return lsstream(a);
    }
    default:
      // A kind no branch lists.
      return 0;
  }
}

}  // extern "C"
