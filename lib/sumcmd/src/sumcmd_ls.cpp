// sumcmd_ls.cpp - the listing of the method's containers: lsfolder lists
// named folders, a folder's subfolders (or its whole subtree with
// -recurse), or every folder of a project repository.  lsactivity,
// lsproject and lsstream still answer "not available in this build".
#include <cstring>
#include <memory>
#include <string>

#include "cmd/cmd_stub.h"
#include "cmd/cmd_utl.h"
#include "cmd/sumcmd_args.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_folder.h"
#include "sum/sum_iter.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd/sumcmd_utl.h"
#include "vob/vob.h"

namespace {

const char* const kTexts[] = {
    /* 0 */ "Not a WKF PVOB: \"%s\".\n",
    /* 1 */ "Unable to find folder \"%s\".\n",
};
const uint16_t kNumbers[] = {1, 2};
const imsg_catalog_t kCatalog = {"sumcmd_lib", "sumcmd/ls", 6, 2, kTexts, kNumbers};

enum { MSG_NOT_PVOB = 0, MSG_NO_FOLDER = 1 };
constexpr int kFailed = 1001;
constexpr vob_vob_type_t kPvobType = 2;
constexpr int kFolderKind = VOB_OBJSEL_FOLDER;

void error(int index, const char* arg) {
  imsg_print(IMSG_ERROR, &kCatalog, index, arg);
}

// One folder's line in the record's form: the default line carries the
// title when it says more than the name.
int print_folder(const SUM_Folder& f, const sumcmd_lssumobject_args_t* a, int level) {
  vob_vob_h_t_struct* h = f.vob().handle();
  vob_mtype_t mtype = 0;
  if (vob_obj_get_mtype(h, f.dbid(), &mtype)) return kFailed;
  const char* name = f.any_name();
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
    bool with_title = t && *t && std::strcmp(t, name) != 0;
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

bool skipped(const SUM_Folder& f, const sumcmd_lssumobject_args_t* a) {
  int obsolete = 0;
  return !a->obsolete && f.is_obsolete(obsolete) == 0 && obsolete;
}

// The folder's subfolders; with recurse each one's own subtree after it.
// The iteration's failure ends the walk with 1001.
int list_subfolders(const SUM_Folder& f, const sumcmd_lssumobject_args_t* a, bool recurse,
                    bool& failed) {
  std::unique_ptr<SUM_FolderIter> it(f.subfolders());
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Folder& sub = it->current_item();
    if (skipped(sub, a)) continue;
    if (print_folder(sub, a, 0)) failed = true;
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

int lsfolder(sumcmd_lssumobject_args_t* a) {
  bool failed = false;
  if (a->objects.count > 0) {
    for (int i = 0; i < a->objects.count; i++) {
      SUM_Folder f;
      if (resolve_folder(a->objects.vec[i], f) || print_folder(f, a, 0)) failed = true;
    }
    return failed ? kFailed : 0;
  }
  if (a->container) {
    SUM_Folder f;
    if (resolve_folder(a->container, f)) return kFailed;
    // -recurse lists the folder's own subtree, not every folder there is.
    if (list_subfolders(f, a, a->recurse != 0, failed)) return kFailed;
    return failed ? kFailed : 0;
  }
  const char* sel = a->invob ? a->invob : ".";
  vob_vob_h_t_struct* h = nullptr;
  vob_vob_type_t type = 0;
  bool found = vob_resolve_vob(sel, 0, &h) == 0 && h;
  if (found) {
    if (int st = vob_ob_get_vob_type(h, &type)) return st;
  }
  if (!found || type != kPvobType) {
    char cwd[1024] = ".";
    if (!a->invob && fileutl_getcwd(cwd, sizeof cwd) != 0) std::strcpy(cwd, ".");
    error(MSG_NOT_PVOB, a->invob ? a->invob : cwd);
    return kFailed;
  }
  char tag[1024] = "";
  if (vob_ob_get_tag(h, 0, sizeof tag, tag)) return kFailed;
  SUM_Folder root;
  if (resolve_folder((std::string("RootFolder@") + tag).c_str(), root)) return kFailed;
  if (!skipped(root, a) && print_folder(root, a, 0)) failed = true;
  if (list_subfolders(root, a, true, failed)) return kFailed;
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_ls_sumcmd_msg_table_adr(void) {
  return &kCatalog;
}

int sumcmd_lssumobject(sumcmd_lssumobject_args_t* a) {
  if (!a) return kFailed;
  switch (a->kind) {
    case SUMCMD_KIND_FOLDER: {
      SUM_CacheControl cache;
      return lsfolder(a);
    }
    case SUMCMD_KIND_ACTIVITY:
      return cmd__unavailable("lsactivity");
    case SUMCMD_KIND_PROJECT:
      return cmd__unavailable("lsproject");
    default:
      return cmd__unavailable("lsstream");
  }
}

}  // extern "C"
