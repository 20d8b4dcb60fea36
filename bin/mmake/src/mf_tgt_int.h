// mf_tgt_int.h - the target table's private layout, shared by the table,
// the rule definitions and the parse driver.
#ifndef MMAKE_MF_TGT_INT_H
#define MMAKE_MF_TGT_INT_H

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mf_int.h"
#include "mmake/mf_tgt.h"

struct mf_tgt_table {
  stg_area_t area = nullptr;
  mf_compat_variant_t compat_variant = 0;
  list_handle_t macro_tables = nullptr;
  // comp_table: names in insertion order; the key string is shared by
  // every list of the table.
  std::deque<std::string> names;
  std::deque<mf_tgt_ent_t> ents;
  std::unordered_map<std::string_view, size_t> index;
  std::unordered_set<std::string> cmd_pool, dir_pool;
  // Suffix search paths in declaration order.
  std::vector<std::string> suffix_path_names;
  std::deque<mf_tgt_suff_path_t> suffix_path_recs;
  bool has_suffix_paths = false;
  list_handle_t vpath_list = nullptr;
  list_handle_t pattern_rules = nullptr;
  list_handle_t suffix_list = nullptr;
  list_handle_t path_list = nullptr;
  list_handle_t recursive_makes = nullptr;
  list_handle_t main_tgt_list = nullptr;
  list_handle_t root_tgt_list = nullptr;
  const char* null_suffix = nullptr;
  const char* first_tgt = nullptr;
  // The parse's file-status cache, owned by the parse handle; null while
  // parsing (probes then go to the view directly).
  mf_stat_cache_t* stat_cache = nullptr;
};

// Enters `name`; returns the entry, sets *key to the table's key and *is_new.
mf_tgt_ent_t* mf_tgt__enter(mf_tgt_table_t* t, const char* name, const char** key, bool* is_new);
const char* mf_tgt__intern_cmd(mf_tgt_table_t* t, const char* line);
const char* mf_tgt__intern_dir(mf_tgt_table_t* t, const char* dir);
mf_tgt_table_t* mf_tgt__create(mf_compat_variant_t variant, list_handle_t macro_tables);
// File location (mf_tgt_loc.cpp).  The search list of a name; sun_check
// refuses names holding a directory in the sun dialect.
list_handle_t mf_tgt__search_dirs(mf_tgt_table_t* t, const char* name, bool sun_check);
// Existence of a path through the table's file-status cache.
int mf_tgt__probe(mf_tgt_table_t* t, const char* name);
// Splits name at the last "." of its leaf; false when a part is too long.
bool mf_tgt__strip_suffix(const char* name, std::string* base, std::string* suffix);
// Location line ("File ..., line ...") under mf/mf_parser with `kind`.
void mf_tgt__location(int kind);

#endif  // MMAKE_MF_TGT_INT_H
