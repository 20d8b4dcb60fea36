// cr_deps.cpp - dependency hash sets, build-script hashes and texts, the
// record's descriptors and the build's directories (cm/cr_deps.h).
#include "cm/cr_deps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cm/cr.h"
#include "cm/cr_utl.h"
#include "view/view.h"

struct cr_utl_dep_hash_array {
  std::vector<uint64_t> hashes;  // ascending, each once
};

namespace {

constexpr uint64_t kFnvBasis = 1469598103934665603ull, kFnvPrime = 1099511628211ull;

uint64_t fnv(uint64_t h, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * kFnvPrime;
  return h;
}

// kind tells a version's hash from a derived object's with the same bytes.
uint64_t dep_hash(char kind, const tbs_oid_t* vob, const char* leaf, const tbs_oid_t* a,
                  const tbs_oid_t* b) {
  uint64_t h = fnv(kFnvBasis, &kind, 1);
  h = fnv(h, vob ? vob->bytes : tbs_oid_null.bytes, 16);
  size_t n = leaf ? strlen(leaf) : 0;
  h = fnv(h, &n, sizeof n);
  if (n) h = fnv(h, leaf, n);
  h = fnv(h, a ? a->bytes : tbs_oid_null.bytes, 16);
  if (b) h = fnv(h, b->bytes, 16);
  return h;
}

int insert(cr_utl_dep_hash_array_t* set, uint64_t h) {
  auto it = std::lower_bound(set->hashes.begin(), set->hashes.end(), h);
  if (it != set->hashes.end() && *it == h) return 0;
  try {
    set->hashes.insert(it, h);
  } catch (const std::bad_alloc&) {
    return 1001;
  }
  return 0;
}

const char* leaf_of(const char* name) {
  if (!name) return "";
  const char* s = strrchr(name, '/');
  return s ? s + 1 : name;
}

bool is_do_mtype(uint32_t m) {
  return m == 6 || m == 9 || m == 22 || m == 26;
}

int new_do_from(const tbs_cr_t* cr, uint32_t* cursor, const tbs_cr_mfs_obj_t** desc) {
  if (!cr || !cursor || !desc) return 1072;
  *desc = nullptr;
  for (uint32_t i = *cursor; i < cr->n_mfs; i++)
    if (cr->mfs_objs[i].flags & TBS_CR_OBJ_BUILT_DO) {
      *desc = &cr->mfs_objs[i];
      *cursor = i + 1;
      return 0;
    }
  *cursor = cr->n_mfs;
  return 1002;
}

}  // namespace

extern "C" {

cr_utl_dep_hash_array_t* cr_utl_new_dep_hash_array(uint32_t extent, int flags) {
  (void)flags;
  auto* set = new (std::nothrow) cr_utl_dep_hash_array_t;
  if (!set) return nullptr;
  try {
    set->hashes.reserve(std::min<uint32_t>(extent, 1u << 20));
  } catch (const std::bad_alloc&) {
    delete set;
    return nullptr;
  }
  return set;
}

cr_utl_dep_hash_array_t* cr_utl_clone_dep_hash_array(const cr_utl_dep_hash_array_t* set) {
  if (!set) return nullptr;
  try {
    return new cr_utl_dep_hash_array_t(*set);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int cr_utl_add_dep_hash(cr_utl_dep_hash_array_t* set, const tbs_oid_t* vob, const char* leaf,
                        const tbs_oid_t* elem, const tbs_oid_t* ver) {
  if (!set || !ver) return 1072;
  return insert(set, dep_hash('v', vob, leaf, elem ? elem : &tbs_oid_null, ver));
}

int cr_utl_add_do_dep_hash(cr_utl_dep_hash_array_t* set, const tbs_oid_t* vob, const char* leaf,
                           const tbs_oid_t* do_oid) {
  if (!set || !do_oid) return 1072;
  return insert(set, dep_hash('d', vob, leaf, do_oid, nullptr));
}

int cr_utl_get_dep_hash_array(const cr_utl_dep_hash_array_t* set, uint32_t* count,
                              const uint64_t** hashes) {
  if (!set || !count || !hashes) return 1072;
  *count = static_cast<uint32_t>(set->hashes.size());
  *hashes = set->hashes.data();
  return 0;
}

void cr_utl_dump_dep_hash_array(const cr_utl_dep_hash_array_t* set, FILE* out) {
  if (!set) return;
  if (!out) out = stderr;
  for (uint64_t h : set->hashes) fprintf(out, "%016llx\n", static_cast<unsigned long long>(h));
}

void cr_utl_destroy_dep_hash_array(cr_utl_dep_hash_array_t* set) {
  delete set;
}

int cm_cr_get_dep_hashes(const tbs_cr_t* cr, stg_area_t area, uint32_t* count, uint64_t** hashes,
                         cr_utl_dep_hash_array_t* set) {
  if (!cr || !area || !count || !hashes) return 1072;
  *count = 0;
  *hashes = nullptr;
  cr_utl_dep_hash_array_t local;
  for (uint32_t i = 0; i < cr->n_mfs; i++) {
    const tbs_cr_mfs_obj_t& o = cr->mfs_objs[i];
    if (!(o.flags & (TBS_CR_OBJ_MAKEFILE_DEP | TBS_CR_OBJ_DETECTED_DEP)) ||
        (o.flags & TBS_CR_OBJ_BUILT_DO))
      continue;
    const tbs_oid_t* vob = o.vob_index < cr->n_vobs ? &cr->vobs[o.vob_index].oid : &tbs_oid_null;
    int st = is_do_mtype(o.mtype) || (o.flags & TBS_CR_OBJ_DO_DEP)
                 ? cr_utl_add_do_dep_hash(&local, vob, leaf_of(o.name), &o.oid)
                 : cr_utl_add_dep_hash(&local, vob, leaf_of(o.name), &o.elem_oid, &o.oid);
    if (st != 0) return st;
  }
  if (!local.hashes.empty()) {
    *hashes = static_cast<uint64_t*>(stg_alloc(area, local.hashes.size() * sizeof(uint64_t)));
    if (!*hashes) return 1001;
    memcpy(*hashes, local.hashes.data(), local.hashes.size() * sizeof(uint64_t));
  }
  *count = static_cast<uint32_t>(local.hashes.size());
  if (set)
    for (uint64_t h : local.hashes)
      if (insert(set, h) != 0) return 1001;
  return 0;
}

int cr_utl_build_scripts_hash(const char* const* texts, uint32_t count, uint32_t* hash) {
  if (!hash || (count && !texts)) return 1072;
  uint64_t h = kFnvBasis;
  std::string text;
  for (uint32_t i = 0; i < count; i++) {
    text = texts[i] ? texts[i] : "";
    cr_utl_canonicalize_line(text.data(), CR_UTL_CANON_IN_PLACE);
    size_t n = strlen(text.c_str());
    h = fnv(h, &n, sizeof n);
    h = fnv(h, text.data(), n);
  }
  *hash = static_cast<uint32_t>(h ^ (h >> 32));
  return 0;
}

int cr_utl_get_bs_array_from_bs_list(const cr_utl_bs_list_t* lists, uint32_t count, char*** texts) {
  if (!texts || (count && !lists)) return 1072;
  *texts = nullptr;
  char** out = static_cast<char**>(calloc(count ? count : 1, sizeof(char*)));
  if (!out) return 1001;
  for (uint32_t i = 0; i < count; i++) {
    std::string t;
    for (uint32_t k = 0; k < lists[i].n; k++) {
      if (lists[i].lines[k]) t += lists[i].lines[k];
      t += '\n';
    }
    out[i] = strdup(t.c_str());
    if (!out[i]) {
      cr_utl_destroy_bs_array(out, i);
      return 1001;
    }
  }
  *texts = out;
  return 0;
}

void cr_utl_destroy_bs_array(char** texts, uint32_t count) {
  if (!texts) return;
  for (uint32_t i = 0; i < count; i++) free(texts[i]);
  free(texts);
}

void cr_utl_destroy_bs_list(cr_utl_bs_list_t* lists, uint32_t count) {
  if (!lists) return;
  for (uint32_t i = 0; i < count; i++) {
    for (uint32_t k = 0; k < lists[i].n; k++) free(lists[i].lines[k]);
    free(lists[i].lines);
    lists[i].lines = nullptr;
    lists[i].n = 0;
  }
}

int cr_utl_find_objdesc(const tbs_cr_t* cr, const tbs_oid_t* oid, const tbs_cr_mfs_obj_t** desc) {
  if (!cr || !oid) return 1072;
  if (desc) *desc = nullptr;
  for (uint32_t i = 0; i < cr->n_mfs; i++)
    if (tbs_oid_eq(&cr->mfs_objs[i].oid, oid)) {
      if (desc) *desc = &cr->mfs_objs[i];
      return 0;
    }
  return 1002;
}

int cr_utl_first_new_do_in_cr(const tbs_cr_t* cr, uint32_t* cursor, const tbs_cr_mfs_obj_t** desc) {
  if (cursor) *cursor = 0;
  return new_do_from(cr, cursor, desc);
}

int cr_utl_next_new_do_in_cr(const tbs_cr_t* cr, uint32_t* cursor, const tbs_cr_mfs_obj_t** desc) {
  return new_do_from(cr, cursor, desc);
}

int cm_do_create_junk_dirs_with_hook(const char* dir, cm_do_junk_dir_hook_t hook, void* ctx) {
  if (!dir || !*dir) return 1072;
  std::string path = dir;
  std::vector<std::string> missing;
  struct stat sb;
  // Up to the first directory that exists, then down making each.
  while (!path.empty() && lstat(path.c_str(), &sb) != 0) {
    if (errno != ENOENT) return 1001;
    missing.push_back(path);
    size_t s = path.find_last_of('/');
    if (s == std::string::npos) break;
    path.erase(s);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
  }
  if (missing.empty() && !S_ISDIR(sb.st_mode)) return 1001;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return 1001;
    if (hook) {
      int st = hook(ctx, it->c_str());
      if (st != 0) return st;
    }
  }
  return 0;
}

int cr_utl_abspname_to_viewrel(const char* abs, size_t size, char* buf) {
  if (!abs || abs[0] != '/' || !buf || size == 0) return 1072;
  char root[4096];
  if (ws_find_ws_root_external(abs, sizeof root, root) != 0) return 1002;
  size_t n = strlen(root);
  std::string rel = std::string("/") + (abs[n] == '/' ? abs + n + 1 : abs + n);
  if (rel.size() >= size) return 1084;
  memcpy(buf, rel.c_str(), rel.size() + 1);
  return 0;
}

void cm_cr_free_cr(cm_cr_t* cr) {
  cm_cr_free(cr);
}

int cr_utl_require_set_view_if_cdview(void) {
  return 0;
}

}  // extern "C"
