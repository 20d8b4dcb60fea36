// am_audit.cpp - the build-audit glue: one build session per run in a
// snapshot view, and a script audit around every rebuild under it.  Output
// is flushed before each session call so that ours and the audit's do not
// interleave.  Outside a view there is no session and nothing is said.
//
// Every target the update engine decides is registered and defined with
// the session; the session's lookup then says whether its derived object
// can be reused or winked in, and an audited rebuild leaves its record.
#include <unistd.h>

#include <cstdio>
#include <list>
#include <set>
#include <string>

#include "am_cm.h"
#include "am_int.h"

namespace {

bldcm_sess_t* am__sess = nullptr;
bldcm_audit_t* am__audit = nullptr;
// The lists handed to the session, and their words: the session keeps
// them until it ends.
std::vector<list_handle_t> am__lists;
std::list<std::string> am__words;
// List 11 grows as targets with .NOCMP_NON_MF_DEPS are defined: the
// session holds the list itself, so a name added later still counts.
list_handle_t am__nocmp_list = nullptr;
std::set<std::string> am__nocmp_names;

list_handle_t am__list(const std::vector<std::string>& words) {
  if (words.empty()) return nullptr;
  list_handle_t l = list_create(nullptr, 0);
  if (!l) return nullptr;
  am__lists.push_back(l);
  for (const auto& w : words) {
    am__words.push_back(w);
    list_append(l, const_cast<char*>(am__words.back().c_str()));
  }
  return l;
}

void am__flush() {
  fflush(stdout);
  fflush(stderr);
}

// The session's name of the target being audited, and the named inline
// files its script made.
std::string am__audit_name;
std::vector<std::string> am__audit_temps;
// The directory last reported to the session.
std::string am__last_dir;

// Whether names go to the session in lower case: only when the file-system
// driver says it does not keep case (decided once per run).
bool am__lower_names() {
  static int decided = -1;
  if (decided < 0) {
    uint32_t v = 0;
    decided = am_cm().ntregy_get_kfs_param(NTREGY_KFS_PARAM_CASE, &v, sizeof v, 0) == 0 &&
              (v & 1) && !(v & 2);
  }
  return decided == 1;
}

// The siblings of a target in a group ring, the target first; none
// without a ring.  The list goes with its holder, after the call.
struct am__names_t {
  list_handle_t list = nullptr;
  std::list<std::string> words;
  ~am__names_t() { list_destroy(&list); }
};
void am__siblings(target_t* t, am__names_t* out) {
  if (!t || !t->group_next) return;
  out->list = list_create(nullptr, 0);
  if (!out->list) return;
  target_t* g = t;
  do {
    out->words.push_back(am_audit_fold(g->name));
    list_append(out->list, const_cast<char*>(out->words.back().c_str()));
    g = g->group_next;
  } while (g && g != t);
}

// Counted arrays of the definition record keep their strings here until
// the session has taken them.
struct am__def_t {
  std::list<std::string> strings;
  std::vector<std::vector<const char*>> arrays;
  std::vector<std::vector<uint32_t>> words;
  std::vector<bldcm_tgt_inst_t> insts;
  std::vector<bldcm_tgt_inst_t*> inst_ptrs;
  const char* keep(const std::string& s) {
    strings.push_back(s);
    return strings.back().c_str();
  }
};

// A "%set" (or "!set") line of a script: the text after the keyword.
bool am__set_line(const std::string& line, std::string* rest) {
  size_t b = line.find_first_not_of(" \t@-+~:");
  if (b == std::string::npos || (line[b] != '%' && line[b] != '!')) return false;
  std::string body = line.substr(b + 1);
  if (body.size() < 4 || !am_ieq(body.substr(0, 3), "set") || (body[3] != ' ' && body[3] != '\t'))
    return false;
  *rest = am_trim(body.substr(4));
  return true;
}

}  // namespace

std::string am_audit_fold(const std::string& name) {
  return am__lower_names() ? am_lower(name) : name;
}

bool am_audit_register(target_t* t) {
  if (!am__sess) return false;
  std::string name = am_audit_fold(t->name), path = am_audit_fold(am_path(t));
  int handle = 0;
  am__flush();
  if (am_cm().bldcm_register_tgt(am__sess, name.c_str(), path.c_str(), &handle) != 0)
    am_fatal(AM_M_CANT_REGISTER, t->name.c_str());
  return handle != 0;
}

void am_audit_define(target_t* t, target_t* source) {
  if (!am__sess) return;
  am__def_t def;
  target_t* saved_target = am_g->cur_target;
  target_t* saved_source = am_g->cur_source;
  struct restore_t {
    target_t *t, *s;
    ~restore_t() {
      am_g->cur_target = t;
      am_g->cur_source = s;
    }
  } restore{saved_target, saved_source};
  size_t entries = 0;
  for (target_t* e = t; e; e = e->colon_next) entries++;
  def.arrays.reserve(entries * 2);
  def.words.reserve(entries);
  def.insts.reserve(entries);
  for (target_t* e = t; e; e = e->colon_next) {
    // The special macros expand as they will when this entry's script runs.
    am_g->cur_source = source ? source : e->deps ? e->deps->tgt : nullptr;
    am_g->cur_target = e;
    std::vector<const char*>& deps = def.arrays.emplace_back();
    for (dep_node_t* d = e->deps; d; d = d->next) {
      if (!(d->tgt->state & AM_TS_SEARCHED)) am_locate_target(d->tgt);
      deps.push_back(def.keep(am_audit_fold(am_path(d->tgt))));
    }
    std::vector<const char*>& lines = def.arrays.emplace_back();
    // A %set line takes effect for the lines after it; the earlier
    // values come back when the walk ends.
    struct undo_t {
      std::string name, value;
      bool existed;
      uint16_t flags;
      int level;
    };
    std::vector<undo_t> undo;
    // With TVANE_EVAL_COND_DIRECTIVE the script's conditionals and loops
    // are followed as a run would follow them.
    const bool eval_cond = getenv("TVANE_EVAL_COND_DIRECTIVE") != nullptr;
    size_t k = 0;
    struct cond_scope_t {
      size_t depth;
      size_t* saved;
      bool on;
      ~cond_scope_t() {
        if (!on) return;
        cond_unwind(depth);
        am_g->script_pos = saved;
      }
    } scope{cond_depth(), am_g->script_pos, eval_cond};
    if (eval_cond) am_g->script_pos = &k;
    for (; e->script && k < e->script->lines.size(); k++) {
      const am_line_t& l = e->script->lines[k];
      if (eval_cond) {
        const std::string& raw = l.text;
        size_t b = raw.find_first_not_of(" \t");
        bool pct =
            b != std::string::npos && raw[b] == '%' && (b + 1 >= raw.size() || raw[b + 1] != '.');
        bool bang = b != std::string::npos && raw[b] == '!' && am_g->mode != AM_MODE_NMAKE;
        if ((pct || bang) && cond_line(raw.substr(b + 1), false)) continue;
        if (!cond_live()) continue;
      }
      std::string text = mac_expand_script(l.text);
      lines.push_back(def.keep(text));
      std::string rest;
      if (!am__set_line(text, &rest)) continue;
      size_t eq = rest.find_first_of("+=");
      std::string name = am_trim(rest.substr(0, eq));
      if (name.empty()) continue;
      macro_t* m = mac_lookup(name, true);
      undo.push_back({name, m ? m->value : std::string(), m != nullptr, m ? m->mflags : uint16_t(0),
                      m ? m->level : 4});
      set_directive(rest);
    }
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
      if (it->existed) {
        macro_t* m = mac_define(it->name, it->value, 0, it->level);
        if (m) m->mflags = it->flags;
      } else {
        am_macro_undefine(it->name);
      }
    }
    std::vector<uint32_t>& words = def.words.emplace_back(lines.size(), 0u);
    bldcm_tgt_inst_t in{};
    in.dep_count = static_cast<uint32_t>(deps.size());
    in.deps = deps.data();
    in.primary_dep = e->infer_src ? def.keep(am_audit_fold(am_path(e->infer_src))) : nullptr;
    in.reserved = 0;
    in.line_count = static_cast<uint32_t>(lines.size());
    in.lines = lines.data();
    in.line_attrs = words.data();
    def.insts.push_back(in);
  }
  if ((t->attr_clear & AM_A_CMP_NON_MF_DEPS) && am__nocmp_list) {
    std::string n = am_audit_fold(t->name);
    if (am__nocmp_names.insert(n).second) {
      am__words.push_back(n);
      list_append(am__nocmp_list, const_cast<char*>(am__words.back().c_str()));
    }
  }
  for (auto& in : def.insts) def.inst_ptrs.push_back(&in);
  std::vector<const char*> macros;
  for (const std::string& m : getMacroList(t)) macros.push_back(def.keep(m));
  bldcm_tgt_desc_t desc{static_cast<uint32_t>(def.inst_ptrs.size()), def.inst_ptrs.data(),
                        static_cast<uint32_t>(macros.size()), macros.data()};
  std::string name = am_audit_fold(t->name);
  am__flush();
  if (am_cm().bldcm_define_tgt(am__sess, name.c_str(), &desc) != 0)
    am_fatal(AM_M_CANT_DEFINE, t->name.c_str());
}

int am_audit_lookup(target_t* t) {
  std::string name = am_audit_fold(t->name);
  am__names_t sibs;
  am__siblings(t, &sibs);
  am__flush();
  int st = am_cm().bldcm_lookup_tgt(am__sess, name.c_str(), sibs.list);
  if (st == BLDR_CM_TGT_ST_ERROR) am_fatal(AM_M_CANT_LOOKUP, t->name.c_str());
  if (st == BLDR_CM_TGT_ST_CANT_REUSE || st == BLDR_CM_TGT_ST_DEP_MISMATCH ||
      st == BLDR_CM_TGT_ST_DEP_CHECKEDOUT)
    return 1;
  return st == BLDR_CM_TGT_ST_WINKED_IN ? 2 : 0;
}

void am_audit_cwd_changed() {
  if (!am__sess) return;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || am_ieq(cwd, am__last_dir)) return;
  am__last_dir = cwd;
  am__flush();
  (void)am_cm().bldcm_cwd_changed(am__sess);
}

void am_audit_open() {
  // Outside every view there is no session, and nothing to load for one.
  if (!am_cm_loaded() && !am_cm_view_here()) {
    am_g->f_cm_off = 1;
    return;
  }
  am__flush();
  int error = 0;
  am__sess = am_cm().bldcm_init_sess(am_g->session_flags, &error);
  if (!am__sess && error) am_fatal(AM_M_NO_SESSION);
  // Without a view configuration management is off, silently.
  if (!am__sess) am_g->f_cm_off = 1;
  char cwd[4096];
  if (am__sess && getcwd(cwd, sizeof cwd)) am__last_dir = cwd;
}

void am_audit_pass_lists() {
  if (!am__sess) return;
  auto L = [](int n) { return am__list(am_audit_list(n)); };
  list_handle_t makefiles = am__list(am_g->makefiles_read);
  am__nocmp_list = L(11);
  if (!am__nocmp_list && (am__nocmp_list = list_create(nullptr, 0)))
    am__lists.push_back(am__nocmp_list);
  am__flush();
  (void)am_cm().bldcm_alter_session(am__sess, nullptr, L(10), am__nocmp_list, L(9), L(8), L(0),
                                    L(1), L(2), L(5), L(3), L(4), L(12), makefiles,
                                    am_makefiles_affect_reuse() ? 1 : 0, L(6), L(7), 0, 0);
}

void am_audit_siblings_affect_reuse() {
  if (!am__sess) return;
  am__flush();
  (void)am_cm().bldcm_alter_session(am__sess, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    0, nullptr, nullptr, BLDCM_SIBLINGS_AFFECT_REUSE, 0);
}

bool am_audit_session() {
  return am__sess != nullptr;
}

void am_audit_start(target_t* t) {
  if (!am__sess || am__audit) return;
  am__audit_name = am_audit_fold(t->name);
  am__audit_temps.clear();
  am__names_t sibs;
  am__siblings(t, &sibs);
  am__flush();
  if (am_cm().bldcm_start_script_audit(am__sess, am__audit_name.c_str(), sibs.list, &am__audit) !=
      0) {
    am__audit = nullptr;
    const char* e = am_cm().view_last_error();
    am_fatal(AM_M_AUDIT_START, e && *e ? e : "the audit could not be started");
  }
}

bool am_audit_temp_file(const std::string& name) {
  if (!am__audit) return false;
  am__audit_temps.push_back(name);
  return true;
}

int am_audit_stop(target_t* t, bool failed) {
  if (!am__audit) return failed ? 0 : 1;
  for (const std::string& f : am__audit_temps) unlink(f.c_str());
  am__audit_temps.clear();
  am__flush();
  int st = am_cm().bldcm_stop_audit(am__sess, am__audit);
  int built = failed ? 0 : 1;
  if (st == 0 && !failed) {
    am__names_t sibs;
    am__siblings(t, &sibs);
    am__flush();
    int r = am_cm().bldcm_create_cr_dos_ip(am__sess, am__audit_name.c_str(), sibs.list, am__audit);
    built = r == BLDR_CM_TGT_ST_REBUILT ? 1 : r == BLDR_CM_TGT_ST_WINKED_IN ? 2 : 0;
  }
  am_cm().bldcm_cleanup_audit(am__sess, am__audit);
  am__audit = nullptr;
  if (st != 0) {
    const char* e = am_cm().view_last_error();
    am_fatal(AM_M_AUDIT_STOP, e && *e ? e : "the audit could not be read");
  }
  return built;
}

void am_audit_unaudited_rebuild() {
  if (!am__sess) return;
  // The script may run a make that stores derived objects: no read of
  // ours may hold the repository meanwhile.
  am_cm().vob_ob_end_reads();
  am_cm().bldcm_note_rebuild(am__sess);
}

int am_audit_abandon() {
  for (const std::string& f : am__audit_temps) unlink(f.c_str());
  am__audit_temps.clear();
  if (!am__audit) return 0;
  am__flush();
  int st = am_cm().bldcm_stop_audit(am__sess, am__audit);
  am_cm().bldcm_cleanup_audit(am__sess, am__audit);
  am__audit = nullptr;
  return st;
}

void am_audit_end_for_restart() {
  if (am_audit_abandon() != 0) {
    const char* e = am_cm().view_last_error();
    am_fatal(AM_M_AUDIT_STOP, e && *e ? e : "the audit could not be read");
  }
  // The new run opens a session of its own in the same view and
  // repositories: this one must not hold them while it runs.
  am_audit_close();
  if (am_cm_loaded()) am_cm().vob_ob_close_all();
}

void am_audit_close() {
  am_audit_abandon();
  if (am__sess) {
    am__flush();
    am_cm().bldcm_term_sess(am__sess);
    am__sess = nullptr;
  }
  for (auto& l : am__lists) list_destroy(&l);
  am__lists.clear();
  am__words.clear();
  am__nocmp_list = nullptr;
  am__nocmp_names.clear();
}
