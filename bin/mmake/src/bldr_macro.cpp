// bldr_macro.cpp - macro tables, lookups over table lists, definition
// operators, GNU target-scoped table placement.
//
// An entry's value lives in storage of the entry (cap bytes) in the
// table's area; a redefinition that fits reuses it and a longer one takes
// double the need, so a macro grown by many "+=" costs linear space.

#include <atomic>
#include <new>

#include "mf_int.h"

// Entries of a table still made on lookup (see bldr_macro_set_lazy).
struct bldr_macro_lazy {
  const bldr_macro_lazy_ops_t* ops;
  void* ctx;
  bool filled;
};
static_assert(sizeof(bldr_macro_table_t) % alignof(bldr_macro_lazy) == 0);

namespace {

constexpr const char* kMacro = "mf/bldr_macro";
#define MACRO_CAT _bldr_macro_mmake_msg_table_adr()

const char* const kOriginWords[] = {"undefined",
                                    "default",
                                    "environment",
                                    "environment override",
                                    "file",
                                    "command line",
                                    "override",
                                    "automatic",
                                    "",
                                    ""};

// Stores value into the entry, reusing its storage when it fits.
bool macro__store(bldr_macro_table_t* t, bldr_macro_entry_t* e, const char* value) {
  size_t n = std::strlen(value);
  if (e->owned && e->cap > n && e->value) {
    std::memmove(e->value, value, n + 1);
    return true;
  }
  // A first value gets exactly its size; a value that outgrows its
  // storage gets twice what it needs, for the next growth.
  size_t cap = e->owned && e->cap ? (n + 1) * 2 : n + 1;
  char* p = static_cast<char*>(mf_area_alloc(t->area, cap));
  if (!p) return false;
  std::memcpy(p, value, n + 1);
  if (mf_area(t->area) == nullptr && e->value) stg_free(e->value);
  e->value = p;
  e->cap = cap;
  e->owned = 1;
  return true;
}

// The lazy state of t while its entries are not all made.
inline bldr_macro_lazy* pending(const bldr_macro_table_t* t) {
  return t->lazy && !t->lazy->filled ? t->lazy : nullptr;
}
// A table's map is made by its first definition: a table made on lookup
// is mostly asked a name or two and ended, never filled.  False when the
// map cannot be made.
bool has_map(bldr_macro_table_t* t) {
  if (!t->hash) t->hash = hash_ostr_create(t->size_hint, sizeof(bldr_macro_entry_t));
  return t->hash != nullptr;
}
void fill(bldr_macro_table_t* t) {
  if (bldr_macro_lazy* l = pending(t)) {
    l->filled = true;
    if (has_map(t)) l->ops->all(l->ctx, t);
  }
}
// Ends t's lazy state; a filled table's context is kept until then, as it
// holds texts handed out.
void drop_lazy(bldr_macro_table_t* t) {
  if (!t->lazy) return;
  t->lazy->ops->done(t->lazy->ctx);
  t->lazy = nullptr;
}
// The lazy state's room: in the table's own block, just past it (a table
// made for each script expanded takes one allocation).
bldr_macro_lazy* lazy_room(bldr_macro_table_t* t) {
  return reinterpret_cast<bldr_macro_lazy*>(t + 1);
}

// One ended table's block, which the next table made takes: a script
// expanded for each target makes a table and ends it.
std::atomic<void*> g_spare_block{nullptr};

}  // namespace

extern "C" {

void bldr_macro_set_lazy(bldr_macro_table_t* t, const bldr_macro_lazy_ops_t* ops, void* ctx) {
  drop_lazy(t);
  t->lazy = new (lazy_room(t)) bldr_macro_lazy{ops, ctx, false};
}

const char* bldr_macro_origin_word(int origin) {
  return origin >= 0 && origin <= 9 ? kOriginWords[origin] : "";
}

bldr_macro_table_t* bldr_macro_init_table(size_t size_hint, int origin, stg_area_t area) {
  PFM_ASSERT(area != nullptr);
  void* block = g_spare_block.exchange(nullptr, std::memory_order_acquire);
  if (!block) block = stg_malloc(sizeof(bldr_macro_table_t) + sizeof(bldr_macro_lazy));
  auto* t = static_cast<bldr_macro_table_t*>(block);
  if (!t) return nullptr;
  t->hash = nullptr;
  t->size_hint = size_hint;
  t->origin = origin;
  t->area = area;
  t->lazy = nullptr;
  return t;
}

int bldr_macro_term_table(bldr_macro_table_t* t) {
  if (!t) return 0;
  drop_lazy(t);
  if (mf_area(t->area) == nullptr && t->hash) {
    uint64_t cur = 0;
    void* slot;
    while (hash_ostr_next_in_order(t->hash, &cur, nullptr, &slot))
      stg_free(static_cast<bldr_macro_entry_t*>(slot)->value);
  }
  if (t->hash) hash_ostr_delete(&t->hash);
  if (t->hash) MF_INT_ERROR(kMacro, _tbs_tbs_msg_table_adr(), TBS_MSG_HASH_LEFT);
  void* none = nullptr;
  if (!g_spare_block.compare_exchange_strong(none, t, std::memory_order_release)) stg_free(t);
  return 0;
}

void bldr_macro_define(bldr_macro_table_t* t, const char* name, const char* value, int simple) {
  PFM_ASSERT(value != NULL);
  fill(t);
  void* slot;
  if (!has_map(t) || hash_ostr_enter(t->hash, name, &slot) < 0) return;
  auto* e = static_cast<bldr_macro_entry_t*>(slot);
  if (!macro__store(t, e, value)) return;
  e->simple = simple;
  MF_TRACE("bldr_macro", 3, MACRO_CAT, 10, name, e->value, reinterpret_cast<unsigned long>(t));
}

void bldr_macro_define_unique(bldr_macro_table_t* t, const char* name, char* value) {
  fill(t);
  void* slot;
  int r = has_map(t) ? hash_ostr_enter(t->hash, name, &slot) : -1;
  if (r < 0) return;
  auto* e = static_cast<bldr_macro_entry_t*>(slot);
  if (r == 0) {
    e->value = value;
    e->simple = 0;
    e->owned = 0;
    e->cap = 0;
  }
  MF_TRACE("bldr_macro", 3, MACRO_CAT, 10, name, e->value ? e->value : "",
           reinterpret_cast<unsigned long>(t));
}

namespace {

// The name's value in t.  The name is measured and hashed into *key when
// a table's map first asks (key->key null until then), once for all the
// tables of a scope; `traced` is the trace gate's answer, asked once too.
const char* lookup_in(bldr_macro_table_t* t, const char* name, hash_ostr_key_t* key, int* simple,
                      bool traced) {
  if (bldr_macro_lazy* l = pending(t)) {
    const char* v = l->ops->one(l->ctx, name);
    if (!v) {
      if (traced)
        imsg_print_shared(IMSG_TRACE, "bldr_macro", MACRO_CAT, 12, name,
                          reinterpret_cast<unsigned long>(t));
      return nullptr;
    }
    if (simple) *simple = 0;
    if (traced)
      imsg_print_shared(IMSG_TRACE, "bldr_macro", MACRO_CAT, 11, name, v,
                        reinterpret_cast<unsigned long>(t));
    return v;
  }
  bldr_macro_entry_t* e = nullptr;
  if (t->hash) {
    if (!key->key) hash_ostr_key(name, key);
    e = static_cast<bldr_macro_entry_t*>(hash_ostr_lookup_key(t->hash, key));
  }
  if (!e) {
    if (traced)
      imsg_print_shared(IMSG_TRACE, "bldr_macro", MACRO_CAT, 12, name,
                        reinterpret_cast<unsigned long>(t));
    return nullptr;
  }
  if (simple) *simple = e->simple;
  if (traced)
    imsg_print_shared(IMSG_TRACE, "bldr_macro", MACRO_CAT, 11, name, e->value ? e->value : "",
                      reinterpret_cast<unsigned long>(t));
  return e->value;
}

}  // namespace

const char* bldr_macro_lookup_in_table(bldr_macro_table_t* t, const char* name, int* simple) {
  hash_ostr_key_t key{};
  return lookup_in(t, name, &key, simple, mf_trace_gate_fast("bldr_macro", 4));
}

const char* bldr_macro_lookup(list_handle_t list, const char* name, int* simple) {
  if (list_count_inl(list) == 0) return nullptr;
  hash_ostr_key_t key{};
  // No table's lookup changes what the gate answers: asked once for all.
  const bool traced = mf_trace_gate_fast("bldr_macro", 4);
  for (size_t i = 0; i < list_count_inl(list); ++i) {
    auto* t = static_cast<bldr_macro_table_t*>(list_nth_inl(list, i));
    const char* v = lookup_in(t, name, &key, simple, traced);
    if (v) return v;
  }
  return nullptr;
}

const char* bldr_macro_lookup_with_2_spellings(list_handle_t list, const char* n1, const char* n2,
                                               int* simple) {
  for (size_t i = 0; i < list_count(list); ++i) {
    auto* t = static_cast<bldr_macro_table_t*>(list_nth(list, i));
    const char* v = bldr_macro_lookup_in_table(t, n1, simple);
    if (!v) v = bldr_macro_lookup_in_table(t, n2, simple);
    if (v) return v;
  }
  return nullptr;
}

int bldr_macro_origin(list_handle_t list, const char* name) {
  for (size_t i = 0; i < list_count(list); ++i) {
    auto* t = static_cast<bldr_macro_table_t*>(list_nth(list, i));
    if (bldr_macro_lazy* l = pending(t)) {
      if (l->ops->one(l->ctx, name)) return t->origin;
      continue;
    }
    auto* e = t->hash ? static_cast<bldr_macro_entry_t*>(hash_ostr_lookup(t->hash, name)) : nullptr;
    if (e && e->value) return t->origin;
  }
  return 0;
}

bldr_macro_table_t* bldr_macro_nearest_table_for_macro(list_handle_t list, const char* name) {
  PFM_ASSERT(list != LIST_HANDLE_NULL);
  PFM_ASSERT(name != NULL && *name);
  size_t table_count = list_count(list);
  PFM_ASSERT(table_count > 0);
  for (size_t i = 0; i < table_count; ++i) {
    auto* t = static_cast<bldr_macro_table_t*>(list_nth(list, i));
    if (bldr_macro_lazy* l = pending(t)) {
      if (l->ops->one(l->ctx, name)) return t;
      continue;
    }
    auto* e = t->hash ? static_cast<bldr_macro_entry_t*>(hash_ostr_lookup(t->hash, name)) : nullptr;
    if (e && e->value) return t;
  }
  return static_cast<bldr_macro_table_t*>(list_nth(list, 0));
}

const char* bldr_macro_lookup_next_macro(bldr_macro_table_t* t, uint64_t* cursor, size_t size,
                                         char* name) {
  fill(t);
  const char* key;
  void* slot;
  if (!t->hash || !hash_ostr_next_in_order(t->hash, cursor, &key, &slot)) return nullptr;
  size_t n = std::strlen(key);
  if (n >= size) {
    MF_TBS_MSG(IMSG_ERROR, kMacro, TBS_MSG_PATH_LONG);
    return nullptr;
  }
  std::memcpy(name, key, n + 1);
  const char* v = static_cast<bldr_macro_entry_t*>(slot)->value;
  return v ? v : "";
}

int bldr_macro_insert_gnu_scoped_macro_list(list_handle_t list, bldr_macro_table_t* table,
                                            stg_area_t area, list_handle_t overrides) {
  long cl = -1;
  for (size_t i = 0; i < list_count(list); ++i)
    if (static_cast<bldr_macro_table_t*>(list_nth(list, i))->origin ==
        BLDR_MACRO_ORIGIN_COMMAND_LINE) {
      cl = static_cast<long>(i);
      break;
    }
  if (cl < 0) {
    list_prepend(list, table);
    return 0;
  }
  if (list_count(overrides) > 0) {
    bldr_macro_table_t* ov = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_GNU_SCOPED, area);
    if (!ov) {
      MF_INT_ERROR(kMacro, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
      return MF_ST_ERROR;
    }
    for (size_t i = 0; i < list_count(overrides); ++i) {
      auto* d = static_cast<mf_macro_def_t*>(list_nth(overrides, i));
      bldr_macro_define(ov, d->name, d->value ? d->value : "", 0);
    }
    list_prepend(list, ov);
    ++cl;
  }
  table->origin = BLDR_MACRO_ORIGIN_GNU_SCOPED;
  list_insert_at(list, static_cast<size_t>(cl) + 1, table);
  return 0;
}

int bldr_macro_compat_to_macro_flavor(mf_compat_variant_t v) {
  if (v == MF_COMPAT_VARIANT_SUN) return BLDR_MACRO_FLAVOR_SUN;
  if (MF_GNUMAKE_VARIANT(v)) return BLDR_MACRO_FLAVOR_GNU;
  return BLDR_MACRO_FLAVOR_STD;
}

int bldr_macro_perform_macro_def(const mf_macro_def_t* def, list_handle_t list, int flavor,
                                 stg_area_t area, char** value, int* simple) {
  *value = nullptr;
  *simple = 0;
  const char* v = def->value ? def->value : "";
  switch (def->kind) {
    case MF_MACDEF_PLAIN:
    case MF_MACDEF_DEFINE:
    case MF_MACDEF_SCOPED_OVERRIDE:
      *value = mf_area_strdup(area, v);
      return *value ? 0 : MF_ST_ERROR;
    case MF_MACDEF_GNU_SIMPLE:
    case MF_MACDEF_SCOPED_SIMPLE:
      *simple = 1;
      [[fallthrough]];
    case MF_MACDEF_BSD_IMMEDIATE: {
      mf_flex_inline_t b;
      mf_flex_string_t* fs = mf_flex_init(&b);
      if (mf_flex_append_str(&fs, v) != 0) return MF_ST_ERROR;
      int st = bldr_macro_expand_flex_string(list, flavor, &fs, 1, nullptr, nullptr);
      if (st == 0) {
        *value = mf_area_strdup(area, fs->chars);
        if (!*value) st = MF_ST_ERROR;
      }
      mf_flex_free(fs);
      if (st) *simple = 0;
      return st;
    }
    case MF_MACDEF_SHELL: {
      mf_flex_inline_t b;
      mf_flex_string_t* fs = mf_flex_init(&b);
      if (mf_flex_append_str(&fs, v) != 0) return MF_ST_ERROR;
      if (flavor != BLDR_MACRO_FLAVOR_SUN) {
        int st = bldr_macro_expand_flex_string(list, flavor, &fs, 1, nullptr, nullptr);
        if (st) {
          mf_flex_free(fs);
          return st;
        }
      }
      // A command that cannot be started counts as one that exited 127,
      // so the flavor's rule below applies and the value becomes empty.
      int status = 127;
      char* out = nullptr;
      int st = mf_utl_fetch_shcmd_output(fs->chars, area, &status, &out);
      if (st) {
        mf_flex_free(fs);
        return st;
      }
      *value = out ? out : mf_area_strdup(area, "");
      if (status != 0) {
        if (flavor == BLDR_MACRO_FLAVOR_SUN) {
          MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 21, fs->chars, status);
          mf_flex_free(fs);
          if (mf_area(area) == nullptr) stg_free(*value);
          *value = nullptr;
          return MF_ST_ERROR;
        }
        MF_MSG(IMSG_WARNING, kMacro, MACRO_CAT, 21, fs->chars, status);
      }
      mf_flex_free(fs);
      return *value ? 0 : MF_ST_ERROR;
    }
    case MF_MACDEF_APPEND: {
      int s = 0;
      const char* old = bldr_macro_lookup(list, def->name, &s);
      if (!old) {
        *value = mf_area_strdup(area, v);
        return *value ? 0 : MF_ST_ERROR;
      }
      *simple = s;
      if (!*v) {
        *value = mf_area_strdup(area, old);
        return *value ? 0 : MF_ST_ERROR;
      }
      mf_flex_inline_t b;
      mf_flex_string_t* fs = mf_flex_init(&b);
      if (mf_flex_append_str(&fs, v) != 0) return MF_ST_ERROR;
      if (s == 1) {
        int st = bldr_macro_expand_flex_string(list, flavor, &fs, 1, nullptr, nullptr);
        if (st) {
          mf_flex_free(fs);
          return st;
        }
      }
      size_t on = std::strlen(old), nn = mf_flex_len(fs);
      char* p = static_cast<char*>(mf_area_alloc(area, on + nn + 2));
      if (p) {
        std::memcpy(p, old, on);
        p[on] = ' ';
        std::memcpy(p + on + 1, fs->chars, nn + 1);
      }
      mf_flex_free(fs);
      *value = p;
      return p ? 0 : MF_ST_ERROR;
    }
    case MF_MACDEF_COND:
      if (bldr_macro_lookup(list, def->name, nullptr)) return 0;
      *value = mf_area_strdup(area, v);
      return *value ? 0 : MF_ST_ERROR;
    default:
      return 0;
  }
}

}  // extern "C"
