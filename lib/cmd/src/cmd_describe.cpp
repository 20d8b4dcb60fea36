// cmd_describe.cpp - describe and dump: what the repository knows of
// objects, view-private files and files outside any repository.
//
// A description is "selective" when a section was asked for by name
// (-aattr, -ahlink, -ihlink, -alabel, -predecessor) or -fmt is given: only
// those sections follow the object's name then.  The graphical form runs
// the product's "tolvdescribe" by argument vector, never through a shell.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "cmd/cmd_meta_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_event_int.h"
#include "cmd_utl_int.h"
#include "ks/clp.h"
#include "ks/date_fmt.h"
#include "ks/sysutl.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "view/xstat.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = CMD_ST_FAIL;
constexpr size_t kLongValue = 153598;
constexpr const char* kTool = "tolvdescribe";

enum {
  MSG_NON_KFS = 13,
  MSG_VIEW_PRIVATE = 14,
  MSG_OBJECT = 15,
  MSG_BLOCK = 16,
  MSG_CHAR = 17,
  MSG_FIFO = 19,
  MSG_DIRECTORY = 20,
  MSG_FILE = 21,
  MSG_SLINK = 22,
  MSG_LABELS = 24,
  MSG_ATTRS = 25,
  MSG_HLINKS = 26,
  MSG_MODIFIED = 27,
  MSG_KEY_VALUE = 28,
  MSG_TYPE_NOT_FOUND = 228,
  MSG_NOT_VERSION = 231,
  MSG_NOT_ELEMENT = 232,
  MSG_CANNOT_PERFORM = 260,
  MSG_ALL_WORD = 294,
  MSG_PRED = 442,
  MSG_SAME_ELEMENT = 491,
  MSG_TWO_VERSIONS = 492,
  MSG_PRED_DELETED = 577,
  MSG_INH_HLINKS = 602,
  MSG_NO_CVIEW = 683,
  MSG_NO_VERSION = 684,
  MSG_NO_ANCESTOR = 685,
  MSG_NO_IHLINK = 686,
  MSG_NO_PRED = 687,
  MSG_NO_ACTIVITY = 824,
  MSG_ATTACHED = 826,
  MSG_GUARDING = 914,
  MSG_GUARDED_BY = 915,
  MSG_BAD_SELECTOR = 1480,
  MSG_NO_ALIASES = 1636,
  MSG_VISIBLE = 1637,
  MSG_SIGNIFICANT = 1638,
  MSG_NO_DETAILS = 1769
};

bool is_fs_kind(vob_mtype_t m) {
  return m == 2 || m == 3 || (m >= 5 && m <= 9) || m == 11 || m == 26;
}
bool may_be_global(vob_mtype_t m) {
  return (m >= 13 && m <= 16) || m == 20;
}
bool has_attrs(vob_mtype_t m) {
  return (m >= 1 && m <= 3) || (m >= 5 && m <= 18) || m == 20 || m == 24 || (m >= 27 && m <= 44);
}
bool has_hlinks(vob_mtype_t m) {
  return (m >= 1 && m <= 3) || (m >= 5 && m <= 9) || (m >= 11 && m <= 18) || m == 20 || m == 24 ||
         m == 25 || (m >= 27 && m <= 44);
}
const vob_mtype_t kTypeKinds[] = {13, 14, 15, 16, 17, 18, 20, 27, 29, 43, 44};

// A section that ends a description says so to the trace "cmd_describe".
int traced(const char* section, int st) {
  if (st != 0 && imsg_get_desired_verbosity() > 1 && imsg_should_trace("cmd_describe", 1))
    imsg_print(IMSG_TRACE, nullptr, -1, "cmd_describe: %s ended with %d\n", section, st);
  return st;
}

bool is_selective(const cmd_describe_args_t* a) {
  return a->aattr.count > 0 || a->ahlink.count > 0 || a->ihlink.count > 0 || a->alabel.count > 0 ||
         a->predecessor || a->format.form == CMD_FORMAT_FMT;
}

const std::string& all_word() {
  static const std::string w = cmd__msg_text(MSG_ALL_WORD);
  return w;
}

// The types a name list selects: all (true), or the ones that resolve.
struct TypeFilter {
  bool all = false;
  std::vector<uint32_t> types;
  bool allows(uint32_t t) const {
    if (all) return true;
    for (uint32_t x : types)
      if (x == t) return true;
    return false;
  }
};

int make_filter(vob_vob_h_t_struct* vob, const cmd_str_vec_t& names, vob_mtype_t kind,
                TypeFilter* f) {
  if (names.count > 0 && all_word() == names.vec[0]) {
    f->all = true;
    return 0;
  }
  for (int i = 0; i < names.count; i++) {
    uint32_t t = 0;
    int st = vob_resolve_type(vob, kind, names.vec[i], 0, 0, &t);
    if (st == CMD_ST_NOT_FOUND) continue;
    if (st != 0) return st;
    f->types.push_back(t);
  }
  return 0;
}

struct Target {
  std::string name;  // the display name
  std::string op;    // the operand as given
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
};

struct Describe {
  cmd_describe_args_t* a;
  bool selective;
  bool short_form;
  stg_area_t area = nullptr;

  explicit Describe(cmd_describe_args_t* args)
      : a(args), selective(is_selective(args)), short_form(args->format.form == CMD_FORMAT_SHORT) {}

  bool sel_short() const { return selective && short_form; }

  // The object's name as the header shows it: a version or branch under
  // its element's extended name, an element with the extension alone.
  std::string shown(const Target& t) {
    if (!is_fs_kind(t.kind) || t.kind == CMD_MT_SLINK || t.name.find("@@") != std::string::npos)
      return t.name;
    char id[1024] = "";
    if (cmd_mtype_is_version(t.kind)) {
      vob_ckout_info_t co{};
      if (vob_ver_get_ckout_info(t.vob, t.dbid, &co) == 0 && co.ver == t.dbid) return t.name;
      if (vob_ver_get_idstr(t.vob, t.dbid, sizeof id, id) != 0) return t.name;
    } else if (t.kind == CMD_MT_BRANCH) {
      if (vob_branch_get_pname(t.vob, t.dbid, sizeof id, id) != 0) return t.name;
    } else if (t.kind != CMD_MT_FILE_ELEM && t.kind != CMD_MT_NSDIR_ELEM) {
      return t.name;
    }
    char buf[2048];
    if (tbs_version_ext_pname(buf, sizeof buf, t.name.c_str(), id) != 0) return t.name;
    return buf;
  }

  int header(const Target& t) {
    const std::string name = shown(t);
    if (selective && a->format.form != CMD_FORMAT_FMT) {
      if (!short_form)
        cmd_utl_print_event(t.vob, t.dbid, t.kind, a->local, name.c_str(), 1, nullptr, 0, nullptr,
                            CMD_FORMAT_SHORT, nullptr, 0, nullptr);
      return 0;
    }
    if (short_form)
      return cmd_utl_print_event(t.vob, t.dbid, t.kind, a->local, name.c_str(), 1, nullptr, 0,
                                 nullptr, CMD_FORMAT_SHORT, nullptr, 0, nullptr);
    cmd_event_rec_t ev{};
    vob_event_t stored{};
    vob_ckout_info_t co{};
    bool checked_out = cmd_mtype_is_version(t.kind) &&
                       vob_ver_get_ckout_info(t.vob, t.dbid, &co) == 0 && co.ver == t.dbid;
    int st = 0;
    if (t.kind == CMD_MT_DO || t.kind == CMD_MT_NSHAREABLE_DO) {
      st = cmd_utl_make_do_create_event(t.vob, t.dbid, nullptr, nullptr, t.name.c_str(), nullptr,
                                        area, 0, &ev);
    } else {
      st = vob_obj_find_event(t.vob, t.dbid, checked_out ? VOB_EVKIND_CHECKOUT : VOB_EVKIND_CREATE,
                              area, &stored);
      // A checked-in version is introduced by its checkin.
      bool by_checkin = false;
      if (st == CMD_ST_NOT_FOUND && cmd_mtype_is_version(t.kind) && !checked_out) {
        st = vob_obj_find_event(t.vob, t.dbid, VOB_EVKIND_CHECKIN, area, &stored);
        by_checkin = st == 0;
      }
      if (st == 0) cmd_event_from_stored(&stored, area, &ev);
      if (by_checkin) ev.kind = VOB_EVKIND_CREATE;
    }
    if (st == CMD_ST_NOT_FOUND) {
      if (t.kind == CMD_MT_HLINK) return 0;
      cmd__msgk(IMSG_ERROR, MSG_NO_DETAILS, t.op.c_str());
      return CMD_ST_NOT_FOUND;
    }
    if (st != 0) return st;
    int form = a->format.form == CMD_FORMAT_FMT ? CMD_FORMAT_FMT : 3;
    return cmd_utl_print_event(t.vob, t.dbid, t.kind, a->local, name.c_str(), 1, nullptr, 0, &ev,
                               form, a->format.fmt, 0, nullptr);
  }

  int predecessor(const Target& t) {
    if (!cmd_mtype_is_version(t.kind) || (selective && !a->predecessor)) return 0;
    uint32_t pred = 0;
    int st = vob_ver_get_pred_ver(t.vob, t.dbid, &pred);
    if (st == 0 && pred) {
      char id[1024];
      if (vob_ver_get_idstr(t.vob, pred, sizeof id, id) != 0) strcpy(id, "?");
      if (sel_short() || short_form)
        cmd__common(2, TBS_MSG_TEXT_LINE, id);
      else
        cmd__msg(MSG_PRED, id);
      return 0;
    }
    if (st != 0 && st != CMD_ST_NOT_FOUND) return st;
    // A checkout whose predecessor is gone shows where it came from.
    vob_ckout_info_t co{};
    if (vob_ver_get_ckout_info(t.vob, t.dbid, &co) != 0 || co.ver != t.dbid) return 0;
    char bp[1024];
    int32_t num = -1;
    if (vob_branch_get_pname(t.vob, co.branch, sizeof bp, bp) != 0) return 0;
    if (co.pred ? vob_ver_get_ver_num(t.vob, co.pred, &num) != 0 : (num = co.pred_num) < 0)
      num = -1;
    if (num < 0) return 0;
    std::string joined = std::string(bp) + "/" + std::to_string(static_cast<unsigned long>(num));
    if (short_form)
      cmd__common(2, TBS_MSG_TEXT_LINE, joined.c_str());
    else
      cmd__msg(MSG_PRED_DELETED, joined.c_str());
    return 0;
  }

  int labels(const Target& t) {
    if (!cmd_mtype_is_version(t.kind) || (selective && a->alabel.count == 0)) return 0;
    TypeFilter f;
    f.all = !selective;
    if (selective)
      if (int st = make_filter(t.vob, a->alabel, CMD_MT_LABEL_TYPE, &f)) return st;
    uint32_t* lbs = nullptr;
    int n = 0;
    if (int st = cmd_utl_get_labels(t.vob, t.dbid, -1, area, &lbs, &n)) return st;
    bool first = true;
    for (int i = 0; i < n; i++) {
      if (!f.allows(lbs[i])) continue;
      char name[256];
      if (vob_type_get_name(t.vob, lbs[i], sizeof name, name) != 0) continue;
      if (first && !sel_short()) cmd__msg(MSG_LABELS);
      first = false;
      if (!sel_short()) cmd__indent(2);
      cmd__text_line(name);
    }
    return 0;
  }

  void activities(const Target& t) {
    if (selective) return;
    if (cmd_mtype_is_version(t.kind))
      cmd_utl_print_activities_of_ver(t.vob, t.dbid, 0, cmd__msg_text(MSG_ATTACHED).c_str(), 1, 2);
  }

  int attributes(const Target& t) {
    if (!has_attrs(t.kind) || (selective && a->aattr.count == 0)) return 0;
    TypeFilter f;
    f.all = !selective;
    if (selective)
      if (int st = make_filter(t.vob, a->aattr, CMD_MT_ATTR_TYPE, &f)) return st;
    cmd_attr_entry_t* attrs = nullptr;
    int n = 0;
    if (int st = cmd_utl_get_attrs(t.vob, t.dbid, 0, -1, area, &attrs, &n)) return st;
    bool first = true;
    for (int i = 0; i < n; i++) {
      if (!f.allows(attrs[i].attr_type)) continue;
      char name[256];
      if (vob_type_get_name(t.vob, attrs[i].attr_type, sizeof name, name) != 0) continue;
      vob_attr_value_t v{};
      if (int st = vob_obj_get_attr(t.vob, t.dbid, attrs[i].attr_type, &v)) return st;
      std::vector<char> text(static_cast<size_t>(v.len > 0 ? v.len : 0) * 2 + 512);
      int st = vob_val_value_to_str(&v, text.size(), text.data());
      vob_attr_value_free(&v);
      if (st != 0) return st;
      if (first && !sel_short()) {
        cmd__indent(1);
        cmd__msg(MSG_ATTRS);
      }
      first = false;
      std::string value = text.data();
      if (sel_short()) {
        cmd__text_line(value.c_str());
        continue;
      }
      if (value.size() <= kLongValue) {
        cmd__indent(2);
        cmd__msg(MSG_KEY_VALUE, name, value.c_str());
        continue;
      }
      // A value too long for one message goes out a line at a time.
      size_t at = 0;
      while (at <= value.size()) {
        size_t nl = value.find('\n', at);
        std::string piece = value.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        cmd__indent(2);
        cmd__msg(MSG_KEY_VALUE, name, piece.c_str());
        if (nl == std::string::npos) break;
        at = nl + 1;
      }
    }
    return 0;
  }

  int hlinks(const Target& t) {
    if (!has_hlinks(t.kind) || (selective && a->ahlink.count == 0)) return 0;
    TypeFilter f;
    f.all = !selective;
    if (selective)
      if (int st = make_filter(t.vob, a->ahlink, CMD_MT_HLINK_TYPE, &f)) return st;
    uint32_t hidden = 0, guards = 0;
    if (!selective) {
      vob_ob_get_wk_obj(t.vob, static_cast<vob_wkobj_t>(25), &hidden);
      vob_ob_get_wk_obj(t.vob, static_cast<vob_wkobj_t>(26), &guards);
    }
    bool first = true;
    int result = 0;
    std::vector<std::pair<bool, vob_hlink_info_t>> guarded;
    for (int side = 1; side <= 2; side++) {
      vob_hlink_info_t* list = nullptr;
      int n = 0;
      if (int st = cmd_utl_get_hlinks(t.vob, t.dbid, 0, side, area, &list, &n)) return st;
      for (int i = 0; i < n; i++) {
        const vob_hlink_info_t& h = list[i];
        if (side == 2 && h.from_vob == h.to_vob && h.from_dbid == h.to_dbid) continue;
        if (!f.allows(h.hlink_type)) continue;
        if (!selective && hidden && h.hlink_type == hidden) continue;
        if (!selective && guards && h.hlink_type == guards) {
          guarded.push_back({side == 1, h});
          continue;
        }
        char* text = nullptr;
        if (cmd_print_fmt_hlink(&h, side == 1 ? 0 : 1, t.name.c_str(), 0, area, &text) != 0 ||
            !text) {
          result = kFailed;
          continue;
        }
        if (first && !sel_short()) {
          cmd__indent(1);
          cmd__msg(MSG_HLINKS);
        }
        first = false;
        if (!sel_short()) {
          char name[256] = "?";
          if (a->format.form == CMD_FORMAT_LONG) {
            if (vob_hlink_get_idstr(h.from_vob ? h.from_vob : t.vob, h.hlink, sizeof name, name))
              strcpy(name, "?");
          } else if (vob_type_get_name(t.vob, h.hlink_type, sizeof name, name) != 0) {
            strcpy(name, "?");
          }
          cmd__indent(2);
          cmd__text(name);
          cmd__common(2, TBS_MSG_LABEL_SEP);
        }
        cmd__text_line(text);
      }
    }
    for (const auto& [source, h] : guarded) {
      vob_vob_h_t_struct* ov = source ? h.to_vob : h.from_vob;
      uint32_t other = source ? h.to_dbid : h.from_dbid;
      char name[1024] = "?";
      if (!ov || cmd_print_get_name(ov, other, nullptr, sizeof name, name) != 0) strcpy(name, "?");
      cmd__indent(1);
      cmd__msg(source ? MSG_GUARDING : MSG_GUARDED_BY, name);
    }
    return result;
  }

  int inherited(const Target& t) {
    if (!cmd_mtype_is_version(t.kind) || a->ihlink.count == 0) return 0;
    TypeFilter f;
    if (int st = make_filter(t.vob, a->ihlink, CMD_MT_HLINK_TYPE, &f)) return st;
    vob_inh_hlink_t* list = nullptr;
    int n = 0;
    if (int st = cmd_utl_get_inh_hlinks(t.vob, t.dbid, 0, area, &list, &n)) return st;
    bool first = true;
    for (int i = 0; i < n; i++) {
      if (!f.allows(list[i].hltype)) continue;
      uint32_t hl = 0;
      if (vob_obj_oid_to_dbid(t.vob, &list[i].hlink_oid, &hl) != 0) continue;
      vob_hlink_info_t info{};
      if (int st = vob_hlink_get_info(t.vob, hl, area, &info)) return st;
      char* text = nullptr;
      if (int st = cmd_print_fmt_hlink(&info, 0, t.name.c_str(), 0, area, &text)) return st;
      if (first && !sel_short()) {
        cmd__indent(1);
        cmd__msg(MSG_INH_HLINKS);
      }
      first = false;
      if (!sel_short()) cmd__indent(2);
      cmd__text_line(text ? text : "?");
    }
    return 0;
  }

  int object(Target& t) {
    if (a->cview && t.elem) {
      char ext[1024];
      if (int st = cmd_utl_get_vob_ext_pname(nullptr, t.vob, t.elem, 0, 0, sizeof ext, ext))
        return st;
      t.name = ext;
      size_t at = t.name.find("@@");
      if (at != std::string::npos) t.name.erase(at);
    }
    if (int st = header(t)) return st;
    if (short_form && !selective) return 0;
    if (!selective) {
      // Versions carry no stored file status here; their body then ends
      // early (1002) and the sections still follow.
      if (int st = traced(
              "body",
              cmd_print_obj_info(
                  t.op.c_str(), t.name.c_str(), t.vob, t.dbid, t.elem, t.kind,
                  a->format.form == CMD_FORMAT_LONG ? CMD_FORMAT_LONG : CMD_FORMAT_DEFAULT, area)))
        if (!(st == CMD_ST_NOT_FOUND && is_fs_kind(t.kind))) return st;
    }
    if (int st = traced("predecessor", predecessor(t))) return st;
    if (int st = traced("labels", labels(t))) return st;
    activities(t);
    if (int st = traced("attributes", attributes(t))) return st;
    if (int st = traced("hyperlinks", hlinks(t))) return st;
    return traced("inherited hyperlinks", inherited(t));
  }

  void aliases(const Target& t) {
    if (!(a->aliases || a->all_aliases) || !t.elem) return;
    char tag[256] = "";
    cmd_utl_get_view_tag(".", 1, sizeof tag, tag);
    char** names = nullptr;
    int n = 0;
    int st = a->aliases ? cmd_utl_get_visible_pnames(t.vob, t.elem, tag, area, &names, &n)
                        : cmd_utl_get_significant_pnames(t.vob, t.elem, tag, area, &names, &n);
    if (st != 0 || n == 0) return;
    cmd__indent(1);
    cmd__msg(a->aliases ? MSG_VISIBLE : MSG_SIGNIFICANT);
    for (int i = 0; i < n; i++) {
      cmd__indent(2);
      cmd__text_line(names[i]);
    }
  }

  // Files that are no repository object: outside any repository (0) or
  // view-private (19).
  int plain_file(const char* op, vob_mtype_t kind) {
    if (short_form || (selective && a->format.form != CMD_FORMAT_FMT)) {
      if (!(selective && short_form)) cmd__text_line(op);
      return 0;
    }
    struct stat sb;
    if (lstat(op, &sb) != 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_STAT, op, strerror(errno));
      return kFailed;
    }
    if (a->format.form == CMD_FORMAT_FMT) {
      cmd_event_rec_t ev{};
      ev.kind = VOB_EVKIND_CREATE;
      ev.time = static_cast<int32_t>(sb.st_mtime & 0xffffffff);
      ev.time_hi = static_cast<int32_t>(static_cast<int64_t>(sb.st_mtime) >> 32);
      return cmd_utl_print_event(nullptr, 0, kind, 0, op, 1, nullptr, 0, &ev, CMD_FORMAT_FMT,
                                 a->format.fmt, 0, nullptr);
    }
    cmd__msg(kind == CMD_MT_NULL ? MSG_NON_KFS : MSG_VIEW_PRIVATE);
    int what = S_ISREG(sb.st_mode)    ? MSG_FILE
               : S_ISDIR(sb.st_mode)  ? MSG_DIRECTORY
               : S_ISBLK(sb.st_mode)  ? MSG_BLOCK
               : S_ISCHR(sb.st_mode)  ? MSG_CHAR
               : S_ISLNK(sb.st_mode)  ? MSG_SLINK
               : S_ISFIFO(sb.st_mode) ? MSG_FIFO
                                      : MSG_OBJECT;
    cmd__msg(what, op);
    cmd__common(2, TBS_MSG_NEWLINE);
    char when[128];
    struct tm tmv;
    time_t mt = sb.st_mtime;
    localtime_r(&mt, &tmv);
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S%z", &tmv);
    cmd__indent(1);
    cmd__msg(MSG_MODIFIED, when);
    return 0;
  }

  // Steps 5 to 11 for one operand.
  int operand(const char* op) {
    vob_objsel_kind_t skind = 0;
    char sname[1024], svob[1024];
    if (vob_utl_parse_objsel(op, 0, &skind, sname, sizeof sname, svob, sizeof svob) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_BAD_SELECTOR, op);
      return kFailed;
    }
    cmd_catobj_t* rec = new cmd_catobj_t;
    bool pathname = a->pname || skind == 0 || skind == 1;
    int st = cmd_resolve_catobj(op, pathname ? 1 : 0, 0, 3, 0, rec);
    Target t;
    t.op = op;
    if (st == 0) {
      t.name = pathname || !rec->pname[0] ? op : rec->pname;
      t.vob = rec->vob;
      t.kind = rec->kind;
      t.dbid = rec->has_dbid ? rec->identity.db.dbid : 0;
      t.elem = rec->has_dbid ? rec->identity.db.elem : 0;
    }
    delete rec;
    if (st != 0) return kFailed;
    if (!a->local && may_be_global(t.kind)) {
      int g = 0;
      vob_vob_h_t_struct* gv = nullptr;
      uint32_t gt = 0;
      if (vob_type_get_globalness(t.vob, t.dbid, &g) == 0 && g == 2 &&
          vob_type_find_gtype(t.vob, t.dbid, &gv, &gt) == 0) {
        t.vob = gv;
        t.dbid = gt;
      }
    }
    if (!is_fs_kind(t.kind) && t.kind != 0 && t.kind != CMD_MT_VIEW_PVT) {
      int msg = a->aliases || a->all_aliases ? MSG_NO_ALIASES
                : a->cview                   ? MSG_NO_CVIEW
                : a->version                 ? MSG_NO_VERSION
                : a->ancestor                ? MSG_NO_ANCESTOR
                : a->ihlink.count > 0        ? MSG_NO_IHLINK
                : a->predecessor             ? MSG_NO_PRED
                                             : 0;
      if (msg) {
        cmd__msgk(IMSG_ERROR, msg, op);
        return kFailed;
      }
    }
    if (a->version) {
      if (!(t.kind == 2 || t.kind == 3 || t.kind == 5 || t.kind == 6 || t.kind == 8 ||
            t.kind == 11)) {
        cmd__msgk(IMSG_ERROR, MSG_NOT_ELEMENT, op);
        return kFailed;
      }
      uint32_t elem = t.elem ? t.elem : t.dbid, ver = 0;
      if (!t.elem && cmd_mtype_is_version(t.kind) && vob_ver_get_elem(t.vob, t.dbid, &elem) != 0)
        elem = t.dbid;
      if (int rs = vob_resolve_ver(t.vob, elem, a->version, &ver)) return -rs;
      t.dbid = ver;
      t.elem = elem;
      t.kind = CMD_MT_VERSION;
      vob_obj_get_mtype(t.vob, ver, &t.kind);
    }
    if (t.kind == 0 || t.kind == CMD_MT_VIEW_PVT) return plain_file(op, t.kind);
    if (t.kind == 4 || (t.kind >= 21 && t.kind <= 23) || t.kind > CMD_MT_MAX) {
      const char* word = vob_utl_mtype_to_str(t.kind);
      cmd__msgk(IMSG_ERROR, MSG_CANNOT_PERFORM, word ? word : "object", op);
      return kFailed;
    }
    if (t.kind == 2 || t.kind == 3 || t.kind == 11) {
      uint32_t root = 0;
      if (t.elem && vob_ob_get_root_nsdir_elem(t.vob, &root) == 0 && root == t.elem) {
        std::string leaf = t.name.substr(t.name.find_last_of('/') + 1);
        if (leaf != "." && leaf != "..") t.name += "\\.";
      }
    }
    st = object(t);
    if (st == 0) aliases(t);
    return st == 0 ? 0 : kFailed;
  }

  // "-type": every type kind under which the name exists.
  int types(const char* op) {
    vob_objsel_kind_t skind = 0;
    char sname[1024], svob[1024];
    if (vob_utl_parse_objsel(op, 0, &skind, sname, sizeof sname, svob, sizeof svob) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_BAD_SELECTOR, op);
      return kFailed;
    }
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dummy = 0;
    std::string where = svob[0] ? svob : ".";
    if (vob_resolve_l_vob_obj(where.c_str(), 0, &vob, &dummy) != 0 || !vob) {
      cmd__msgk(IMSG_ERROR, MSG_TYPE_NOT_FOUND, op);
      return kFailed;
    }
    int found = 0, result = 0;
    for (vob_mtype_t k : kTypeKinds) {
      uint32_t t = 0;
      if (vob_resolve_type(vob, k, sname, 0, 0, &t) != 0) continue;
      found++;
      Target x;
      x.op = op;
      x.name = sname;
      x.vob = vob;
      x.dbid = t;
      x.kind = k;
      if (!a->local && may_be_global(k)) {
        int g = 0;
        vob_vob_h_t_struct* gv = nullptr;
        uint32_t gt = 0;
        if (vob_type_get_globalness(vob, t, &g) == 0 && g == 2 &&
            vob_type_find_gtype(vob, t, &gv, &gt) == 0) {
          x.vob = gv;
          x.dbid = gt;
        }
      }
      if (object(x) != 0) result = kFailed;
    }
    if (!found) {
      cmd__msgk(IMSG_ERROR, MSG_TYPE_NOT_FOUND, op);
      return kFailed;
    }
    return result;
  }

  int ancestor() {
    if (a->operands.count < 2) {
      cmd__msgk(IMSG_ERROR, MSG_TWO_VERSIONS);
      return kFailed;
    }
    std::vector<uint32_t> vers;
    vob_vob_h_t_struct* vob0 = nullptr;
    uint32_t elem0 = 0;
    std::string pname;
    vob_mtype_t last = 0;
    for (int i = 0; i < a->operands.count; i++) {
      const char* op = a->operands.vec[i];
      vob_vob_h_t_struct* vob = nullptr;
      uint32_t ver = 0, elem = 0;
      vob_mtype_t kind = 0;
      char buf[1024] = "";
      if (int st = cmd_resolve_obj_long(op, 0, 1, &vob, &ver, &elem, &kind, sizeof buf, buf))
        return st;
      if (!cmd_mtype_is_version(kind)) {
        cmd__msgk(IMSG_ERROR, MSG_NOT_VERSION, op);
        return kFailed;
      }
      if (!elem) vob_ver_get_elem(vob, ver, &elem);
      if (i == 0) {
        vob0 = vob;
        elem0 = elem;
      } else if (vob != vob0 || elem != elem0) {
        cmd__msgk(IMSG_ERROR, MSG_SAME_ELEMENT);
        return kFailed;
      }
      vers.push_back(ver);
      pname = buf[0] ? buf : op;
      last = kind;
    }
    uint32_t anc = vers[0];
    for (size_t i = 1; i < vers.size(); i++)
      if (int st = vob_ver_find_anc_ver(vob0, anc, vers[i], &anc)) return st;
    if (!anc) return CMD_ST_NOT_FOUND;
    Target t;
    t.op = a->operands.vec[a->operands.count - 1];
    t.name = pname;
    t.vob = vob0;
    t.dbid = anc;
    t.elem = elem0;
    t.kind = last;
    vob_obj_get_mtype(vob0, anc, &t.kind);
    return object(t) == 0 ? 0 : kFailed;
  }

  int current_activity() {
    char tag[256] = "";
    if (cmd_utl_get_view_tag(".", 0, sizeof tag, tag) != 0) return kFailed;
    // No view here records a current activity yet.
    cmd__msgk(IMSG_WARNING, MSG_NO_ACTIVITY, tag);
    return 0;
  }

  int run() {
    if (a->graphical) return graphical();
    if (a->type && (a->pname || a->cview || a->ancestor || a->predecessor || a->version))
      return conflict();
    if (a->cact && (a->pname || a->cview || a->ancestor || a->predecessor || a->version || a->type))
      return conflict();
    if ((a->aliases || a->all_aliases) &&
        (a->format.form == CMD_FORMAT_SHORT || a->format.form == CMD_FORMAT_FMT))
      return conflict();
    if (a->cact) return current_activity();
    if (a->operands.count == 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
      return kFailed;
    }
    area = stg_create_area(0);
    if (!area) return CMD_ST_NO_MEMORY;
    int result = 0;
    if (a->ancestor) {
      result = ancestor();
    } else {
      for (int i = 0; i < a->operands.count; i++) {
        int st = a->type ? types(a->operands.vec[i]) : operand(a->operands.vec[i]);
        if (st < 0) {  // a -version that does not resolve ends the command
          result = -st;
          break;
        }
        if (st != 0) result = kFailed;
      }
    }
    stg_free_area(area);
    area = nullptr;
    return result;
  }

  int conflict() {
    cmd__common(IMSG_ERROR, TBS_MSG_BAD_COMBINATION);
    return kFailed;
  }

  int graphical() {
    char tool[1024];
    if (ks_product_tool_dir(kTool, tool, sizeof tool) != 0) return kFailed;
    std::vector<const char*> argv{tool};
    for (int i = 0; i < a->operands.count; i++) argv.push_back(a->operands.vec[i]);
    argv.push_back(nullptr);
    int status = 0;
    if (sysutl_invokev_redirect(argv.data(), &status) != 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_CALL_FAILED, tool, strerror(errno));
      return kFailed;
    }
    return status == 0 ? 0 : kFailed;
  }
};

int dump_run(cmd_dump_args_t* a) {
  if (a->operands.count == 0) {
    cmd__common(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  int result = 0;
  for (int i = 0; i < a->operands.count; i++) {
    const char* op = a->operands.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pname[1024] = "";
    if (cmd_resolve_general(op, a->pname ? 1 : 0, 0, 0, &vob, &dbid, &elem, &kind, sizeof pname,
                            pname, 0, nullptr) != 0) {
      result = kFailed;
      continue;
    }
    cmd__common(0, TBS_MSG_NEWLINE);
    if (is_fs_kind(kind)) {
      tbs_oid_t oid;
      char id[TBS_OID_STR_SIZE] = "";
      if (vob_obj_get_oid(vob, dbid, &oid) == 0) tbs_oid_to_str(&oid, id, sizeof id);
      std::string head = id[0] ? std::string(op) + " (" + id + ")" : op;
      cmd__common(0, TBS_MSG_TEXT_LINE, head.c_str());
      char ext[1024];
      if (vob_obj_get_name_ext(vob, dbid, sizeof ext, ext) == 0)
        cmd__common(0, TBS_MSG_TEXT_LINE, ext);
    } else {
      cmd__common(0, TBS_MSG_TEXT_LINE, pname[0] ? pname : op);
    }
    if (vob_obj_dump(vob, dbid, a->format.form == CMD_FORMAT_LONG ? 2 : 0) != 0) result = kFailed;
  }
  return result;
}

}  // namespace

extern "C" {

int cmd_describe(cmd_describe_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_describe", "lib/cmd/cmd_describe");
  clp_push_cmd("cmd_describe");
  cmd__listing_hold hold;
  Describe d(args);
  int rc = d.run();
  vob_ob_end_reads();
  clp_pop_cmd();
  return rc;
}

int cmd_dump(cmd_dump_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_dump", "lib/cmd/cmd_describe");
  clp_push_cmd("cmd_dump");
  int rc = dump_run(args);
  vob_ob_end_reads();
  clp_pop_cmd();
  return rc;
}

}  // extern "C"
