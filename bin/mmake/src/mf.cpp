// mf.cpp - the parse entries, handle release and accessors, the
// environment record, the parallel-build flag and the list of makefiles
// read.

#include <cstdlib>
#include <string>

#include "mf_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_cmd_line.h"
#include "mmake/mf_stat.h"

int mfc_parse_mf(list_handle_t makefiles, list_handle_t defs, const char* make_pn, int sub_make,
                 list_handle_t incs, list_handle_t goals, int unused, mf_compat_variant_t variant,
                 mf_st_handle_t** handle);
int mfc_parse_bos(list_handle_t makefiles, list_handle_t specs, list_handle_t defs,
                  int skip_default, mf_compat_variant_t variant, mf_st_handle_t** handle);

namespace {

constexpr const char* kMf = "mf";
#define MF_CAT _mf_mmake_msg_table_adr()

hash_ostr_t* g_env_record;  // name -> char * (heap copy of the value last read)
int g_parallel = 0;
list_handle_t g_makefiles_read;

list_handle_t mf__list_of(char** array, bool force = false) {
  if (!force && (!array || !array[0])) return nullptr;
  list_handle_t l = list_create(nullptr, 0);
  for (char** p = array; p && *p; ++p) list_append(l, *p);
  return l;
}

}  // namespace

list_handle_t mfc_makefiles_read(void) {
  if (!g_makefiles_read) g_makefiles_read = list_create(nullptr, 0);
  return g_makefiles_read;
}

extern "C" {

void mfc_record_makefile_read(const char* name) {
  list_handle_t l = mfc_makefiles_read();
  for (size_t i = 0; i < list_count(l); ++i)
    if (!std::strcmp(static_cast<const char*>(list_nth(l, i)), name)) return;
  list_append(l, stg_strdup(name));
}

const char* mf_compat_variant_name(mf_compat_variant_t v) {
  static const char* const kNames[] = {"std",      "sgismake", "pgnu", "sun", "sgipmake",
                                       "bsdnetr2", "none",     "gnu",  "zarv"};
  return v < 9 ? kNames[v] : "none";
}

int mf_parse_ext(char** makefiles, char** macro_defs, const char* make_pn, int sub_make,
                 char** inc_dirs, char** goals, int unused, mf_compat_variant_t variant,
                 mf_st_handle_t** handle) {
  list_handle_t mfl = nullptr, defl = nullptr, incl = nullptr, goall = nullptr;
  std::string makelevel;
  int status = MF_ST_ERROR;
  int raised = pfm_cleanup_run([&] {
    mf_utl_init_verbosity();
    mfl = mf__list_of(makefiles);
    defl = mf__list_of(macro_defs, MF_GNUMAKE_VARIANT(variant));
    incl = mf__list_of(inc_dirs);
    goall = mf__list_of(goals);
    if (MF_GNUMAKE_VARIANT(variant)) {
      const char* ml = mf_getenv("MAKELEVEL");
      if (ml && *ml) {
        char* end;
        errno = 0;
        long n = std::strtol(ml, &end, 10);
        if (!*end && errno == 0) {
          makelevel = "MAKELEVEL=" + std::to_string(n);
          // The list keeps heap copies it makes; they are freed below.
          mf_utl_replace_or_append_macro_value(defl, makelevel.c_str());
        }
      }
    }
    status = mfc_parse_mf(mfl, defl, make_pn, sub_make, incl, goall, unused, variant, handle);
  });
  if (raised) {
    mf_require_free_mf_st(handle);
    pfm_enable();
  }
  // Free the copies that the MAKELEVEL replacement made.
  if (defl && !makelevel.empty()) {
    for (size_t i = 0; i < list_count(defl); ++i) {
      char* d = static_cast<char*>(list_nth(defl, i));
      bool caller = false;
      for (char** p = macro_defs; p && *p; ++p) caller |= *p == d;
      if (!caller) stg_free(d);
    }
  }
  list_destroy(&mfl);
  list_destroy(&defl);
  list_destroy(&incl);
  list_destroy(&goall);
  if (raised) pfm_raise(raised);
  return status;
}

int mf_parse(char** makefiles, char** macro_defs, const char* make_pn, int sub_make, int unused,
             mf_compat_variant_t variant, mf_st_handle_t** handle) {
  return mf_parse_ext(makefiles, macro_defs, make_pn, sub_make, nullptr, nullptr, unused, variant,
                      handle);
}

int mf_parse_bos(char** makefiles, char** bos_names, char** macro_defs, int skip_default_bos,
                 mf_compat_variant_t variant, mf_st_handle_t** handle) {
  list_handle_t mfl = nullptr, specl = nullptr, defl = nullptr;
  int status = MF_ST_ERROR;
  mf_st_handle_t* h = nullptr;
  int raised = pfm_cleanup_run([&] {
    mf_utl_init_verbosity();
    mfl = mf__list_of(makefiles);
    specl = mf__list_of(bos_names);
    defl = mf__list_of(macro_defs);
    status = mfc_parse_bos(mfl, specl, defl, skip_default_bos, variant, &h);
  });
  if (raised) {
    mf_require_free_mf_st(&h);
    pfm_enable();
  }
  *handle = h;
  list_destroy(&mfl);
  list_destroy(&specl);
  list_destroy(&defl);
  if (raised) pfm_raise(raised);
  return status;
}

int mf_set_compat_variant_post_bos(mf_compat_variant_t variant, mf_cmd_line_opts_t* opts,
                                   mf_st_handle_t* h) {
  if (opts) opts->variant = variant;
  if (!h) return 0;
  h->variant = variant;
  return bldr_opts_set_compat_variant_post_bos(variant, h->opts);
}

void mf_require_free_mf_st(mf_st_handle_t** hp) {
  PFM_ASSERT(hp != NULL);
  pfm_inhibit();
  mf_st_handle_t* h = *hp;
  if (h) {
    for (size_t i = 0; i < list_count(h->macro_tables); ++i)
      bldr_macro_term_table(static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, i)));
    mf_tgt_free_table(&h->tgt_table);
    if (h->stat_cache) {
      mf_stat_term(h->stat_cache);
      mf_stat_finalize_cached_resolve_abspn();
      h->stat_cache = nullptr;
      mf_dirent_term();
    }
    // The environment table is one of the listed tables; the options'
    // own tables go here.
    if (h->opts) {
      bldr_macro_table_t* env = bldr_opts_env_table(h->opts);
      if (list_index_of(h->macro_tables, env) >= 0) {
        // Already terminated above: keep bldr_opts_term from doing it again.
        bldr_opts__forget_env(h->opts);
      }
      bldr_opts_term(h->opts);
    }
    if (bldr_ctl_get_expansion_list() == h->macro_tables) bldr_ctl_set_expansion_list(nullptr);
    stg_area_t area = h->area;
    stg_delete_area(&area);
    stg_free(h);
    *hp = nullptr;
  }
  pfm_enable();
}

int mf_macro_expand_str(mf_st_handle_t* h, const char* text, stg_area_t area, char** result) {
  *result = nullptr;
  if (!h) {
    MF_MSG(IMSG_ERROR, kMf, MF_CAT, 0);
    return MF_ST_ERROR;
  }
  return bldr_macutl_expand_line_list(h->variant, h->macro_tables, 0, text, 1, area, result,
                                      nullptr, nullptr);
}

int mf_macro_validate_def(const char* def) {
  const char* eq = def ? std::strchr(def, '=') : nullptr;
  if (eq && eq != def) return 0;
  MF_MSG(IMSG_ERROR, kMf, MF_CAT, 2, def ? def : "");
  return MF_ST_ERROR;
}

int mf_macro_table(mf_st_handle_t* h, list_handle_t* list) {
  if (!h) {
    MF_MSG(IMSG_ERROR, kMf, MF_CAT, 0);
    return MF_ST_ERROR;
  }
  *list = h->macro_tables;
  return 0;
}

int mf_initialize_getenv(void) {
  mf_finalize_getenv();
  g_env_record = hash_ostr_create(10, sizeof(char*));
  if (!g_env_record) {
    MF_TBS_MSG(IMSG_ERROR, kMf, TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  return 0;
}

const char* mf_getenv(const char* name) {
  PFM_ASSERT(name != NULL);
  const char* v = std::getenv(name);
  if (v && g_env_record) {
    void* slot;
    if (hash_ostr_enter(g_env_record, name, &slot) >= 0) {
      char** p = static_cast<char**>(slot);
      stg_free(*p);
      *p = stg_strdup(v);
    }
  }
  return v;
}

int mf_printenv(void) {
  if (!g_env_record || hash_ostr_count(g_env_record) == 0) return 0;
  imsg_print_shared(IMSG_TRACE, kMf, _tbs_tbs_msg_table_adr(), TBS_MSG_NEWLINE);
  imsg_print_shared(IMSG_TRACE, kMf, MF_CAT, 3);
  uint64_t cur = 0;
  const char* name;
  void* slot;
  while (hash_ostr_next_in_order(g_env_record, &cur, &name, &slot))
    imsg_print_shared(IMSG_TRACE, kMf, MF_CAT, 4, name, *static_cast<char**>(slot));
  return 0;
}

void mf_finalize_getenv(void) {
  if (!g_env_record) return;
  uint64_t cur = 0;
  void* slot;
  while (hash_ostr_next_in_order(g_env_record, &cur, nullptr, &slot))
    stg_free(*static_cast<char**>(slot));
  hash_ostr_delete(&g_env_record);
}

int mf_get_next_special_value(list_handle_t list, int* cursor, size_t size, char* buffer) {
  if (list_count(list) == 0) {
    *cursor = 0;
    if (size) buffer[0] = '\0';
    return 0;
  }
  int at = *cursor;
  const char* v = static_cast<const char*>(list_next(list, &at));
  if (!v) {
    *cursor = 0;
    return 0;
  }
  size_t n = std::strlen(v);
  if (n + 1 > size) {
    MF_TBS_MSG(IMSG_ERROR, "mf/mfc", TBS_MSG_PATH_LONG);
    return MF_ST_ERROR;
  }
  std::memcpy(buffer, v, n + 1);
  *cursor = at;
  return 0;
}

const char* mf_get_next_macro(bldr_macro_table_t* table, uint64_t* cursor, size_t size,
                              char* name) {
  return bldr_macro_lookup_next_macro(table, cursor, size, name);
}

int mf_get_next_mf_tgt_scoped_def(mf_st_handle_t* h, bldr_opts_cursor_t** cursor, size_t size,
                                  char* buffer, mf_macro_def_t* def) {
  if (!h) {
    MF_MSG(IMSG_ERROR, kMf, MF_CAT, 0);
    return MF_ST_ERROR;
  }
  return bldr_opts_get_next_tgt_scoped_macdef(h->opts, cursor, BLDR_OPTS_ORIGIN_MF, size, buffer,
                                              def, nullptr);
}

int mf_get_next_bos_tgt_scoped_def(mf_st_handle_t* h, bldr_opts_cursor_t** cursor, size_t size,
                                   char* buffer, mf_macro_def_t* def) {
  if (!h) {
    MF_MSG(IMSG_ERROR, kMf, MF_CAT, 0);
    return MF_ST_ERROR;
  }
  return bldr_opts_get_next_tgt_scoped_macdef(h->opts, cursor, BLDR_OPTS_ORIGIN_BOS, size, buffer,
                                              def, nullptr);
}

int mfc_set_compat_variant_post_bos(mf_compat_variant_t variant, mf_st_handle_t* h) {
  h->variant = variant;
  return bldr_opts_set_compat_variant_post_bos(variant, h->opts);
}

int mf_set_can_perform_parallel_builds(int value) {
  return g_parallel = value;
}
int mf_can_perform_parallel_builds(void) {
  return g_parallel;
}

}  // extern "C"
