// bldr_opts.cpp - build options of a parse.
//
// The record and its texts live in the parse's area; its tables are
// kernel tables released by bldr_opts_term when the parse handle goes.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ks/wild.h"
#include "mf_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_io.h"
#include "mmake/mf_lex.h"
#include "mmake/opts_parser.h"

extern char** environ;

bldr_opts_handle_t bldr_opts_current = nullptr;

namespace {

constexpr const char* kOpts = "mf/bldr_opts";
#define OPTS_CAT _bldr_opts_mmake_msg_table_adr()
int g_exporting = 0;

struct scoped_store {
  list_handle_t patterns = nullptr;  // bldr_opts_scoped_def_t *, pattern targets
  hash_ostr_t* targets = nullptr;    // target -> list_handle_t
};

}  // namespace

struct bldr_opts {
  stg_area_t area;
  stg_area_t own_area;  // made here when created outside a parse
  bldr_macro_table_t* env_table;
  hash_ostr_t* var_states;  // name -> int32 state
  scoped_store stores[2];   // makefile, options spec
  hash_ostr_t* tgt_attrs;   // target -> uint32 bits
  list_handle_t mand_evs, cond_evs;
  int export_default;
  list_handle_t patt_lists[BLDR_OPTS_PATT_COUNT];
  list_handle_t interference_sets;
  mf_compat_variant_t compat_variant;
  hash_ostr_t* mf_pname_map;
  // The exported names of var_states, made again when a state has changed
  // since (every script's environment asks for them); the record is
  // zero-filled, so the list is made on the first ask.
  std::vector<std::string_view>* exported;
  bool exported_fresh;
};

struct bldr_opts_cursor {
  int in_patterns;
  size_t pattern_pos;
  uint64_t table_pos;
  size_t target_pos;
  list_handle_t current;  // the target list being walked (no target name)
};

namespace {

list_handle_t opts__list(bldr_opts_handle_t h) {
  list_handle_t l = list_create(mf_area(h->area), 0);
  if (!l) {
    MF_INT_ERROR(kOpts, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_LIST);
    pfm_panic(__FILE__, __LINE__);
  }
  return l;
}

void opts__set_state(bldr_opts_handle_t h, const char* name, int32_t state, bool only_new) {
  void* slot;
  int r = hash_ostr_enter(h->var_states, name, &slot);
  if (r < 0) return;
  if (r == 1 && only_new) return;
  *static_cast<int32_t*>(slot) = state;
  h->exported_fresh = false;
}

// The value of a name for a build script's environment.
int opts__ev_def(bldr_opts_handle_t h, const char* name, list_handle_t list) {
  list_handle_t tables = bldr_ctl_get_expansion_list();
  const char* v = bldr_macro_lookup(tables, name, nullptr);
  std::string value = v ? v : "";
  mf_compat_variant_t var = h->compat_variant;
  if (!value.empty() && value.find('$') != std::string::npos &&
      (MF_GNUMAKE_VARIANT(var) || var == MF_COMPAT_VARIANT_SUN)) {
    // The exporting flag silences undefined-variable warnings while a
    // built-in value is expanded; it is reset on every path.
    g_exporting = bldr_macro_origin(tables, name) == BLDR_MACRO_ORIGIN_DEFAULT;
    char* res = nullptr;
    int st = bldr_macutl_expand_line_list(var, tables, 0, value.c_str(), 1, MF_AREA_HEAP, &res,
                                          nullptr, nullptr);
    g_exporting = 0;
    if (st != 0) {
      MF_MSG(IMSG_ERROR, kOpts, OPTS_CAT, 5, name, res ? res : "<null>");
      stg_free(res);
      return MF_ST_ERROR;
    }
    value = res;
    stg_free(res);
  }
  char* def = mf_utl_make_putenv_def(name, value.c_str());
  if (!def) return MF_ST_ERROR;
  list_append(list, def);
  return 0;
}

void opts__free_ev_list(list_handle_t* l) {
  for (size_t i = 0; i < list_count(*l); ++i) stg_free(list_nth(*l, i));
  list_destroy(l);
}

bldr_opts_scoped_def_t* opts__copy_def(bldr_opts_handle_t h, const char* target,
                                       const mf_macro_def_t* d) {
  auto* r =
      static_cast<bldr_opts_scoped_def_t*>(mf_area_alloc(h->area, sizeof(bldr_opts_scoped_def_t)));
  if (!r) {
    MF_INT_ERROR(kOpts, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    pfm_panic(__FILE__, __LINE__);
  }
  r->target = mf_area_strdup(h->area, target);
  r->name = mf_area_strdup(h->area, d->name);
  r->value = mf_area_strdup(h->area, d->value ? d->value : "");
  r->kind = d->kind;
  return r;
}

void opts__insert_def(bldr_opts_handle_t h, list_handle_t l, bldr_opts_scoped_def_t* nd) {
  for (size_t i = 0; i < list_count(l); ++i) {
    auto* o = static_cast<bldr_opts_scoped_def_t*>(list_nth(l, i));
    if (std::strcmp(o->target, nd->target) || std::strcmp(o->name, nd->name)) continue;
    if (nd->kind == MF_MACDEF_SCOPED_OVERRIDE)
      o->value = mf_area_strdup(h->area, nd->value);
    else if (o->kind == MF_MACDEF_SCOPED_OVERRIDE)
      return;
  }
  list_append(l, nd);
}

int opts__yield(const bldr_opts_scoped_def_t* d, size_t size, char* buffer,
                mf_macro_def_t* result) {
  size_t n = std::strlen(d->target);
  if (n + 1 > size) {
    MF_TBS_MSG(IMSG_ERROR, kOpts, TBS_MSG_PATH_LONG);
    return MF_ST_ERROR;
  }
  std::memcpy(buffer, d->target, n + 1);
  result->name = d->name;
  result->value = d->value;
  result->kind = d->kind;
  return 0;
}

}  // namespace

extern "C" {

int bldr_opts_exporting_macro_defs(void) {
  return g_exporting;
}

bldr_opts_handle_t bldr_opts_init(mf_compat_variant_t variant, bldr_macro_table_t** env_table) {
  *env_table = nullptr;
  // Outside a parse sequence the options keep an area of their own.
  stg_area_t own = mfc_handle_area() ? nullptr : stg_create_area(0);
  stg_area_t area = mfc_handle_area() ? mfc_handle_area() : own;
  auto* h = static_cast<bldr_opts*>(stg_calloc(1, sizeof(bldr_opts)));
  if (!h) {
    MF_INT_ERROR(kOpts, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    return nullptr;
  }
  h->area = area;
  h->own_area = own;
  h->compat_variant = variant;
  h->env_table = bldr_macro_init_table(256, BLDR_MACRO_ORIGIN_ENVIRONMENT, MF_AREA_HEAP);
  h->var_states = hash_ostr_create(256, sizeof(int32_t));
  h->stores[0].targets = hash_ostr_create(256, sizeof(list_handle_t));
  h->stores[1].targets = hash_ostr_create(256, sizeof(list_handle_t));
  if (!h->env_table || !h->var_states || !h->stores[0].targets || !h->stores[1].targets) {
    MF_INT_ERROR(kOpts, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_HASH);
    bldr_opts_term(h);
    return nullptr;
  }
  for (char** e = environ; e && *e; ++e) {
    const char* entry = *e;
    if (entry[0] == '=' || entry[0] == '~') continue;
    const char* eq = std::strchr(entry, '=');
    if (!eq) {
      MF_MSG(IMSG_WARNING, kOpts, OPTS_CAT, 6, entry);
      continue;
    }
    size_t n = static_cast<size_t>(eq - entry);
    if (n >= 1024) {
      if (mf_trace_gate("bldr_opts", 1)) {
        std::string first(entry, 1023);
        MF_MSG(IMSG_WARNING, kOpts, OPTS_CAT, 10, first.c_str());
      }
      continue;
    }
    std::string name(entry, n);
    if (name == "SHELL" || name == "MAKECMDGOALS") continue;
    bldr_macro_define(h->env_table, name.c_str(), eq + 1, 0);
  }
  *env_table = h->env_table;
  bldr_opts_current = h;
  return h;
}

// The handle's release terminates the listed macro tables itself.
void bldr_opts__forget_env(bldr_opts_handle_t h) {
  h->env_table = nullptr;
}

void bldr_opts_term(bldr_opts_handle_t h) {
  if (!h) return;
  if (bldr_opts_current == h) bldr_opts_current = nullptr;
  bldr_macro_term_table(h->env_table);
  hash_ostr_delete(&h->var_states);
  delete h->exported;
  for (auto& s : h->stores) {
    if (s.targets) {
      uint64_t cur = 0;
      void* slot;
      while (hash_ostr_next_in_order(s.targets, &cur, nullptr, &slot))
        list_destroy(static_cast<list_handle_t*>(slot));
      hash_ostr_delete(&s.targets);
    }
    list_destroy(&s.patterns);
  }
  hash_ostr_delete(&h->tgt_attrs);
  hash_ostr_delete(&h->mf_pname_map);
  opts__free_ev_list(&h->mand_evs);
  opts__free_ev_list(&h->cond_evs);
  for (auto& l : h->patt_lists) list_destroy(&l);
  if (h->interference_sets) {
    for (size_t i = 0; i < list_count(h->interference_sets); ++i)
      stg_free(list_nth(h->interference_sets, i));
    list_destroy(&h->interference_sets);
  }
  stg_free_area(h->own_area);
  stg_free(h);
}

int bldr_opts_set_compat_variant_post_bos(mf_compat_variant_t variant, bldr_opts_handle_t h) {
  if (h) h->compat_variant = variant;
  return 0;
}

bldr_macro_table_t* bldr_opts_env_table(bldr_opts_handle_t h) {
  return h ? h->env_table : nullptr;
}

void bldr_opts_add_patt_list(bldr_opts_handle_t h, int index, list_handle_t list) {
  if (!list) {
    MF_INT_ERROR(kOpts, OPTS_CAT, 1);
    pfm_panic(__FILE__, __LINE__);
  }
  if (!h->patt_lists[index]) h->patt_lists[index] = list_create(nullptr, 0);
  for (size_t i = 0; i < list_count(list); ++i)
    list_append(h->patt_lists[index], list_nth(list, i));
}

list_handle_t bldr_opts_get_patt_list(bldr_opts_handle_t h, int index) {
  return h && index >= 0 && index < BLDR_OPTS_PATT_COUNT ? h->patt_lists[index] : nullptr;
}

void bldr_opts_add_tgt_attrs(bldr_opts_handle_t h, uint32_t bits, list_handle_t list) {
  if (!h->tgt_attrs) h->tgt_attrs = hash_ostr_create(256, sizeof(uint32_t));
  for (size_t i = 0; i < list_count(list); ++i) {
    void* slot;
    if (hash_ostr_enter(h->tgt_attrs, static_cast<const char*>(list_nth(list, i)), &slot) >= 0)
      *static_cast<uint32_t*>(slot) |= bits;
  }
}

uint32_t bldr_opts_get_tgt_attrs(bldr_opts_handle_t h, const char* target) {
  if (!h || !h->tgt_attrs) return 0;
  auto* v = static_cast<uint32_t*>(hash_ostr_lookup(h->tgt_attrs, target));
  return v ? *v : 0;
}

void bldr_opts_add_parallel_interference_set(bldr_opts_handle_t h, list_handle_t patt_list,
                                             int any_pair) {
  PFM_ASSERT(h != BLDR_OPTS_HANDLE_NULL);
  PFM_ASSERT(!LIST_IS_EMPTY(patt_list));
  auto* s =
      static_cast<bldr_opts_interference_set_t*>(stg_malloc(sizeof(bldr_opts_interference_set_t)));
  if (!s) {
    MF_TBS_MSG(IMSG_ERROR, kOpts, TBS_MSG_NO_MEMORY);
    return;
  }
  s->any_pair = any_pair;
  s->patterns = patt_list;
  if (!h->interference_sets) h->interference_sets = list_create(nullptr, 0);
  list_append(h->interference_sets, s);
}

list_handle_t bldr_opts_get_parallel_interference_sets(bldr_opts_handle_t h) {
  PFM_ASSERT(h != BLDR_OPTS_HANDLE_NULL);
  return h->interference_sets;
}

int bldr_opts_member_of_parallel_interference_set(bldr_opts_handle_t h, const char* tgt_pn,
                                                  list_handle_t* sets) {
  PFM_ASSERT(h != BLDR_OPTS_HANDLE_NULL);
  PFM_ASSERT(tgt_pn != NULL);
  PFM_ASSERT(sets != NULL);
  if (list_count(h->interference_sets) == 0) return 0;
  *sets = list_create(mf_area(h->area), 0);
  for (size_t i = 0; i < list_count(h->interference_sets); ++i) {
    auto* s = static_cast<bldr_opts_interference_set_t*>(list_nth(h->interference_sets, i));
    if (fileutl_patt_list_match(s->patterns, tgt_pn)) list_append(*sets, s);
  }
  if (list_count(*sets) > 0) return 1;
  list_destroy(sets);  // a name in no set gets no list
  return 0;
}

int bldr_opts_parallel_interference_sets_alias(bldr_opts_handle_t h, const char* t1,
                                               list_handle_t s1, const char* t2, list_handle_t s2) {
  PFM_ASSERT(h != BLDR_OPTS_HANDLE_NULL);
  PFM_ASSERT(t1 != NULL && s1 != LIST_HANDLE_NULL && t2 != NULL && s2 != LIST_HANDLE_NULL);
  auto join = [](const bldr_opts_interference_set_t* s) {
    std::string j;
    for (size_t i = 0; i < list_count(s->patterns); ++i)
      j += static_cast<const char*>(list_nth(s->patterns, i));
    return j;
  };
  for (size_t i = 0; i < list_count(s1); ++i)
    for (size_t k = 0; k < list_count(s2); ++k) {
      auto* a = static_cast<bldr_opts_interference_set_t*>(list_nth(s1, i));
      auto* b = static_cast<bldr_opts_interference_set_t*>(list_nth(s2, k));
      if (join(a) != join(b)) continue;
      if (a->any_pair || b->any_pair) return 1;
      const char* p1 = fileutl_patt_list_matched_cell(a->patterns, t1);
      const char* p2 = fileutl_patt_list_matched_cell(b->patterns, t2);
      if ((p1 ? p1 : "") != std::string(p2 ? p2 : "")) return 1;
    }
  return 0;
}

void bldr_opts_tgt_scoped_macro_def(bldr_opts_handle_t h, int origin, list_handle_t targets,
                                    mf_macro_def_t* def, int* immediate) {
  if (!targets) {
    MF_INT_ERROR(kOpts, OPTS_CAT, 1);
    pfm_panic(__FILE__, __LINE__);
  }
  *immediate = def->kind == MF_MACDEF_SCOPED_SIMPLE;
  if (*immediate && list_count(targets) > 0) {
    const char* first = static_cast<const char*>(list_nth(targets, 0));
    list_handle_t before = bldr_ctl_get_expansion_list();
    list_handle_t saved = bldr_ctl_push_tgt_scoped_bindings(h, first, h->compat_variant, h->area);
    char* res = nullptr;
    if (bldr_macro_expand_line_list(bldr_ctl_get_expansion_list(), BLDR_MACRO_FLAVOR_GNU,
                                    def->value ? def->value : "", 1, h->area, &res, nullptr,
                                    nullptr) == 0)
      def->value = res;
    if (saved && saved == before)
      bldr_ctl_pop_tgt_scoped_bindings(saved, 2);
    else if (saved)
      bldr_ctl_pop_tgt_scoped_bindings(saved, 2);
  }
  scoped_store& s = h->stores[origin ? 1 : 0];
  for (size_t i = 0; i < list_count(targets); ++i) {
    const char* t = static_cast<const char*>(list_nth(targets, i));
    bldr_opts_scoped_def_t* nd = opts__copy_def(h, t, def);
    if (std::strchr(t, '%')) {
      if (!s.patterns) s.patterns = opts__list(h);
      opts__insert_def(h, s.patterns, nd);
    } else {
      void* slot;
      if (hash_ostr_enter(s.targets, t, &slot) < 0) {
        MF_INT_ERROR(kOpts, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_HASH);
        pfm_panic(__FILE__, __LINE__);
      }
      auto* l = static_cast<list_handle_t*>(slot);
      if (!*l) *l = list_create(nullptr, 0);
      opts__insert_def(h, *l, nd);
    }
  }
}

int bldr_opts_get_next_tgt_scoped_macdef(bldr_opts_handle_t h, bldr_opts_cursor_t** cursor,
                                         int origin, size_t size, char* buffer,
                                         mf_macro_def_t* result, const char* target) {
  PFM_ASSERT(cursor != NULL);
  scoped_store& s = h->stores[origin ? 1 : 0];
  // No scoped definition at all: the walk ends before it starts.
  if (!*cursor && list_count(s.patterns) == 0 && (!s.targets || hash_ostr_count(s.targets) == 0))
    return 0;
  if (!*cursor) {
    *cursor = static_cast<bldr_opts_cursor_t*>(stg_calloc(1, sizeof(bldr_opts_cursor_t)));
    if (!*cursor) {
      MF_TBS_MSG(IMSG_ERROR, kOpts, TBS_MSG_NO_MEMORY);
      return MF_ST_ERROR;
    }
    (*cursor)->in_patterns = 1;
  }
  bldr_opts_cursor_t* c = *cursor;
  if (list_count(s.patterns) == 0) c->in_patterns = 0;
  if (c->in_patterns) {
    if (c->pattern_pos < list_count(s.patterns))
      return opts__yield(
          static_cast<bldr_opts_scoped_def_t*>(list_nth(s.patterns, c->pattern_pos++)), size,
          buffer, result);
    c->in_patterns = 0;
  }
  if (target) {
    auto* l = static_cast<list_handle_t*>(hash_ostr_lookup(s.targets, target));
    if (l && c->target_pos < list_count(*l))
      return opts__yield(static_cast<bldr_opts_scoped_def_t*>(list_nth(*l, c->target_pos++)), size,
                         buffer, result);
  } else {
    for (;;) {
      if (c->current && c->target_pos < list_count(c->current))
        return opts__yield(
            static_cast<bldr_opts_scoped_def_t*>(list_nth(c->current, c->target_pos++)), size,
            buffer, result);
      void* slot;
      if (!hash_ostr_next_in_order(s.targets, &c->table_pos, nullptr, &slot)) break;
      c->current = *static_cast<list_handle_t*>(slot);
      c->target_pos = 0;
    }
  }
  stg_free(c);
  *cursor = nullptr;
  return 0;
}

void bldr_opts_record_variable(bldr_opts_handle_t h, const char* name) {
  opts__set_state(h, name, BLDR_OPTS_VAR_RECORDED, true);
}
void bldr_opts_export_variable(bldr_opts_handle_t h, const char* name) {
  opts__set_state(h, name, BLDR_OPTS_VAR_EXPORTED, false);
}
void bldr_opts_unexport_variable(bldr_opts_handle_t h, const char* name) {
  opts__set_state(h, name, BLDR_OPTS_VAR_UNEXPORTED, false);
}
int bldr_opts_variable_state(bldr_opts_handle_t h, const char* name) {
  auto* v = static_cast<int32_t*>(hash_ostr_lookup(h->var_states, name));
  return v ? *v : -1;
}
int bldr_opts_set_export_default(bldr_opts_handle_t h, int value) {
  h->export_default = value;
  return value;
}

int bldr_opts_get_mand_evs(bldr_opts_handle_t h, const char*, list_handle_t* list) {
  *list = nullptr;
  if (!h->mand_evs) {
    static const char* const kAlways[] = {"TRACE_VERBOSITY",        "TRACE_SUBSYS",
                                          "TOLVANE_BLD_VERBOSITY",  "TVANE_VERBOSITY",
                                          "TOLVANE_BLD_UMASK",      "TVANE_BLD_UMASK",
                                          "TOLVANE_TEMPFILE_UMASK", "TVANE_TEMPFILE_UMASK",
                                          "TVANE_WINKIN_VIEWS",     "TVANE_NO_WINKIN_VIEWS"};
    list_handle_t tables = bldr_ctl_get_expansion_list();
    for (const char* n : kAlways)
      if (bldr_macro_lookup(tables, n, nullptr)) bldr_opts_export_variable(h, n);
    h->mand_evs = list_create(nullptr, 0);
    if (!h->mand_evs) {
      MF_INT_ERROR(kOpts, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_LIST);
      return MF_ST_ERROR;
    }
    uint64_t cur = 0;
    const char* name;
    void* slot;
    while (hash_ostr_next_in_order(h->var_states, &cur, &name, &slot)) {
      int32_t st = *static_cast<int32_t*>(slot);
      bool take = st == BLDR_OPTS_VAR_EXPORTED ||
                  (st == BLDR_OPTS_VAR_RECORDED &&
                   (h->export_default || bldr_macro_lookup_in_table(h->env_table, name, nullptr)));
      if (take && opts__ev_def(h, name, h->mand_evs) != 0) return MF_ST_ERROR;
    }
  }
  *list = h->mand_evs;
  return 0;
}

int bldr_opts_get_cond_evs(bldr_opts_handle_t h, const char*, list_handle_t* list) {
  *list = nullptr;
  if (!h->cond_evs) {
    h->cond_evs = list_create(nullptr, 0);
    if (!h->cond_evs) {
      MF_INT_ERROR(kOpts, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_LIST);
      return MF_ST_ERROR;
    }
    uint64_t cur = 0;
    char name[1024];
    while (bldr_macro_lookup_next_macro(h->env_table, &cur, sizeof name, name)) {
      int st = bldr_opts_variable_state(h, name);
      if ((st < 0 || st == BLDR_OPTS_VAR_RECORDED) && opts__ev_def(h, name, h->cond_evs) != 0)
        return MF_ST_ERROR;
    }
  }
  *list = h->cond_evs;
  return 0;
}

int bldr_opts_get_crit_evs(bldr_opts_handle_t, const char*, list_handle_t* list) {
  *list = nullptr;
  return 0;
}

char* bldr_opts_collapse_double_dollar(const char* name) {
  std::string out;
  for (size_t i = 0; name[i]; ++i) {
    if (name[i] == '$' && name[i + 1] == '$' &&
        (!name[i + 2] || !std::strchr("{(@%^+<?*", name[i + 2]))) {
      out += '$';
      ++i;
      continue;
    }
    out += name[i];
  }
  return stg_strdup(out.c_str());
}

void bldr_opts_insert_override(bldr_macro_table_t* table, list_handle_t definitions) {
  for (size_t i = 0; i < list_count(definitions); ++i) {
    auto* d = static_cast<mf_macro_def_t*>(list_nth(definitions, i));
    int simple = 0;
    if (bldr_macro_lookup_in_table(table, d->name, &simple))
      bldr_macro_define(table, d->name, d->value ? d->value : "", simple);
  }
}

}  // extern "C": the helpers below speak C++ strings

const std::vector<std::string_view>& bldr_opts_exported_names(bldr_opts_handle_t h) {
  if (!h->exported) h->exported = new std::vector<std::string_view>;
  if (!h->exported_fresh) {
    h->exported->clear();
    uint64_t cur = 0;
    const char* name;
    void* slot;
    while (hash_ostr_next_in_order(h->var_states, &cur, &name, &slot))
      if (*static_cast<int32_t*>(slot) == BLDR_OPTS_VAR_EXPORTED) h->exported->emplace_back(name);
    h->exported_fresh = true;
  }
  return *h->exported;
}

namespace {

// The makefile spelling of a file-system leaf: every "$" doubled.
std::string opts__double_dollars(const std::string& leaf) {
  std::string out;
  for (char c : leaf) {
    out += c;
    if (c == '$') out += '$';
  }
  return out;
}

std::string opts__collapsed(const std::string& leaf) {
  char* c = bldr_opts_collapse_double_dollar(leaf.c_str());
  std::string s = c ? c : leaf;
  stg_free(c);
  return s;
}

void opts__enter_leaf(bldr_opts_handle_t h, const std::string& leaf, int mode) {
  if (!h->mf_pname_map) h->mf_pname_map = hash_ostr_create(256, sizeof(char*));
  if (!h->mf_pname_map) {
    MF_INT_ERROR(kOpts, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_HASH);
    pfm_panic(__FILE__, __LINE__);
  }
  std::string key = mode ? leaf : opts__collapsed(leaf);
  std::string value = mode ? opts__double_dollars(leaf) : leaf;
  void* slot;
  int r = hash_ostr_enter(h->mf_pname_map, key.c_str(), &slot);
  if (r == 0) {
    *static_cast<char**>(slot) = mf_area_strdup(h->area, value.c_str());
    MF_TRACE("bldr_opts", 4, OPTS_CAT, 7, value.c_str(), key.c_str());
  } else if (r == 1) {
    MF_TRACE("bldr_opts", 4, OPTS_CAT, 8, *static_cast<char**>(slot), key.c_str());
  }
}

std::string opts__lookup_leaf(bldr_opts_handle_t h, const std::string& leaf, int mode) {
  if (!h->mf_pname_map) return leaf;
  std::string key = mode ? leaf : opts__collapsed(leaf);
  auto* slot = static_cast<char**>(hash_ostr_lookup(h->mf_pname_map, key.c_str()));
  if (!slot) return leaf;
  MF_TRACE("bldr_opts", 4, OPTS_CAT, 9, *slot, key.c_str());
  return mode ? std::string(*slot) : key;
}

}  // namespace

extern "C" {

char* bldr_opts_mf_pname_ht_action(const char* text, bldr_opts_handle_t h, int mode, int build) {
  PFM_ASSERT(h != BLDR_OPTS_HANDLE_NULL);
  std::string out;
  const char* sep = bldr_pname_sep_string_for_scripts;
  for (size_t i = 0; text[i];) {
    if (text[i] == ' ' || text[i] == '\t') {
      out += text[i++];
      continue;
    }
    size_t j = i;
    while (text[j] && text[j] != ' ' && text[j] != '\t') ++j;
    std::string name(text + i, j - i);
    i = j;
    if (name.back() == '/' || name.back() == '\\') {
      out += name;
      continue;
    }
    size_t cut = name.find_last_of("/\\");
    std::string dir = cut == std::string::npos ? "."
                      : cut == 0               ? name.substr(0, 1)
                                               : name.substr(0, cut);
    std::string leaf = cut == std::string::npos ? name : name.substr(cut + 1);
    if (!build) {
      opts__enter_leaf(h, leaf, mode);
      continue;
    }
    std::string found = opts__lookup_leaf(h, leaf, mode);
    if (dir == sep)
      out += dir + found;
    else if (dir == ".")
      out += found;
    else if (found != leaf)
      out += dir + sep + found;
    else
      out += name;
  }
  return build ? stg_strdup(out.c_str()) : nullptr;
}

int bldr_opts_unique_mfs_name(const char* name, bldr_opts_handle_t h) {
  if (!h ||
      (mf_building_java_tgts == 0 && list_count(h->patt_lists[BLDR_OPTS_PATT_JAVA_TGTS]) == 0))
    return 0;
  char* fs = bldr_opts_mf_pname_ht_action(name, h, 0, 1);
  char* mf = fs ? bldr_opts_mf_pname_ht_action(fs, h, 1, 1) : nullptr;
  int differs = fs && mf && std::strcmp(fs, mf) != 0;
  stg_free(fs);
  stg_free(mf);
  return differs;
}

}  // extern "C"

// ---- reading the specs ------------------------------------------------------------

int bldr_opts_spec_parse(list_handle_t specs) {
  int status = 0;
  int raised = pfm_cleanup_run([&] {
    if ((status = mf_io_init(specs, nullptr, nullptr, MF_IO_MODE_STREAM, 0, 1)) != 0) {
      mf_io_term();
      return;
    }
    if (mf_trace_gate("bldr_opts", 1)) {
      imsg_print_shared(IMSG_OUTPUT, kOpts, OPTS_CAT, 2);
      for (size_t i = 0; i < list_count(specs); ++i)
        imsg_print_shared(IMSG_OUTPUT, kOpts, nullptr, -1, "%s\n",
                          static_cast<const char*>(list_nth(specs, i)));
    }
    mf_parse_error_flag = 0;
    mf_lex_init();
    if (opts_yyparse() != 0 || mf_parse_error_flag) {
      if (mf_trace_gate("bldr_opts", 1))
        imsg_print_shared(IMSG_ERROR, kOpts, nullptr, -1, "Options parser failed\n");
      mf_io_term();
      status = MF_ST_ERROR;
      return;
    }
    if (mf_io_term() != 0) MF_INT_ERROR(kOpts, _mfc_mmake_msg_table_adr(), 12);
  });
  if (raised) {
    mf_io_term();
    pfm_raise(raised);
  }
  return status;
}
