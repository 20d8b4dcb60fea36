// mf_tgt_int.h - the target table's private layout, shared by the table,
// the rule definitions and the parse driver.
#ifndef MMAKE_MF_TGT_INT_H
#define MMAKE_MF_TGT_INT_H

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mf_int.h"
#include "mf_strtab.h"
#include "mmake/mf_tgt.h"

// The entries by name number, in blocks that never move (an entry keeps
// its address while the table lives); a block of a power of two entries
// makes an index a shift, a mask and two loads.
class MfEntBlocks {
 public:
  mf_tgt_ent_t& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
  const mf_tgt_ent_t& operator[](size_t i) const { return blocks_[i >> kShift][i & kMask]; }
  size_t size() const { return size_; }
  mf_tgt_ent_t& back() { return (*this)[size_ - 1]; }
  // A new entry at the end, all zero.
  void emplace_back() {
    if ((size_ & kMask) == 0) blocks_.emplace_back(new mf_tgt_ent_t[kMask + 1]());
    ++size_;
  }

 private:
  static constexpr size_t kShift = 7, kMask = (size_t{1} << kShift) - 1;
  std::vector<std::unique_ptr<mf_tgt_ent_t[]>> blocks_;
  size_t size_ = 0;
};

struct mf_tgt_table {
  stg_area_t area = nullptr;
  mf_compat_variant_t compat_variant = 0;
  list_handle_t macro_tables = nullptr;
  // comp_table: names in insertion order, entry i of ents being the
  // entry of name i; the key string is shared by every list of the table.
  MfStrtab names;
  MfEntBlocks ents;
  // The number of the name found last: a dependency's key is asked for
  // several times in a row.
  size_t last_found = MfStrtab::npos;
  // Script lines and search directories, each text kept once.
  MfStrtab cmd_pool, dir_pool;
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
  // The empty text of the table's area, made once: the stem of every GNU
  // rule target without a listed suffix.
  const char* empty_text = nullptr;
  // The parse's file-status cache, owned by the parse handle; null while
  // parsing (probes then go to the view directly).
  mf_stat_cache_t* stat_cache = nullptr;
  // The entries declared phony, in declaration order: while they are few
  // and all defined as targets, no dependency is an undefined phony one,
  // and the evaluation's check for one needs no lookup.
  std::vector<mf_tgt_ent_t*> phony;
};

// Enters `name`; returns the entry, sets *key to the table's key and *is_new.
// An entry and its key string, or null when the name is not in the table.
mf_tgt_ent_t* mf_tgt_lookup_key(mf_tgt_table_t* t, const char* name, const char** key);
mf_tgt_ent_t* mf_tgt__enter(mf_tgt_table_t* t, const char* name, const char** key, bool* is_new);
// mf_tgt__enter for a text the caller knows is a copy (a statement's words),
// not one of the table's keys: it is found by its text alone, which is all
// the address lookup would come to.
mf_tgt_ent_t* mf_tgt__enter_text(mf_tgt_table_t* t, const char* name, const char** key,
                                 bool* is_new);
const char* mf_tgt__intern_cmd(mf_tgt_table_t* t, const char* line);
const char* mf_tgt__intern_dir(mf_tgt_table_t* t, const char* dir);
mf_tgt_table_t* mf_tgt__create(mf_compat_variant_t variant, list_handle_t macro_tables);
// File location (mf_tgt_loc.cpp).  The search list of a name; sun_check
// refuses names holding a directory in the sun dialect.
list_handle_t mf_tgt__search_dirs(mf_tgt_table_t* t, const char* name, bool sun_check);
// Existence of a path through the table's file-status cache.  The forms
// taking `traced` are handed the answer of the "mf_tgt" gate at level 4,
// asked once by a caller during which nothing can change it.
int mf_tgt__probe(mf_tgt_table_t* t, const char* name);
int mf_tgt__probe(mf_tgt_table_t* t, const char* name, bool traced);
// True when probing a name the table's cache has just answered would only
// repeat that answer: no trace would show the question.
bool mf_tgt__probe_again_is_silent(mf_tgt_table_t* t);
bool mf_tgt__probe_again_is_silent(mf_tgt_table_t* t, bool traced);
// mf_tgt_act_pn with the "mf_tgt" level-3 gate's answer handed in.
const char* mf_tgt__act_pn(mf_tgt_ent_t* e, bool traced);
// mf_tgt_va_file with the gate's answer handed in.
int mf_tgt__va_file(const char* name, mf_tgt_table_t* table, int search, int table_check,
                    const char** located, bool traced);
// Splits name at the last "." of its leaf; false when a part is too long.
bool mf_tgt__strip_suffix(const char* name, std::string* base, std::string* suffix);
// Location line ("File ..., line ...") under mf/mf_parser with `kind`.
void mf_tgt__location(int kind);

// ---- inference and validation (suffix, pattern and GNU rules) ----
// Inferred dependency lists are heap lists of heap strings: this frees
// the items and the list and nulls the handle.
void mf_tgt__free_heap_list(list_handle_t* list);
bool mf_tgt__on_list(list_handle_t list, const char* text);
extern "C" {
// 0 match (stem written), 1 no match, -1 error.
int mf_tgt_patt_match(mf_compat_variant_t variant, const char* pattern, const char* name,
                      const char* member, char* stem, size_t size);
const char* mf_tgt_expand_text(mf_tgt_table_t* t, const char* text);
// 0 inferred, 1 no rule applies, -1 error.
int mf_tgt_sun_patt_infer(mf_tgt_table_t* t, list_handle_t ancestors, const char* tgt_pn,
                          const char* member, const char** imp_dep, list_handle_t* deps,
                          list_handle_t* script, const char** stem);
int mf_tgt_sun_patt_deps(mf_tgt_table_t* t, list_handle_t ancestors, const char* tgt_pn,
                         const char* stem, mf_tgt_inst_t* rule, const char** imp_dep,
                         list_handle_t* deps);
// 0 inferred, 1 not.
int mf_tgt_suffix_infer(mf_tgt_table_t* t, const char* tgt_pn, const char* member, int depth,
                        int explicit_tgt, list_handle_t explicit_deps, const char** imp_dep,
                        list_handle_t* script, const char** stem);
int mf_tgt_try_suffix_rules(const char** imp_dep, mf_tgt_inst_t** rule, mf_tgt_table_t* t,
                            const char* base, const char* tgt_suffix, int depth);
int mf_tgt_try_dep_suffix_rules(const char* base, const char** imp_dep, mf_tgt_table_t* t,
                                const char* tgt_suffix, list_handle_t deps, int depth,
                                mf_tgt_inst_t** rule);
int mf_tgt_try_suffix_dep(const char** located, mf_tgt_table_t* t, const char* base, int depth,
                          const char* src_suffix);
// 0 found, 1002 no rule applies, 1001 error, 1 no pattern rules.
int mf_tgt_gnu_patt_search(mf_tgt_table_t* t, list_handle_t ancestors, const char* tgt_pn,
                           const char* member, const char** imp_dep, list_handle_t* deps,
                           list_handle_t* script, const char** stem);
void mf_tgt_gnu_patt_siblings(mf_tgt_table_t* t, const char* tgt_pn, mf_tgt_inst_t* rule,
                              const char* stem, const char* pattern, const char* imp_dep);
int mf_tgt_va_explicit(mf_tgt_table_t* t, const char* name, mf_tgt_ent_t** entry);
int mf_tgt_va_implicit(mf_tgt_table_t* t, const char* name, mf_tgt_ent_t** entry);
int mf_tgt_apply_default(mf_tgt_table_t* t, const char* name, mf_tgt_ent_t** entry);
int mf_tgt_merge_vpath_equiv(mf_tgt_table_t* t, const char* name, const char* located,
                             mf_tgt_ent_t** entry);
int mf_tgt_infer_for_inst(int has_script, mf_tgt_table_t* t, const char* name, const char* member,
                          int depth, int explicit_tgt, list_handle_t explicit_deps,
                          const char** imp_dep, list_handle_t* script, int* pattern,
                          list_handle_t* deps, const char** stem);
const char* mf_tgt_plain_stem(mf_tgt_table_t* t, const char* static_stem, const char* name,
                              const char* member);
int mf_tgt_strip_listed_suffix(mf_tgt_table_t* t, const char* name, const char** base,
                               const char** suffix);
const char* mf_tgt_relocate_stem(const char* name, const char* located, const char* stem,
                                 mf_tgt_table_t* t);
}

#endif  // MMAKE_MF_TGT_INT_H
