// bldr_cm_lookup.cpp - configuration lookup: whether the derived object at
// a target's pathname can be reused, or one another view built can be
// winked in, or the target must be rebuilt (with the reason explained).
//
// Candidates are the derived objects of the target's name in its directory
// element.  They are screened by two hashes computed alike in every view
// and process: FNV-1a over the key dependency's OID bytes and over the
// recorded script text; only those that agree are matched in full.

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bldr_audit.h"
#include "bldr_cm_int.h"
#include "bldr_cm_known.h"
#include "bldr_obj_match.h"
#include "bldr_promote.h"
#include "ks/fileutl.h"
#include "ks/wild.h"
#include "mmake/bldr_cr_cache.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_stat.h"
#include "os/watch.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "view/view_stg.h"
#include "vob/vob.h"
#include "vob/vob_do.h"
#include "vob/vob_view.h"

namespace {

const char kProg[] = "bld/bldr_cm";

bool said(int level) {
  return mf_trace_gate_fast(kProg, level);
}

#define SAY(level, ...)                                                               \
  do {                                                                                \
    if (said(level)) imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1, __VA_ARGS__); \
  } while (0)

std::string cwd_now() {
  char b[4096];
  return getcwd(b, sizeof b) ? b : ".";
}

int g_walks = 0;           // makes walking their targets now
uint64_t g_cwd_moves = 0;  // chdirs of this library so far
// Walks begun or ended, rebuilds begun or ended, chdirs and changes of
// this build so far: while it stays, this process has run nothing that
// could have changed its own environment (scripts run as children; an
// inner make is a walk of its own).
uint64_t g_env_epoch = 0;
// Winkins this process has begun or ended: a status kept for a watch hold
// stands only while this stays.
uint64_t g_winkins = 0;

// The make's directory, kept while a walk goes on with no chdir of this
// library since it was asked: every target's lookup starts from it.
const std::string& cwd_in_walk() {
  static std::string kept;
  static bool valid = false;
  static uint64_t kept_at = 0;
  if (!valid || g_walks == 0 || kept_at != g_cwd_moves) {
    kept = cwd_now();
    valid = g_walks > 0;
    kept_at = g_cwd_moves;
  }
  return kept;
}

}  // namespace

int bldr_cm_lstat(const std::string& pn, struct stat* sb) {
  // The make's time check of the target took the status of its name and
  // of its dependencies' just before: those stand (see mf_stat.h), named
  // as the make asked, below its directory or by absolute name.
  if (g_walks > 0) {
    const std::string& cwd = cwd_in_walk();
    const size_t n = cwd.size();
    const bool below = pn.size() > n + 1 && pn[n] == '/' && pn.compare(0, n, cwd) == 0;
    if ((below && mf_stat_fresh_lstat_n(pn.c_str() + n + 1, pn.size() - n - 1, sb)) ||
        mf_stat_fresh_lstat_n(pn.c_str(), pn.size(), sb))
      return 0;
  }
  return lstat(pn.c_str(), sb);
}

uint64_t bldr_cm_status_stamp() {
  // Each counter only grows: their sum moves whenever one does.
  return g_walks > 0 ? 1 + g_env_epoch + g_cwd_moves + g_winkins : 0;
}

namespace {

bool is_do(uint32_t m) {
  return m == BLDR_MT_DO || m == BLDR_MT_VIEW_DO || m == BLDR_MT_DO_VERSION ||
         m == BLDR_MT_NSHAREABLE_DO;
}

// One watch hold for a walk's lookups while this build changes no file
// between them and runs no script: the make trusts the statuses it took
// for as long, so the view's files are read once for all of them.  Any
// change of this build, a chdir or a rebuild running elsewhere ends it.
bool g_walk_hold = false;
int g_running = 0;  // asynchronous rebuilds not yet collected

void end_walk_hold() {
  if (!g_walk_hold) return;
  g_walk_hold = false;
  os_watch_release();
}

bldr_cm_known_status& known_entry(const std::string& pn, bool* added) {
  // Found through a plain pointer once made, in the static block (mf_stat.cpp's fresh()).
  thread_local bldr_cm_known_table* at __attribute__((tls_model("initial-exec"))) = nullptr;
  if (!at) {
    thread_local bldr_cm_known_table known;
    at = &known;
  }
  return at->entry(pn, added);
}

// A target's lookup found its file as view_status would: a later target
// of the same hold that depends on it asks no more.
void known_target(const std::string& pn, const struct stat& sb, uint64_t hold, const tbs_oid_t& oid,
                  const tbs_oid_t& elem, uint32_t mtype) {
  if (!hold || !S_ISREG(sb.st_mode) || mtype == BLDR_MT_VERSION) return;
  bool added = false;
  bldr_cm_known_status& k = known_entry(pn, &added);
  k.hold = hold;
  k.winkins = g_winkins;
  k.note_file(sb);
  k.target = true;
  bldr_obj_status_t st;
  st.size = static_cast<uint64_t>(sb.st_size);
  st.mtime = static_cast<int64_t>(sb.st_mtime);
  st.ftype = 1;
  st.oid = oid;
  st.elem = elem;
  st.mtype = mtype;
  k.keep(st);
}

// The target's identities in the view, kept as its status too.
int target_oids(const std::string& pn, const struct stat& sb, tbs_oid_t* oid, tbs_oid_t* elem,
                uint32_t* mtype) {
  const uint64_t hold = os_watch_held();
  const int st = view_get_oids_held(pn.c_str(), &sb, hold, oid, elem, mtype);
  if (st == 0) known_target(pn, sb, hold, *oid, *elem, *mtype);
  return st;
}

// The view as the status source of matching, within the watch hold `hold`
// (os_watch_held()'s answer, which stands for a whole lookup).
int view_status_held(const std::string& pn, bldr_obj_status_t* out, uint64_t hold) {
  bool added = false;
  bldr_cm_known_status& k = known_entry(pn, &added);
  if (!added && hold && k.hold == hold && k.winkins == g_winkins) {
    k.give(out);
    return 0;
  }
  k.hold = hold;
  k.winkins = g_winkins;
  out->reset();
  struct stat sb;
  if (bldr_cm_lstat(pn, &sb) != 0) {
    out->st = 1002;
    k.present = false;
    k.keep(*out);
    return 0;
  }
  if (k.same_file(sb)) {
    k.give(out);
    return 0;
  }
  out->size = static_cast<uint64_t>(sb.st_size);
  out->mtime = static_cast<int64_t>(sb.st_mtime);
  out->ftype = S_ISDIR(sb.st_mode) ? 2 : S_ISLNK(sb.st_mode) ? 5 : 1;
  if (S_ISLNK(sb.st_mode)) {
    char text[1024];
    ssize_t n = readlink(pn.c_str(), text, sizeof text);
    if (n > 0 && static_cast<size_t>(n) < sizeof text)
      out->link_text.assign(text, static_cast<size_t>(n));
  }
  struct remember {
    bldr_cm_known_status& k;
    const struct stat& sb;
    bldr_obj_status_t* out;
    ~remember() {
      k.note_file(sb);
      k.keep(*out);
    }
  } keep{k, sb, out};
  view_get_oids_held(pn.c_str(), &sb, hold, &out->oid, &out->elem, &out->mtype);
  if (out->mtype == BLDR_MT_VERSION) {
    // The load names the version's element; a loaded file checked out or
    // changed since the load is no longer the version: it is private to the
    // view now.
    tbs_oid_t obj{}, el{};
    uint32_t mt = 0, ft = 0, flags = 0, rule = 0;
    char buf[1024];
    if (view_ws_lookup_pn(pn.c_str(), 0, 1, 0, nullptr, &obj, &el, &mt, &ft, &flags, nullptr, &rule,
                          nullptr, sizeof buf, buf) == 0) {
      if (tbs_oid_is_null(&out->elem)) out->elem = el;
      if (flags & (VIEW_LF_CHECKED_OUT | VIEW_LF_HIJACKED)) {
        out->oid = tbs_oid_null;
        out->mtype = BLDR_MT_VIEW_PVT;
      }
    }
  }
  return 0;
}

int view_status(const std::string& pn, bldr_obj_status_t* out) {
  return view_status_held(pn, out, os_watch_held());
}

}  // namespace

bool bldr_audit_hijacked(const char* pn) {
  tbs_oid_t obj{}, el{};
  uint32_t mt = 0, ft = 0, flags = 0, rule = 0;
  char buf[1024];
  return view_ws_lookup_pn(pn, 0, 1, 0, nullptr, &obj, &el, &mt, &ft, &flags, nullptr, &rule,
                           nullptr, sizeof buf, buf) == 0 &&
         (flags & VIEW_LF_HIJACKED);
}

namespace {

// The CRC-32 of a file's data (0 when it cannot be read).
uint32_t file_crc(const std::string& pn) {
  std::string data;
  FILE* f = std::fopen(pn.c_str(), "rb");
  if (!f) return 0;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  return bld_bridge_stg_crc32(data.data(), data.size());
}

bool patt(list_handle_t l, const std::string& pn) {
  return l && list_count(l) && fileutl_patt_list_match(l, pn.c_str());
}

// A special target's list names the target as the makefile does, or by
// its absolute pathname.
struct lookup_ctx;
bool tgt_patt(list_handle_t l, const lookup_ctx& c);

// A special target's list: the one the session was given (another make
// program's, through bldcm_alter_session), else the make's options store.
list_handle_t opts_list(const bldr_cm_sess_t* s, int index) {
  // Options-store index to session-field index (-1: the session has none).
  static const int kAt[BLDR_OPTS_PATT_COUNT] = {6,  9,  10, 13, -1, 5,  3,  1, 2,
                                                12, -1, 7,  8,  -1, 11, -1, 4};
  const int at = index >= 0 && index < BLDR_OPTS_PATT_COUNT ? kAt[index] : -1;
  if (s && at >= 0 && s->lists[at]) return s->lists[at];
  return bldr_opts_current ? bldr_opts_get_patt_list(bldr_opts_current, index) : nullptr;
}

// The allow and deny lists of winkin, kept with the text they came from.
struct view_list {
  std::string text;
  std::vector<tbs_uuid_t> views;
};

bool winkin_allowed(const tbs_uuid_t& from) {
  static view_list allow, deny;
  const char* a = mf_getenv("TVANE_WINKIN_VIEWS");
  const char* d = mf_getenv("TVANE_NO_WINKIN_VIEWS");
  bool use_allow = a && a[strspn(a, " \t")];
  const char* text = use_allow ? a : d;
  if (!text || !text[strspn(text, " \t")]) return true;
  view_list& l = use_allow ? allow : deny;
  if (l.text != text) {
    l.text = text;
    l.views.clear();
    const vob_view_hooks_t* hooks = vob_view_get_hooks();
    std::string words = text;
    size_t at = 0;
    while ((at = words.find_first_not_of(" \t", at)) != std::string::npos) {
      size_t end = words.find_first_of(" \t", at);
      std::string w = words.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end;
      vob_view_ident_t v{};
      if (!hooks || !hooks->view_by_tag || hooks->view_by_tag(hooks->ctx, w.c_str(), &v) != 0) {
        imsg_print_shared(IMSG_WARNING, kProg, nullptr, -1,
                          "Unable to lookup view \"%s\" for winkin views list, ignoring it.\n",
                          w.c_str());
        continue;
      }
      l.views.push_back(v.uuid);
    }
  }
  if (l.views.empty()) return true;
  bool listed = false;
  for (const tbs_uuid_t& u : l.views) listed = listed || tbs_uuid_eq(&u, &from);
  return use_allow ? listed : !listed;
}

std::vector<std::string> lines_of(const std::string& t) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= t.size()) {
    size_t nl = t.find('\n', at);
    out.push_back(t.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// A lookup's texts, whose room serves the next lookup again.
struct lookup_texts {
  std::string pn, script, cwd, dep_pn;
};

struct lookup_ctx {
  explicit lookup_ctx(lookup_texts& x) : pn(x.pn), script(x.script), cwd(x.cwd), dep_pn(x.dep_pn) {}
  bldr_cm_sess_t* s = nullptr;
  const char* name = "";
  bldr_cm_tgt_t* t = nullptr;
  std::string &pn, &script;  // the target's pathname and script
  std::string_view dir;      // the target's directory, a part of pn (set once)
  std::string& cwd;          // the make's directory, where dependency names start
  std::string& dep_pn;       // room for a dependency's pathname
  view_handle_t* vh = nullptr;
  vob_vob_h_t_struct* vob = nullptr;  // the repository of the target's directory
  uint32_t dir_dbid = 0;
  // Derived objects of a view-private directory are named in the nearest
  // versioned directory above it (vdir) by their path from there.
  std::string vdir, below;
  bool vob_done = false;
  list_handle_t cotargets = nullptr;  // the other targets of the target's rule
  // The session's trouble makers as the lookup began (shopping screens
  // candidates with them).
  std::unordered_map<std::string, uint64_t> tmakers;
};

// Finds the repository of the target's directory, once a lookup needs it.
vob_vob_h_t_struct* repo_of(lookup_ctx& c) {
  if (!c.vob_done) {
    c.vob_done = true;
    tbs_oid_t delem{};
    if (bldr_cm_versioned_dir(std::string(c.dir), &delem, &c.below) == 0) {
      c.vob = bldr_cm_repository_of(c.vh, delem, &c.dir_dbid);
      c.vdir = c.below.empty() ? c.dir : c.dir.substr(0, c.dir.size() - c.below.size() - 1);
    }
  }
  return c.vob;
}

// The name the target's derived objects have in their directory element.
std::string do_name(const lookup_ctx& c) {
  const std::string leaf = c.pn.substr(c.pn.rfind('/') + 1);
  return c.below.empty() ? leaf : c.below + "/" + leaf;
}

bool tgt_patt(list_handle_t l, const lookup_ctx& c) {
  return patt(l, c.t->pn) || patt(l, c.pn);
}

std::string_view cr_dir_in(const tbs_cr_t& cr) {
  // "host:dir" of the build.
  const char* w = cr.where_dir ? std::strchr(cr.where_dir, ':') : nullptr;
  return w ? w + 1 : "";
}

// The record's root for relative names, moved into this view: the record's
// build directory lies as far below its root as this build's below ours.
// A part of build_dir, which it lives as long as.
std::string_view root_here(const tbs_cr_t& cr, const std::string& build_dir) {
  const std::string_view root = bldr_cr_root_in(cr);
  const std::string_view where = cr_dir_in(cr);
  if (root.empty() || where.compare(0, root.size(), root) != 0) return build_dir;
  const std::string_view below = where.substr(root.size());
  if (build_dir.size() >= below.size() &&
      build_dir.compare(build_dir.size() - below.size(), below.size(), below) == 0)
    return std::string_view(build_dir).substr(0, build_dir.size() - below.size());
  return build_dir;
}

// The changed dependencies of each rule instance of an incremental target:
// those whose object as the view shows it now is among the mismatched ones
// (by OID, or by place for an object without one).
void record_changed(lookup_ctx& c, const bldr_obj_match_args_t& a,
                    const std::vector<std::string>& mism) {
  std::unordered_set<std::string> changed(mism.begin(), mism.end());
  c.t->changed.clear();
  for (const std::vector<std::string>& g : c.t->groups) {
    std::vector<std::string> out;
    for (const std::string& d : g) {
      const std::string p = d[0] == '/' ? d : c.cwd + "/" + d;
      bldr_obj_status_t now;
      if (a.status(p, &now) != 0 || now.st != 0) continue;
      bool is = changed.count(p) || changed.count(d);
      if (!is && !tbs_oid_is_null(&now.oid)) {
        char b[TBS_OID_STR_SIZE];
        tbs_oid_to_str(&now.oid, b, sizeof b);
        is = changed.count(b) != 0;
      }
      if (is) out.push_back(d);
    }
    c.t->changed.push_back(out);
  }
  c.t->changed_known = true;
}

// A target named by .MAKEFILES_IN_CONFIG_REC: each makefile read from
// outside the views must be one the candidate's record names (those inside
// the views are read by the audit and matched as its other objects are).
// 0, or 1 explained.
int makefiles_named(const lookup_ctx& c, const bldr_obj_match_args_t& a, int rej) {
  list_handle_t mfs = c.s->makefiles;
  if (!mfs || !list_count(mfs) ||
      !tgt_patt(opts_list(c.s, BLDR_OPTS_PATT_MAKEFILES_IN_CONFIG_REC), c))
    return 0;
  for (size_t i = 0; i < list_count(mfs); ++i) {
    const char* m = static_cast<const char*>(list_nth(mfs, i));
    if (!m || !*m || std::find(c.t->deps.begin(), c.t->deps.end(), m) != c.t->deps.end()) continue;
    const std::string pn = m[0] == '/' ? m : c.cwd + "/" + m;
    char root[4096];
    if (ws_find_ws_root_external(pn.c_str(), sizeof root, root) == 0) continue;
    bool named = false;
    for (uint32_t j = 0; j < a.cr->n_mfs && !named; ++j)
      named = a.cr->mfs_objs[j].name && bldr_obj_cr_pn(a, j) == pn;
    if (named) continue;
    if (said(rej)) {
      SAY(rej, "Cannot reuse \"%s\"\n", c.name);
      imsg_print_shared(IMSG_FRAGMENT, kProg, nullptr, -1,
                        "Makefile dependency \"%s\" was not a makefile dependency for target "
                        "candidate \"%s\"\n",
                        m, c.name);
    }
    return 1;
  }
  return 0;
}

// Evaluates one candidate: 0 (reused, or winked in for a shopping
// candidate), 1, 6, 9 or -1.
int evaluate(lookup_ctx& c, const tbs_cr_t& cr, const tbs_oid_t& cand, bool prev) {
  const int rej = prev ? 1 : 3;
  if (cr.format != TBS_CR_FORMAT) {
    SAY(rej, "Cannot reuse \"%s\"\n", c.name);
    return 1;
  }
  bool cmp_script =
      !(c.s->flags & 0x2) && !tgt_patt(opts_list(c.s, BLDR_OPTS_PATT_NO_CMP_SCRIPT), c);
  const std::string_view recorded = cr.n_scripts && cr.scripts[0] ? cr.scripts[0] : "";
  if (cmp_script && recorded != c.script) {
    if (!tgt_patt(opts_list(c.s, BLDR_OPTS_PATT_NO_PRINT_CMP_SCRIPT), c) && said(rej)) {
      SAY(rej, "Cannot reuse \"%s\" - build script mismatch\n", c.name);
      SAY(rej, "<<< current build script\n>>> \"%s\" build script\n", c.name);
      SAY(rej, "***************\n");
      for (const std::string& l : lines_of(c.script)) SAY(rej, "< %s\n", l.c_str());
      for (const std::string& l : lines_of(std::string(recorded))) SAY(rej, "> %s\n", l.c_str());
      SAY(rej, "***************\n");
    }
    return 1;
  }
  if (prev) {
    // Asked from the end: a record names the objects it built after the
    // ones it read.
    bool names_it = false;
    for (uint32_t i = cr.n_mfs; i > 0 && !names_it; --i)
      names_it = (cr.mfs_objs[i - 1].flags & TBS_CR_OBJ_BUILT_DO) &&
                 tbs_oid_eq(&cr.mfs_objs[i - 1].oid, &cand);
    if (!names_it && !tgt_patt(opts_list(c.s, BLDR_OPTS_PATT_DO_OID_IGNORED), c)) {
      SAY(rej, "Cannot reuse \"%s\" - copy of derived object\n", c.name);
      return 1;
    }
  }
  bldr_obj_match_args_t a;
  a.tgt_pn = c.name;
  a.cr = &cr;
  a.build_dir = c.cwd;
  a.root = root_here(cr, c.cwd);
  a.cr_build_dir = cr_dir_in(cr);
  a.prev_in_view = prev ? 1 : 0;
  a.no_cmp_non_mf_deps =
      (c.s->flags & 0x1) || tgt_patt(opts_list(c.s, BLDR_OPTS_PATT_NO_CMP_NON_MF_DEPS), c) ? 1 : 0;
  a.sibs_affect_reuse = (c.s->flags & 0x1000) || (c.t->attrs & 0x1000) ? 1 : 0;
  a.incremental_tgt = (c.t->attrs & 0x4) ? 1 : 0;
  a.cand_oid = cand;
  list_handle_t sib = opts_list(c.s, BLDR_OPTS_PATT_SIB_IGNORED),
                dep = opts_list(c.s, BLDR_OPTS_PATT_DEP_IGNORED),
                incr = opts_list(c.s, BLDR_OPTS_PATT_INCR_REPOSITORY_SIB);
  // The lists name objects as the makefile does (below the build
  // directory) or by absolute pathname.  The matchers live no longer than
  // this evaluation, and so does the context whose directory they name.
  const std::string* dir = &c.cwd;
  auto both = [dir](list_handle_t l, const std::string& p) {
    if (!l || !list_count(l)) return 0;
    const char* cell = fileutl_patt_list_matched_cell(l, p.c_str());
    if (!cell && p.size() > dir->size() && p.compare(0, dir->size(), *dir) == 0 &&
        p[dir->size()] == '/')
      cell = fileutl_patt_list_matched_cell(l, p.substr(dir->size() + 1).c_str());
    // A pattern without a stem names the object itself: the warning flag.
    return !cell ? 0 : std::strchr(cell, '%') ? 1 : 2;
  };
  // A list without patterns matches nothing: it is left unset, as the
  // matching asks an unset one nothing.
  auto some = [](list_handle_t l) { return l && list_count(l); };
  if (some(sib)) a.sib_ignored = [both, sib](const std::string& p) { return both(sib, p); };
  if (some(dep)) a.dep_ignored = [both, dep](const std::string& p) { return both(dep, p); };
  if (some(incr)) a.incr_repo_sib = [both, incr](const std::string& p) { return both(incr, p); };
  // The lookup holds the watch throughout: its id is read once for every
  // status the matching asks.
  const uint64_t hold = os_watch_held();
  a.status = [hold](const std::string& p, bldr_obj_status_t* o) {
    return view_status_held(p, o, hold);
  };
  a.crc = file_crc;
  lookup_ctx* cp = &c;
  a.version0 = [cp](const std::string& rel, const tbs_oid_t& cur, const tbs_oid_t& rec) {
    return bldr_obj_version0_accepts(repo_of(*cp), rel.c_str(), cur, rec) == 1;
  };
  vob_vob_h_t_struct* vob = c.vob;
  if (!prev)
    a.sib_has_data = [vob](const tbs_oid_t& sib) {
      uint32_t dbid = 0;
      char cont[1024];
      return vob && vob_obj_oid_to_dbid(vob, &sib, &dbid) == 0 &&
             vob_do_container_pname(vob, dbid, sizeof cont, cont) == 0 && access(cont, R_OK) == 0;
    };
  std::vector<std::string> mism;
  a.mismatches = &mism;
  a.tmakers = &c.s->tmakers;
  auto map = [](int r) { return r == 0 ? 0 : r == 1 ? 1 : r == 2 ? 6 : r == 3 ? 9 : -1; };
  // Every makefile dependency as it is now must be one the record used.
  bldr_obj_cr_index_t index;  // made as the checks need it
  if (!a.no_cmp_non_mf_deps && c.t->deps.size() > 8) a.cr_index = &index;
  // An incremental target's previous derived object: a dependency the
  // record used in another version (an object rebuilt since) is a changed
  // one, which the matching below lists for the rebuild over the changed
  // dependencies; refused here, the rebuild would run over all of them.
  std::unordered_set<std::string> compared;
  if (prev && a.incremental_tgt)
    for (uint32_t j = 0; j < cr.n_mfs; ++j)
      if (cr.mfs_objs[j].name && !(cr.mfs_objs[j].flags & TBS_CR_OBJ_NONCRITICAL) &&
          !(cr.mfs_objs[j].flags & TBS_CR_OBJ_BUILT_DO) &&
          (cr.mfs_objs[j].ftype == TBS_CR_FTYPE_FILE || cr.mfs_objs[j].ftype == TBS_CR_FTYPE_SLINK))
        compared.insert(bldr_obj_cr_pn(a, j));
  // Within a watch hold view_status gives a name the status it gave it
  // before (nothing between here and the matching winks in): the matching
  // takes the forward checks' statuses rather than asking again.
  bldr_obj_asked_t asked;
  const bool keep_asked = !a.no_cmp_non_mf_deps && hold != 0;
  if (keep_asked) {
    asked.dir = c.cwd;
    asked.reserve(c.t->deps.size());
  }
  if (!a.no_cmp_non_mf_deps) {
    std::string& p = c.dep_pn;  // one buffer for every dependency's pathname
    // The directory and its slash stay in it from one relative name to the
    // next: only the name is written again.
    const size_t base = c.cwd.size() + 1;
    bool has_dir = false;
    for (const std::string& d : c.t->deps) {
      if (d[0] == '/') {
        p = d;
        has_dir = false;
      } else {
        if (!has_dir) p.assign(c.cwd).push_back('/');
        has_dir = true;
        p.resize(base);
        p.append(d);
      }
      if (!compared.empty() && compared.count(p)) continue;
      bldr_obj_status_t* taken = keep_asked ? asked.keep(d) : nullptr;
      int f = bldr_obj_fwd_match_mfs_dep(a, p, taken);
      if (f != 0) return f < 0 ? -1 : 1;
    }
  }
  if (keep_asked) a.asked = &asked;
  if (makefiles_named(c, a, rej) != 0) return 1;
  int r = map(bldr_obj_match(a));
  a.asked = nullptr;  // the matching alone, before anything may wink in
  if (r != 0 && r != 6) return r;
  int n = map(bldr_obj_non_mfs_match(a));
  if (n != 0) r = n;
  if (prev && a.incremental_tgt && r == BLDR_CM_TGT_ST_DEP_MISMATCH) record_changed(c, a, mism);
  if (r != 0) return r;
  if (prev) return 0;
  int no_exec = (c.s->flags & 0x10) ? 1 : 0;
  g_winkins++;
  mf_stat_fresh_forget();  // the target and its siblings are written
  const int winked =
      bldr_obj_winkin_dos(a, c.vh, c.vob, no_exec, (c.s->flags & 0x4000) ? 1 : 0, c.cotargets);
  g_winkins++;
  if (winked != 0) return 1;
  if (!no_exec && bldr_cr_cache_read(BLDR_CR_CACHE_NAME, nullptr) == 0)
    bldr_cr_cache_add(nullptr, &cr);
  return 0;
}

// Whether the files at a and b hold the same bytes.
bool same_data(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = fa ? std::fopen(b.c_str(), "rb") : nullptr;
  bool same = fa && fb;
  char ba[65536], bb[65536];
  while (same) {
    size_t na = std::fread(ba, 1, sizeof ba, fa), nb = std::fread(bb, 1, sizeof bb, fb);
    same = na == nb && std::memcmp(ba, bb, na) == 0;
    if (na == 0 || na < sizeof ba) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

// Whether the view-private file at the target's pathname is a copy of one
// of the derived objects stored under its name there: the view knows the
// copy by no identity, but its data is that object's, byte for byte.
bool copy_of_do(lookup_ctx& c, const struct stat& sb) {
  if (!S_ISREG(sb.st_mode) || !repo_of(c)) return false;
  const std::string leaf = do_name(c);
  vob_cursor_h_t_struct* cursor = nullptr;
  bool copy = false;
  for (bool more = true; more && !copy;) {
    uint32_t dbids[64];
    int count = 0;
    if (vob_do_next_named_dos(c.vob, c.dir_dbid, leaf.c_str(), &cursor, 64, dbids, &count) != 0 ||
        count == 0)
      break;
    more = cursor != nullptr;
    for (int i = 0; i < count && !copy; ++i) {
      char cont[1024];
      struct stat csb;
      copy = vob_do_container_pname(c.vob, dbids[i], sizeof cont, cont) == 0 &&
             stat(cont, &csb) == 0 && csb.st_size == sb.st_size && same_data(cont, c.pn);
    }
  }
  if (cursor) vob_ob_cursor_close(c.vob, &cursor);
  return copy;
}

// Shops among the derived objects other builds stored under the target's
// name: 4 winked in, or prev_result.
int shop(lookup_ctx& c, const tbs_oid_t& prev_oid, int prev_result) {
  if (!repo_of(c)) return prev_result;
  uint32_t dir_dbid = c.dir_dbid;
  if (bldr_cm_calc_dep_hash(c.name, c.s, c.t) != 0) return -1;
  if (c.t->key_type == BLDR_MT_NSHAREABLE_DO) {
    SAY(2, "Primary dep of \"%s\" is a non-shareable DO; no point in shopping\n", c.name);
    return prev_result;
  }
  if (c.t->key_type == BLDR_MT_VIEW_PVT && !c.t->key_pn.empty()) {
    SAY(2, "Primary dep of \"%s\" is private to this view; no point in shopping\n", c.name);
    return prev_result;
  }
  const std::string& key_pn = c.t->key_pn;
  const tbs_oid_t key_oid = c.t->key_oid;
  const uint64_t key_hash = bldr_fnv1a(key_oid.bytes, sizeof key_oid.bytes);
  const uint64_t script_hash = bldr_fnv1a(c.script.data(), c.script.size());
  const std::string leaf = do_name(c);
  const bool screen_tmakers = !c.tmakers.empty() && !(c.s->flags & 0x1) &&
                              !tgt_patt(opts_list(c.s, BLDR_OPTS_PATT_NO_CMP_NON_MF_DEPS), c);
  if (said(4)) {
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                      "\"Trouble makers\" hashes for the build session:\n");
    for (const auto& [p, h] : c.tmakers)
      imsg_print_shared(IMSG_KIND9, kProg, nullptr, -1, "%s %016llx\n", p.c_str(),
                        static_cast<unsigned long long>(h));
  }
  SAY(2, "Shopping for DO named \"%s\" in VOB directory \"%s\"\n", leaf.c_str(), c.vdir.c_str());
  vob_cursor_h_t_struct* cursor = nullptr;
  int mismatches = 0;
  int result = prev_result;
  bool pure = mf_getenv("TVMAKE_PURE_SHOPPING") != nullptr;
  for (bool more = true; more && result == prev_result;) {
    uint32_t dbids[64];
    int count = 0;
    if (vob_do_next_named_dos(c.vob, dir_dbid, leaf.c_str(), &cursor, 64, dbids, &count) != 0 ||
        count == 0)
      break;
    more = cursor != nullptr;
    for (int i = 0; i < count; ++i) {
      tbs_oid_t oid{};
      if (vob_obj_get_oid(c.vob, dbids[i], &oid) != 0) continue;
      if (tbs_oid_eq(&oid, &prev_oid)) {
        ++c.s->srec[bldr_cm_sess::SREC_PREV_CANDIDATE];
        continue;
      }
      char cont[1024];
      int cst = vob_do_container_pname(c.vob, dbids[i], sizeof cont, cont);
      struct stat csb;
      bool gone = cst == 1002 || (cst == 0 && stat(cont, &csb) != 0 && errno == ENOENT);
      if (cst != 0 || gone || access(cont, R_OK) != 0) {
        // A candidate whose data is gone can never be winked in: it goes,
        // unless asked not to.  One this user cannot read stays.
        if (gone) ++c.s->srec[bldr_cm_sess::SREC_NO_DATA];
        if (gone && !pure) {
          vob_event_info_t ev{};
          vob_event_info_get_curr(c.vob, nullptr, &ev);
          vob_do_delete(c.vob, dbids[i], &ev);
        }
        continue;
      }
      tbs_cr_t cr{};
      uint32_t cr_dbid = 0;
      if (vob_do_get_cr(c.vob, &oid, &cr, &cr_dbid) != 0) continue;
      std::string rec_script = cr.n_scripts && cr.scripts[0] ? cr.scripts[0] : "";
      // The key dependency's recorded object, by its place in this view.
      bldr_obj_match_args_t pa;
      pa.cr = &cr;
      pa.build_dir = c.cwd;
      pa.root = root_here(cr, c.cwd);
      pa.cr_build_dir = cr_dir_in(cr);
      uint64_t cand_key = bldr_fnv1a(tbs_oid_null.bytes, sizeof tbs_oid_null.bytes);
      // A candidate that used another object than the view shows now at a
      // trouble maker's place would fail its match: it is passed over.
      bool troubled = false;
      for (uint32_t j = 0; j < cr.n_mfs; ++j) {
        const tbs_cr_mfs_obj_t& o = cr.mfs_objs[j];
        const bool tm_kind = screen_tmakers && o.ftype == TBS_CR_FTYPE_FILE &&
                             !(o.flags & TBS_CR_OBJ_BUILT_DO) &&
                             !((o.flags & TBS_CR_OBJ_DO_DEP) && o.mtype != BLDR_MT_DO_VERSION);
        if (key_pn.empty() && !tm_kind) continue;
        const std::string p = bldr_obj_cr_pn(pa, j);
        const uint64_t h = bldr_fnv1a(o.oid.bytes, sizeof o.oid.bytes);
        if (!key_pn.empty() && p == key_pn) cand_key = h;
        if (!tm_kind) continue;
        auto tm = c.tmakers.find(p);
        troubled = troubled || (tm != c.tmakers.end() && tm->second != h);
      }
      if (troubled) {
        tbs_cr_free(&cr);
        continue;
      }
      bool screened =
          cand_key == key_hash &&
          ((c.s->flags & 0x2) || bldr_fnv1a(rec_script.data(), rec_script.size()) == script_hash);
      if (!screened) {
        // A screened-out candidate is explained only with a script that
        // differs, where the listing says why.
        if (cand_key == key_hash) evaluate(c, cr, oid, false);
        tbs_cr_free(&cr);
        continue;
      }
      if (!winkin_allowed(cr.view_uuid)) {
        SAY(3, "Cannot reuse \"%s\" - winkin from view \"%s\" not allowed\n", c.name,
            cr.view_tag ? cr.view_tag : "");
        tbs_cr_free(&cr);
        continue;
      }
      // Objects the repository holds are shared by every view: the
      // unshared counters stay 0.
      ++c.s->srec[bldr_cm_sess::SREC_SHARED_EVALUATED];
      int r = evaluate(c, cr, oid, false);
      tbs_cr_free(&cr);
      if (r == 0) {
        result = BLDR_CM_TGT_ST_WINKED_IN;
        ++c.s->srec[bldr_cm_sess::SREC_SHARED_MATCHED];
        break;
      }
      if (++mismatches == 4 && (said(3) || mf_trace_gate("bldr_shopping_stats", 2))) {
        imsg_print_shared(
            IMSG_WARNING, kProg, nullptr, -1,
            "%d config-mismatches for target \"%s\" is a surprisingly large amount.\n", 4, c.name);
        imsg_print_shared(IMSG_NOTE, kProg, nullptr, -1,
                          "This may represent a defect in derived object shopping.\n");
      }
    }
  }
  if (cursor) vob_ob_cursor_close(c.vob, &cursor);
  return result;
}

int lookup(bldr_cm_sess_t* s, const char* name, bldr_cm_tgt_t* t, list_handle_t cotargets) {
  // The texts' room is kept from one lookup to the next; a lookup made
  // within one, were there any, takes room of its own.
  struct kept_room {
    lookup_texts texts;
    bool taken = false;
  };
  thread_local kept_room* at __attribute__((tls_model("initial-exec"))) = nullptr;  // one load
  if (!at) {
    thread_local kept_room room;
    at = &room;
  }
  kept_room& kept = *at;
  std::optional<lookup_texts> own;  // made only for a lookup within one
  struct take {
    bool& taken;
    const bool was;
    ~take() { taken = was; }
  } taking{kept.taken, kept.taken};
  lookup_ctx c(taking.was ? own.emplace() : kept.texts);
  kept.taken = true;
  c.cotargets = cotargets;
  if (!s->tmakers.empty()) c.tmakers = s->tmakers;  // mostly none: no copy made
  c.s = s;
  c.name = name;
  c.t = t;
  // Read only before anything of the lookup could move the directory.
  const std::string& cwd = cwd_in_walk();
  if (t->pn[0] == '/')
    c.pn.assign(t->pn);
  else
    c.pn.assign(cwd).append("/").append(t->pn);
  c.dir = std::string_view(c.pn).substr(0, c.pn.rfind('/'));
  c.cwd.assign(cwd);
  // The script as it will run: the recorded one was run so.
  list_handle_t substituted = bldr_cm_subst_script(s, t->script);
  bldr_audit_script_text_into(substituted ? substituted : t->script, &c.script);
  if (substituted) bldr_script_free(&substituted, MF_AREA_HEAP);
  if (s->view_cwd != cwd) {
    if (s->view) view_free_handle(s->view);
    s->view = nullptr;
    s->view_cwd = cwd;
    tbs_uuid_t vu{};
    if (ws_get_view(cwd.c_str(), &vu) != 0 ||
        view_get_handle_by_uuid(&vu, nullptr, nullptr, 0, &s->view) != 0)
      s->view = nullptr;
  }
  c.vh = s->view;
  if (!c.vh) return BLDR_CM_TGT_ST_CANT_REUSE;
  ++s->srec[bldr_cm_sess::SREC_LOOKED_UP];
  // The previous derived object: the one at the pathname in this view.
  tbs_oid_t prev{}, elem{};
  uint32_t mtype = 0;
  int result = BLDR_CM_TGT_ST_CANT_REUSE;
  struct stat sb;
  // The registration just before took the target's status: it stands
  // while this build has changed no file nor moved since (as the make's
  // own statuses do).
  const uint64_t stamp = t->reg_stamp;
  t->reg_stamp = 0;
  const bool registered = stamp != 0 && stamp == bldr_cm_status_stamp();
  if (registered) sb = t->reg_sb;
  if (!registered && bldr_cm_lstat(c.pn, &sb) != 0) {
    SAY(t->has_script ? 1 : 3, "No candidate in current view for \"%s\"\n", name);
  } else if (target_oids(c.pn, sb, &prev, &elem, &mtype) != 0 || !is_do(mtype)) {
    // A copy made with cp is told apart from any other file in the way.
    if (mtype == BLDR_MT_VIEW_PVT && copy_of_do(c, sb))
      SAY(1, "Cannot reuse \"%s\" - copy of derived object\n", t->pn.c_str());
    else
      SAY(1, "Cannot reuse \"%s\" - not a VOB derived object\n", name);
    prev = tbs_oid_null;
  } else {
    SAY(2, "Evaluating previous derived object in view for \"%s\"\n", name);
    ++s->srec[bldr_cm_sess::SREC_PREV_EVALUATED];
    tbs_cr_t cr{};
    bool cached = bldr_cr_cache_read(BLDR_CR_CACHE_NAME, nullptr) == 0 &&
                  bldr_cr_cache_fetch(nullptr, &prev, &cr) == 1;
    vob_vob_h_t_struct* h = nullptr;
    uint32_t dbid = 0, cr_dbid = 0;
    bool fetched = false;
    if (!cached && vob_do_oid_to_vobh(&prev, &h, &dbid) == 0 &&
        vob_do_get_cr(h, &prev, &cr, &cr_dbid) == 0)
      fetched = true;
    if (!cached && !fetched) {
      imsg_print_shared(IMSG_WARNING, kProg, nullptr, -1,
                        "Unable to get config record for current view candidate \"%s\" - %s\n",
                        name, "not found");
    } else {
      result = evaluate(c, cr, prev, true);
      if (fetched) tbs_cr_free(&cr);
      if (result == 0) ++s->srec[bldr_cm_sess::SREC_PREV_MATCHED];
    }
  }
  if (result == 0 || result == BLDR_CM_TGT_ST_DEP_CHECKEDOUT || result < 0) return result;
  bool skip =
      (s->flags & 0x4) || tgt_patt(opts_list(c.s, BLDR_OPTS_PATT_NO_WINK_IN), c) || !t->has_script;
  if (!skip) result = shop(c, prev, result);
  return result;
}

}  // namespace

int bldr_cm_calc_dep_hash(const char* tgt_name, bldr_cm_sess_t* s, bldr_cm_tgt_t* t) {
  (void)tgt_name;
  if (t->key_done) return 0;
  // Dependency names are the makefile's, from the make's directory.
  const std::string dir = cwd_now();
  for (const std::string& d : t->deps) {
    std::string p = d[0] == '/' ? d : dir + "/" + d;
    bldr_obj_status_t st;
    if (view_status(p, &st) != 0) return 1001;
    if (st.st != 0 || st.ftype == TBS_CR_FTYPE_DIR) continue;
    // A view-private file the repository never saw is no key; one the
    // view gave an identity (made here) says there is no point in shopping.
    if (tbs_oid_is_null(&st.oid) && tbs_oid_is_null(&st.elem)) continue;
    bldr_cm_tgt_t* sub = s->find(d);
    if (sub &&
        (sub->status == BLDR_CM_TGT_ST_REUSED || sub->status == BLDR_CM_TGT_ST_WINKED_IN ||
         sub->status == BLDR_CM_TGT_ST_REBUILT) &&
        said(3))
      imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                        "Found version OID for subtarget \"%s\" in config map\n", d.c_str());
    // Records name their objects without "." or ".." steps: so is the key
    // (a dependency "../x.c" of a target in a subdirectory is still found).
    std::vector<char> plain(p.begin(), p.end());
    plain.push_back('\0');
    fileutl_remove_embedded_dots(plain.data());
    t->key_pn = plain.data();
    t->key_oid = st.oid;
    t->key_class = st.ftype;
    t->key_type = st.mtype;
    break;
  }
  t->key_done = true;
  if (said(3)) {
    char text[TBS_OID_STR_SIZE];
    tbs_oid_to_str(&t->key_oid, text, sizeof text);
    uint64_t h = bldr_fnv1a(t->key_oid.bytes, sizeof t->key_oid.bytes);
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                      "Using version oid %s for predefined dependency hash (value is %lu)\n", text,
                      static_cast<unsigned long>(static_cast<uint32_t>(h ^ (h >> 32))));
  }
  return 0;
}

bldr_cm_walk_scope::bldr_cm_walk_scope() {
  end_walk_hold();
  ++g_walks;
  ++g_cwd_moves;  // the directory may have moved before the walk
  ++g_env_epoch;
  mf_stat_fresh_forget();
}

bldr_cm_walk_scope::~bldr_cm_walk_scope() {
  end_walk_hold();
  --g_walks;
  ++g_env_epoch;
}

extern "C" void bldr_cm_cwd_moved(void) {
  end_walk_hold();
  ++g_cwd_moves;
  ++g_env_epoch;
  mf_stat_fresh_forget();  // they name files from the directory left
}

extern "C" void bldr_cm_files_change(void) {
  end_walk_hold();
  ++g_env_epoch;
}

extern "C" void bldr_cm_rebuild_started(void) {
  end_walk_hold();
  ++g_running;
  ++g_env_epoch;
}

extern "C" void bldr_cm_rebuild_ended(void) {
  end_walk_hold();
  if (g_running > 0) --g_running;
  ++g_env_epoch;
}

bool bldr_cm_lookup_possible() {
  static std::string last_cwd;
  static bool last = false;
  static bool kept = false;
  static uint64_t kept_at = 0;
  // Outside a view the answer is no whatever the environment says: the
  // walk asks once a target, so the environment is not searched for it.
  if (!last && kept && g_walks > 0 && kept_at == g_cwd_moves) return false;
  // The walk asks at every target: the environment is searched once while
  // nothing has run that could change it.
  static bool no_audit = false;
  static bool env_kept = false;
  static uint64_t env_at = 0;
  if (!env_kept || g_walks == 0 || env_at != g_env_epoch) {
    no_audit = mf_getenv("TOLVMAKE_NO_AUDIT") != nullptr;
    env_kept = g_walks > 0;
    env_at = g_env_epoch;
  }
  if (no_audit || bldr_lookup_off_by_option) return false;
  if (kept && g_walks > 0 && kept_at == g_cwd_moves) return last;
  std::string cwd = cwd_now();
  if (cwd != last_cwd) {
    tbs_uuid_t vu{};
    last_cwd = cwd;
    last = ws_get_view(cwd.c_str(), &vu) == 0;
    if (last) mf_stat_fresh_enable();
  }
  kept = g_walks > 0;
  kept_at = g_cwd_moves;
  return last;
}

int bldr_cm_set_tgt_dep_groups(bldr_cm_sess_t* s, const char* tgt_name,
                               std::vector<std::vector<std::string>> groups) {
  bldr_cm_tgt_t* it = s->find(tgt_name);
  if (!it) return MF_ST_ERROR;
  it->groups = std::move(groups);
  return 0;
}

void bldr_cm_drop_tgt_deps(bldr_cm_sess_t* s, const char* tgt_name) {
  bldr_cm_tgt_t* it = s->find(tgt_name);
  if (!it) return;
  // The names' room serves the next target's.
  it->deps.clear();
  if (it->deps.capacity() > s->spare_deps.capacity()) s->spare_deps.swap(it->deps);
  std::vector<std::string>().swap(it->deps);
  std::vector<std::vector<std::string>>().swap(it->groups);
}

std::vector<std::string> bldr_cm_spare_deps(bldr_cm_sess_t* s) {
  std::vector<std::string> room;
  room.swap(s->spare_deps);
  return room;
}

bool bldr_cm_changed_deps(bldr_cm_sess_t* s, const char* tgt_name,
                          std::vector<std::vector<std::string>>* out) {
  bldr_cm_tgt_t* it = s->find(tgt_name);
  if (!it || !it->changed_known) return false;
  *out = it->changed;
  return true;
}

int bldr_cm_set_recorded_script(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t script) {
  bldr_cm_tgt_t* it = s->find(tgt_name);
  if (!it) return MF_ST_ERROR;
  it->recorded_script = script;
  return 0;
}

int bldr_cm_set_tgt_deps(bldr_cm_sess_t* s, const char* tgt_name, std::vector<std::string> deps,
                         uint32_t attrs) {
  bldr_cm_tgt_t* it = s->find(tgt_name);
  if (!it) return MF_ST_ERROR;
  it->deps = std::move(deps);
  it->attrs = attrs;
  return 0;
}

extern "C" int bldr_cm_lookup_tgt(bldr_cm_sess_t* s, const char* tgt_name,
                                  list_handle_t cotargets) {
  bldr_cm_tgt_t* it = s->find(tgt_name);
  if (!it) {
    MF_INT_ERROR(kProg, _bldr_cm_mmake_msg_table_adr(), 0, tgt_name);
    return -1;
  }
  bldr_cm_tgt_t& t = *it;
  if (t.status == BLDR_CM_TGT_ST_UNDEFINED) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                      "Target \"%s\" was not defined in bldr_cm session\n", tgt_name);
    t.status = BLDR_CM_TGT_ST_LOOKUP_PENDING;
    return -1;
  }
  if (t.status != BLDR_CM_TGT_ST_LOOKUP_PENDING) return t.status;
  double began = said(3) ? bldr_cm_now() : 0;
  if (said(4))
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                      "\x01\x01"
                      "1B***** START LOOKUP: \"%s\" *****\x01\x01"
                      "0B\n",
                      tgt_name);
  // One lookup runs no script: the view's files are read once for it,
  // as of its start, instead of again for every dependency it compares.
  const bool shared = g_walks > 0 && g_running == 0;
  if (!shared) end_walk_hold();
  const bool held = g_walk_hold;
  if (!held) os_watch_hold();
  const uint64_t winkins = g_winkins;
  int r = lookup(s, tgt_name, &t, cotargets);
  if (held && g_winkins != winkins)
    end_walk_hold();
  else if (!held && shared && g_winkins == winkins)
    g_walk_hold = true;
  else if (!held)
    os_watch_release();
  // Another target's check takes its statuses afresh: this one's may have
  // winked in, and a rebuild may follow.
  mf_stat_fresh_forget();
  if (said(3))
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "Total lookup time (s): %f \n",
                      bldr_cm_now() - began);
  t.status = r < 0 ? BLDR_CM_TGT_ST_LOOKUP_PENDING : r;
  return r;
}
