// bldr_javac_infer.cpp - learning class dependencies from the audit of a
// Java class target's rebuild: every class family the script wrote has
// its ".dep" file rewritten from the families touched before it, each
// rewritten file becomes a derived object of the view, and the cycle
// search over the whole javac dependency cache brings every cached file
// into line with the compile cycles found (members name each other as
// cotargets; a class that left a cycle loses them).
//
// A failure here never fails the build: the caller warns and goes on.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bldr_int.h"
#include "mmake/bldr_cr_cache.h"
#include "mmake/bldr_javac.h"
#include "view/audit_file.h"
#include "view/view.h"
#include "view/view_audit.h"
#include "view/view_bld.h"

namespace {

const char kProg[] = "bld/bldr_cr";
constexpr size_t kPathMax = 1024;
// The repository library's meta-type of a derived object kept in a view.
constexpr uint32_t kViewDoMtype = 22;

void jtrace(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void jtrace(int level, const char* fmt, ...) {
  if (!bldr_cr_javac_trace(level)) return;
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  imsg_print_shared(IMSG_TRACE, "javac", nullptr, -1, "%s", buf);
}

void say(int kind, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void say(int kind, const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  imsg_print_shared(kind, kProg, nullptr, -1, "%s", buf);
}

bool oid_is_null(const view_oid_t& o) {
  for (unsigned char b : o.bytes)
    if (b) return false;
  return true;
}

bool ev_on(const char* name) {
  const char* v = mf_getenv(name);
  return v && *v;
}

bool ev_matches(const char* name, const char* dep_file_pn) {
  const char* v = mf_getenv(name);
  return v && *v && bldr_cr_javac_ev_matches(dep_file_pn, v);
}

std::string host_name() {
  char h[256] = "";
  if (gethostname(h, sizeof h - 1) != 0) return "localhost";
  return h;
}

// The three messages of a dependency file that did not become a derived
// object; the work goes on.
void warn_not_do(const char* class_pn, int st) {
  say(IMSG_WARNING, "Failed to make .JAVAC discovered dependency file for %s\n", class_pn);
  say(IMSG_NOTE, "into a derived object: %s\n", bldr_cm_printable_status_spelling(st));
  say(IMSG_NOTE, "(This may prevent winkins to other views of some .class DOs.)\n");
}

// Ordered families by key, holding without owning.
struct family_view {
  java_family_table_t* t = bldr_cr_new_family_table_view();
  ~family_view() { bldr_cr_free_family_table(&t); }
};

}  // namespace

extern "C" {

int bldr_cr_make_dep_file_do(const char* class_pn, const char* java_pn) {
  const char* dp = bldr_utl_javac_dep_file_pn(class_pn);
  if (!dp) return MF_ST_ERROR;
  if (!java_pn || !*java_pn) {
    say(IMSG_WARNING, ".JAVAC .java file not known for %s.\n", class_pn);
    return MF_ST_ERROR;
  }
  std::string dep_pn = dp;
  char java_abs[kPathMax];
  if (bldr_utl_cwd_accessible_abs_pn(java_pn, sizeof java_abs, java_abs) != 0) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
    return MF_ST_ERROR;
  }
  char cwd[kPathMax];
  struct stat sb;
  if (!getcwd(cwd, sizeof cwd) || stat(cwd, &sb) != 0) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_STAT, cwd, std::strerror(errno));
    return MF_ST_ERROR;
  }
  if (stat(java_abs, &sb) != 0) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_STAT, java_abs, std::strerror(errno));
    return MF_ST_ERROR;
  }
  struct stat db;
  if (stat(dep_pn.c_str(), &db) != 0) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_STAT, dep_pn.c_str(), std::strerror(errno));
    return MF_ST_ERROR;
  }
  // The file becomes an object of the view's object table: a derived
  // object whose record names the source as its only input.
  tbs_uuid_t vu{};
  view_handle_t* vh = nullptr;
  if (ws_get_view(cwd, &vu) != 0 || view_get_handle_by_uuid(&vu, nullptr, nullptr, 0, &vh) != 0 ||
      !vh)
    return 1003;
  view_obj_rec_t rec{};
  int st = view_obj_register(vh, dep_pn.c_str(), kViewDoMtype, nullptr, &rec);
  view_free_handle(vh);
  if (st != 0) return st;
  view_oid_t oid{}, jelem{}, joid{};
  mf_stat_cache_t* sc = bldr_utl_javac_dep_stat_cache();
  if (sc) mf_stat_inval_obj(sc, dep_pn.c_str());
  st = bldr_utl_javac_current_oid(dep_pn.c_str(), &oid);
  if (st != 0) return st;
  {
    tbs_oid_t o{}, el{};
    uint32_t mt = 0;
    if (view_get_oids(java_abs, 0, &o, &el, &mt) == 0) {
      std::memcpy(joid.bytes, &o, 16);
      std::memcpy(jelem.bytes, &el, 16);
    }
  }

  std::string host = host_name(), where = host + ":" + cwd;
  std::string user = std::to_string(getuid()), group = std::to_string(getgid());
  static char empty[] = "";
  std::string script;
  std::vector<std::string> names = {java_abs, dep_pn};
  tbs_cr_mfs_obj_t objs[2] = {};
  std::memcpy(objs[0].oid.bytes, joid.bytes, 16);
  std::memcpy(objs[0].elem_oid.bytes, jelem.bytes, 16);
  objs[0].mtime = static_cast<int64_t>(sb.st_mtime);
  objs[0].vob_index = TBS_CR_VOB_NONE;
  objs[0].flags = TBS_CR_OBJ_DETECTED_DEP;
  objs[0].ftype = TBS_CR_FTYPE_FILE;
  objs[0].name = names[0].data();
  std::memcpy(objs[1].oid.bytes, oid.bytes, 16);
  objs[1].mtime = static_cast<int64_t>(db.st_mtime);
  objs[1].vob_index = TBS_CR_VOB_NONE;
  objs[1].flags = TBS_CR_OBJ_BUILT_DO;
  objs[1].ftype = TBS_CR_FTYPE_FILE;
  objs[1].mtype = kViewDoMtype;
  objs[1].name = names[1].data();
  char* scripts[1] = {script.data()};
  tbs_cr_t cr{};
  cr.format = TBS_CR_FORMAT;
  cr.build_time = static_cast<int64_t>(time(nullptr));
  cr.uid = static_cast<int32_t>(getuid());
  cr.gid = static_cast<int32_t>(getgid());
  cr.user = user.data();
  cr.group = group.data();
  cr.host = host.data();
  cr.platform = empty;
  cr.where_dir = where.data();
  cr.view_tag = empty;
  cr.view_loc = empty;
  cr.target = dep_pn.data();
  cr.n_mfs = 2;
  cr.mfs_objs = objs;
  cr.n_scripts = 1;
  cr.scripts = scripts;
  if (bldr_cr_cache_read_own() == 0) bldr_cr_cache_add(nullptr, &cr);
  return bldr_utl_javac_dep_cache_dep_file_was_choided(dep_pn.c_str(), &oid);
}

int bldr_cr_rewrite_dep_file(javac_dep_cache_entry_t* entry, const char* class_pn) {
  list_handle_t deps = bldr_utl_clone_javac_dep_list(entry->dep_list);
  if (!deps) return MF_ST_ERROR;
  std::unique_ptr<ks_list, void (*)(ks_list*)> guard(
      deps, [](ks_list* l) { bldr_utl_require_destroy_javac_dep_list(&l); });
  // The entry is replaced by the write: keep what the rewrite needs.
  std::string dep_pn = entry->dep_file_pn, name = entry->my_class_tgt_name;
  std::string java = entry->java_file_pn ? entry->java_file_pn : "";
  int st = bldr_utl_write_javac_dep_file(dep_pn.c_str(), entry->is_conservative, name.c_str(), deps,
                                         java.empty() ? nullptr : java.c_str());
  if (st != 0) return st;
  st = bldr_cr_make_dep_file_do(class_pn, java.c_str());
  if (st != 0) warn_not_do(class_pn, st);
  return 0;
}

static int reconcile_entry(javac_dep_cache_entry_t* e, const char* class_pn, jcc_t* k,
                           const std::unordered_map<std::string, jcc_t*>& by_path) {
  bool check = ev_on("TVANE_JAVAC_CHECK_UNCYCLES");
  if (oid_is_null(e->dep_file_oid)) {
    if (bldr_cr_javac_trace(2))
      say(IMSG_WARNING, "Can't reconcile out-of-VOB .JAVAC file %s\n", e->dep_file_pn);
    return 0;
  }
  jtrace(3, "Reconciling cache entry with cycle %s...\n", k->label);
  int count = 0;
  bool reached_end = true;
  for (size_t i = 0; i < list_count(e->dep_list); ++i) {
    auto* d = static_cast<javac_dep_t*>(list_nth(e->dep_list, i));
    if (!d->cotarget || d->inner) continue;
    jtrace(3, "Examining cache entry co-target %s...\n", d->path ? d->path : "");
    auto it = by_path.find(d->path ? d->path : "");
    if (it == by_path.end()) {
      reached_end = false;
      break;
    }
    jtrace(3, " Was mentioned in a cycle.\n");
    if (it->second != k) {
      jtrace(3, " (But in cycle %s, not this one.)\n", it->second->label);
      reached_end = false;
      break;
    }
    jtrace(3, " (In this cycle.)\n");
    ++count;
  }
  if (reached_end && count + 1 == k->member_nodes.num_nodes) return 0;
  if (bldr_cr_javac_trace(2)) {
    say(IMSG_TRACE, "A .class dependency cycle has been discovered or updated.\n");
    say(IMSG_TRACE, "Updating .JAVAC discovered dependency file %s ...\n", e->dep_file_pn);
  }
  if (k->member_nodes.num_nodes < count + 1 && (check || bldr_cr_javac_trace(2))) {
    say(IMSG_TRACE, "A previously discovered .class dependency cycle has been reduced.\n");
    say(IMSG_TRACE, "Updating .JAVAC discovered dependency file %s ...\n", e->dep_file_pn);
    if (check) {
      say(IMSG_ERROR, "Did not expect to reduce a cycle now.  Bug?\n");
      bldr_cr_report_javac_inconsistency("check_uncycles1", e->dep_file_pn);
    }
  }
  std::unordered_set<std::string> members;
  for (int i = 0; i < k->member_nodes.num_nodes; ++i)
    members.insert(k->member_nodes.nodes[i]->class_abs_pn);
  for (size_t i = 0; i < list_count(e->dep_list);) {
    auto* d = static_cast<javac_dep_t*>(list_nth(e->dep_list, i));
    if (d->inner || d->precotarget) {
      ++i;
    } else if (d->cotarget) {
      list_remove_at(e->dep_list, i);
      bldr_utl_destroy_javac_dep(&d);
    } else {
      if (d->path && members.count(d->path)) d->precotarget = 1;
      ++i;
    }
  }
  for (int i = 0; i < k->member_nodes.num_nodes; ++i) {
    jcn_t* m = k->member_nodes.nodes[i];
    if (std::strcmp(m->class_abs_pn, class_pn) == 0) continue;
    javac_dep_t* d = bldr_utl_new_javac_dep(m->class_tgt_name, m->class_abs_pn, 0, 0);
    if (!d) {
      MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
      return MF_ST_ERROR;
    }
    d->cotarget = 1;
    list_append(e->dep_list, d);
  }
  return bldr_cr_rewrite_dep_file(e, class_pn);
}

static int check_uncycle_entry(javac_dep_cache_entry_t* e, const char* class_pn) {
  bool check = ev_on("TVANE_JAVAC_CHECK_UNCYCLES");
  if (oid_is_null(e->dep_file_oid)) return 0;
  jtrace(3, "Checking if cached %s must be uncycled...\n", e->dep_file_pn);
  bool changed = false;
  for (size_t i = 0; i < list_count(e->dep_list);) {
    auto* d = static_cast<javac_dep_t*>(list_nth(e->dep_list, i));
    if (d->conservative) {
      jtrace(3, "Conservative dep %s, precludes presense of cycles.\n", d->name);
      break;
    }
    if (d->precotarget) {
      jtrace(3, "Pre-cotarget dep %s, indicates presense of cycles, keeping.\n", d->name);
      d->precotarget = 0;
      changed = true;
    } else if (d->cotarget && d->inner) {
      jtrace(3, "Inner-class dep %s, keeping.\n", d->name);
    } else if (d->cotarget) {
      jtrace(3, "Cotarget dep %s, skipping.\n", d->name);
      list_remove_at(e->dep_list, i);
      bldr_utl_destroy_javac_dep(&d);
      changed = true;
      continue;
    } else {
      jtrace(3, "Regular dep %s, keeping.\n", d->name);
    }
    ++i;
  }
  if (!changed) return 0;
  if (check || bldr_cr_javac_trace(2)) {
    say(IMSG_TRACE, "A previously discovered .class dependency cycle has been removed.\n");
    say(IMSG_TRACE, "Updating .JAVAC discovered dependency file %s ...\n", e->dep_file_pn);
    if (check) {
      say(IMSG_ERROR, "Did not expect to burst a cycle now.  Bug?\n");
      bldr_cr_report_javac_inconsistency("check_uncycles2", e->dep_file_pn);
    }
  }
  return bldr_cr_rewrite_dep_file(e, class_pn);
}

int bldr_cr_reconcile_cycles_with_cache(int num_cycles, jcc_t** cycles) {
  std::unordered_map<std::string, jcc_t*> by_path;
  std::unordered_set<std::string> handled;
  by_path.reserve(64);
  handled.reserve(64);
  jtrace(3, "Reconciling cycles with cache...\n");
  for (int c = 0; c < num_cycles; ++c) {
    jcc_t* k = cycles[c];
    jtrace(3, "Noting members of cycle %s...\n", k->label);
    for (int i = 0; i < k->member_nodes.num_nodes; ++i) {
      const char* pn = k->member_nodes.nodes[i]->class_abs_pn;
      if (by_path.emplace(pn, k).second) jtrace(3, " Noted %s.\n", pn);
    }
  }
  javac_dep_cache_entry_t* e = nullptr;
  // A rewrite replaces the entry in its slot, so the walk goes on by index.
  for (int cur = bldr_utl_next_in_javac_dep_cache(0, &e); e;
       cur = bldr_utl_next_in_javac_dep_cache(cur, &e)) {
    if (e->doomed) {
      jtrace(3, "Cache entry doomed, skipping: %s...\n", e->my_class_tgt_name);
      continue;
    }
    if (!handled.insert(e->dep_file_pn).second) {
      jtrace(3, "Cache entry processed, skipping: %s...\n", e->my_class_tgt_name);
      continue;
    }
    const char* cls = bldr_utl_javac_dep_file_class_pn(e->dep_file_pn);
    if (!cls) return MF_ST_ERROR;
    if (std::strlen(cls) >= kPathMax) {
      MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
      return MF_ST_ERROR;
    }
    std::string class_pn = cls;
    std::string tgt = e->my_class_tgt_name;
    int st;
    auto it = by_path.find(class_pn);
    if (it != by_path.end()) {
      jtrace(3, "Cache entry mentioned in cycles: %s...\n", tgt.c_str());
      st = reconcile_entry(e, class_pn.c_str(), it->second, by_path);
    } else {
      jtrace(3, "Cache entry not mentioned in cycles: %s...\n", tgt.c_str());
      st = check_uncycle_entry(e, class_pn.c_str());
    }
    jtrace(3, "-----\n");
    if (st != 0) return st;
  }
  if (mf_getenv("TVANE_JAVAC_CHECK_CYCLES")) bldr_cr_check_cycles(cycles, num_cycles);
  return 0;
}

int bldr_cr_analyze_class_cycles(const char* dep_file_pn) {
  if (ev_matches("TVANE_JAVAC_SHOULD_TRACE", dep_file_pn)) bldr_cr_set_forced_java_trace(1);
  stg_area_t area = stg_create_area(4096);
  if (!area) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
    bldr_cr_set_forced_java_trace(0);
    return MF_ST_ERROR;
  }
  jcn_hash_t* hash = bldr_cr_new_node_hash();
  list_handle_t backedges = list_create(nullptr, 0);
  int num_cycles = 0;
  jcc_t** cycles = nullptr;
  int st = hash && backedges ? 0 : MF_ST_ERROR;
  if (st != 0) MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
  if (st == 0) st = bldr_cr_build_class_graph(area, hash);
  if (st == 0) st = bldr_cr_find_backedges(backedges);
  if (st == 0) {
    if (ev_matches("TVANE_JAVAC2TXT", dep_file_pn))
      bldr_cr_dump_class_graph_txt(dep_file_pn, "precycle");
    if (ev_matches("TVANE_JAVAC2DOT", dep_file_pn))
      bldr_cr_dump_class_graph_dot(dep_file_pn, "precycle", 0, nullptr);
    if (list_count(backedges) > 0) {
      if (bldr_cr_javac_trace(3)) bldr_cr_trace_outbound_lists();
      cycles = static_cast<jcc_t**>(stg_array_create(area, list_count(backedges), sizeof(jcc_t*)));
      if (!cycles) {
        MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
        st = MF_ST_ERROR;
      } else {
        ev_matches("TVANE_JAVAC_CYCLES_BREAK_WHEN", dep_file_pn);
        st = bldr_cr_require_cycles(area, &num_cycles, &cycles);
      }
    } else {
      jtrace(3, "No backedges found in class graph.\n");
    }
  }
  if (st == 0) st = bldr_cr_reconcile_cycles_with_cache(num_cycles, cycles);
  if (st == 0) {
    if (ev_matches("TVANE_JAVAC2DOT", dep_file_pn))
      bldr_cr_dump_class_graph_dot(dep_file_pn, "postcycle", num_cycles, cycles);
    if (ev_matches("TVANE_JAVAC2TXT", dep_file_pn))
      bldr_cr_dump_class_graph_txt(dep_file_pn, "postcycle");
  }
  list_destroy(&backedges);
  bldr_cr_destroy_class_graph(&area);
  bldr_cr_free_node_hash(&hash);
  bldr_cr_set_forced_java_trace(0);
  return st;
}

int bldr_cr_update_class_cycles(java_family_t* f) {
  const char* dp = bldr_utl_javac_dep_file_pn(f->class_pn);
  if (!dp) return MF_ST_ERROR;
  std::string family_dep = dp;
  std::deque<std::string> work = {family_dep};
  std::unordered_set<std::string> seen = {family_dep};
  seen.reserve(512);
  mf_stat_cache_t* sc = bldr_utl_javac_dep_stat_cache();
  while (!work.empty()) {
    std::string pn = work.front();
    work.pop_front();
    list_handle_t deps = nullptr;
    if (!bldr_utl_javac_dep_cache_has_dep_file(pn.c_str(), &deps)) {
      bool exists = sc ? mf_stat_obj_exists(sc, pn.c_str()) == 0 : access(pn.c_str(), F_OK) == 0;
      if (exists) {
        const char* java = nullptr;
        int st = bldr_utl_read_javac_dep_file(pn.c_str(), &deps, &java);
        if (st != 0) {
          say(IMSG_WARNING, "Failed to read .JAVAC discovered dependency file \"%s\": %s\n",
              pn.c_str(), bldr_cm_printable_status_spelling(st));
          say(IMSG_WARNING,
              "(This may result in incorrect rebuilds of this or dependent targets.)\n");
          bldr_utl_require_destroy_javac_dep_list(&deps);
          return 0;
        }
      }
    }
    for (size_t i = 0; i < list_count(deps); ++i) {
      auto* d = static_cast<javac_dep_t*>(list_nth(deps, i));
      if (d->conservative || d->inner || !d->path) continue;
      const char* ddp = bldr_utl_javac_dep_file_pn(d->path);
      if (!ddp) {
        bldr_utl_require_destroy_javac_dep_list(&deps);
        return MF_ST_ERROR;
      }
      if (seen.insert(ddp).second) work.emplace_back(ddp);
    }
    bldr_utl_require_destroy_javac_dep_list(&deps);
  }
  return bldr_cr_analyze_class_cycles(family_dep.c_str());
}

int bldr_cr_infer_class_deps(list_handle_t accesses, const char* tgt_pn, const char* tgt_mf_name,
                             int auto_checkout) {
  if (!tgt_pn || !*tgt_pn || std::strlen(tgt_pn) >= kPathMax) return MF_ST_ERROR;
  auto member = std::make_unique<family_view>();
  family_view updated;
  if (!member->t || !updated.t) {
    MF_INT_ERROR(kProg, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_HASH);
    return MF_ST_ERROR;
  }
  java_family_table_t* families = nullptr;
  int st = bldr_cr_build_java_families(accesses, &families);
  std::unique_ptr<java_family_table_t, void (*)(java_family_table_t*)> fguard(
      families, [](java_family_table_t* t) { bldr_cr_free_family_table(&t); });
  if (st != 0) return st;
  if (bldr_cr_javac_trace(3)) {
    jtrace(3, "Accessor objects from which dependencies are gleaned:\n");
    for (size_t i = 0; i < list_count(accesses); ++i) {
      auto* a = static_cast<java_file_access_t*>(list_nth(accesses, i));
      jtrace(3, " %s(%s)\n", a->produced ? "w" : "r", a->pn);
      if (a->end_of_group)
        jtrace(3, "----- (end of target group member build script accesses) -----\n");
    }
  }
  bool prev_end = false;
  for (size_t i = 0; i < list_count(accesses); ++i) {
    auto* a = static_cast<java_file_access_t*>(list_nth(accesses, i));
    if (prev_end) {
      member = std::make_unique<family_view>();
      if (!member->t) {
        MF_INT_ERROR(kProg, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_HASH);
        return MF_ST_ERROR;
      }
    }
    prev_end = a->end_of_group != 0;
    if (a->is_class && a->is_inner) continue;
    java_family_t* f = bldr_cr_family_lookup(families, a->pn);
    if (!f) {
      say(IMSG_ERROR, "Failed to infer the .JAVAC family for \"%s\".\n", a->pn);
      return MF_ST_ERROR;
    }
    jtrace(3, "Looked up %s to yield %s|%s pairing.\n", a->pn, f->class_pn,
           f->source_pn ? f->source_pn : "");
    const char* fname = bldr_cr_java_family_name(f->class_pn);
    if (!fname) return MF_ST_ERROR;
    bldr_cr_family_table_add(member->t, fname, f);
    f->produced |= a->produced;
    if (!(a->is_class && a->produced)) continue;
    if (!f->source_pn) {
      say(IMSG_WARNING, ".JAVAC .java file not known for %s.\n", f->class_pn);
      say(IMSG_WARNING, "Failed to infer .class dependencies of target %s.\n", tgt_mf_name);
      say(IMSG_NOTE, "(This may result in incorrect rebuilds of this target.)\n");
      continue;
    }
    int updated_file = 0, conservative = 0;
    st = bldr_cr_update_javac_dep_file(f, member->t, tgt_pn, tgt_mf_name, auto_checkout,
                                       &updated_file, &conservative);
    if (st != 0) return st;
    if (updated_file) {
      f->conservative = conservative;
      bldr_cr_family_table_add(updated.t, f->class_pn, f);
    }
  }
  for (size_t i = 0;; ++i) {
    java_family_t* f = bldr_cr_family_nth(updated.t, i, nullptr);
    if (!f) break;
    st = bldr_cr_make_dep_file_do(f->class_pn, f->source_pn);
    if (st != 0) warn_not_do(f->class_pn, st);
    const char* dp = bldr_utl_javac_dep_file_pn(f->class_pn);
    if (!dp) return MF_ST_ERROR;
    bldr_utl_javac_dep_cache_dep_file_oid(dp, &f->dep_file_oid);
  }
  for (size_t i = 0;; ++i) {
    java_family_t* f = bldr_cr_family_nth(updated.t, i, nullptr);
    if (!f) break;
    if (f->conservative) continue;
    const char* dp = bldr_utl_javac_dep_file_pn(f->class_pn);
    if (!dp) return MF_ST_ERROR;
    view_oid_t now{};
    st = bldr_utl_javac_dep_cache_dep_file_oid(dp, &now);
    // A family whose file an earlier analysis of this inference rewrote
    // has been brought into line already.
    if (st != 0 || std::memcmp(now.bytes, f->dep_file_oid.bytes, 16) == 0) {
      if (bldr_cr_update_class_cycles(f) != 0) {
        say(IMSG_WARNING, "Failed to update a .JAVAC discovered dependency file.\n");
        say(IMSG_WARNING,
            "(This may result in incorrect rebuilds of this or dependent targets.)\n");
      }
    }
  }
  return 0;
}

}  // extern "C"

extern "C" void bldr_cr_infer_after_audit(const char* tgt_name, const char* tgt_abs_pn, size_t n,
                                          const char* const* names, const int* produced) {
  bool javac = (bldr_command_handle && bldr_command_handle->javac) || mf_tgt_get_java_audits();
  if (!javac || !bldr_utl_javac_dep_cache_exists() || !bldr_utl_is_dot_class_pn(tgt_abs_pn)) return;
  list_handle_t accesses = list_create(nullptr, 0);
  for (size_t i = 0; accesses && i < n; ++i) {
    int is_class = bldr_utl_is_dot_class_pn(names[i]);
    if (is_class || bldr_utl_is_dot_java_pn(names[i]))
      bldr_cr_append_java_file_access(
          accesses, bldr_cr_new_java_file_access(names[i], is_class,
                                                 is_class && bldr_utl_is_inner_class_pn(names[i]),
                                                 produced[i] & 1));
    // A member script's end marks the last Java access before it.
    if ((produced[i] & 2) && list_count(accesses) > 0)
      static_cast<java_file_access_t*>(list_last(accesses))->end_of_group = 1;
  }
  int st = bldr_cr_infer_class_deps(accesses, tgt_abs_pn, tgt_name, 0);
  bldr_cr_free_java_file_accesses(&accesses);
  if (st != 0) {
    say(IMSG_WARNING, "Failed to infer .class dependencies of target %s.\n", tgt_name);
    say(IMSG_NOTE, "(This may result in incorrect rebuilds of this target.)\n");
  }
}

extern "C" int bldr_cr_is_java_script_marker(const char* line) {
  const char* m = mf_tgt_java_cycle_member_build_script_end_string();
  return line && mf_tgt_get_java_audits() && std::strncmp(line, m, std::strlen(m)) == 0 ? 1 : 0;
}

extern "C" int bldr_cr_insert_java_audit_marker(const char* line) {
  (void)line;
  // Without a running audit there is no member script to end.
  uint32_t flags = 0;
  char running[1024];
  if (view_audit_get_state(nullptr, running, sizeof running, &flags) != 0 ||
      !(flags & VIEW_AUDIT_ACTIVE))
    return 0;
  int st = view_audit_marker(view::audit::kJavacMarker);
  if (st != 0) say(IMSG_ERROR, "Unable to place marker in KFS audit - %s\n", view_last_error());
  return st;
}
