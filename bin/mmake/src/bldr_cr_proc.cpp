// bldr_cr_proc.cpp - the audit table processed into what a configuration
// record keeps: which accesses are dependencies, which written files are
// new derived objects, which read ones are subordinate derived objects,
// the directories and repositories they need, and the makefile's declared
// dependencies tied to their objects.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bldr_cr_table.h"
#include "bldr_int.h"
#include "ks/imsg.h"
#include "ks/wild.h"
#include "mmake/bldr_javac.h"
#include "mmake/bldr_utl.h"
#include "mmake/mf.h"
#include "mmake/mf_tgt.h"
#include "os/host.h"
#include "view/view.h"
#include "view/view_bld.h"

namespace {

const char kCat[] = "bld/bldr_cr";

bool traced(int level) {
  return mf_trace_gate(kCat, level) != 0;
}

template <typename... A>
void say(int kind, const char* fmt, A... args) {
  imsg_print_shared(kind, kCat, nullptr, -1, fmt, args...);
  if (kind == IMSG_WARNING || kind == IMSG_ERROR)
    if (mf_getenv("TVANE_AUTO_SAVE_AUDIT_FILES")) bldr_cr_keep_audit_files = true;
}

template <typename... A>
int internal_error(const char* fmt, A... args) {
  imsg_print_shared(IMSG_ERROR, kCat, nullptr, -1, fmt, args...);
  bldr_cr_keep_audit_files = true;
  return 1001;
}

void remove_rec(bldr_cr_audit_table_t* t, bldr_cr_obj_rec_t* r, int level, const char* why,
                const std::string& pn) {
  if (traced(level)) {
    say(IMSG_TRACE, "Removing \"%s\" from CR", pn.c_str());
    say(IMSG_KIND9, "%s", why);
  }
  t->removed.push_back(r);
}

bool no_do_match(const bldr_cr_proc_args_t& a, const std::string& pn) {
  if (a.no_do && list_count(a.no_do) && fileutl_patt_list_match(a.no_do, pn.c_str())) return true;
  return a.no_sib_do_in && list_count(a.no_sib_do_in) &&
         fileutl_patt_list_match(a.no_sib_do_in, pn.c_str());
}

// Marks r's directories up to the repository's root as needed.
int mark_needed(bldr_cr_audit_table_t* t, bldr_cr_obj_rec_t* r, const std::string& pn) {
  auto vi = t->vob_info.find(bldr_cr_oid_key(r->vob));
  if (vi != t->vob_info.end()) vi->second.referenced = true;
  bldr_cr_obj_rec_t* cur = r;
  for (int depth = 0; depth < 512 && !tbs_oid_is_null(&cur->parent); ++depth) {
    auto it = t->by_oid.find(bldr_cr_oid_key(cur->parent));
    if (it == t->by_oid.end() || it->second.empty()) {
      say(IMSG_ERROR, "Parent directory for component \"%s\" did not appear in audit\n",
          pn.c_str());
      say(IMSG_FOLLOWUP, "Parent directory for component \"%s\" did not appear in audit\n",
          cur->name.c_str());
      return 1001;
    }
    bldr_cr_obj_rec_t* up = nullptr;
    for (bldr_cr_obj_rec_t* d : it->second) {
      if (!(d->aud & AUD_NEEDED)) {
        d->aud |= AUD_NEEDED;
        if (traced(4)) say(IMSG_TRACE, "Mark-as-needed: \"%s\"\n", d->name.c_str());
      }
      if (!up) up = d;
    }
    cur = up;
  }
  return 0;
}

void propagate_versioned(bldr_cr_audit_table_t* t, bldr_cr_obj_rec_t* r) {
  if (r->mtype == BLDR_MT_FILE_ELEM || r->mtype == BLDR_MT_NSDIR_ELEM) {
    r->flags |= OBJDESC_ELEM_SUBTREE;
    return;
  }
  if (tbs_oid_is_null(&r->parent)) return;
  auto it = t->by_oid.find(bldr_cr_oid_key(r->parent));
  if (it == t->by_oid.end()) return;
  for (const bldr_cr_obj_rec_t* d : it->second)
    if ((d->mtype == BLDR_MT_BRANCH || d->mtype == BLDR_MT_FILE_ELEM ||
         d->mtype == BLDR_MT_NSDIR_ELEM) &&
        (d->flags & OBJDESC_ELEM_SUBTREE))
      r->flags |= OBJDESC_ELEM_SUBTREE;
}

// Whether r is a derived object, or a file the build made that becomes one
// (the view stand-in gives a new file the view-private meta-type).
bool do_like(const bldr_cr_obj_rec_t& r) {
  if (r.mtype == BLDR_MT_VIEW_ABO_NLC || bldr_mt_is_do(r.mtype)) return true;
  return r.mtype == BLDR_MT_VIEW_PVT && r.ftype == 1 && (r.flags & OBJDESC_CREATED) &&
         bldr_cr_is_written(r);
}

// A derived object made in a view-private directory is named in the
// nearest versioned directory above it, by its path from there: the
// repository can name it only in a directory element, and another view
// finds it there by that path.
int to_junk_dir(bldr_cr_audit_table_t* t, bldr_cr_obj_rec_t* r, const std::string& pn) {
  const bldr_cr_vob_rec_t* vob = nullptr;
  for (const bldr_cr_vob_rec_t& v : t->vobs)
    if (tbs_oid_eq(&v.vob, &r->vob)) vob = &v;
  tbs_oid_t anc{};
  char rel[1024];
  if (!vob || bldr_cr_find_vob_dir_ancestor(t, r, pn.c_str(), *vob, &anc, rel, sizeof rel) != 0) {
    if (!vob)
      say(IMSG_ERROR, "Unable to find ancestor directory of audited object \"%s\"\n", pn.c_str());
    return 1001;
  }
  if (tbs_oid_eq(&anc, &r->parent)) return 0;
  if (traced(3))
    say(IMSG_TRACE, "Converting DO \"%s\" to DO %s in junk dir %s\n", pn.c_str(),
        bldr_cr_oid_text(anc).c_str(), rel);
  if (!(r->flags & OBJDESC_ELEM_SUBTREE)) propagate_versioned(t, r);
  r->parent = anc;
  r->name = rel;
  return 0;
}

// The DO candidate check: 0 with *yes, 1002 the object is gone, 1001.
int check_do_candidate(bldr_cr_audit_table_t* t, const bldr_cr_proc_args_t& a, bldr_cr_obj_rec_t* r,
                       const std::string& pn, bool* yes) {
  *yes = false;
  const bool written = bldr_cr_is_written(*r);
  const bool no_do = r->ftype != 2 && no_do_match(a, pn);
  if (r->name.compare(0, 4, ".kfs") == 0) {
    struct stat sb;
    if (lstat(pn.c_str(), &sb) != 0) return errno == ENOENT ? 1002 : 1001;
  }
  if (do_like(*r)) {
    int st = to_junk_dir(t, r, pn);
    if (st != 0) return st;
  }
  if (!written) {
    if (bldr_mt_is_do(r->mtype)) {
      if (traced(4))
        say(IMSG_TRACE, "Referenced object \"%s\" is a sub-derived-object\n", pn.c_str());
      *yes = true;
    } else if (traced(3) && (r->mtype == BLDR_MT_VIEW_ABO || r->mtype == BLDR_MT_VIEW_ABO_NLC)) {
      say(IMSG_TRACE, "Referenced (ABO) object \"%s\" is not a VOB derived object\n", pn.c_str());
    }
    return 0;
  }
  if (traced(4)) say(IMSG_TRACE, "Examining written object \"%s\"...\n", pn.c_str());
  if (r->ftype != 1) {
    if (traced(4)) say(IMSG_TRACE, "Skipping file of ftype %d...\n", static_cast<int>(r->ftype));
    return 0;
  }
  struct stat sb;
  if (lstat(pn.c_str(), &sb) != 0) {
    say(IMSG_ERROR, "Unable to get modification time for %s object \"%s\" - %s\n", "written",
        pn.c_str(), std::strerror(errno));
    say(IMSG_FOLLOWUP, "Interference from another process?\n");
    return 1001;
  }
  r->mtime = static_cast<int64_t>(sb.st_mtime);
  if (no_do) {
    if (pn != a.target) {
      r->flags |= OBJDESC_NONCRITICAL;
      return 0;
    }
    if (traced(1)) {
      say(IMSG_WARNING, "Target \"%s\" matches \"no DO\" list\n", pn.c_str());
      say(IMSG_NOTE, "DO creation will not be skipped for \"%s\"\n", pn.c_str());
    }
  }
  if (r->flags & OBJDESC_CREATED) {
    if (traced(1)) say(IMSG_OUTPUT, "Will store derived object \"%s\"\n", pn.c_str());
    *yes = true;
    return 0;
  }
  say(IMSG_WARNING, "Existing object \"%s\" rewritten during rebuild;\n", pn.c_str());
  if (!(r->aud & AUD_TRUNCATED)) say(IMSG_NOTE, "not truncated to zero;\n");
  say(IMSG_NOTE, "cannot make new derived object for \"%s\"\n", pn.c_str());
  say(IMSG_NOTE, "\"%s\" should be deleted and rebuilt\n", pn.c_str());
  return 0;
}

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The dependencies of a class target whose dependency file is cached with
// a conservative one among them: the classes the analysis only supposed.
struct java_pairing {
  list_handle_t deps = nullptr;
  bool on = false;
  ~java_pairing() { bldr_utl_require_destroy_javac_dep_list(&deps); }
};

void prepare_java_pairing(const bldr_cr_proc_args_t& a, java_pairing* jp) {
  if (!mf_tgt_get_java_audits() || !ends_with(a.target, ".class") ||
      !bldr_utl_javac_dep_cache_exists())
    return;
  const char* dep = bldr_utl_javac_dep_file_pn(a.target.c_str());
  if (!dep || !bldr_utl_javac_dep_cache_has_dep_file(dep, &jp->deps)) return;
  for (size_t i = 0; i < list_count(jp->deps); ++i)
    if (static_cast<const javac_dep_t*>(list_nth(jp->deps, i))->conservative) jp->on = true;
}

// A declared class the script did not read that the cached dependency
// file holds only as supposed leaves the record, and the declared list.
void bldr_cr_drop_conservative_class_dep(const java_pairing& jp, const bldr_cr_proc_args_t& a,
                                         bldr_cr_obj_rec_t* r, const std::string& pn,
                                         std::vector<std::string>* declared) {
  char name[1024];
  if (bldr_cr_java_dep_name(a.target.c_str(), a.tgt_name.c_str(), pn.c_str(), name, sizeof name) !=
      0)
    return;
  for (size_t i = 0; i < list_count(jp.deps); ++i) {
    const auto* d = static_cast<const javac_dep_t*>(list_nth(jp.deps, i));
    if (!d->conservative || !d->name || std::strcmp(d->name, name) != 0) continue;
    r->aud |= AUD_UNLINKED;
    for (auto it = declared->begin(); it != declared->end(); ++it)
      if (*it == pn) {
        declared->erase(it);
        break;
      }
    return;
  }
}

void describe(const bldr_cr_obj_rec_t* r, const std::string& pn) {
  const char* head = r->ftype == 1   ? "File \"%s\":\n\t(mtype = %lu)\t"
                     : r->ftype == 2 ? "Directory \"%s\":\n\t(mtype = %lu)\t"
                     : r->ftype == 5 ? "Softlink \"%s\":\n\t(mtype = %lu)\t"
                                     : "Object \"%s\":\n\t(mtype = %lu)\t";
  say(IMSG_TRACE, head, pn.c_str(), static_cast<unsigned long>(r->mtype));
  if (r->flags & OBJDESC_NEW_DO)
    say(IMSG_KIND9, "New Derived Object. ");
  else if (r->flags & OBJDESC_NONCRITICAL)
    say(IMSG_KIND9, "Non-critical Object. ");
  else if (r->flags & OBJDESC_DEP)
    say(IMSG_KIND9, "Detected Dependency. ");
  if (r->flags & OBJDESC_INCR_REPO) say(IMSG_KIND9, "Incremental Repository Object. ");
  if (r->flags & OBJDESC_SUB_DO) say(IMSG_KIND9, "Subordinate Derived Object. ");
  if (r->flags & OBJDESC_PREDEF) say(IMSG_KIND9, "Predefined dependency. ");
  if (r->flags & OBJDESC_INIT_DIR) say(IMSG_KIND9, "Accessed while setting initial dir. ");
  if (tbs_oid_is_null(&r->parent)) say(IMSG_KIND9, "\n\tParent Directory Unknown. ");
  say(IMSG_KIND9, "\n");
}

void report_other_views(bldr_cr_audit_table_t* t) {
  for (bldr_cr_other_view_t& v : t->other_views) {
    if (mf_getenv("TVANE_AUTO_SAVE_AUDIT_FILES")) bldr_cr_keep_audit_files = true;
    if (!v.warned) {
      say(IMSG_WARNING,
          "Configuration record will not include objects accessed using view \"%s\"\n",
          v.name.empty() ? bldr_cr_oid_text(*reinterpret_cast<const tbs_oid_t*>(&v.uuid)).c_str()
                         : v.name.c_str());
      v.warned = true;
    }
    if (v.accesses.empty()) {
      for (const bldr_cr_vob_rec_t& vr : v.vobs)
        say(IMSG_NOTE, "  Access of VOB %s\n", vr.name.c_str());
      continue;
    }
    // Paths in access order, from the repositories' roots down: an access
    // below a directory not seen has none.
    std::unordered_map<bldr_cr_oid_key_t, std::string, bldr_cr_key_hash> path;
    for (const bldr_cr_vob_rec_t& vr : v.vobs) path[bldr_cr_oid_key(vr.root)] = vr.name;
    std::vector<std::string> shown(v.accesses.size());
    std::vector<bool> has_path(v.accesses.size(), false), parent_only(v.accesses.size(), false);
    for (size_t i = 0; i < v.accesses.size(); ++i) {
      const auto& acc = v.accesses[i];
      auto up = path.find(bldr_cr_oid_key(acc.parent));
      if (up == path.end()) continue;
      shown[i] = (up->second.empty() ? std::string("???") : up->second) + "/" +
                 (acc.leaf.empty() ? std::string("???") : acc.leaf);
      has_path[i] = true;
      path.emplace(bldr_cr_oid_key(acc.oid), shown[i]);
    }
    // A directory holding another access is told by that access.
    for (size_t i = 0; i < v.accesses.size(); ++i)
      for (size_t k = 0; k < v.accesses.size(); ++k)
        if (k != i && tbs_oid_eq(&v.accesses[i].parent, &v.accesses[k].oid)) parent_only[k] = true;
    for (size_t i = 0; i < v.accesses.size(); ++i) {
      const auto& acc = v.accesses[i];
      if (acc.lookup_only || parent_only[i]) continue;
      if (has_path[i])
        say(IMSG_NOTE, "  Access of %s\n", shown[i].c_str());
      else if (!acc.leaf.empty())
        say(IMSG_NOTE, "  Access of OID %s (%s)\n", bldr_cr_oid_text(acc.oid).c_str(),
            acc.leaf.c_str());
      else
        say(IMSG_NOTE, "  Access of OID %s\n", bldr_cr_oid_text(acc.oid).c_str());
    }
  }
}

}  // namespace

int bldr_cr_find_vob_dir_ancestor(const bldr_cr_audit_table_t* t, const bldr_cr_obj_rec_t* r,
                                  const char* pn, const bldr_cr_vob_rec_t& vob, tbs_oid_t* ancestor,
                                  char* rel, size_t size) {
  auto fail = [&] {
    say(IMSG_ERROR, "Unable to find ancestor directory of audited object \"%s\"\n", pn);
    return 1001;
  };
  const std::string p = pn;
  const size_t slash = p.rfind('/');
  std::string path = slash == std::string::npos ? p : p.substr(slash + 1);
  // What is left of P's directory part to walk up through.
  std::string dirs = slash == std::string::npos ? std::string() : p.substr(0, slash);
  tbs_oid_t cur = r->parent;
  if (tbs_oid_is_null(&cur)) return fail();
  // Each turn climbs one directory: no more turns than P has components.
  for (size_t turns = 0; turns <= p.size(); ++turns) {
    if (tbs_oid_eq(&cur, &vob.root)) {
      if (path.size() >= size) return fail();
      *ancestor = cur;
      std::memcpy(rel, path.c_str(), path.size() + 1);
      return 0;
    }
    auto it = t->by_oid.find(bldr_cr_oid_key(cur));
    if (it == t->by_oid.end() || it->second.empty()) return fail();
    const size_t s = dirs.rfind('/');
    std::string leaf = s == std::string::npos ? dirs : dirs.substr(s + 1);
    if (leaf.empty()) leaf = ".";
    const bldr_cr_obj_rec_t* d = nullptr;
    for (const bldr_cr_obj_rec_t* o : it->second)
      if (!d && !(o->aud & AUD_UNLINKED) && o->name == leaf) d = o;
    if (!d) return fail();
    if (d->mtype == BLDR_MT_NSDIR_VERSION) {
      if (path.size() >= size) return fail();
      *ancestor = cur;
      std::memcpy(rel, path.c_str(), path.size() + 1);
      return 0;
    }
    path = leaf + "/" + path;
    if (tbs_oid_is_null(&d->parent)) return fail();
    cur = d->parent;
    dirs = s == std::string::npos ? std::string() : dirs.substr(0, s);
  }
  return fail();
}

int bldr_cr_process_audit_table(bldr_cr_audit_table_t* t, const bldr_cr_proc_args_t& a,
                                bldr_cr_proc_out_t* out) {
  *out = bldr_cr_proc_out_t{};
  // Accesses through other views are not recorded; each view is told once.
  report_other_views(t);
  // Records the audit never named.
  {
    std::vector<bldr_cr_obj_rec_t*> kept;
    for (bldr_cr_obj_rec_t* r : t->objs) {
      if (r->named) {
        kept.push_back(r);
        continue;
      }
      if (traced(4)) {
        say(IMSG_TRACE, "Removing \"%s\" from CR", bldr_cr_oid_text(r->oid).c_str());
        say(IMSG_KIND9, " - no lookup info\n");
      }
      t->removed.push_back(r);
    }
    t->objs.swap(kept);
  }
  // Nothing written that is still there: no record.
  bool any = false;
  for (const bldr_cr_obj_rec_t* r : t->objs)
    if (bldr_cr_is_written(*r) && !(r->aud & AUD_UNLINKED)) any = true;
  if (!any) {
    if (traced(2)) say(IMSG_TRACE, "No derived objects to store\n");
    return 0;
  }
  if (traced(3))
    say(IMSG_TRACE, "Begin audit table processing - starting with %lu kfs obj descs\n",
        static_cast<unsigned long>(t->objs.size()));
  // Java class pairing: the cached dependencies of a class target.
  java_pairing jp;
  prepare_java_pairing(a, &jp);
  std::vector<std::string> declared_deps = a.declared;
  // The main pass.
  std::vector<bldr_cr_obj_rec_t*> kept;
  std::vector<bool> kept_no_do;
  // Asked at the first kept record, once for the table: nothing in the pass
  // sets it.
  int inode_check = -1;
  for (bldr_cr_obj_rec_t* r : t->objs) {
    const std::string pn = bldr_cr_rec_abs_pn(t, r);
    if (pn.empty()) {
      say(IMSG_ERROR, "Unable to compute object pathname from audit info\n");
      return 1001;
    }
    const bool no_do = r->ftype != 2 && no_do_match(a, pn);
    if (a.access_cb) {
      if (r->aud & AUD_UNLINKED)
        a.access_cb(r->ftype == 2 ? 3 : 2, pn.c_str());
      else if (r->flags & OBJDESC_CREATED)
        a.access_cb(1, pn.c_str());
    }
    if (r->ftype != 2 && (r->aud & AUD_MAKEFILE) && !(r->flags & OBJDESC_PREDEF) &&
        !a.makefiles_critical)
      r->flags |= OBJDESC_NONCRITICAL;
    if (jp.on && (r->flags & OBJDESC_PREDEF) && !(r->flags & OBJDESC_READ) &&
        !bldr_cr_is_written(*r) && r->ftype != 2 && ends_with(pn, ".class"))
      bldr_cr_drop_conservative_class_dep(jp, a, r, pn, &declared_deps);
    if (r->aud & AUD_UNLINKED) {
      remove_rec(t, r, 3, " - unlinked during audit\n", pn);
      continue;
    }
    if (bldr_cr_is_lookup_only(*r)) {
      if (traced(3)) {
        say(IMSG_TRACE, "Removing \"%s\" from CR", pn.c_str());
        say(IMSG_KIND9, " - only looked up\n");
        say(IMSG_KIND9, "Object flags: %lx\n", static_cast<unsigned long>(r->flags));
      }
      t->removed.push_back(r);
      continue;
    }
    bool yes = false;
    int st = check_do_candidate(t, a, r, pn, &yes);
    if (st == 1002) {
      t->removed.push_back(r);
      continue;
    }
    if (st != 0) return st;
    if (bldr_cr_is_written(*r)) {
      if (yes) {
        r->flags |= OBJDESC_NEW_DO;
        if (a.incr_repo_sib && list_count(a.incr_repo_sib) &&
            fileutl_patt_list_match(a.incr_repo_sib, pn.c_str())) {
          if (pn != a.target) {
            r->flags |= OBJDESC_INCR_REPO;
          } else if (traced(1)) {
            say(IMSG_WARNING, "Target \"%s\" matches \"incremental repository sibling\" list\n",
                pn.c_str());
            say(IMSG_NOTE,
                "Target \"%s\" will not be marked as an incremental repository sibling\n",
                pn.c_str());
          }
        }
        out->new_dos.push_back(r);
      }
    } else {
      if (yes) {
        out->sub_dos.push_back(r);
        r->flags |= OBJDESC_SUB_DO;
      }
      if (r->ftype != 2 && (r->aud & AUD_MULTI_DTM) && mf_getenv("TOLVANE_DTM_CHECK")) {
        say(IMSG_WARNING,
            "Referenced object \"%s\" was modified during execution of the build script\n",
            pn.c_str());
        say(IMSG_FOLLOWUP, "Interference from another process?\n");
        return 1003;
      }
    }
    if (!(r->ftype == 2 && r->flags == OBJDESC_DEP)) {
      st = mark_needed(t, r, pn);
      if (st != 0) return st;
    }
    // A kept record.
    if (inode_check < 0) inode_check = mf_getenv("TOLVMAKE_NO_INODE_CHECK") ? 0 : 1;
    if (inode_check) {
      auto in = t->inodes.find(bldr_cr_inode_key(r->vob, r->serial));
      if (in == t->inodes.end())
        return internal_error("Unable to find KFS build audit inode information for \"%s\"\n",
                              pn.c_str());
      if (in->second.several && !no_do) {
        say(IMSG_ERROR, "Multiple versions of \"%s\" were accessed during build script.\n",
            pn.c_str());
        say(IMSG_FOLLOWUP, "Interference from another process?\n");
        return 1001;
      }
    }
    // A checked-out file is its element's: the record names the element.
    if (tbs_oid_is_null(&r->elem) && r->mtype != BLDR_MT_SLINK &&
        !(r->ftype == 2 && r->mtype == BLDR_MT_VIEW_PVT) &&
        bldr_utl_check_for_checkout(pn.c_str(), a.view, &r->elem) != 0)
      return 1001;
    if (!(r->flags & OBJDESC_ELEM_SUBTREE)) propagate_versioned(t, r);
    if (traced(3)) describe(r, pn);
    kept.push_back(r);
    kept_no_do.push_back(no_do);
  }
  t->objs.swap(kept);
  // Repositories without a significant access leave the record.
  if (traced(4))
    say(IMSG_TRACE,
        "Removing VOB descriptors that do not contain significant object accesses...\n");
  uint32_t vix = 0;
  const std::string host = os_host_name();
  for (const bldr_cr_vob_rec_t& v : t->vobs) {
    auto vi = t->vob_info.find(bldr_cr_oid_key(v.vob));
    if (vi == t->vob_info.end())
      return internal_error("Unable to find audit table info for vob (oid %s)\n",
                            bldr_cr_oid_text(v.vob).c_str());
    if (!vi->second.referenced) {
      vi->second.removed = true;
      if (traced(4))
        say(IMSG_TRACE,
            "Removing VOB \"%s\" from CR - appeared in audit but no objects referenced\n",
            v.name.c_str());
      continue;
    }
    bldr_cr_vob_rec_t kept_vob = v;
    kept_vob.name = host + ":" + v.name;
    vi->second.index = vix;
    if (traced(4))
      say(IMSG_TRACE, "VOB \"%s\" index = %lu\n", v.name.c_str(), static_cast<unsigned long>(vix));
    ++vix;
    out->vobs.push_back(kept_vob);
  }
  // Objects that are no significant access.
  if (traced(4))
    say(IMSG_TRACE, "Removing object descriptors that are not significant accesses...\n");
  kept.clear();
  for (bldr_cr_obj_rec_t* r : t->objs) {
    auto vi = t->vob_info.find(bldr_cr_oid_key(r->vob));
    if (vi == t->vob_info.end())
      return internal_error("Unable to find audit table info for vob (oid %s)\n",
                            bldr_cr_oid_text(r->vob).c_str());
    if ((r->ftype == 2 && r->flags == OBJDESC_DEP && !(r->aud & AUD_NEEDED)) ||
        vi->second.removed) {
      if (traced(4)) {
        say(IMSG_TRACE, "Removing \"%s\" from CR", bldr_cr_rec_abs_pn(t, r).c_str());
        say(IMSG_KIND9, " - no subordinate objects were referenced\n");
      }
      t->removed.push_back(r);
      continue;
    }
    r->vob_index = static_cast<uint16_t>(vi->second.index);
    r->objix = static_cast<int32_t>(kept.size());
    if (r->has_link) {
      if (traced(4))
        say(IMSG_TRACE, "Adding CR linktext of object \"%s\" -> %s\n", r->name.c_str(),
            r->link.c_str());
      out->slinks.emplace_back(r->link, static_cast<uint32_t>(r->objix));
    }
    kept.push_back(r);
  }
  t->objs.swap(kept);
  // The makefile's declared dependencies and their objects.
  if (traced(4)) say(IMSG_TRACE, "Checking makefile-declared VOB dependencies...\n");
  std::vector<std::string> declared;
  for (size_t d = 0; d < declared_deps.size(); ++d) {
    const std::string& dep = declared_deps[d];
    if (traced(4)) say(IMSG_TRACE, "Checking dependency #%d...\n", static_cast<int>(d));
    auto unlinked_here = [&]() {
      for (const bldr_cr_obj_rec_t* r : t->removed)
        if ((r->aud & AUD_UNLINKED) && r->named && bldr_cr_rec_abs_pn(t, r) == dep) return true;
      return false;
    };
    tbs_oid_t oid{}, elem{};
    uint32_t mt = 0;
    int st = view_get_oids(dep.c_str(), 0, &oid, &elem, &mt);
    if (st != 0) {
      if (traced(4)) say(IMSG_TRACE, "Is missing in view, investigating...\n");
      struct stat sb;
      bool gone = lstat(dep.c_str(), &sb) != 0 && errno == ENOENT;
      if (gone && unlinked_here()) {
        if (traced(1))
          say(IMSG_WARNING,
              "The build of \"%s\" deleted an explicit dependency \"%s\".\nDerived objects "
              "created by the build script for \"%s\" will not be reusable.\n",
              a.target.c_str(), dep.c_str(), a.target.c_str());
        continue;
      }
      say(IMSG_ERROR, "Unable to get view information for %s object \"%s\" - %s\n", "declared",
          dep.c_str(), gone ? "No such file or directory" : view_last_error());
      if (gone) say(IMSG_FOLLOWUP, "Interference from another process?\n");
      return 1003;
    }
    if (traced(1) && unlinked_here())
      say(IMSG_WARNING, "The build of \"%s\" overwrote explicit dependency \"%s\".\n",
          a.target.c_str(), dep.c_str());
    int32_t index = -1;
    auto it = t->by_oid.find(bldr_cr_oid_key(oid));
    if (it != t->by_oid.end() && !it->second.empty()) {
      if (traced(4)) say(IMSG_TRACE, "Exists in the view, looking for it in object list...\n");
      for (const bldr_cr_obj_rec_t* r : it->second)
        if (r->objix >= 0) {
          index = r->objix;
          break;
        }
      if (index >= 0 && traced(4)) say(IMSG_TRACE, "Index #%d in object list.\n", index);
    }
    // The view registers the objects a script made only once their
    // record is made: until then the audit's object at the name stands.
    for (size_t k = 0; index < 0 && k < t->objs.size(); ++k)
      if (bldr_cr_rec_abs_pn(t, t->objs[k]) == dep) index = t->objs[k]->objix;
    if (index < 0) {
      say(IMSG_ERROR, "Makefile dependency \"%s\" was modified during rebuild\n", dep.c_str());
      say(IMSG_FOLLOWUP, "Interference from another process?\n");
      return 1003;
    }
    out->predef_index.push_back(index);
    declared.push_back(dep);
  }
  if (traced(4)) say(IMSG_TRACE, "Computing CR object lists...\n");
  if (t->objs.empty()) {
    if (traced(2))
      say(IMSG_OUTPUT, "Final kfs object count is zero - no config rec will be created\n");
    return 0;
  }
  // Only the declared dependencies keep the declared flag.
  if (traced(4)) say(IMSG_TRACE, "Weeding out false PREDEF flags...\n");
  for (bldr_cr_obj_rec_t* r : t->objs) {
    if (!(r->flags & OBJDESC_PREDEF)) continue;
    bool truly = false;
    for (int32_t ix : out->predef_index) truly = truly || ix == r->objix;
    if (truly) continue;
    if (traced(4))
      say(IMSG_TRACE, "Object #%d (\"%s\") is not a true predef.\n", r->objix, r->name.c_str());
    r->flags &= ~OBJDESC_PREDEF;
  }
  if (traced(4)) say(IMSG_TRACE, "Setting directory PREDEF flags...\n");
  for (size_t d = 0; d < out->predef_index.size(); ++d) {
    bldr_cr_obj_rec_t* r = t->objs[static_cast<size_t>(out->predef_index[d])];
    if (!(r->flags & OBJDESC_PREDEF))
      say(IMSG_WARNING, "Inconsistent config rec entry for explicit dependency \"%s\".\n",
          declared[d].c_str());
    if (r->ftype == 2) {
      r->flags |= OBJDESC_PREDEF | OBJDESC_WRITTEN;
      if (traced(4))
        say(IMSG_TRACE, "Object #%d (\"%s\") is a directory predef.\n", r->objix, r->name.c_str());
    }
  }
  // An incremental target's merge is the caller's, with the previous record.
  if (a.incremental && traced(4)) say(IMSG_TRACE, "Target declared incremental, checking...\n");
  // The primary dependency.
  if (!tbs_oid_is_null(&a.primary)) {
    if (traced(4)) say(IMSG_TRACE, "Finding and marking primary dependency in CR...\n");
    bool found = false;
    for (bldr_cr_obj_rec_t* r : t->objs)
      if (!found && r->ftype != 2 && r->ftype != 5 && tbs_oid_eq(&r->oid, &a.primary)) {
        r->flags |= OBJDESC_PRIMARY;
        found = true;
      }
    if (!found && traced(2))
      say(IMSG_WARNING,
          "The makefile for target \"%s\" declared\na primary dependency that was not actually "
          "referenced in the target's\nbuild script.  If non-shareable derived objects were built "
          "for this\ntarget and later advertised by explicit winkin, make may not actually\nfind "
          "and share those advertised DO's.\n",
          a.target.c_str());
  }
  if (traced(3))
    say(IMSG_TRACE, "Finished audit table processing - ended with %lu kfs obj descs\n",
        static_cast<unsigned long>(t->objs.size()));
  out->objs = t->objs;
  // The caller stores the new derived objects with the record.
  if (out->new_dos.empty() && traced(2)) say(IMSG_TRACE, "No derived objects to store\n");
  return 0;
}
