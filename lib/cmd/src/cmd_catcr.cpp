// cmd_catcr.cpp - catcr: the configuration records of derived objects,
// record by record (the operand's own, or with -recurse the whole tree
// below it), flattened per operand or over all of them (-flat, -union,
// -check), or written as a makefile.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cm/cr.h"
#include "cmd/cmd_admin_args.h"
#include "cmd_cr_int.h"
#include "cmd_do_int.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "cmd_viewcmd_int.h"
#include "ks/date_fmt.h"
#include "ks/imsg.h"
#include "ks/wild.h"
#include "tbs/log.h"
#include "os/file.h"
#include "os/replace.h"
#include "vob/vob_do.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = 1001;

using ctx = cmd__cr_ctx;

const char* s(const char* p) {
  return p ? p : "";
}

// The selection word handed to flat tables.
int selection(const cmd_catcr_args_t* a) {
  int w = a->element_only ? CR_SEL_ELEMENTS : 0;
  if (a->view_only) w |= CR_SEL_VIEW_ONLY;
  if (a->critical_only) w |= CR_SEL_CRITICAL;
  const char* t = s(a->types);
  bool empty = !*t, lng = a->format.form == CMD_FORMAT_LONG;
  if ((!empty && !std::strchr(t, 'l')) || (empty && !lng)) w |= CR_SEL_NO_SLINKS;
  if (!a->check && ((!empty && !std::strchr(t, 'd')) || (empty && !lng))) w |= CR_SEL_NO_DIRS;
  if (!empty && !std::strchr(t, 'f')) w |= CR_SEL_NO_FILES;
  return w;
}

std::string vob_tag(ctx& c, const tbs_cr_t& cr, uint32_t index) {
  const char* tag = "";
  cr_utl_shared_vob(c.shared, &cr, index, &tag);
  if (!*tag && index < cr.n_vobs) tag = s(cr.vobs[index].tag);
  return tag;
}

// A makefile name relative to the first record's directory: repository
// objects by that directory's tag form, other files by the directory.
std::string relative(const ctx& c, const std::string& pn, bool repository) {
  if (!c.a->wd) return pn;
  return cmd__do_relative(repository ? c.wd_tag : c.wd_real, pn);
}

}  // namespace

bool cmd__cr_short(const ctx& c) {
  return c.a->format.form == CMD_FORMAT_SHORT;
}
bool cmd__cr_long(const ctx& c) {
  return c.a->format.form == CMD_FORMAT_LONG;
}

void cmd__cr_out(int index) {
  imsg_print(IMSG_OUTPUT, cmd__cat(), index);
}
void cmd__cr_line(const std::string& text) {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", text.c_str());
}
void cmd__cr_heading(int index) {
  cmd__cr_out(CMD_DO_MSG_SEPARATOR);
  cmd__cr_out(index);
  cmd__cr_out(CMD_DO_MSG_SEPARATOR);
}

std::string cmd__cr_when(int64_t t) {
  char buf[64] = "";
  date_fmt_token_date_time(t, sizeof buf, buf);
  return buf;
}

// The file-kind test of the object filter.
bool cmd__cr_kind_passes(const ctx& c, uint32_t ftype) {
  const char* t = s(c.a->types);
  if (!*t) return ftype == TBS_CR_FTYPE_FILE || cmd__cr_long(c);
  char letter = ftype == TBS_CR_FTYPE_FILE    ? 'f'
                : ftype == TBS_CR_FTYPE_DIR   ? 'd'
                : ftype == TBS_CR_FTYPE_SLINK ? 'l'
                                              : 0;
  return letter && std::strchr(t, letter);
}

// True when a repository object is left out.
bool cmd__cr_filtered(const ctx& c, const tbs_cr_mfs_obj_t& o) {
  if (!cmd__cr_kind_passes(c, o.ftype)) return true;
  if (c.a->critical_only && (o.flags & TBS_CR_OBJ_NONCRITICAL)) return true;
  if (c.a->view_only && o.mtype != 19) return true;
  if (c.a->element_only && (tbs_oid_is_null(&o.elem_oid) || o.mtype == 7)) return true;
  return false;
}

bool cmd__cr_follow_out(const ctx& c, const tbs_cr_t& cr, const tbs_cr_mfs_obj_t& o) {
  if (!c.a->follow || o.ftype != TBS_CR_FTYPE_SLINK || &o < cr.mfs_objs ||
      &o >= cr.mfs_objs + cr.n_mfs)
    return false;
  const char* text = tbs_cr_slink_text(&cr, static_cast<uint32_t>(&o - cr.mfs_objs));
  if (!text || !*text) return false;
  const vob_view_ident_t view = cmd__do_view_of(text);
  return !tbs_uuid_is_null(&view.uuid);
}

bool cmd__cr_name_ok(const ctx& c, const std::string& path) {
  return c.name_pattern.empty() || wild_match(c.name_pattern.data(), path.c_str(), 0) == 1;
}

std::string cmd__cr_pname(ctx& c, const tbs_cr_t& cr, const tbs_cr_mfs_obj_t& o) {
  return vob_tag(c, cr, o.vob_index) + "/" + s(o.name);
}

// The object's pathname with its identifier: a version's "@@/main/1", a
// derived object's "@@<creation time>".
std::string cmd__cr_extended(ctx& c, const tbs_cr_t& cr, const tbs_cr_mfs_obj_t& o,
                             const std::string& pn) {
  if (c.a->nxname || (o.flags & TBS_CR_OBJ_PLAIN_NAME)) return pn;
  vob_vob_h_t_struct* v = cr_utl_shared_vob(c.shared, &cr, o.vob_index, nullptr);
  uint32_t dbid = 0;
  if (!v || vob_obj_oid_to_dbid(v, &o.oid, &dbid) != 0) return pn;
  std::string base = !pn.empty() && pn.back() == '/' ? pn + "." : pn;
  if (vob_utl_mtype_is_version(static_cast<vob_mtype_t>(o.mtype)) && o.mtype != 6) {
    char id[1024];
    if (vob_ver_get_idstr(v, dbid, sizeof id, id) == 0) return base + "@@" + id;
    return pn;
  }
  if (vob_utl_mtype_is_do(static_cast<vob_mtype_t>(o.mtype)))
    return base + "@@" + cmd__cr_when(o.mtime) + "." + std::to_string(dbid);
  return pn;
}

void cmd__cr_object_line(ctx& c, std::string name, int64_t mtime, bool show_time, int count,
                         uint32_t ftype, vob_mtype_t mtype, uint32_t flags) {
  if (c.a->wd && !c.a->makefile) name = cmd__do_relative(mtype ? c.wd_tag : c.wd_real, name);
  if (cmd__cr_short(c)) {
    cmd__cr_line(name);
    return;
  }
  std::string text;
  if (cmd__cr_long(c)) {
    const char* kind = mtype ? vob_utl_mtype_to_str(mtype)
                             : (ftype == TBS_CR_FTYPE_DIR     ? "directory"
                                : ftype == TBS_CR_FTYPE_SLINK ? "symbolic link"
                                                              : "file");
    char k[64];
    std::snprintf(k, sizeof k, "%-22s ", kind ? kind : "");
    text += k;
  }
  if (count > 0) {
    char n[16];
    std::snprintf(n, sizeof n, "%5d ", count);
    text += n;
  }
  if (show_time) {
    char t[2048];
    std::snprintf(t, sizeof t, "%-52s <%s>", name.c_str(), cmd__cr_when(mtime).c_str());
    text += t;
  } else {
    text += name;
  }
  if (cmd__cr_long(c) && flags) {
    char f[32];
    std::snprintf(f, sizeof f, " [0x%x]", flags);
    text += f;
  }
  cmd__cr_line(text);
}

cmd__cr_ctx::~cmd__cr_ctx() {
  cr_utl_destroy_ft(flat);
  cr_utl_destroy_shared_tables(shared);
}

int cmd__cr_setup(ctx& c) {
  cmd_catcr_args_t* a = c.a;
  c.types = s(a->types);
  a->types = c.types.data();
  c.select = selection(a);
  if (cr_utl_create_shared_tables(a->area, 0, 0, 0, 0, &c.shared) != 0) return kFailed;
  if (a->wd && !a->makefile) {
    c.wd_real = cmd__do_abs(".");
    c.wd_tag = cmd__do_tag_form(c.wd_real);
  }
  if (a->name && *a->name) {
    // A tail without directory part matches at any depth ("*" crosses "/").
    std::string pat = a->name[0] == '/' ? std::string(a->name) : std::string("*/") + a->name;
    c.name_pattern.resize(1024);
    if (wild_compile_pattern(pat.c_str(), c.name_pattern.data(), c.name_pattern.size()) < 1) {
      imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), 72, a->name);
      return kFailed;
    }
  }
  if (a->select && *a->select) {
    char buf[1024];
    if (wild_compile_pattern(a->select, buf, sizeof buf) < 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), 72, a->select);
      return kFailed;
    }
  }
  return 0;
}

namespace {

void header(ctx& c, const cm_cr_t& r, bool makefile) {
  const tbs_cr_t& b = r.body;
  std::string pre = makefile ? "# " : "";
  auto put = [&](int index, auto... args) {
    if (makefile) imsg_print(IMSG_OUTPUT, nullptr, -1, "# ");
    imsg_print(IMSG_OUTPUT, cmd__cat(), index, args...);
  };
  if (cmd__cr_short(c) && !makefile) return;
  if (makefile) {
    cmd__cr_line("");
  } else if (c.a->recurse) {
    cmd__cr_out(CMD_DO_MSG_SEPARATOR);
  }
  if (!c.do_name.empty() && !tbs_oid_is_null(&r.do_oid))
    put(CMD_DO_MSG_DERIVED_OBJECT, c.do_name.c_str());
  put(CMD_DO_MSG_TARGET, s(b.target), s(b.user), s(b.group));
  put(CMD_DO_MSG_HOST, s(b.host), s(b.platform));
  if (b.ref_time)
    put(CMD_DO_MSG_REF_TIME, cmd__cr_when(b.ref_time).c_str(), cmd__cr_when(b.build_time).c_str());
  else
    put(CMD_DO_MSG_NO_REF_TIME, cmd__cr_when(b.build_time).c_str());
  if (cmd__cr_long(c)) {
    char u[TBS_UUID_STR_SIZE] = "";
    tbs_uuid_to_str(&b.view_uuid, u, sizeof u);
    put(CMD_DO_MSG_VIEW_UUID, s(b.view_loc), u);
  } else {
    put(CMD_DO_MSG_VIEW, s(b.view_loc));
  }
  put(CMD_DO_MSG_WD, s(b.where_dir));
}

// The initial working directory of a record, without its host.
std::string record_wd(const tbs_cr_t& b) {
  std::string w = s(b.where_dir);
  size_t colon = w.find(':');
  return colon == std::string::npos ? w : w.substr(colon + 1);
}

int list_record(void* p, const cm_cr_t* r) {
  ctx& c = *static_cast<ctx*>(p);
  const tbs_cr_t& b = r->body;
  if (c.a->dump) {
    std::fflush(stdout);
    cr_utl_dump_cr(r, c.shared);
    return 0;
  }
  const bool mk = c.a->makefile;
  bool header_done = false;
  if (mk) {
    if (!c.mk_header_done) {
      cmd__cr_line("# Makefile generated " + cmd__cr_when(static_cast<int64_t>(time(nullptr))));
      c.mk_header_done = true;
      header(c, *r, true);
    } else if (cmd__cr_long(c)) {
      header(c, *r, true);
    }
    header_done = true;
  } else if (c.a->zero) {
    header(c, *r, false);
    header_done = true;
  }
  auto need_header = [&] {
    if (!header_done) header(c, *r, false), header_done = true;
  };
  if (!c.a->scripts_only) {
    if (mk) {
      std::string wd = record_wd(b);
      if (c.mk_wd.empty()) {
        c.mk_wd = wd;
        c.wd_real = wd;
        c.wd_tag = cmd__do_tag_form(wd);
      } else if (!wd.empty() && wd != c.mk_wd) {
        imsg_print(IMSG_OUTPUT, nullptr, -1,
                   "\n# Target \"%s\" probably should be in a different makefile.\n# It was built "
                   "in a different initial working-dir: \"%s\"\n",
                   s(b.target), wd.c_str());
        imsg_print(IMSG_WARNING, nullptr, -1,
                   "Target \"%s\" skipped:\n\tprobably should be in a different makefile because "
                   "it was built in a\n\tdifferent initial working-dir: \"%s\" vs. \"%s\"\n",
                   s(b.target), wd.c_str(), c.mk_wd.c_str());
        return kFailed;
      }
      imsg_print(IMSG_OUTPUT, nullptr, -1, "%s:", s(b.target));
    }
    bool heading_done = false;
    for (uint32_t i = 0; i < b.n_mfs; i++) {
      const tbs_cr_mfs_obj_t& o = b.mfs_objs[i];
      std::string pn = vob_tag(c, b, o.vob_index) + "/" + s(o.name);
      if (o.vob_index == TBS_CR_VOB_NONE) continue;
      if (o.vob_index >= b.n_vobs) {
        imsg_print(IMSG_WARNING, cmd__cat(), CMD_DO_MSG_FOREIGN_VOB, s(o.name));
        continue;
      }
      if (cmd__cr_filtered(c, o) || cmd__cr_follow_out(c, b, o) ||
          (mk && (o.flags & TBS_CR_OBJ_BUILT_DO)) || !cmd__cr_name_ok(c, pn))
        continue;
      if (mk) {
        imsg_print(IMSG_OUTPUT, nullptr, -1, " \\\n  %s", relative(c, pn, true).c_str());
        continue;
      }
      need_header();
      if (!heading_done) cmd__cr_heading(CMD_DO_MSG_KFS), heading_done = true;
      const bool show_time = !cmd__cr_short(c) && o.ftype != TBS_CR_FTYPE_SLINK &&
                             !vob_utl_mtype_is_do(static_cast<vob_mtype_t>(o.mtype));
      std::string name = cmd__cr_extended(c, b, o, pn);
      if (o.ftype == TBS_CR_FTYPE_SLINK)
        if (const char* t = tbs_cr_slink_text(&b, i)) name += std::string(" -> ") + t;
      cmd__cr_object_line(c, name, o.mtime, show_time, 0, o.ftype,
                          static_cast<vob_mtype_t>(o.mtype), cmd__cr_long(c) ? o.flags : 0);
    }
    if (!c.a->element_only && !c.a->view_only) {
      heading_done = false;
      for (uint32_t i = 0; i < b.n_fs; i++) {
        const tbs_cr_fs_obj_t& o = b.fs_objs[i];
        std::string pn = *s(o.display) ? s(o.display) : s(o.name);
        if (!cmd__cr_kind_passes(c, o.ftype) ||
            (c.a->critical_only && (o.flags & TBS_CR_OBJ_NONCRITICAL)) || !cmd__cr_name_ok(c, pn))
          continue;
        if (mk) {
          imsg_print(IMSG_OUTPUT, nullptr, -1, " \\\n  %s", relative(c, pn, false).c_str());
          continue;
        }
        need_header();
        if (!heading_done) cmd__cr_heading(CMD_DO_MSG_NON_KFS), heading_done = true;
        cmd__cr_object_line(c, pn, o.mtime, !cmd__cr_short(c), 0, o.ftype, 0,
                            cmd__cr_long(c) ? o.flags : 0);
      }
    }
    if (mk) cmd__cr_line("");
    if (cmd__cr_short(c) || (!mk && !header_done)) return 0;
    if (!mk && b.n_vars) {
      cmd__cr_heading(CMD_DO_MSG_VARIABLES);
      for (uint32_t i = 0; i < b.n_vars; i++) cmd__cr_line(s(b.vars[i]));
    }
  }
  if (b.n_scripts) {
    if (!mk) {
      cmd__cr_out(CMD_DO_MSG_SEPARATOR);
      cmd__cr_out(CMD_DO_MSG_SCRIPT);
    }
    for (uint32_t i = 0; i < b.n_scripts; i++) {
      if (!mk) cmd__cr_out(CMD_DO_MSG_SEPARATOR);
      std::string text = s(b.scripts[i]);
      size_t start = 0;
      while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string l =
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (mk) {
          // A makefile reads "$" as a macro: each is doubled.
          std::string d;
          for (char ch : l) d += ch == '$' ? std::string("$$") : std::string(1, ch);
          l = d;
        }
        cmd__cr_line("\t" + l);
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
    }
    if (mk)
      cmd__cr_line("");
    else
      cmd__cr_out(CMD_DO_MSG_SEPARATOR);
  }
  return 0;
}

int enter_flat(void* p, const cm_cr_t* r) {
  ctx& c = *static_cast<ctx*>(p);
  return cr_utl_enter_cr_in_ft(c.flat, 0, r, c.shared);
}

// A recorded directory version that is checked out now.
bool checked_out(ctx& c, const tbs_cr_t& cr, const tbs_cr_mfs_obj_t& o) {
  vob_vob_h_t_struct* v = cr_utl_shared_vob(c.shared, &cr, o.vob_index, nullptr);
  uint32_t dbid = 0;
  int answer = 0;
  return v && vob_obj_oid_to_dbid(v, &o.oid, &dbid) == 0 &&
         vob_ver_is_checked_out(v, dbid, &answer) == 0 && answer;
}

int print_flat(ctx& c) {
  const cr_utl_ft_group_t* groups = nullptr;
  int n = 0;
  if (cr_utl_get_mfs_groups(c.flat, &groups, &n) != 0) return kFailed;
  bool heading_done = false;
  auto start = [&](int index) {
    if (!heading_done && !cmd__cr_short(c)) cmd__cr_heading(index);
    heading_done = true;
  };
  // -check: the first pathname each element was seen under, by element.
  struct first_name {
    const cr_utl_ft_group_t* grp;
    const cr_utl_ft_obj_t* obj;
  };
  std::map<std::string, first_name> elements;
  for (int g = 0; g < n; g++) {
    const cr_utl_ft_group_t& grp = groups[g];
    if (c.a->check) {
      for (int i = 0; i < grp.n; i++) {
        const cr_utl_ft_obj_t& o = grp.objs[i];
        if (!o.mfs || tbs_oid_is_null(&o.mfs->elem_oid)) continue;
        std::string key(reinterpret_cast<const char*>(o.mfs->elem_oid.bytes), 16);
        auto [at, fresh] = elements.emplace(key, first_name{&grp, &o});
        if (fresh || at->second.grp == &grp) continue;
        start(CMD_DO_MSG_KFS);
        char id[TBS_OID_STR_SIZE] = "";
        tbs_oid_to_str(&o.mfs->elem_oid, id, sizeof id);
        imsg_print(IMSG_OUTPUT, nullptr, -1, "Element has multiple names: (OID: %s)\n", id);
        imsg_print(IMSG_OUTPUT, nullptr, -1, "\t%s (first seen in %s)\n", grp.name,
                   s(o.first_target));
        imsg_print(IMSG_OUTPUT, nullptr, -1, "\t%s (first seen in %s)\n", at->second.grp->name,
                   s(at->second.obj->first_target));
      }
      // A group is reported for more than one object, or for its one
      // object's own problem.
      const char* problem = nullptr;
      if (grp.n > 1) {
        problem = "Object has multiple versions:";
      } else if (grp.objs[0].mfs && grp.objs[0].mfs->mtype == 19) {
        const tbs_cr_mfs_obj_t& o = *grp.objs[0].mfs;
        if (!tbs_oid_is_null(&o.elem_oid))
          problem = "Object has no checked-in element version:";
        else if (o.ftype == TBS_CR_FTYPE_FILE)
          problem = "Object is not an element:";
      } else if (grp.objs[0].mfs && grp.objs[0].mfs->mtype == 3 &&
                 checked_out(c, *grp.objs[0].cr, *grp.objs[0].mfs)) {
        problem = "Object has no checked-in element version:";
      }
      if (!problem) continue;
      start(CMD_DO_MSG_KFS);
      if (!cmd__cr_short(c)) cmd__cr_line(problem);
    }
    for (int i = 0; i < grp.n; i++) {
      const cr_utl_ft_obj_t& o = grp.objs[i];
      if (o.mfs && cmd__cr_follow_out(c, *o.cr, *o.mfs)) continue;
      start(CMD_DO_MSG_KFS);
      if ((cmd__cr_long(c) || c.a->check) && !cmd__cr_short(c))
        imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_FIRST_SEEN, s(o.first_target));
      std::string name = o.mfs ? cmd__cr_extended(c, *o.cr, *o.mfs, grp.name) : grp.name;
      const bool show_time = !cmd__cr_short(c) && o.mfs && o.mfs->ftype != TBS_CR_FTYPE_SLINK;
      cmd__cr_object_line(c, name, o.mfs ? o.mfs->mtime : 0, show_time, o.count,
                          o.mfs ? o.mfs->ftype : 0,
                          o.mfs ? static_cast<vob_mtype_t>(o.mfs->mtype) : 0, 0);
    }
  }
  if (c.a->element_only || c.a->view_only) return 0;
  if (cr_utl_get_non_mfs_groups(c.flat, &groups, &n) != 0) return 0;
  heading_done = false;
  for (int g = 0; g < n; g++) {
    const cr_utl_ft_group_t& grp = groups[g];
    if (c.a->check && grp.n < 2) continue;
    if (c.a->check) {
      start(CMD_DO_MSG_NON_KFS);
      if (!cmd__cr_short(c)) cmd__cr_line("Object has multiple versions:");
    }
    for (int i = 0; i < grp.n; i++) {
      const cr_utl_ft_obj_t& o = grp.objs[i];
      start(CMD_DO_MSG_NON_KFS);
      if ((cmd__cr_long(c) || c.a->check) && !cmd__cr_short(c))
        imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_FIRST_SEEN, s(o.first_target));
      cmd__cr_object_line(c, grp.name, o.fs ? o.fs->mtime : 0, !cmd__cr_short(c), o.count,
                          o.fs ? o.fs->ftype : 0, 0, 0);
    }
  }
  return 0;
}

// A makefile sent to a file is gathered whole and written beside that file
// and renamed, so a kill or a failed write never leaves half a makefile.
// Messages other than output keep their usual route.
class makefile_capture {
 public:
  // Gathers only when standard output is a file and no one else has taken
  // the output messages.
  makefile_capture() {
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return;
    imsg_redirect_proc_t had[IMSG_NUM_KINDS] = {};
    void* had_ctx = nullptr;
    imsg_get_redirect_procs(IMSG_NUM_KINDS, had, &had_ctx);
    for (auto p : had)
      if (p) return;
    imsg_redirect_proc_t mine[IMSG_NUM_KINDS] = {};
    for (int k = IMSG_OUTPUT; k <= IMSG_KIND3; k++) mine[k] = gather;
    std::fflush(stdout);
    imsg_set_redirect_procs(mine, IMSG_NUM_KINDS, this);
    on_ = true;
  }
  ~makefile_capture() { release(); }
  // Writes what was gathered; false after the error message when the file
  // could not be written (it is then as it was).
  bool write() {
    if (!on_) return true;
    release();
    int rc = os_replace_output(STDOUT_FILENO, text_.data(), text_.size(), [](const char* stage) {
      if (std::strcmp(stage, "mid") == 0) cmd__vw_fault_point("cmd.catcr.makefile_mid");
    });
    if (rc == 0 && os_write_full(STDOUT_FILENO, text_.data(), text_.size()) == 0) rc = 1;
    if (rc == 1) return true;
    char path[1024] = "";
    std::string self = "/proc/self/fd/" + std::to_string(STDOUT_FILENO);
    ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_WRITE, path,
                      imsg_strerror(errno));
    return false;
  }

 private:
  static void gather(void* p, const char* text) {
    std::string t = text ? text : "";
    imsg_strip_style_chars(t.data());
    static_cast<makefile_capture*>(p)->text_ += t.c_str();
  }
  void release() {
    if (on_) imsg_set_redirect_procs(nullptr, 0, nullptr);
    on_ = false;
  }
  bool on_ = false;
  std::string text_;
};

int catcr_impl(cmd_catcr_args_t* a) {
  ctx c;
  c.a = a;
  std::string types = s(a->types);
  if (a->makefile && !a->wd) imsg_print(IMSG_WARNING, cmd__cat(), CMD_DO_MSG_USE_WD);
  if (a->is_union || a->check) a->flat = 1, a->recurse = 0;
  if (a->makefile) {
    a->recurse = 1;
    if (types.empty()) types = "f";
  }
  if (a->check && types.empty()) types = "fdl";
  a->types = types.data();
  if (cmd__cr_setup(c) != 0) return kFailed;
  std::unique_ptr<makefile_capture> out;
  if (a->makefile && !a->dump) out = std::make_unique<makefile_capture>();
  if (a->is_union && cr_utl_create_ft(a->area, c.shared, 0, a->name, c.select, &c.flat) != 0)
    return kFailed;
  bool failed = false, walked = false;
  for (int i = 0; i < a->dos.count; i++) {
    const char* operand = a->dos.vec[i];
    cmd__do_found f;
    // One its view alone holds has its record in that view.
    tbs_uuid_t in_view{};
    if (cmd__do_resolve(operand, &f) != 0 && !cmd__do_view_only(operand, &f.oid, &in_view)) {
      cmd__do_say_not_found(operand);
      failed = true;
      continue;
    }
    const tbs_uuid_t* view = tbs_uuid_is_null(&in_view) ? nullptr : &in_view;
    c.do_name = operand;
    int st;
    if (a->flat) {
      if (!a->is_union && cr_utl_create_ft(a->area, c.shared, 0, a->name, c.select, &c.flat) != 0) {
        failed = true;
        continue;
      }
      st = cr_utl_walk_crs(&f.oid, view, operand, a->ci ? CR_WALK_CI : 0, c.shared, a->select,
                           enter_flat, &c);
      walked = walked || st == 0;
      if (!a->is_union) {
        if (st == 0) st = print_flat(c);
        cr_utl_destroy_ft(c.flat);
        c.flat = nullptr;
      }
    } else {
      int flags = (a->recurse ? 0 : CR_WALK_ONE) | (a->ci ? CR_WALK_CI : 0);
      st = cr_utl_walk_crs(&f.oid, view, operand, flags, c.shared, a->select, list_record, &c);
    }
    if (st == VOB_ST_NOT_FOUND) imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_CR_GONE, operand);
    if (st != 0) failed = true;
  }
  if (a->is_union && walked && print_flat(c) != 0) failed = true;
  if (out && !out->write()) failed = true;
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" int cmd_catcr(cmd_catcr_args_t* a) {
  return cmd__frame("catcr", cmd__frame_end::end_reads, [&] { return catcr_impl(a); });
}
