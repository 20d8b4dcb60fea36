// bldr_obj_match.cpp - derived-object matching: every object a candidate's
// configuration record lists against what the view shows now.  Versioned
// objects compare by OID; objects the view knows only by name (view-private
// files without an identity) and the record's other files by size, time
// and checksum.

#include "bldr_obj_match.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "bldr_int.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

const char kProg[] = "bldr_obj";

// OIDs compared in place: a lookup compares several for every object of a
// record, and the library's calls cost more than the 16 bytes do.
inline bool same_oid(const tbs_oid_t& x, const tbs_oid_t& y) {
  return std::memcmp(x.bytes, y.bytes, sizeof x.bytes) == 0;
}
inline bool null_oid(const tbs_oid_t& x) {
  static constexpr tbs_oid_t kNull{};
  return same_oid(x, kNull);
}
// The bytes' order (memcmp's) as two big-endian words.
inline uint64_t oid_word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}
#define OBJ_CAT (_bldr_obj_mmake_msg_table_adr())

bool said(int level) {
  return mf_trace_gate_fast(kProg, level);
}

#define SAY(level, ...)                                                           \
  do {                                                                            \
    if (said(level)) imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, __VA_ARGS__); \
  } while (0)

std::string oid_text(const tbs_oid_t& o) {
  char b[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&o, b, sizeof b);
  return b;
}

std::string rel_of(const std::string& pn, std::string_view dir) {
  if (!dir.empty() && pn.compare(0, dir.size(), dir) == 0 && pn.size() > dir.size() &&
      pn[dir.size()] == '/')
    return pn.substr(dir.size() + 1);
  return pn;
}

}  // namespace

const imsg_catalog_t* _bldr_obj_mmake_msg_table_adr(void) {
  // Texts the matching and winkin print, by index; the entries no code of
  // this build prints keep their places.
  static const char* const texts[] = {
      "Cannot reuse \"%s\" - version mismatch for \"%s\"\n",
      "Candidate used %s but currently requesting %s\n",
      "Cannot reuse \"%s\" - used \"%s\" but no such object in current View\n",
      "Unable to create symbolic link \"%s\" for winkin - %s\n",
      "Cannot reuse \"%s\" - KFS dependency \"%s\" no longer corresponds to an KFS object\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Error computing pathname of dependency from config record\n",
      "Leaf name was \"%s\"\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Version cache MISS for \"%s\"\n",
      "Version cache HIT for \"%s\"\n",
      "Cannot reuse \"%s\"\n",
      "Unable to find derived object \"%s\" - %s\n",
      "Modification time for \"%s\" does not match that stored in config record\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Using promoted derived object in VOB for \"%s\"\n",
      "Unable to promote derived object \"%s\"\n",
      "Wink in derived object \"%s\"\n",
      "Unable to wink in derived object \"%s\"\n",
      "Created directory \"%s\" for derived object winkin\n",
      "Unable to contact VOB for derived object \"%s\" - %s\n",
      "Unable to free derived object name storage - %s\n",
      "Unable to get information about derived object \"%s\" - %s\n",
      "Cannot reuse \"%s\" - no file system data exists for sibling derived object \"%s\"\n",
      "Wink in derived object \"%s\"\n",
      "Have now obtained ALL available view events\n",
      "Obtained %ld additional view events\n",
      "Cannot reuse \"%s\" - non-KFS dependency \"%s\" now corresponds to an KFS object\n",
      "Old file size: %llu, new file size: %llu\n",
      "Found correct version of makefile dependency \"%s\" in detected dependency list for target "
      "candidate \"%s\"\n",
      "Old CRC: %lu, new CRC: %lu\n",
      "Unable to determine access rights for derived object \"%s\" - %s\n",
      "Insufficient access rights to derived object \"%s\"\n",
      "Candidate did not use current version of Makefile dependency \"%s\"\n",
      "View wink in operation failed - %s\n",
      "Unable to determine object ID for parent directory \"%s\" - %s\n",
      "Unable to invalidate cache entry for name \"%s\" in directory \"%s\" - %s\n",
      "Unable to obtain file handle for directory \"%s\" - %s\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Obsolete message was removed - its number should not be reused\n",
      "Unable to obtain link text for \"%s\" - %s\n",
      "Unable to reuse \"%s\" - sibling derived object \"%s\" deleted during this build session?\n",
      "Create symbolic link \"%s\"\n",
      "Cannot reuse \"%s\"\n",
      "Config record associated with derived object from earlier revision of Tolvane was missing "
      "symbolic link text record for referenced object \"%s\"\n",
      "Cannot wink in \"%s\" - sibling derived object \"%s\" is marked as an incremental "
      "repository\n",
      "Target \"%s\" matches \"sibling ignored\" list\n",
      "Will not ignore non-sibling \"%s\"\n",
      "Target \"%s\" matches \"incremental repository sibling\" list\n",
      "Non-sibling \"%s\" will not disable winkins\n",
      "Derived object for target \"%s\" does not match resolved target path \"%s\"\n",
      "Cannot reuse \"%s\" - mismatch between config record flag and makefile directive for "
      "\"%s\"\n",
      "Would wink in derived object \"%s\"\n",
      "Would wink in derived object \"%s\"\n",
      "Would create symbolic link \"%s\"\n",
      "Version 0 of \"%s\" now selected by view; considering predecessor versions\n",
      "Found matching predecessor \"%s%s%lu\"\n",
      "Will retry wink in operation...\n",
      "Wink in succeeded.\n",
      "Cannot reuse \"%s\" - sibling derived object \"%s\" is not valid in view.\n",
      "Unable to determine object ID for DO-containing directory \"%s\" - %s\n",
      "Unable to determine object ID for directory \"%s\" containing link \"%s\" - %s\n",
  };
  static const uint16_t numbers[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                     32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
                                     47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61,
                                     62, 63, 64, 65, 66, 67, 68, 69, 70, 74, 75};
  static const imsg_catalog_t c = {"mmake_bin", "bld/bldr_obj", 87, 71, texts, numbers};
  return &c;
}

uint64_t bldr_fnv1a(const void* data, size_t n, uint64_t seed) {
  uint64_t h = seed;
  auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

int bldr_obj_version0_accepts(vob_vob_h_t_struct* vob, const char* rel, const tbs_oid_t& cur,
                              const tbs_oid_t& recorded) {
  if (std::getenv("TVANE_BRANCH0_REUSE") || !vob) return 0;
  uint32_t v = 0;
  int32_t num = -1;
  if (vob_obj_oid_to_dbid(vob, &cur, &v) != 0 || vob_ver_get_ver_num(vob, v, &num) != 0 || num != 0)
    return 0;
  if (said(2)) imsg_print_shared(IMSG_TRACE, kProg, OBJ_CAT, 64, rel);
  for (;;) {
    uint32_t branch = 0, pred = 0;
    int32_t n = -1;
    tbs_oid_t po{};
    if (vob_ver_get_branch(vob, v, &branch) != 0 ||
        vob_branch_get_pred_ver(vob, branch, &pred) != 0 || !pred ||
        vob_obj_get_oid(vob, pred, &po) != 0 || vob_ver_get_ver_num(vob, pred, &n) != 0)
      return 0;
    if (same_oid(po, recorded)) {
      if (said(2)) {
        uint32_t pb = 0;
        char bn[1024] = "<unknown branch>";
        if (vob_ver_get_branch(vob, pred, &pb) != 0 ||
            vob_branch_get_pname(vob, pb, sizeof bn, bn) != 0)
          std::snprintf(bn, sizeof bn, "%s", "<unknown branch>");
        imsg_print_shared(IMSG_TRACE, kProg, OBJ_CAT, 65, bn, "/", static_cast<unsigned long>(n));
      }
      return 1;
    }
    if (n != 0) return 0;
    v = pred;
  }
}

void bldr_obj_cr_pn_into(const bldr_obj_match_args_t& a, uint32_t i, std::string* pn) {
  const std::string_view name(a.cr->mfs_objs[i].name ? a.cr->mfs_objs[i].name : "");
  // Made in the caller's room: a lookup makes one per object.
  if (name.empty() || name[0] != '/') {
    pn->assign(a.root.empty() ? a.build_dir : a.root);
    pn->push_back('/');
    pn->append(name);
    return;
  }
  // A record made in another view names its own directory: the same place
  // here is the one below this build directory.
  const std::string_view d = a.cr_build_dir;
  if (!d.empty() && name.compare(0, d.size(), d) == 0 &&
      (name.size() == d.size() || name[d.size()] == '/')) {
    pn->assign(a.build_dir).append(name.substr(d.size()));
    return;
  }
  pn->assign(name);
}

std::string bldr_obj_cr_pn(const bldr_obj_match_args_t& a, uint32_t i) {
  std::string pn;
  bldr_obj_cr_pn_into(a, i, &pn);
  return pn;
}

const bldr_obj_status_t* bldr_obj_asked_t::find(const std::string& pn) {
  // A few from the next one on: another object of the record between two
  // dependencies is passed over.  The leaf, which tells names of one
  // directory apart, is compared first.
  for (size_t i = next; i < n && i < next + 4; ++i) {
    const std::string_view name = this->name(i);
    const bool same =
        name[0] == '/'
            ? pn.size() == name.size() && std::memcmp(pn.data(), name.data(), name.size()) == 0
            : pn.size() == dir.size() + 1 + name.size() &&
                  std::memcmp(pn.data() + dir.size() + 1, name.data(), name.size()) == 0 &&
                  pn[dir.size()] == '/' && std::memcmp(pn.data(), dir.data(), dir.size()) == 0;
    if (same) {
      next = i + 1;
      return at(i);
    }
  }
  return nullptr;
}

const bldr_obj_status_t* bldr_obj_asked_t::find_rel(std::string_view base, const char* rel,
                                                    bool* decided) {
  *decided = false;
  // Mostly views of the very same text.
  if (base.size() != dir.size() || (base.data() != dir.data() && base != dir)) return nullptr;
  // The same few as find looks at: a relative name below the same base is
  // the same pathname exactly when the names are the same.
  for (size_t i = next; i < n && i < next + 4; ++i) {
    const std::string_view name = this->name(i);
    if (name[0] == '/') return nullptr;
    // Equal up to the kept name's length, where rel ends too.
    if (std::strncmp(name.data(), rel, name.size()) == 0 && rel[name.size()] == '\0') {
      next = i + 1;
      *decided = true;
      return at(i);
    }
  }
  *decided = true;
  return nullptr;
}

namespace {

// The status at pn: the forward check's of the same name, else the
// source's (into *own); null when the source fails.
const bldr_obj_status_t* status_at(const bldr_obj_match_args_t& a, const std::string& pn,
                                   bldr_obj_status_t* own) {
  if (a.asked)
    if (const bldr_obj_status_t* s = a.asked->find(pn)) return s;
  return a.status(pn, own) == 0 ? own : nullptr;
}

}  // namespace

int bldr_obj_match(const bldr_obj_match_args_t& a) {
  const tbs_cr_t* cr = a.cr;
  const int rej = a.prev_in_view ? 1 : 3;
  const bool compute_mismatch = a.prev_in_view && a.incremental_tgt;
  PFM_ASSERT(!compute_mismatch || a.mismatches != nullptr);
  int result = 0;
  std::string pn;  // each object's pathname in turn
  // Room for a status asked here, made once: most objects take the forward
  // checks' statuses.  Reset before each use, as a new one would be.
  bldr_obj_status_t own;
  for (uint32_t j = 0; j < cr->n_mfs; ++j) {
    const tbs_cr_mfs_obj_t& o = cr->mfs_objs[j];
    if (!o.name) {
      imsg_print_shared(IMSG_ERROR, kProg, OBJ_CAT, 13);
      return -1;
    }
    // Directories are compared only where the record marked them eligible;
    // other kinds than files and links never.
    if (o.ftype == TBS_CR_FTYPE_DIR) {
      bool eligible = (o.flags & TBS_CR_OBJ_MAKEFILE_DEP) && (o.flags & BLDR_CR_OBJ_DIR_ELIGIBLE);
      if (!eligible || std::getenv("TVANE_DIR_IGNORED_REUSE")) continue;
    } else if (o.ftype != TBS_CR_FTYPE_FILE && o.ftype != TBS_CR_FTYPE_SLINK) {
      continue;
    }
    // A link the script made is made again by a winkin from its text.
    if (o.ftype == TBS_CR_FTYPE_SLINK && cr->n_slinks && (o.flags & BLDR_CR_OBJ_SCRIPT_MADE) &&
        !(o.flags & TBS_CR_OBJ_BUILT_DO) && bldr_mt_is_view_private(o.mtype))
      continue;
    const bool is_cand = same_oid(o.oid, a.cand_oid);
    if (o.flags & TBS_CR_OBJ_NONCRITICAL && !(o.flags & TBS_CR_OBJ_BUILT_DO)) continue;
    // The pathname only of an object compared, or named by a list: the
    // previous target itself, with no list to ask, needs none.
    const bool own_plain = (o.flags & TBS_CR_OBJ_BUILT_DO) && a.prev_in_view && is_cand &&
                           !a.incr_repo_sib && !a.sib_ignored &&
                           !(o.flags & BLDR_CR_OBJ_INCR_TGT) == !a.incremental_tgt;
    if (own_plain) continue;
    // Made when first needed: a dependency the forward checks took by its
    // relative name is compared without it.
    bool have_pn = false;
    auto path = [&]() -> const std::string& {
      if (!have_pn) bldr_obj_cr_pn_into(a, j, &pn);
      have_pn = true;
      return pn;
    };
    // Named only by what is said and the version-0 rule.
    auto rel = [&] { return rel_of(path(), a.build_dir); };
    if (o.flags & TBS_CR_OBJ_BUILT_DO) {
      path();
      // The target or a sibling: the directives must still say what they
      // said when it was built.
      const int incr_match = a.incr_repo_sib ? a.incr_repo_sib(pn) : 0;
      bool incr_repo = incr_match != 0;
      if (!is_cand && (((o.flags & BLDR_CR_OBJ_INCR_REPO) != 0) != incr_repo)) {
        SAY(rej, 60, a.tgt_pn, rel().c_str());
        return 1;
      }
      if (is_cand && (((o.flags & BLDR_CR_OBJ_INCR_TGT) != 0) != (a.incremental_tgt != 0))) {
        SAY(rej, 60, a.tgt_pn, rel().c_str());
        return 1;
      }
      if (a.prev_in_view) {
        if (is_cand) {
          if (a.sib_ignored && a.sib_ignored(pn) == 2 && said(1)) {
            imsg_print_shared(IMSG_WARNING, kProg, OBJ_CAT, 55, rel().c_str());
            imsg_print_shared(IMSG_NOTE, kProg, OBJ_CAT, 56, rel().c_str());
          }
          continue;
        }
        if (!(o.flags & TBS_CR_OBJ_MAKEFILE_DEP) && !a.sibs_affect_reuse) continue;
        if (a.sib_ignored && a.sib_ignored(pn)) continue;
        own.reset();
        const bldr_obj_status_t* now = status_at(a, pn, &own);
        if (now && now->st == 0 && same_oid(now->oid, o.oid)) continue;
        SAY(rej, 68, a.tgt_pn, rel().c_str());
        return 1;
      }
      if (a.sib_has_data && !is_cand && !a.sib_has_data(o.oid)) {
        SAY(rej, 30, a.tgt_pn, rel().c_str());
        return 1;
      }
      if (o.flags & BLDR_CR_OBJ_INCR_REPO) {
        SAY(3, 54, a.tgt_pn, rel().c_str());
        return 1;
      }
      // The target itself named an incremental repository changes nothing.
      if (is_cand && incr_match == 2 && said(1)) {
        imsg_print_shared(IMSG_WARNING, kProg, OBJ_CAT, 57, rel().c_str());
        imsg_print_shared(IMSG_NOTE, kProg, OBJ_CAT, 58, rel().c_str());
      }
      continue;
    }
    // A dependency.
    if (a.no_cmp_non_mf_deps && !(o.flags & TBS_CR_OBJ_DO_DEP)) continue;
    if (a.prev_in_view && !(o.flags & TBS_CR_OBJ_MAKEFILE_DEP) && a.dep_ignored &&
        a.dep_ignored(path()))
      continue;
    const bldr_obj_status_t* now_at = nullptr;
    bool decided = false;
    if (a.asked && o.name[0] != '/')
      now_at = a.asked->find_rel(a.root.empty() ? a.build_dir : a.root, o.name, &decided);
    if (!decided) {
      own.reset();
      now_at = status_at(a, path(), &own);
    } else if (!now_at) {
      own.reset();
      now_at = a.status(path(), &own) == 0 ? &own : nullptr;
    }
    if (!now_at) return -1;
    const bldr_obj_status_t& now = *now_at;
    if (now.st == 1002) {
      SAY(rej, 2, a.tgt_pn, rel().c_str());
      return 1;
    }
    bool same;
    if (null_oid(o.oid))
      // An object the view knew only by name when it was read: its time
      // says whether it is still the one.
      same = null_oid(now.oid) && now.mtime == o.mtime;
    else
      same = same_oid(now.oid, o.oid);
    // A view-private link whose recorded text it still holds is the same.
    if (!same && o.ftype == TBS_CR_FTYPE_SLINK && cr->n_slinks &&
        bldr_mt_is_view_private(o.mtype) && now.ftype == TBS_CR_FTYPE_SLINK &&
        !now.link_text.empty()) {
      const char* text = tbs_cr_slink_text(cr, j);
      same = text && now.link_text == text;
    }
    if (!same && a.prev_in_view && !null_oid(now.elem) && !null_oid(o.oid) && a.version0 &&
        a.version0(rel(), now.oid, o.oid))
      same = true;
    if (same) continue;
    if (result != 2) {
      SAY(rej, 0, a.tgt_pn, rel().c_str());
      if (said(4))
        imsg_print_shared(IMSG_KIND9, kProg, OBJ_CAT, 1, oid_text(o.oid).c_str(),
                          oid_text(now.oid).c_str());
    }
    result = 2;
    const bool is_do_dep = (o.flags & TBS_CR_OBJ_DO_DEP) && o.mtype != BLDR_MT_DO_VERSION;
    if (a.tmakers && !is_do_dep && o.ftype == TBS_CR_FTYPE_FILE)
      (*a.tmakers)[path()] = bldr_fnv1a(now.oid.bytes, sizeof now.oid.bytes);
    if (compute_mismatch) {
      // An object without an identity is known by its place.
      a.mismatches->push_back(null_oid(now.oid) ? path() : oid_text(now.oid));
      continue;
    }
    // A dependency now private to the view (checked out) says why.
    bool private_now =
        now.mtype == BLDR_MT_VIEW_PVT && now.ftype != TBS_CR_FTYPE_DIR && !null_oid(now.elem);
    return private_now ? 3 : 2;
  }
  return result;
}

namespace {

bool oid_less(const tbs_oid_t& x, const tbs_oid_t& y) {
  const uint64_t x0 = oid_word(x.bytes), y0 = oid_word(y.bytes);
  if (x0 != y0) return x0 < y0;
  return oid_word(x.bytes + 8) < oid_word(y.bytes + 8);
}

void index_oids(const bldr_obj_match_args_t& a, bldr_obj_cr_index_t* index) {
  index->oids.clear();
  index->oids.reserve(a.cr->n_mfs);
  for (uint32_t j = 0; j < a.cr->n_mfs; ++j)
    if (a.cr->mfs_objs[j].name) index->oids.push_back(a.cr->mfs_objs[j].oid);
  std::sort(index->oids.begin(), index->oids.end(), oid_less);
  index->oids_made = true;
}

}  // namespace

void bldr_obj_index_cr(const bldr_obj_match_args_t& a, bldr_obj_cr_index_t* index) {
  index_oids(a, index);
  index->paths_made = false;
  index->paths.clear();
}

namespace {

// The forward check with the status taken into `now`.
[[gnu::always_inline]] inline int fwd_match(const bldr_obj_match_args_t& a,
                                            const std::string& dep_pn, bldr_obj_status_t& now) {
  if (a.status(dep_pn, &now) != 0) return -1;
  // Nothing there, or a directory: the dependency names no object to use.
  if (now.st != 0 || now.ftype == TBS_CR_FTYPE_DIR) return 0;
  auto rel = [&] { return rel_of(dep_pn, a.build_dir); };
  bool used = false;
  if (bldr_obj_cr_index_t* x = a.cr_index) {
    if (null_oid(now.oid)) {
      if (!x->paths_made) {
        for (uint32_t j = 0; j < a.cr->n_mfs; ++j)
          if (a.cr->mfs_objs[j].name) x->paths.insert(bldr_obj_cr_pn(a, j));
        x->paths_made = true;
      }
      used = x->paths.count(dep_pn) != 0;
    } else {
      // The record lists the dependencies mostly in their order: the few
      // named objects from past the last one found are looked at first.
      const uint32_t n = a.cr->n_mfs;
      uint32_t j = a.fwd_from < n ? a.fwd_from : 0;
      for (uint32_t k = 0; k < 4 && k < n && !used; ++k, j = j + 1 == n ? 0 : j + 1) {
        const tbs_cr_mfs_obj_t& o = a.cr->mfs_objs[j];
        used = o.name && same_oid(o.oid, now.oid);
        if (used) a.fwd_from = j + 1;
      }
      if (!used) {
        if (!x->oids_made) index_oids(a, x);
        used = std::binary_search(x->oids.begin(), x->oids.end(), now.oid, oid_less);
      }
    }
  } else {
    const bool by_name = null_oid(now.oid);
    const uint32_t n = a.cr->n_mfs;
    uint32_t j = a.fwd_from < n ? a.fwd_from : 0;
    for (uint32_t seen = 0; seen < n && !used; ++seen, j = j + 1 == n ? 0 : j + 1) {
      const tbs_cr_mfs_obj_t& o = a.cr->mfs_objs[j];
      used = by_name ? bldr_obj_cr_pn(a, j) == dep_pn : same_oid(o.oid, now.oid);
      if (used) a.fwd_from = j + 1;
    }
  }
  if (used) {
    SAY(a.prev_in_view ? 2 : 3, 36, rel().c_str(), a.tgt_pn);
    return 0;
  }
  if (said(a.prev_in_view ? 1 : 3)) {
    SAY(a.prev_in_view ? 1 : 3, 18, a.tgt_pn);
    imsg_print_shared(IMSG_FRAGMENT, kProg, OBJ_CAT, 40, rel().c_str());
  }
  return 1;
}

}  // namespace

int bldr_obj_fwd_match_mfs_dep(const bldr_obj_match_args_t& a, const std::string& dep_pn,
                               bldr_obj_status_t* taken) {
  // A status of its own is made only when the caller gives no room.
  if (taken) return fwd_match(a, dep_pn, *taken);
  bldr_obj_status_t own;
  return fwd_match(a, dep_pn, own);
}

int bldr_obj_non_mfs_match(const bldr_obj_match_args_t& a) {
  const tbs_cr_t* cr = a.cr;
  const int rej = a.prev_in_view ? 1 : 3;
  const bool compute_mismatch = a.prev_in_view && a.incremental_tgt;
  int result = 0;
  for (uint32_t i = 0; i < cr->n_fs; ++i) {
    const tbs_cr_fs_obj_t& f = cr->fs_objs[i];
    if (f.flags & TBS_CR_OBJ_NONCRITICAL) continue;
    bldr_obj_status_t now;
    if (a.status(f.name, &now) != 0) return -1;
    if (now.st == 1002) {
      SAY(rej, 2, a.tgt_pn, f.name);
      return 1;
    }
    if (!null_oid(now.elem)) {
      SAY(rej, 34, a.tgt_pn, f.name);
      return 1;
    }
    if (now.size != f.size) {
      if (result != 2) {
        SAY(rej, 0, a.tgt_pn, f.name);
        SAY(2, 35, static_cast<unsigned long long>(f.size),
            static_cast<unsigned long long>(now.size));
      }
      result = 2;
      if (!compute_mismatch) return 2;
      a.mismatches->push_back(f.name);
      continue;
    }
    if (now.mtime == f.mtime) continue;
    if (a.crc) now.crc = a.crc(f.name);
    if (now.crc == f.checksum) continue;
    if (result != 2) {
      SAY(rej, 0, a.tgt_pn, f.name);
      SAY(2, 37, static_cast<unsigned long>(f.checksum), static_cast<unsigned long>(now.crc));
    }
    result = 2;
    if (!compute_mismatch) return 2;
  }
  return result;
}
