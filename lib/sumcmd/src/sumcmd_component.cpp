// sumcmd_component.cpp - the component commands mkcomp, rmcomp and lscomp,
// and the two component properties of -fmt texts: selectors resolved,
// comments gathered, the work done by SUM_Component, one component's
// failure reported and the next one taken.
#include <cstring>
#include <memory>
#include <string>

#include "cmd/cmd_utl.h"
#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "ks/strutl.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sumcmd/sumcmd_baseline.h"
#include "sumcmd/sumcmd_component.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"

namespace {

const char* const kTexts[] = {
    /*  0 */ "Unable to resolve component root directory \"%s\": %s\n",
    /*  1 */ "Unable to create component.\n",
    /*  2 */ "Unable to create component \"%s\".\n",
    /*  3 */ "Created component \"%s\".\n",
    /*  4 */ "A component object can only be created in a project VOB.\n",
    /*  5 */ "Unable to find component \"%s\".\n",
    /*  6 */ "Unable to change component \"%s\".\n",
    /*  7 */ "Unable to list components.\n",
    /*  8 */ "Unable to list component \"%s\".\n",
    /*  9 */ "%s\n",
    /* 10 */ "Baseline is unavailable.\n",
    /* 11 */ "  root directory: \"%s\"\n",
    /* 12 */ "Removed component \"%s\".\n",
    /* 13 */ "Remove component \"%s\"? ",
    /* 14 */ "Unable to remove component \"%s\".\n",
    /* 15 */ "Not a WKF PVOB: \"%s\".\n",
    /* 16 */ "<unavailable>",
    /* 17 */ "<none>",
    /* 18 */ "Could not determine which projects will be affected by removing component \"%s\".\n",
};
const uint16_t kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21};
const imsg_catalog_t kCatalog = {"sumcmd_lib", "sumcmd/component", 6, 19, kTexts, kNumbers};

enum {
  MSG_NO_ROOT = 0,
  MSG_CANNOT_CREATE = 1,
  MSG_CREATED = 3,
  MSG_NOT_PVOB_CREATE = 4,
  MSG_NO_COMPONENT = 5,
  MSG_CANNOT_LIST_ALL = 7,
  MSG_CANNOT_LIST = 8,
  MSG_LINE = 9,
  MSG_ROOT_DIR = 11,
  MSG_REMOVED = 12,
  MSG_REMOVE_QUESTION = 13,
  MSG_CANNOT_REMOVE = 14,
  MSG_NOT_PVOB = 15,
  MSG_UNAVAILABLE = 16,
  MSG_NONE = 17,
  MSG_NO_PROJECTS = 18,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kTooLong = 1084;
constexpr int kComponentKind = VOB_OBJSEL_COMPONENT;
constexpr vob_vob_type_t kPvobType = 2;
constexpr int kPropInitialBaseline = 41;
constexpr int kPropRootDir = 75;

void error(int index, const char* arg = nullptr, const char* arg2 = nullptr) {
  imsg_print(IMSG_ERROR, &kCatalog, index, arg, arg2);
}
void output(int index, const char* arg) {
  imsg_print(IMSG_OUTPUT, &kCatalog, index, arg);
}
const char* text(int index) {
  return kTexts[index];
}

// The comment of one component: -cqe asks with the component's name.
int comment_of(cmd__comment& c, const char* name, const char** comment) {
  char prompt[1100];
  imsg_sprintf(prompt, sizeof prompt, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, name);
  return cmd__comment_for(&c, prompt, comment) ? kFailed : 0;
}

// A new component's selector split without looking it up: its repository
// (the one it names, else the one at ".") and its name.
int new_component_place(const char* selector, vob_vob_h_t_struct** vob, std::string& name) {
  char n[256], repo[1024];
  vob_objsel_kind_t k = 0;
  if (vob_utl_parse_objsel(selector, 0, &k, n, sizeof n, repo, sizeof repo) != 0 || !*n)
    return kFailed;
  if (k != VOB_OBJSEL_NONE && k != kComponentKind) return kFailed;
  vob_vob_h_t_struct* h = nullptr;
  if (vob_resolve_vob(*repo ? repo : ".", 0, &h) != 0 || !h) return kFailed;
  *vob = h;
  name = n;
  return 0;
}

// The root directory of a new component: its element when it exists, else
// the path it will have (the parent's repository tag, "/", the leaf).
int resolve_root(const char* root, SUM_Element& elem, std::string& pname, std::string& view_tag) {
  vob_vob_h_t_struct* v = nullptr;
  uint32_t d = 0, e = 0;
  vob_mtype_t k = 0;
  char path[1024] = "", tag[256] = "";
  int st = cmd_resolve_general(root, 1, CMD_RESOLVE_QUIET, 0, &v, &d, &e, &k, sizeof path, path,
                               sizeof tag, tag);
  if (st == 0) {
    elem = SUM_Element(SUM_Vob(v), e ? e : d);
    pname = *path ? path : root;
    view_tag = tag;
    return 0;
  }
  int why = st;
  if (st == kNotFound) {
    char parent[256] = "", leaf[1024] = "";
    if (fileutl_strip_leaf(root, parent, sizeof parent, leaf, sizeof leaf) == 0) {
      if (!*parent) std::strcpy(parent, ".");
      char ptag[256] = "";
      int pst = cmd_resolve_general(parent, 1, CMD_RESOLVE_QUIET, 0, &v, &d, &e, &k, 0, nullptr,
                                    sizeof ptag, ptag);
      if (pst == 0) {
        char vtag[1024] = "";
        if (vob_ob_get_tag(v, 0, sizeof vtag, vtag) != 0) return kFailed;
        std::string made = std::string(vtag) + "/" + leaf;
        // A root path that does not fit is refused, never cut.
        if (made.size() >= 1024) {
          imsg_print(IMSG_ERROR, _tbs_tbs_msg_table_adr(), 45, made.c_str());
          return kFailed;
        }
        elem = SUM_Element();
        pname = made;
        view_tag = ptag;
        return 0;
      }
    }
  }
  error(MSG_NO_ROOT, root, tbs_strerror(why));
  return kFailed;
}

int do_mkcomp(sumcmd_mkcomp_args_t* a) {
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_mkcomp), &c))
    return kFailed;
  vob_vob_h_t_struct* pvob = nullptr;
  std::string name;
  if (new_component_place(a->component, &pvob, name)) return kFailed;
  int is_pvob = 0;
  if (SUM_Vob(pvob).is_sum_pvob(is_pvob)) return kFailed;
  if (!is_pvob) {
    error(MSG_NOT_PVOB_CREATE);
    return kFailed;
  }
  SUM_Element root;
  std::string root_pname, view_tag;
  if (a->root && resolve_root(a->root, root, root_pname, view_tag)) return kFailed;
  const char* comment = nullptr;
  if (c.mode == CMD_COMMENT_QEACH) c.mode = CMD_COMMENT_QUERY;
  if (comment_of(c, name.c_str(), &comment)) return kFailed;
  SUM_Component made;
  if (SUM_Component::create(SUM_Vob(pvob), name.c_str(), root, root_pname.c_str(), view_tag.c_str(),
                            comment, made))
    return kFailed;
  char shown[256] = "";
  made.name(shown);
  output(MSG_CREATED, shown);
  return 0;
}

// The root directory line's text of a component.
int root_text(const SUM_Component& comp, std::string& out) {
  int has = 0;
  if (int st = comp.has_crde(has)) return st;
  if (!has) {
    out = text(MSG_NONE);
    return 0;
  }
  SUM_Element elem;
  int unavailable = 0;
  if (comp.crde(elem, unavailable)) return kFailed;
  if (unavailable) {
    out = text(MSG_UNAVAILABLE);
    return 0;
  }
  SUM_String path;
  if (comp.crde_path(path)) return kFailed;
  if (path.GetLength() >= 1024) return kFailed;
  out = static_cast<const char*>(path);
  return 0;
}

int print_component(const SUM_Component& comp, const sumcmd_lscomp_args_t* a) {
  char name[256] = "";
  if (comp.name(name)) return kFailed;
  vob_vob_h_t_struct* h = comp.vob().handle();
  vob_mtype_t kind = comp.vob().supports_fc_objs() ? CMD_MT_WKF_COMPONENT : CMD_MT_CG_ACTIVITY;
  if (a->form == CMD_FORMAT_SHORT)
    return cmd_utl_print_event(h, comp.dbid(), kind, 3, name, 1, nullptr, 0, nullptr,
                               CMD_FORMAT_SHORT, nullptr, 0, nullptr)
               ? kFailed
               : 0;
  // The event's texts and the describe body live in one area per component.
  std::unique_ptr<stg_area_t_struct, void (*)(stg_area_t)> area(stg_create_area(1000),
                                                                stg_free_area);
  if (!area) return kFailed;
  vob_event_t stored{};
  if (vob_obj_find_event(h, comp.dbid(), VOB_EVKIND_CREATE, area.get(), &stored)) return kFailed;
  cmd_event_rec_t ev{};
  cmd_event_from_stored(&stored, area.get(), &ev);
  int form = a->form == CMD_FORMAT_LONG ? 3 : CMD_FORMAT_FMT;
  const char* fmt = a->form == CMD_FORMAT_FMT ? a->fmt : "%d  %n  %u\n";
  if (cmd_utl_print_event(h, comp.dbid(), kind, 3, name, 1, nullptr, 0, &ev, form, fmt, 0, nullptr))
    return kFailed;
  if (a->form == CMD_FORMAT_FMT) return 0;
  std::string root;
  if (int st = root_text(comp, root)) return st;
  output(MSG_ROOT_DIR, root.c_str());
  if (a->form == CMD_FORMAT_LONG &&
      cmd_print_obj_info(name, name, h, comp.dbid(), 0, kind, 2, area.get()))
    return kFailed;
  return 0;
}

// One component as lscomp shows it; -tree: its name, then its history one
// level deeper.
int lscomp_print(const SUM_Component& comp, const sumcmd_lscomp_args_t* a) {
  if (!a->tree) return print_component(comp, a);
  char name[256] = "";
  if (comp.name(name)) return kFailed;
  output(MSG_LINE, name);
  SUM_Timeline main;
  if (comp.main_timeline(main)) {
    error(MSG_CANNOT_LIST, name);
    return kFailed;
  }
  sumcmd_list_timeline_recurse(main, a->obsolete, 1);
  return 0;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_component_sumcmd_msg_table_adr(void) {
  return &kCatalog;
}

int sumcmd_mkcomp(sumcmd_mkcomp_args_t* a) {
  if (!a || !a->component) return kFailed;
  if (do_mkcomp(a) == 0) return 0;
  error(MSG_CANNOT_CREATE);
  return kFailed;
}

int sumcmd_rmcomp(sumcmd_rmcomp_args_t* a) {
  if (!a || a->components.count <= 0) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_rmcomp), &c))
    return kFailed;
  SUM_CacheControl cache;
  bool failed = false;
  for (int i = 0; i < a->components.count; i++) {
    const char* sel = a->components.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    uint32_t d = 0;
    char name[1024] = "";
    int st = sumcmd_resolve_obj(sel, kComponentKind, nullptr, &h, &d, sizeof name, name);
    SUM_Component comp;
    if (st == 0) comp = SUM_Component::convert(SUM_VobObject(SUM_Vob(h), d));
    if (st || comp.is_null()) {
      if (st == 0 || st == kNotFound) error(MSG_NO_COMPONENT, sel);
      error(MSG_CANNOT_REMOVE, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (comment_of(c, name, &comment)) return kFailed;
    SUM_ProjectList projects;
    int checked = comp.destroy_check(projects);
    if (!a->force) {
      if (checked) {
        error(MSG_NO_PROJECTS, comp.any_name());
        continue;
      }
      char question[1200];
      imsg_sprintf(question, sizeof question, &kCatalog, MSG_REMOVE_QUESTION, sel);
      if (imsg_prompt_yes_no(0, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
          IMSG_ANSWER_NO)
        continue;
    }
    char view_tag[1024] = "";
    if (cmd_utl_get_view_tag(nullptr, 1, sizeof view_tag, view_tag) != 0) view_tag[0] = '\0';
    if (comp.destroy(view_tag, comment, projects)) {
      error(MSG_CANNOT_REMOVE, sel);
      failed = true;
      continue;
    }
    output(MSG_REMOVED, sel);
  }
  return failed ? kFailed : 0;
}

int sumcmd_lscomp(sumcmd_lscomp_args_t* a) {
  if (!a) return kFailed;
  SUM_CacheControl cache;
  if (a->components.count > 0) {
    bool failed = false;
    for (int i = 0; i < a->components.count; i++) {
      const char* sel = a->components.vec[i];
      vob_vob_h_t_struct* h = nullptr;
      uint32_t d = 0;
      SUM_Component comp;
      int st = sumcmd_resolve_obj(sel, kComponentKind, nullptr, &h, &d, 0, nullptr);
      if (st == 0) comp = SUM_Component::convert(SUM_VobObject(SUM_Vob(h), d));
      if (st || comp.is_null()) {
        error(MSG_NO_COMPONENT, sel);
        failed = true;
        continue;
      }
      lscomp_print(comp, a);
    }
    return failed ? kFailed : 0;
  }
  vob_vob_h_t_struct* h = nullptr;
  if (vob_resolve_vob(a->invob ? a->invob : ".", 0, &h) != 0 || !h) {
    char cwd[1024] = ".";
    if (!a->invob && fileutl_getcwd(cwd, sizeof cwd) != 0) std::strcpy(cwd, ".");
    error(MSG_NOT_PVOB, a->invob ? a->invob : cwd);
    return kFailed;
  }
  vob_vob_type_t type = 0;
  if (int st = vob_ob_get_vob_type(h, &type)) return st;
  if (type != kPvobType) {
    char cwd[1024] = ".";
    if (!a->invob && fileutl_getcwd(cwd, sizeof cwd) != 0) std::strcpy(cwd, ".");
    error(MSG_NOT_PVOB, a->invob ? a->invob : cwd);
    return kFailed;
  }
  std::unique_ptr<SUM_ComponentIter> it(SUM_Component::list_components(SUM_Vob(h)));
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Component& comp = it->current_item();
    int obsolete = 0;
    if (!a->obsolete && comp.is_obsolete(obsolete) == 0 && obsolete) continue;
    lscomp_print(comp, a);
  }
  if (it->status()) {
    error(MSG_CANNOT_LIST_ALL);
    return kFailed;
  }
  return 0;
}

int sumcmd_comp_sprint_prop(vob_vob_h_t_struct* vob, uint32_t dbid, int code, const char* mods,
                            size_t size, char* buf) {
  SUM_Component comp = SUM_Component::convert(SUM_VobObject(SUM_Vob(vob), dbid));
  if (comp.is_null() || !buf || !size) return 0;
  buf[0] = '\0';
  if (code == kPropInitialBaseline) {
    SUM_Baseline initial;
    if (int st = comp.initial_baseline(initial)) return st;
    SUM_String sel;
    const char* shown = initial.any_name();
    if (mods && std::strchr(mods, 'X') && initial.selector(sel) == 0)
      shown = static_cast<const char*>(sel);
    strutl_cpy_buf(buf, size, shown);
    return 0;
  }
  if (code == kPropRootDir) {
    int has = 0;
    if (int st = comp.has_crde(has)) return st;
    if (!has) return 0;
    SUM_Element elem;
    int unavailable = 0;
    if (int st = comp.crde(elem, unavailable)) return st;
    if (unavailable) {
      strutl_cpy_buf(buf, size, text(MSG_UNAVAILABLE));
      return 0;
    }
    SUM_String path;
    if (int st = comp.crde_path(path)) return st;
    return strutl_cpy_buf(buf, size, path) ? kTooLong : 0;
  }
  return 0;
}

}  // extern "C"
