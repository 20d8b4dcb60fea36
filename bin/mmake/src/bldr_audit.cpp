// bldr_audit.cpp - a rebuild in a snapshot view runs under the file-access
// audit; a script that succeeded leaves a configuration record of what it
// read and made in the directory's record cache.
//
// Audit files go to a private per-user directory (0700, ours, never a
// link) and are created exclusively; a failed script stores nothing.

#include "bldr_audit.h"

#include <fcntl.h>
#include <pwd.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bldr_cr_table.h"
#include "bldr_int.h"
#include "ks/imsg.h"
#include "ks/list.h"
#include "ks/wild.h"
#include "mf_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/bldr_cr_cache.h"
#include "mmake/bldr_javac.h"
#include "mmake/bldr_script.h"
#include "mmake/mf_tgt.h"
#include "view/audit_file.h"
#include "view/view.h"
#include "view/view_audit.h"
#include "view/view_bld.h"
#include "vob/vob_do.h"

namespace au = view::audit;

bool bldr_audit_rbld_can_be_reused = false;

// The repository library's meta-type of a derived object kept in a view.
constexpr uint32_t kViewDoMtype = 22;

struct bldr_audit {
  std::string file;
  tbs_oid_t prev{};  // the derived object at the target's pathname before the script
  // The declared dependencies the audit saw before the script.
  std::vector<std::string> declared;
};

namespace {

// The per-user audit directory, made on first use; "" when it cannot be
// trusted (not ours, not private, or not a directory).
std::string audit_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane-audit-" +
                  std::to_string(static_cast<unsigned long>(geteuid()));
  mkdir(d.c_str(), 0700);
  struct stat st;
  if (lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return "";
  return d;
}

std::string host_name() {
  char h[256] = "";
  if (gethostname(h, sizeof h - 1) != 0) return "localhost";
  return h;
}

}  // namespace

std::string bldr_cr_root(const tbs_cr_t& cr) {
  // Relative names start at the repository's root in the copy area: the
  // target's absolute pathname ends with its own object's name.
  std::string target = cr.target ? cr.target : "";
  for (uint32_t i = 0; i < cr.n_mfs; ++i) {
    const tbs_cr_mfs_obj_t& o = cr.mfs_objs[i];
    if (!(o.flags & TBS_CR_OBJ_BUILT_DO) || !o.name || !o.name[0] || o.name[0] == '/') continue;
    std::string tail = std::string("/") + o.name;
    if (target.size() > tail.size() &&
        target.compare(target.size() - tail.size(), tail.size(), tail) == 0)
      return target.substr(0, target.size() - tail.size());
  }
  const char* w = cr.where_dir ? std::strchr(cr.where_dir, ':') : nullptr;
  return w ? w + 1 : "";
}

std::string bldr_audit_script_text(list_handle_t script) {
  std::string text;
  // A class cycle's script ends each member's lines with a marker that
  // runs nothing: left out, so the group's record compares equal to the
  // record of the build that found the cycle.
  const char* marker = mf_tgt_java_cycle_member_build_script_end_string();
  // The script is one list of lines per rule instance.
  for (size_t i = 0; script && i < list_count(script); ++i) {
    auto inst = static_cast<list_handle_t>(list_nth(script, i));
    for (size_t k = 0; inst && k < list_count(inst); ++k) {
      const char* line = static_cast<bldr_script_line_t*>(list_nth(inst, k))->text;
      if (line && marker && std::strcmp(line, marker) == 0) continue;
      if (!text.empty()) text += "\n";
      text += line ? line : "";
    }
  }
  return text;
}

extern "C" {

int bldr_cr_emit_child_build_avoidance_marker_for_parent(void) {
  uint32_t flags = 0;
  char running[1024];
  if (view_audit_get_state(nullptr, running, sizeof running, &flags) != 0 ||
      !(flags & VIEW_AUDIT_ACTIVE))
    return 0;
  return view_audit_marker(au::kChildAvoidance);
}

bldr_audit_t* bldr_audit_begin(const char* tgt_name) {
  return bldr_audit_begin_with_deps(tgt_name, {});
}

}  // extern "C"

namespace {

// The audit this make was started inside, while it is suspended.
struct parent_audit {
  bool saved = false;
  std::string file;
  uint32_t flags = 0;
  view_bhandle_t bhandle{};
} g_parent;

}  // namespace

extern "C" {

int bldr_audit_suspend_parent(int verbose3) {
  g_parent = parent_audit{};
  char file[1024] = "";
  uint32_t flags = 0;
  view_bhandle_t bh{};
  if (view_audit_get_state(&bh, file, sizeof file, &flags) != 0) {
    imsg_print_shared(IMSG_ERROR, "bld/bldr", nullptr, -1, "Unable to get KFS audit state - %s\n",
                      view_last_error());
    return 0;
  }
  if (!(flags & VIEW_AUDIT_ACTIVE)) return 0;
  if (verbose3) {
    imsg_print_shared(IMSG_TRACE, "bld/bldr", nullptr, -1, "Suspending existing KFS audit\n");
    imsg_print_shared(IMSG_KIND9, "bld/bldr", nullptr, -1, "Audit file pathname: \"%s\"\n", file);
  }
  if (view_audit_sync() != 0) {
    imsg_print_shared(IMSG_ERROR, "bld/bldr", nullptr, -1,
                      "Unable to synchronize existing KFS audit - %s\n", view_last_error());
    imsg_print_shared(IMSG_FOLLOWUP, "bld/bldr", nullptr, -1, "Audit file pathname: \"%s\"\n",
                      file);
    return 1001;
  }
  if (view_audit_stop() != 0) {
    imsg_print_shared(IMSG_ERROR, "bld/bldr", nullptr, -1,
                      "Unable to suspend existing KFS audit - %s\n", view_last_error());
    return 1001;
  }
  g_parent.saved = true;
  g_parent.file = file;
  g_parent.flags = flags;
  g_parent.bhandle = bh;
  return 0;
}

int bldr_audit_resume_parent(int verbose3, int* st) {
  if (!g_parent.saved) return 0;
  parent_audit p = g_parent;
  g_parent = parent_audit{};
  view_audit_set_bhandle(&p.bhandle, nullptr);
  if (verbose3) {
    imsg_print_shared(IMSG_TRACE, "bld/bldr", nullptr, -1, "Re-establishing previous KFS audit\n");
    imsg_print_shared(IMSG_KIND9, "bld/bldr", nullptr, -1, "Audit file pathname: \"%s\"\n",
                      p.file.c_str());
  }
  int rc = view_audit_start(p.file.c_str(), p.flags & ~static_cast<uint32_t>(VIEW_AUDIT_ACTIVE));
  if (st) *st = rc;
  return 1;
}

}  // extern "C"

namespace {

// Places a phase marker; false (printed) when the view cannot.
bool mark(uint32_t marker) {
  if (view_audit_marker(marker) == 0) return true;
  imsg_print_shared(IMSG_ERROR, "bld/bldr_cr", nullptr, -1,
                    "Unable to place marker in KFS audit - %s\n", view_last_error());
  return false;
}

// The phases before the script: the initial directory, the declared
// dependencies (kept in *seen), and the makefiles when the record is to
// name them; then the script's phase.  False when a marker failed.
bool audit_phases(const char* tgt_name, const std::vector<std::string>& declared,
                  std::vector<std::string>* seen) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  if (!mark(au::kInitialDir)) return false;
  if (cwd[0]) view_mfs_set_audited_obj_vobextpn(cwd, 0);
  if (!mark(au::kPredefDeps)) return false;
  for (const std::string& d : declared) {
    std::string pn = d[0] == '/' ? d : std::string(cwd) + "/" + d;
    struct stat sb;
    if (lstat(pn.c_str(), &sb) != 0) continue;  // a name without a file: nothing to audit
    if (view_mfs_set_audited_obj_vobextpn(pn.c_str(), 0) == 0) seen->push_back(pn);
  }
  list_handle_t mk =
      bldr_opts_current
          ? bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_MAKEFILES_IN_CONFIG_REC)
          : nullptr;
  list_handle_t makefiles = bldr_command_handle ? bldr_command_handle->makefiles_read : nullptr;
  if (mk && list_count(mk) && tgt_name && fileutl_patt_list_match(mk, tgt_name)) {
    if (!mark(au::kMakefiles)) return false;
    for (size_t i = 0; makefiles && i < list_count(makefiles); ++i) {
      const char* m = static_cast<const char*>(list_nth(makefiles, i));
      if (!m || !*m) continue;
      std::string pn = m[0] == '/' ? m : std::string(cwd) + "/" + m;
      struct stat sb;
      if (lstat(pn.c_str(), &sb) != 0 || view_mfs_set_audited_obj_vobextpn(pn.c_str(), 0) != 0)
        imsg_print_shared(IMSG_ERROR, "bld/bldr_cr", nullptr, -1,
                          "Unable to access makefile \"%s\" - %s\n", m, std::strerror(errno));
    }
  }
  if (mf_trace_gate("bld/bldr_cr", 4))
    imsg_print_shared(IMSG_TRACE, "bld/bldr_cr", nullptr, -1, "About to process audits...\n");
  return mark(au::kBuildScript);
}

}  // namespace

bldr_audit_t* bldr_audit_begin_with_deps(const char* tgt_name,
                                         const std::vector<std::string>& declared) {
  if (std::getenv("TOLVMAKE_NO_AUDIT")) return nullptr;
  // A child make inside a parent's audit records into the parent's file.
  uint32_t flags = 0;
  char running[1024];
  if (view_audit_get_state(nullptr, running, sizeof running, &flags) == 0 &&
      (flags & VIEW_AUDIT_ACTIVE))
    return nullptr;
  // Outside every view's copy area a build is judged by times alone; the
  // answer is kept per working directory, as a make asks once a rebuild.
  static std::string last_cwd;
  static bool last_in_view = false;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return nullptr;
  if (last_cwd != cwd) {
    tbs_uuid_t vu{};
    last_cwd = cwd;
    last_in_view = ws_get_view(cwd, &vu) == 0;
  }
  if (!last_in_view) return nullptr;
  std::string dir = audit_dir();
  if (dir.empty()) return nullptr;
  unsigned seq = 0;
  std::string path, err;
  if (au::create_file(dir, host_name(), getpid(), &seq, &path, nullptr, &err) != 0) {
    std::fprintf(stderr, "%s", err.c_str());
    return nullptr;
  }
  if (view_audit_start(path.c_str(), 0) != 0) {
    unlink(path.c_str());
    return nullptr;
  }
  std::vector<std::string> seen;
  if (!audit_phases(tgt_name, declared, &seen)) {
    view_audit_stop();
    unlink(path.c_str());
    unlink((path + ".raw").c_str());
    return nullptr;
  }
  bldr_audit_t* a = bldr_audit_adopt(path.c_str(), tgt_name);
  a->declared = std::move(seen);
  return a;
}

extern "C" {

void bldr_audit_free(bldr_audit_t* a) {
  delete a;
}

bldr_audit_t* bldr_audit_adopt(const char* file, const char* tgt_name) {
  auto* a = new bldr_audit;
  a->file = file;
  // An incremental target's new record keeps what its previous one used.
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  tbs_oid_t el{};
  uint32_t mt = 0;
  std::string tpn = !tgt_name || !*tgt_name ? std::string()
                    : tgt_name[0] == '/'    ? std::string(tgt_name)
                                            : std::string(cwd) + "/" + tgt_name;
  if (tpn.empty() || view_get_oids(tpn.c_str(), 0, &a->prev, &el, &mt) != 0 ||
      (mt != 9 && mt != kViewDoMtype))
    a->prev = tbs_oid_null;
  return a;
}

int bldr_audit_end(bldr_audit_t* a, int script_rc, const char* tgt_name, list_handle_t script) {
  return bldr_audit_end_with_deps(a, script_rc, tgt_name, script, {});
}

}  // extern "C"

int bldr_audit_end_with_deps(bldr_audit_t* a, int script_rc, const char* tgt_name,
                             list_handle_t script, const std::vector<std::string>& declared) {
  if (!a) return 0;
  int st = view_audit_stop();
  bldr_audit_rec_t in;
  if (script_rc == 0) in.script = bldr_audit_script_text(script);
  in.declared = declared;
  return bldr_audit_record(a, st, script_rc, tgt_name, in);
}

int bldr_audit_record(bldr_audit_t* a, int stop_status, int script_rc, const char* tgt_name,
                      const bldr_audit_rec_t& in) {
  if (!a) return 0;
  int st = stop_status;
  const std::vector<std::string>& declared = in.declared;
  char here[4096] = "";
  if (!getcwd(here, sizeof here)) here[0] = 0;
  const std::string tgt_abs = tgt_name && tgt_name[0] == '/'
                                  ? tgt_name
                                  : std::string(here) + "/" + (tgt_name ? tgt_name : "");
  bldr_cr_keep_audit_files = false;
  bldr_cr_child_full_avoidance_seen = false;
  bldr_audit_rbld_can_be_reused = false;
  bldr_cr_audit_table_t* table = bldr_cr_create_audit_table(true);
  ws_get_view(here, &table->view);
  table->cwd = here;
  int fd = open(a->file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (st == 0 && fd >= 0 && script_rc == 0) st = bldr_cr_read_audit_file(table, fd);
  if (fd >= 0) close(fd);
  const tbs_oid_t prev_do = a->prev;
  // Processing of what the audit saw, unless the script failed.
  bldr_cr_proc_out_t proc;
  std::vector<std::string> seen_declared;  // the declared dependencies the processing tied
  if (st == 0 && script_rc == 0) {
    bldr_cr_proc_args_t pa;
    pa.target = tgt_abs;
    char area_root[4096] = "";
    if (ws_find_ws_root_external(here, sizeof area_root, area_root) != 0) area_root[0] = 0;
    const std::string in_area = std::string(area_root) + "/";
    for (const std::string& d : declared) {
      std::string pn = d[0] == '/' ? d : std::string(here) + "/" + d;
      struct stat sb;
      // Only files of the copy area that were there when the script
      // started are the view's declared dependencies.
      if (area_root[0] && pn.compare(0, in_area.size(), in_area) == 0 &&
          lstat(pn.c_str(), &sb) == 0 &&
          std::find(a->declared.begin(), a->declared.end(), pn) != a->declared.end())
        pa.declared.push_back(pn);
    }
    seen_declared = pa.declared;
    if (bldr_opts_current) {
      pa.no_do = bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_NO_DO_FOR_SIB);
      pa.no_sib_do_in =
          bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_NO_SIB_DO_CONTAINED_IN);
      pa.incr_repo_sib =
          bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_INCR_REPOSITORY_SIB);
    }
    pa.makefiles_critical = mf_getenv("TVANE_MAKEFILES_AFFECT_REUSE") != nullptr;
    st = bldr_cr_process_audit_table(table, pa, &proc);
  }
  // An inconsistent audit, or the save-audit-files trace, keeps the file
  // for inspection.
  const bool save = bldr_cr_keep_audit_files || mf_trace_gate("bldr_save_audit_files", 3);
  if (!in.keep_file && !save)
    unlink(a->file.c_str());
  else if (save) {
    imsg_print_shared(IMSG_TRACE, "bld/bldr_cr", nullptr, -1, au::kMsgLeaving,
                      a->file.substr(0, a->file.rfind('/')).c_str());
    imsg_print_shared(IMSG_KIND9, "bld/bldr_cr", nullptr, -1, "Build script audit file is \"%s\"\n",
                      a->file.c_str());
  }
  unlink((a->file + ".raw").c_str());
  delete a;
  if (script_rc != 0) {  // a failing script stores nothing
    bldr_cr_destroy_audit_table(table);
    return 0;
  }
  bldr_audit_rbld_can_be_reused =
      st == 0 && proc.new_dos.empty() && bldr_cr_child_full_avoidance_seen;
  if (st != 0 || proc.new_dos.empty()) {
    bldr_cr_destroy_audit_table(table);
    return st;
  }

  // The record: the objects the processing kept, named inside their
  // repository.
  std::vector<std::string> names;
  std::vector<tbs_cr_mfs_obj_t> mfs;
  // The texts of the symbolic links among them: those the script read, and
  // those it made (read now), so that a winkin makes the same links.
  std::vector<std::string> link_texts;
  std::vector<uint32_t> link_objs;
  names.reserve(proc.objs.size() + declared.size());
  for (const bldr_cr_obj_rec_t* r : proc.objs) {
    if (r->ftype == TBS_CR_FTYPE_SLINK) {
      std::string text = r->has_link ? r->link : "";
      if (!r->has_link && (r->flags & OBJDESC_CREATED)) {
        char buf[1024];
        ssize_t n = readlink(bldr_cr_rec_abs_pn(table, r).c_str(), buf, sizeof buf);
        if (n > 0 && static_cast<size_t>(n) < sizeof buf) text.assign(buf, static_cast<size_t>(n));
      }
      if (!text.empty()) {
        link_texts.push_back(text);
        link_objs.push_back(static_cast<uint32_t>(mfs.size()));
      }
    }
    tbs_cr_mfs_obj_t o{};
    o.oid = r->oid;
    o.mtime = r->mtime;
    o.dir_oid = r->parent;
    o.vob_index = TBS_CR_VOB_NONE;
    o.flags = r->flags;
    o.ftype = r->ftype ? r->ftype : static_cast<uint32_t>(TBS_CR_FTYPE_FILE);
    o.mtype = r->mtype;
    o.elem_oid = r->elem;
    names.push_back(bldr_cr_rec_rel_pn(table, r));
    mfs.push_back(o);
  }
  std::vector<std::string> jnames;
  std::vector<int> jmade;
  for (const bldr_cr_java_access_t& j : table->java_accesses) {
    jnames.push_back(j.pn[0] == '/' ? j.pn : std::string(here) + "/" + j.pn);
    jmade.push_back((j.produced ? 1 : 0) | (j.group_end ? 2 : 0));
  }
  bldr_cr_destroy_audit_table(table);
  // Declared dependencies the audit did not see at the start (outside the
  // copy area, or an outside tool's build) are named as such too: a change
  // of one still calls for a rebuild.
  {
    tbs_cr_t probe{};
    probe.target = const_cast<char*>(tgt_abs.c_str());
    for (size_t i = 0; i < mfs.size(); ++i) mfs[i].name = names[i].data();
    probe.n_mfs = static_cast<uint32_t>(mfs.size());
    probe.mfs_objs = mfs.data();
    std::string w = "h:" + std::string(here);
    probe.where_dir = w.data();
    const std::string base = bldr_cr_root(probe);
    for (const std::string& d : declared) {
      std::string pn = d[0] == '/' ? d : std::string(here) + "/" + d;
      if (std::find(seen_declared.begin(), seen_declared.end(), pn) != seen_declared.end())
        continue;
      bool found = false;
      for (size_t i = 0; i < mfs.size(); ++i)
        if ((names[i][0] == '/' ? names[i] : base + "/" + names[i]) == pn) {
          mfs[i].flags |= TBS_CR_OBJ_MAKEFILE_DEP;
          found = true;
        }
      struct stat sb;
      if (found || lstat(pn.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
      tbs_cr_mfs_obj_t o{};
      uint32_t mtype = 0;
      view_get_oids(pn.c_str(), 0, &o.oid, &o.elem_oid, &mtype);
      o.mtime = static_cast<int64_t>(sb.st_mtime);
      o.vob_index = TBS_CR_VOB_NONE;
      o.flags = TBS_CR_OBJ_MAKEFILE_DEP;
      if (mtype == 9 || mtype == kViewDoMtype) o.flags |= TBS_CR_OBJ_DO_DEP;
      o.ftype = TBS_CR_FTYPE_FILE;
      o.mtype = mtype;
      bool below = pn.compare(0, base.size() + 1, base + "/") == 0;
      names.push_back(below ? pn.substr(base.size() + 1) : pn);
      mfs.push_back(o);
    }
  }
  std::string text = in.script;
  // An incremental target's record says so: a later lookup refuses a
  // candidate whose flag and the makefile's directive disagree.
  list_handle_t incr = bldr_opts_current
                           ? bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_INCR_TGT)
                           : nullptr;
  const bool incremental = incr && list_count(incr) && fileutl_patt_list_match(incr, tgt_name);
  if (incremental)
    for (size_t i = 0; i < mfs.size(); ++i)
      if ((mfs[i].flags & TBS_CR_OBJ_BUILT_DO) &&
          (names[i] == tgt_name ||
           (names[i].size() > std::strlen(tgt_name) &&
            names[i].compare(names[i].size() - std::strlen(tgt_name) - 1, std::string::npos,
                             std::string("/") + tgt_name) == 0)))
        mfs[i].flags |= OBJDESC_TARGET;
  // Merge: the previous record's dependencies that this build did not
  // touch stay (an archive's earlier members were not read this time).
  tbs_cr_t prev_cr{};
  bool from_cache = false, from_vob = false;
  if (incremental && !tbs_oid_is_null(&prev_do)) {
    from_cache = bldr_cr_cache_fetch_own_or_dir(&prev_do, &prev_cr) == 1;
    vob_vob_h_t_struct* pv = nullptr;
    uint32_t pdbid = 0, pcr = 0;
    if (!from_cache && vob_do_oid_to_vobh(&prev_do, &pv, &pdbid) == 0 &&
        vob_do_get_cr(pv, &prev_do, &prev_cr, &pcr) == 0)
      from_vob = true;
  }
  if (from_cache || from_vob) {
    size_t have = mfs.size();
    for (uint32_t i = 0; i < prev_cr.n_mfs; ++i) {
      const tbs_cr_mfs_obj_t& o = prev_cr.mfs_objs[i];
      // What the earlier build wrote, and directories, are not carried over.
      if ((o.flags & (uint32_t{TBS_CR_OBJ_BUILT_DO} | OBJDESC_WRITTEN | OBJDESC_CREATED)) ||
          !o.name || o.ftype == TBS_CR_FTYPE_DIR)
        continue;
      bool present = false;
      for (size_t k = 0; k < have && !present; ++k) present = names[k] == o.name;
      if (present) continue;
      tbs_cr_mfs_obj_t copy = o;
      copy.flags = (o.flags & ~OBJDESC_IN_NEW) | OBJDESC_FROM_PREV;
      copy.vob_index = TBS_CR_VOB_NONE;
      names.push_back(o.name);
      mfs.push_back(copy);
    }
    if (from_vob) tbs_cr_free(&prev_cr);
  }
  // The names are final: point the objects at them.
  for (size_t i = 0; i < mfs.size(); ++i) mfs[i].name = names[i].data();
  char cwd[4096] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  std::string target =
      tgt_name && tgt_name[0] == '/' ? tgt_name : std::string(cwd) + "/" + tgt_name;
  std::string host = host_name(), where = host + ":" + cwd;
  struct passwd* pw = getpwuid(getuid());
  struct group* gr = getgrgid(getgid());
  std::string user = pw ? pw->pw_name : std::to_string(getuid());
  std::string group = gr ? gr->gr_name : std::to_string(getgid());
  struct utsname un {};
  uname(&un);
  std::string platform = std::string(un.sysname) + " " + un.release;
  static char empty[] = "";
  char* scripts[1] = {text.data()};
  tbs_cr_t cr{};
  cr.format = TBS_CR_FORMAT;
  cr.build_time = static_cast<int64_t>(time(nullptr));  // the audit's time, stated outright
  cr.uid = static_cast<int32_t>(getuid());
  cr.gid = static_cast<int32_t>(getgid());
  cr.user = user.data();
  cr.group = group.data();
  cr.host = host.data();
  cr.platform = platform.data();
  cr.where_dir = where.data();
  cr.view_tag = empty;
  cr.view_loc = empty;
  cr.target = target.data();
  cr.n_mfs = static_cast<uint32_t>(mfs.size());
  cr.mfs_objs = mfs.data();
  std::vector<tbs_cr_slink_t> slinks;
  for (size_t i = 0; i < link_texts.size(); ++i)
    slinks.push_back(tbs_cr_slink_t{link_texts[i].data(), link_objs[i]});
  cr.n_slinks = static_cast<uint32_t>(slinks.size());
  cr.slinks = slinks.empty() ? nullptr : slinks.data();
  cr.n_scripts = 1;
  cr.scripts = scripts;
  std::vector<char*> vars;
  for (const std::string& v : in.vars) vars.push_back(const_cast<char*>(v.c_str()));
  cr.n_vars = static_cast<uint32_t>(vars.size());
  cr.vars = vars.empty() ? nullptr : vars.data();
  // What the script made is a derived object of the view from now on: a
  // later rebuild writing it in place makes a new one, with its own record.
  const std::string root = bldr_cr_root(cr);
  tbs_uuid_t vu{};
  view_handle_t* vh = nullptr;
  if (ws_get_view(cwd, &vu) == 0 && view_get_handle_by_uuid(&vu, nullptr, nullptr, 0, &vh) == 0 &&
      vh) {
    for (const tbs_cr_mfs_obj_t& o : mfs) {
      if (!(o.flags & TBS_CR_OBJ_BUILT_DO) || o.ftype != TBS_CR_FTYPE_FILE) continue;
      std::string pn = o.name[0] == '/' ? o.name : root + "/" + o.name;
      view_obj_register(vh, pn.c_str(), kViewDoMtype, &o.oid, nullptr);
    }
    view_free_handle(vh);
  }
  if (in.made)
    for (const tbs_cr_mfs_obj_t& o : mfs)
      if ((o.flags & TBS_CR_OBJ_BUILT_DO) && o.ftype == TBS_CR_FTYPE_FILE)
        in.made->push_back(o.name[0] == '/' ? o.name : root + "/" + o.name);
  // The repository keeps the derived objects for other views; a failure
  // there costs them a rebuild, never this build.
  bldr_store_keep_t keep;
  bldr_cm_store_dos(&cr, cwd, root.c_str(), &keep);
  // The cache is an accelerator: a failure to keep the record costs a
  // rebuild later, never this build.
  if (bldr_cr_cache_read_own() == 0) bldr_cr_cache_add(nullptr, &cr);
  std::vector<const char*> jptrs;
  for (const std::string& n : jnames) jptrs.push_back(n.c_str());
  bldr_cr_infer_after_audit(tgt_name, target.c_str(), jptrs.size(), jptrs.data(), jmade.data());
  return 0;
}
