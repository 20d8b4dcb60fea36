// bldr_class_family.cpp - Java class families: the class files produced
// from one top-level class (the class and its inner classes), each paired
// with its ".java" source; the grouping of an audit's Java accesses into
// families, and the update of one family's discovered dependency file from
// the families its build touched.
//
// Families live on the heap (storage-area word 1) and are freed piece by
// piece with their table.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bldr_int.h"
#include "mmake/bldr_javac.h"
#include "mmake/bldr_macro.h"

namespace {

const char kProg[] = "bld/bldr_cr";
constexpr size_t kPathMax = 1024;

// The process-wide family counter; the first family is 1.
int next_family_number = 0;

char* dup(const char* s) {
  return s ? stg_strdup(s) : nullptr;
}

std::string dir_part(const std::string& pn) {
  size_t s = pn.find_last_of('/');
  if (s == std::string::npos || s == 0) return s == 0 ? "/" : ".";
  return pn.substr(0, s);
}

std::string leaf_part(const std::string& pn) {
  size_t s = pn.find_last_of('/');
  return s == std::string::npos ? pn : pn.substr(s + 1);
}

java_family_t* new_family(const char* class_pn, int produced) {
  auto* f = static_cast<java_family_t*>(stg_calloc(1, sizeof(java_family_t)));
  if (!f) return nullptr;
  f->stg_area = 1;
  f->number = ++next_family_number;
  f->class_pn = dup(class_pn);
  f->produced = produced;
  if (!f->class_pn) {
    stg_free(f);
    return nullptr;
  }
  return f;
}

bool add_member(java_family_t* f, const char* pn) {
  if (f->member_count == f->member_cap) {
    int cap = f->member_cap ? f->member_cap * 2 : 4;
    auto* m =
        static_cast<char**>(stg_realloc(f->members, sizeof(char*) * static_cast<size_t>(cap)));
    if (!m) return false;
    f->members = m;
    f->member_cap = cap;
  }
  char* c = dup(pn);
  if (!c) return false;
  f->members[f->member_count++] = c;
  return true;
}

}  // namespace

// The table keeps its keys in insertion order; several keys (a class and
// its source) may name one family, which the table owns once.
struct java_family_table {
  std::vector<std::pair<std::string, java_family_t*>> order;
  std::unordered_map<std::string, java_family_t*> index;
  std::vector<java_family_t*> owned;
  bool owns = true;
};

// Enters key for f unless the key is there; a view table (owns false)
// never frees what it holds.
static bool table_enter(java_family_table_t* t, const char* key, java_family_t* f, bool own) {
  if (!t->index.emplace(key, f).second) return true;
  t->order.emplace_back(key, f);
  if (own && t->owns) t->owned.push_back(f);
  return true;
}

extern "C" {

java_family_table_t* bldr_cr_new_family_table(void) {
  auto* t = new (std::nothrow) java_family_table;
  if (t) t->index.reserve(20);
  return t;
}

java_family_table_t* bldr_cr_new_family_table_view(void) {
  java_family_table_t* t = bldr_cr_new_family_table();
  if (t) t->owns = false;
  return t;
}

void bldr_cr_family_table_add(java_family_table_t* t, const char* key, java_family_t* f) {
  table_enter(t, key, f, false);
}

java_family_t* bldr_cr_family_lookup(java_family_table_t* t, const char* pn) {
  if (!t || !pn) return nullptr;
  auto it = t->index.find(pn);
  return it == t->index.end() ? nullptr : it->second;
}

java_family_t* bldr_cr_family_nth(java_family_table_t* t, size_t n, const char** key) {
  if (!t || n >= t->order.size()) return nullptr;
  if (key) *key = t->order[n].first.c_str();
  return t->order[n].second;
}

void bldr_cr_free_family_table(java_family_table_t** t) {
  if (!t || !*t) return;
  for (java_family_t* f : (*t)->owned) bldr_cr_free_java_family(&f);
  delete *t;
  *t = nullptr;
}

java_file_access_t* bldr_cr_new_java_file_access(const char* pn, int is_class, int is_inner,
                                                 int produced) {
  auto* a = static_cast<java_file_access_t*>(stg_calloc(1, sizeof(java_file_access_t)));
  if (!a) return nullptr;
  a->pn = dup(pn);
  if (!a->pn) {
    stg_free(a);
    return nullptr;
  }
  a->is_class = is_class;
  a->is_inner = is_inner;
  a->produced = produced;
  return a;
}

void bldr_cr_append_java_file_access(list_handle_t accesses, java_file_access_t* a) {
  if (!a) return;
  auto* last = static_cast<java_file_access_t*>(list_last(accesses));
  if (last && (last == a || (std::strcmp(last->pn, a->pn) == 0 && last->produced == a->produced &&
                             !last->end_of_group && !a->end_of_group))) {
    if (last != a) {
      stg_free(a->pn);
      stg_free(a);
    }
    return;
  }
  if (list_append(accesses, a) != 0) {
    stg_free(a->pn);
    stg_free(a);
  }
}

void bldr_cr_free_java_file_accesses(list_handle_t* accesses) {
  if (!accesses || !*accesses) return;
  for (size_t i = 0; i < list_count(*accesses); ++i) {
    auto* a = static_cast<java_file_access_t*>(list_nth(*accesses, i));
    stg_free(a->pn);
    stg_free(a);
  }
  list_destroy(accesses);
}

const char* bldr_cr_java_family_name(const char* pn) {
  static char buf[kPathMax];
  if (!pn || std::strlen(pn) >= sizeof buf) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
    return nullptr;
  }
  std::strcpy(buf, pn);
  char* leaf = std::strrchr(buf, '/');
  leaf = leaf ? leaf + 1 : buf;
  char* dot = std::strrchr(leaf, '.');
  if (!dot) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                      "Could not find trailing suffix in pathname \"%s\".\n", pn);
    return nullptr;
  }
  *dot = '\0';
  if (char* dollar = std::strrchr(leaf, '$')) *dollar = '\0';
  return buf;
}

int bldr_cr_build_java_families(list_handle_t accesses, java_family_table_t** table_p) {
  *table_p = bldr_cr_new_family_table();
  if (!*table_p) {
    MF_INT_ERROR(kProg, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_HASH);
    return MF_ST_ERROR;
  }
  java_family_table_t* t = *table_p;
  list_handle_t pending = list_create(nullptr, 0);
  std::unique_ptr<ks_list, void (*)(ks_list*)> guard(pending, [](ks_list* l) { list_destroy(&l); });
  for (size_t i = 0; i < list_count(accesses); ++i) {
    auto* a = static_cast<java_file_access_t*>(list_nth(accesses, i));
    if (!a->is_class) {
      list_append(pending, a);
      continue;
    }
    std::string key = a->pn;
    if (a->is_inner) {
      const char* fam = bldr_cr_java_family_name(a->pn);
      if (!fam) return MF_ST_ERROR;
      key = std::string(fam) + ".class";
    }
    java_family_t* f = bldr_cr_family_lookup(t, key.c_str());
    if (!f) {
      f = new_family(key.c_str(), a->produced);
      if (!f) {
        MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
        return MF_ST_ERROR;
      }
      table_enter(t, key.c_str(), f, true);
    }
    a->family_num = f->number;
    if (a->is_inner) {
      bool have = false;
      for (int m = 0; m < f->member_count; ++m) have |= std::strcmp(f->members[m], a->pn) == 0;
      if (!have && !add_member(f, a->pn)) {
        MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
        return MF_ST_ERROR;
      }
    } else {
      int st = bldr_cr_pair_java_source(pending, f, t);
      if (st != 0) return st;
    }
  }
  return 0;
}

int bldr_cr_pair_java_source(list_handle_t pending, java_family_t* f, java_family_table_t* t) {
  if (f->source_pn) return 0;
  const char* fname = bldr_cr_java_family_name(f->class_pn);
  if (!fname) return MF_ST_ERROR;
  std::string f_base = leaf_part(fname), f_dir = dir_part(f->class_pn);
  const char* mapped = bldr_macro_efunc_apply_javaclasses_to_class_path(f->class_pn);
  bool have_mappings = bldr_macro_efunc_have_javaclasses_mappings() != 0;
  for (size_t i = 0; i < list_count(pending); ++i) {
    auto* s = static_cast<java_file_access_t*>(list_nth(pending, i));
    if (s->family_num != 0) continue;
    const char* sname = bldr_cr_java_family_name(s->pn);
    if (!sname) continue;
    std::string s_full = sname;
    if (leaf_part(s_full) != f_base) continue;
    if (mapped && std::strcmp(mapped, s->pn) != 0) continue;
    if (!have_mappings && dir_part(s_full) != f_dir) continue;
    f->source_pn = dup(s->pn);
    if (!f->source_pn) {
      MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
      return MF_ST_ERROR;
    }
    s->family_num = f->number;
    table_enter(t, s->pn, f, false);
    return 0;
  }
  return 0;
}

int bldr_cr_java_dep_name(const char* tgt_pn, const char* tgt_mf_name, const char* g_pn, char* buf,
                          size_t size) {
  std::string out;
  if (dir_part(tgt_pn) == dir_part(g_pn)) {
    std::string mf_dir = dir_part(tgt_mf_name ? tgt_mf_name : "");
    out = mf_dir == "." ? leaf_part(g_pn) : mf_dir + "/" + leaf_part(g_pn);
  } else {
    out = g_pn;
  }
  if (out.size() >= size) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
    return MF_ST_ERROR;
  }
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return 0;
}

// One makefile group: both are targets, and one names the other among its
// cotargets (the other targets of the same rule).
static bool same_mf_group(const char* a, const char* b) {
  mf_tgt_table_t* mft = mf_tgt_fetch_tgt_table_handle();
  if (!mft || !a || !*a || !b || !*b) return false;
  list_handle_t cot = nullptr;
  if (!mf_tgt_has_cotargets(mft, a, &cot)) return false;
  for (size_t i = 0; i < list_count(cot); ++i)
    if (std::strcmp(static_cast<const char*>(list_nth(cot, i)), b) == 0) return true;
  return false;
}

int bldr_cr_update_javac_dep_file(java_family_t* f, java_family_table_t* members,
                                  const char* tgt_pn, const char* tgt_mf_name, int auto_checkout,
                                  int* updated_dep_file_p, int* is_conservative_p) {
  (void)auto_checkout;  // derived objects are never checked out in a snapshot view
  *updated_dep_file_p = 0;
  const char* dp = bldr_utl_javac_dep_file_pn(f->class_pn);
  if (!dp) return MF_ST_ERROR;
  std::string dep_pn = dp;
  char name[kPathMax];
  bool own = std::strcmp(f->class_pn, tgt_pn) == 0;
  bool grouped = false;
  if (own) {
    std::snprintf(name, sizeof name, "%s", tgt_mf_name);
  } else {
    if (bldr_cr_java_dep_name(tgt_pn, tgt_mf_name, f->class_pn, name, sizeof name) != 0)
      return MF_ST_ERROR;
    grouped = same_mf_group(tgt_mf_name, name);
  }
  int conservative = !own && !grouped;
  list_handle_t entries = list_create(nullptr, 0);
  std::unique_ptr<ks_list, void (*)(ks_list*)> guard(
      entries, [](ks_list* l) { bldr_utl_require_destroy_javac_dep_list(&l); });
  if (!entries) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  std::vector<java_family_t*> seen;
  for (size_t i = 0;; ++i) {
    java_family_t* g = bldr_cr_family_nth(members, i, nullptr);
    if (!g) break;
    bool dup_family = false;
    for (java_family_t* s : seen) dup_family |= s == g;
    if (dup_family) continue;
    seen.push_back(g);
    if (g == f) {
      for (int m = 0; m < f->member_count; ++m) {
        javac_dep_t* d = bldr_utl_new_javac_dep(tgt_mf_name, f->members[m], conservative, 1);
        if (!d) {
          MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
          return MF_ST_ERROR;
        }
        d->cotarget = 1;
        list_append(entries, d);
      }
      continue;
    }
    char gname[kPathMax];
    if (bldr_cr_java_dep_name(tgt_pn, tgt_mf_name, g->class_pn, gname, sizeof gname) != 0)
      return MF_ST_ERROR;
    javac_dep_t* d = bldr_utl_new_javac_dep(gname, g->class_pn, conservative, 0);
    if (!d) {
      MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
      return MF_ST_ERROR;
    }
    list_append(entries, d);
  }
  *is_conservative_p = conservative;
  if (bldr_utl_javac_dep_cache_is_current(dep_pn.c_str(), conservative, entries, f->source_pn))
    return 0;
  int st = bldr_utl_write_javac_dep_file(dep_pn.c_str(), conservative, name, entries, f->source_pn);
  if (st == 0) *updated_dep_file_p = 1;
  return st;
}

void bldr_cr_free_java_family(java_family_t** fp) {
  PFM_ASSERT(fp != nullptr && *fp != nullptr);
  java_family_t* f = *fp;
  bool heap = f->stg_area == 1;
  if (heap) {
    stg_free(f->class_pn);
    stg_free(f->source_pn);
    for (int i = 0; i < f->member_count; ++i) stg_free(f->members[i]);
    stg_free(f->members);
  }
  f->class_pn = f->source_pn = nullptr;
  f->members = nullptr;
  f->member_count = 0;
  f->number = 0;
  if (heap) stg_free(f);
  *fp = nullptr;
}

}  // extern "C"
