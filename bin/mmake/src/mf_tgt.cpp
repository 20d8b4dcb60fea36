// mf_tgt.cpp - the target table: entries, rule instances, the lists the
// special targets fill, the accessors the build engine reads, and the dumps.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mf_tgt_int.h"
#include "mmake/mf_io.h"

namespace {

const char kProg[] = "mf/mf_tgt";
mf_tgt_table_t* g_current = nullptr;

mf_tgt_inst_t* inst_at(mf_tgt_ent_t* e, int cursor) {
  if (!e || !e->instances || cursor <= 0) return nullptr;
  return static_cast<mf_tgt_inst_t*>(list_nth_inl(e->instances, static_cast<size_t>(cursor - 1)));
}

}  // namespace

extern "C" {
int mf_tgt_java_audits = 0;
}

mf_tgt_table_t* mf_tgt__create(mf_compat_variant_t variant, list_handle_t macro_tables) {
  auto* t = new mf_tgt_table_t;
  t->area = stg_create_area(32000);
  if (!t->area) {
    delete t;
    return nullptr;
  }
  t->compat_variant = variant;
  t->macro_tables = macro_tables;
  return t;
}

namespace {

// The number of `name`, or npos.  A name given as the table's own key
// (as the names of its dependency lists are) is found by its address: the
// one found last at once, as a key is often asked for several times in a
// row, any other from its block.
size_t tgt__find(mf_tgt_table_t* t, const char* name) {
  const size_t last = t->last_found;
  if (last < t->names.size() && t->names.c_str(last) == name) return last;
  size_t i = t->names.find_stored(name);
  if (i == MfStrtab::npos) i = t->names.find(name);
  if (i != MfStrtab::npos) t->last_found = i;
  return i;
}

}  // namespace

namespace {

// Out of line: a name found again (most are) then saves no registers.
[[gnu::noinline]] void tgt__add_entry(mf_tgt_table_t* t) {
  t->ents.emplace_back();
  std::memset(&t->ents.back(), 0, sizeof(mf_tgt_ent_t));
}

mf_tgt_ent_t* tgt__entry(mf_tgt_table_t* t, size_t i, bool fresh, const char** key, bool* is_new) {
  if (fresh) tgt__add_entry(t);
  if (key) *key = t->names.c_str(i);
  if (is_new) *is_new = fresh;
  return &t->ents[i];
}

}  // namespace

const char* mf_tgt__act_pn(mf_tgt_ent_t* e, bool traced) {
  if (traced)
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "mf_tgt_act_pn: tgt_act_pn:%s\n",
                      e->tgt_act_pn ? e->tgt_act_pn : "");
  return e->tgt_act_pn;
}

mf_tgt_ent_t* mf_tgt__enter(mf_tgt_table_t* t, const char* name, const char** key, bool* is_new) {
  bool fresh = false;
  const size_t last = t->last_found;
  size_t i =
      last < t->names.size() && t->names.c_str(last) == name ? last : t->names.find_stored(name);
  if (i == MfStrtab::npos) i = t->names.enter(name, &fresh);
  return tgt__entry(t, i, fresh, key, is_new);
}

mf_tgt_ent_t* mf_tgt__enter_text(mf_tgt_table_t* t, const char* name, const char** key,
                                 bool* is_new) {
  bool fresh = false;
  const size_t i = t->names.enter(name, &fresh);
  return tgt__entry(t, i, fresh, key, is_new);
}

const char* mf_tgt__intern_cmd(mf_tgt_table_t* t, const char* line) {
  return t->cmd_pool.c_str(t->cmd_pool.enter(line));
}
const char* mf_tgt__intern_dir(mf_tgt_table_t* t, const char* dir) {
  return t->dir_pool.c_str(t->dir_pool.enter(dir));
}

// A rule's errors are reported at the line of its colon: by the time the
// grammar defines the rule the scanner has read ahead, to the end of the
// file when the rule is the last one.
void mf_tgt__location(int kind) {
  const char* file = mf_io_source_file;
  long line = mf_io_source_line;
  if (mf_parse_params && mf_parse_params->stmt_file) {
    file = mf_parse_params->stmt_file;
    line = mf_parse_params->stmt_line;
  }
  imsg_print_shared(kind, "mf/mf_parser", _mf_parser_mmake_msg_table_adr(), 0, file ? file : "",
                    static_cast<int>(line));
}

mf_tgt_table_t* mf_tgt_set_tgt_table_handle(mf_tgt_table_t* table) {
  return g_current = table;
}

mf_tgt_table_t* mf_tgt_set_tgt_table_handle_from_st_handle(mf_st_handle_t* st) {
  PFM_ASSERT(st != nullptr && "cmf_rec_p != NULL");
  return g_current = st->tgt_table;
}

mf_tgt_table_t* mf_tgt_fetch_tgt_table_handle(void) {
  return g_current;
}
mf_compat_variant_t mf_tgt_table_variant(mf_tgt_table_t* t) {
  return t->compat_variant;
}
stg_area_t mf_tgt_table_area(mf_tgt_table_t* t) {
  return t->area;
}

void mf_tgt_free_table(mf_tgt_table_t** table) {
  if (!table || !*table) return;
  mf_tgt_table_t* t = *table;
  if (t->root_tgt_list) list_destroy(&t->root_tgt_list);  // heap list
  stg_delete_area(&t->area);
  delete t;
  *table = nullptr;
}

list_handle_t mf_tgt_copy_dep_list(mf_tgt_table_t* table, list_handle_t list, int dedupe) {
  return mf_tgt_utl_copy_dep_list(table, list, dedupe);
}

mf_tgt_ent_t* mf_tgt_lookup_key(mf_tgt_table_t* t, const char* name, const char** key) {
  if (!t || !name) return nullptr;
  size_t i = tgt__find(t, name);
  if (i == MfStrtab::npos) return nullptr;
  *key = t->names.c_str(i);
  return &t->ents[i];
}

mf_tgt_ent_t* mf_tgt_lookup(mf_tgt_table_t* t, const char* name) {
  if (!t || !name) return nullptr;
  size_t i = tgt__find(t, name);
  return i == MfStrtab::npos ? nullptr : &t->ents[i];
}

const char* mf_tgt_next_name(mf_tgt_table_t* t, size_t* cursor, mf_tgt_ent_t** entry) {
  if (!t || *cursor >= t->names.size()) {
    if (entry) *entry = nullptr;
    return nullptr;
  }
  size_t i = (*cursor)++;
  if (entry) *entry = &t->ents[i];
  return t->names.c_str(i);
}

mf_tgt_ent_t* mf_tgt_fetch_tgt_handle(const char* tgt_pn) {
  PFM_ASSERT(tgt_pn != nullptr);
  PFM_ASSERT(g_current != nullptr);
  mf_tgt_ent_t* e = mf_tgt_lookup(g_current, tgt_pn);
  if (e && e->validation > 0) return e;
  MF_INT_ERROR(kProg, _mf_tgt_mmake_msg_table_adr(), 11, tgt_pn);
  pfm_panic(__FILE__, __LINE__);
  return nullptr;
}

int mf_tgt_mult_instances_valid(mf_tgt_table_t*, mf_tgt_ent_t* e) {
  return e->multiple_valid;
}
int mf_tgt_is_archive(mf_tgt_table_t*, mf_tgt_ent_t* e) {
  return e->archive_tgt;
}
int mf_tgt_has_script(mf_tgt_table_t*, mf_tgt_ent_t* e) {
  return e->has_script;
}
int mf_tgt_is_implicit_target(mf_tgt_table_t*, mf_tgt_ent_t* e) {
  return e->implicit_target;
}
int mf_tgt_precious_tgt(mf_tgt_table_t*, mf_tgt_ent_t* e) {
  return e->declared_precious;
}
int mf_tgt_is_phony(mf_tgt_ent_t* e) {
  return e->declared_phony;
}
int mf_tgt_is_precious(mf_tgt_ent_t* e) {
  return e->declared_precious;
}

const char* mf_tgt_act_pn(mf_tgt_table_t*, mf_tgt_ent_t* e) {
  return mf_tgt__act_pn(e, mf_trace_gate_fast("mf_tgt", 3));
}

int mf_tgt_is_undefined_phony_dependency(const char* tgt_pn) {
  PFM_ASSERT(tgt_pn != nullptr);
  PFM_ASSERT(g_current != nullptr);
  // A few phony entries, all defined as targets, leave no name to find.
  const std::vector<mf_tgt_ent_t*>& phony = g_current->phony;
  if (phony.size() <= 8 && std::none_of(phony.begin(), phony.end(), [](const mf_tgt_ent_t* p) {
        return !p->defined_as_target;
      }))
    return 0;
  mf_tgt_ent_t* e = mf_tgt_lookup(g_current, tgt_pn);
  return e && e->declared_phony && !e->defined_as_target ? 1 : 0;
}

int mf_tgt_has_cotargets(mf_tgt_table_t* t, const char* tgt_pn, list_handle_t* cotargets) {
  PFM_ASSERT(cotargets != nullptr);
  mf_tgt_ent_t* e = mf_tgt_lookup(t, tgt_pn);
  if (!e || !e->instances) return 0;
  for (size_t i = 0; i < list_count_inl(e->instances); ++i) {
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth_inl(e->instances, i));
    if (in->cotargets) {
      *cotargets = in->cotargets;
      return 1;
    }
  }
  return 0;
}

int mf_tgt_is_recurs_make(mf_tgt_table_t* t, const char* name) {
  for (size_t i = 0; i < list_count_inl(t->recursive_makes); ++i)
    if (std::strcmp(static_cast<const char*>(list_nth_inl(t->recursive_makes, i)), name) == 0)
      return 1;
  return 0;
}

int mf_tgt_next_instance(mf_tgt_table_t*, mf_tgt_ent_t* e, int cursor) {
  if (cursor != 0 && !e->multiple_valid) return 0;
  if (!e->instances) return 0;
  return static_cast<size_t>(cursor) < list_count_inl(e->instances) ? cursor + 1 : 0;
}

list_handle_t mf_tgt_get_bld_script(mf_tgt_table_t*, mf_tgt_ent_t* e, int c) {
  mf_tgt_inst_t* i = inst_at(e, c);
  return i ? i->bld_script : nullptr;
}
list_handle_t mf_tgt_get_dep_list(mf_tgt_table_t*, mf_tgt_ent_t* e, int c) {
  mf_tgt_inst_t* i = inst_at(e, c);
  return i ? i->dep_list : nullptr;
}
list_handle_t mf_tgt_get_bogus_dep_list(mf_tgt_table_t*, mf_tgt_ent_t* e, int c) {
  mf_tgt_inst_t* i = inst_at(e, c);
  return i ? i->bogus_dep_list : nullptr;
}
const char* mf_tgt_get_imp_dep(mf_tgt_table_t*, mf_tgt_ent_t* e, int c) {
  mf_tgt_inst_t* i = inst_at(e, c);
  return i ? i->imp_dep : nullptr;
}
const char* mf_tgt_get_tgt_base_pname(mf_tgt_table_t*, mf_tgt_ent_t* e, int c) {
  mf_tgt_inst_t* i = inst_at(e, c);
  return i ? i->tgt_base_pname : nullptr;
}
const char* mf_tgt_get_member_name(mf_tgt_table_t*, mf_tgt_ent_t* e, int c) {
  mf_tgt_inst_t* i = inst_at(e, c);
  return i ? i->member_name : nullptr;
}
int mf_tgt_get_inst_flags(mf_tgt_table_t*, mf_tgt_ent_t* e, int c) {
  mf_tgt_inst_t* i = inst_at(e, c);
  return i ? i->inst_flags : 0;
}
void mf_tgt_set_dep_list(mf_tgt_table_t*, mf_tgt_ent_t* e, int c, list_handle_t list) {
  if (mf_tgt_inst_t* i = inst_at(e, c)) i->dep_list = list;
}

list_handle_t mf_tgt_get_script_dep_list(mf_tgt_table_t* t, mf_tgt_ent_t* e, int c) {
  mf_tgt_inst_t* in = inst_at(e, c);
  if (!in) return nullptr;
  if (in->script_dep_list || !in->dep_list) return in->script_dep_list;
  list_handle_t l = list_create(t->area, 0);
  // Room for one name a dependency (an archive's members may ask more).
  if (l) list_reserve(l, list_count_inl(in->dep_list));
  for (size_t i = 0; i < list_count_inl(in->dep_list); ++i) {
    auto* name = static_cast<const char*>(list_nth_inl(in->dep_list, i));
    // A name the list holds as the table's own key (as it holds them all)
    // is its key: its entry is found by the address alone.
    const size_t at = t->names.find_stored(name);
    const char* key = name;
    mf_tgt_ent_t* d = at < t->ents.size() ? &t->ents[at] : nullptr;
    if (!d) {
      bool is_new = false;
      d = mf_tgt__enter(t, name, &key, &is_new);
      if (is_new) {
        MF_INT_ERROR(kProg, _mf_tgt_mmake_msg_table_adr(), 26, name);
        pfm_panic(__FILE__, __LINE__);
        return nullptr;
      }
    }
    if (d->archive_tgt) {
      for (size_t k = 0; k < list_count_inl(d->instances); ++k) {
        auto* m = static_cast<mf_tgt_inst_t*>(list_nth_inl(d->instances, k));
        list_append(l, const_cast<char*>(m->member_name));
      }
    } else if (l && l->count < l->cap) {
      l->items[l->count++] = const_cast<char*>(key);  // within the room reserved above
    } else {
      list_append(l, const_cast<char*>(key));
    }
  }
  in->script_dep_list = l;
  return l;
}

list_handle_t mf_tgt_default_goal_list(mf_tgt_table_t* t) {
  if (list_count_inl(t->main_tgt_list) > 0) return t->main_tgt_list;
  if (!t->first_tgt) return nullptr;
  t->main_tgt_list = list_create(t->area, 0);
  list_append(t->main_tgt_list, const_cast<char*>(t->first_tgt));
  return t->main_tgt_list;
}

list_handle_t mf_tgt_root_tgt_list(mf_tgt_table_t* t) {
  if (t->root_tgt_list) return t->root_tgt_list;
  list_handle_t l = list_create(nullptr, 0);
  for (size_t i = 0; i < t->names.size(); ++i)
    if (!t->ents[i].is_a_dependency && mf_tgt_is_real_tgt(t->names.c_str(i), t->compat_variant))
      list_append(l, const_cast<char*>(t->names.c_str(i)));
  if (list_count_inl(l) == 0) list_destroy(&l);
  return t->root_tgt_list = l;
}

list_handle_t mf_tgt_suffix_list(mf_tgt_table_t* t) {
  return t->suffix_list;
}
list_handle_t mf_tgt_pattern_rules(mf_tgt_table_t* t) {
  return t->pattern_rules;
}
list_handle_t mf_tgt_vpath_list(mf_tgt_table_t* t) {
  return t->vpath_list;
}
list_handle_t mf_tgt_path_list(mf_tgt_table_t* t) {
  return t->path_list;
}
list_handle_t mf_tgt_main_tgt_list(mf_tgt_table_t* t) {
  return t->main_tgt_list;
}
list_handle_t mf_tgt_recursive_makes(mf_tgt_table_t* t) {
  return t->recursive_makes;
}
const char* mf_tgt_null_suffix(mf_tgt_table_t* t) {
  return t->null_suffix;
}

mf_tgt_suff_path_t* mf_tgt_suffix_path(mf_tgt_table_t* t, const char* suffix) {
  for (size_t i = 0; i < t->suffix_path_names.size(); ++i)
    if (t->suffix_path_names[i] == suffix) return &t->suffix_path_recs[i];
  return nullptr;
}

const char* mf_tgt_next_suffix_path(mf_tgt_table_t* t, size_t* cursor, mf_tgt_suff_path_t** path) {
  if (*cursor >= t->suffix_path_names.size()) return nullptr;
  size_t i = (*cursor)++;
  if (path) *path = &t->suffix_path_recs[i];
  return t->suffix_path_names[i].c_str();
}

int mf_tgt_next_implicit_tgt(mf_tgt_table_t* t, size_t* it, size_t size, char* buffer,
                             mf_tgt_ent_t** entry) {
  *entry = nullptr;
  while (*it < t->names.size()) {
    size_t i = (*it)++;
    const std::string_view n = t->names.view(i);
    if (mf_tgt_is_real_tgt(n.data(), t->compat_variant) || !t->ents[i].defined_as_target) continue;
    if (n.size() + 1 > size) {
      imsg_print_shared(IMSG_ERROR, "mf/mfc", nullptr, -1, "Buffer too small for \"%s\"\n",
                        n.data());
      return MF_ST_ERROR;
    }
    std::memcpy(buffer, n.data(), n.size() + 1);
    *entry = &t->ents[i];
    return 0;
  }
  return 0;
}

void mf_tgt_set_java_audits(void) {
  mf_tgt_java_audits = 1;
}
int mf_tgt_get_java_audits(void) {
  return mf_tgt_java_audits;
}

void mf_tgt_dump_list_ent(list_handle_t list) {
  if (!list) return;
  for (size_t i = 0; i < list_count_inl(list); ++i)
    std::printf("%s ", static_cast<const char*>(list_nth_inl(list, i)));
  std::printf("\n");
}

int mf_tgt_dump_tgt_ent(mf_tgt_ent_t* e) {
  if (!e) {
    std::printf("dump_tgt:NULL tgt handle passed\n");
    return 0;
  }
  std::printf("------\n");
  std::printf("defined_as_target:%d\n", e->defined_as_target);
  std::printf("  is_a_dependency:%d\n", e->is_a_dependency);
  std::printf("   multiple_valid:%d\n", e->multiple_valid);
  std::printf(" multiple_defined:%d\n", e->multiple_defined);
  std::printf("  implicit_target:%d\n", e->implicit_target);
  std::printf("      archive_tgt:%d\n", e->archive_tgt);
  std::printf("       has_script:%d\n", e->has_script);
  std::printf("   declared_phony:%d\n", e->declared_phony);
  std::printf("declared_precious:%d\n", e->declared_precious);
  std::printf("       validation:%d\n", e->validation);
  std::printf("       tgt_act_pn:%s\n", e->tgt_act_pn ? e->tgt_act_pn : "");
  for (size_t i = 0; i < list_count_inl(e->instances); ++i) {
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth_inl(e->instances, i));
    if (in->bld_script) {
      std::printf("  --script tmpl--\n");
      for (size_t k = 0; k < list_count_inl(in->bld_script); ++k)
        std::printf("%s\n", static_cast<const char*>(list_nth_inl(in->bld_script, k)));
    }
    if (in->dep_list) {
      std::printf("  --dep_list--\n");
      mf_tgt_dump_list_ent(in->dep_list);
    }
    if (in->script_dep_list) {
      std::printf("  --script dep_list--\n");
      mf_tgt_dump_list_ent(in->script_dep_list);
    }
  }
  return 0;
}
