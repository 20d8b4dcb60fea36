// mfc.cpp - compatibility variants and the two parse sequences: the
// options-spec parse (command-line, options-spec and environment tables,
// the build options, the specs) and the makefile parse (the table list in
// the precedence of the variant, built-ins, caches, command-line and
// predefined macros, the parse driver, the handle).
//
// The parse context is a set of module statics valid during one sequence.

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "ks/fileutl.h"
#include "ks/wild.h"
#include "mf_int.h"
#include "mf_tgt_int.h"
#include "mmake/opts_parser.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_cmd_line.h"
#include "mmake/mf_stat.h"

mf_parse_params_t* mf_parse_params = nullptr;
stg_area_t mf_parse_stg_area = nullptr;

namespace {

constexpr const char* kMfc = "mf/mfc";
#define MFC_CAT _mfc_mmake_msg_table_adr()
constexpr size_t kChunk = 32000;

struct saved_params {
  mf_parse_params_t params;
  std::string makeflags;
};

stg_area_t g_area;       // the handle's area
list_handle_t g_tables;  // macro table list
bldr_opts_handle_t g_opts;
mf_stat_cache_t* g_stat;
bldr_macro_table_t* g_cmdline;
saved_params* g_saved;  // left by an options-spec parse
mf_parse_record_t* g_record;

bool mfc__gnu(mf_compat_variant_t v) {
  return MF_GNUMAKE_VARIANT(v);
}
bool mfc__append_switch(mf_compat_variant_t v) {
  return v == 1 || v == 2 || v == 4 || v == 5 || v == 7;
}

int mfc__begin(mf_st_handle_t* h) {
  g_tables = nullptr;
  g_opts = nullptr;
  g_stat = nullptr;
  g_cmdline = nullptr;
  if (h) {
    g_area = h->area;
    g_tables = h->macro_tables;
    g_stat = h->stat_cache;
    g_opts = h->opts;
    g_cmdline = static_cast<bldr_macro_table_t*>(list_nth(g_tables, 0));
    if (!g_cmdline) return MF_ST_ERROR;
  } else {
    g_area = stg_create_area(kChunk);
    if (!g_area) {
      MF_TBS_MSG(IMSG_ERROR, kMfc, TBS_MSG_NO_MEMORY);
      return MF_ST_ERROR;
    }
  }
  mf_parse_stg_area = stg_create_area(kChunk);
  if (mf_parse_stg_area)
    g_record =
        static_cast<mf_parse_record_t*>(stg_alloc(mf_parse_stg_area, sizeof(mf_parse_record_t)));
  if (!mf_parse_stg_area || !g_record) {
    MF_TBS_MSG(IMSG_ERROR, kMfc, TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  std::memset(g_record, 0, sizeof *g_record);
  return 0;
}

void mfc__end() {
  mf_parse_params = nullptr;
  g_record = nullptr;
  pfm_inhibit();
  stg_delete_area(&mf_parse_stg_area);
  pfm_enable();
}

// Frees what a failed sequence built and did not hand over.
void mfc__drop_unowned(mf_st_handle_t* given) {
  if (given) return;  // everything belongs to the given handle
  for (size_t i = 0; i < list_count(g_tables); ++i) {
    auto* t = static_cast<bldr_macro_table_t*>(list_nth(g_tables, i));
    if (g_opts && t == bldr_opts_env_table(g_opts)) bldr_opts__forget_env(g_opts);
    bldr_macro_term_table(t);
  }
  g_tables = nullptr;
  if (g_opts) bldr_opts_term(g_opts);
  g_opts = nullptr;
  if (g_stat) {
    mf_stat_term(g_stat);
    mf_stat_finalize_cached_resolve_abspn();
    mf_dirent_term();
  }
  g_stat = nullptr;
  if (bldr_ctl_get_expansion_list() && !given) bldr_ctl_set_expansion_list(nullptr);
  stg_delete_area(&g_area);
}

int mfc__init_macro_tables() {
  g_tables = list_create(g_area, 0);
  if (!g_tables) {
    MF_INT_ERROR(kMfc, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_LIST);
    pfm_panic(__FILE__, __LINE__);
  }
  g_cmdline = bldr_macro_init_table(32, BLDR_MACRO_ORIGIN_COMMAND_LINE, g_area);
  bldr_macro_table_t* bos = bldr_macro_init_table(512, BLDR_MACRO_ORIGIN_FILE, g_area);
  if (!g_cmdline || !bos) {
    bldr_macro_term_table(g_cmdline);
    bldr_macro_term_table(bos);
    g_cmdline = nullptr;
    MF_INT_ERROR(kMfc, MFC_CAT, 4);
    return MF_ST_ERROR;
  }
  list_append(g_tables, g_cmdline);
  list_append(g_tables, bos);
  return 0;
}

// Splits "name=value"; with the append switch "name+=value" appends to the
// command-line table's value.  Returns false after message 1.
bool mfc__split(const char* text, bool append, std::string& name, std::string& value,
                bool* is_append) {
  const char* eq = std::strchr(text, '=');
  *is_append = false;
  if (!eq || eq == text) {
    MF_INT_ERROR(kMfc, MFC_CAT, 1, text);
    return false;
  }
  name.assign(text, static_cast<size_t>(eq - text));
  value = eq + 1;
  if (append && name.size() > 1 && name.back() == '+') {
    name.pop_back();
    *is_append = true;
    const char* old = bldr_macro_lookup_in_table(g_cmdline, name.c_str(), nullptr);
    if (old) value = std::string(old) + " " + value;
  }
  return true;
}

int mfc__define_first_pass(list_handle_t defs, mf_compat_variant_t v) {
  for (size_t i = 0; i < list_count(defs); ++i) {
    std::string n, val;
    bool app;
    if (!mfc__split(static_cast<const char*>(list_nth(defs, i)), mfc__append_switch(v), n, val,
                    &app))
      return MF_ST_ERROR;
    bldr_macro_define(g_cmdline, n.c_str(), val.c_str(), 0);
  }
  return 0;
}

// The second pass marks every name exported (or recorded) and defines the
// definitions the first pass did not see (the first `seen` of the list):
// a command-line definition, an append above all, is applied once.
int mfc__define_cmdline_macros(bldr_macro_table_t* table, list_handle_t defs, bool exp,
                               bool replace, bool append, size_t seen) {
  if (!table) {
    MF_INT_ERROR(kMfc, MFC_CAT, 13);
    return MF_ST_ERROR;
  }
  for (size_t i = 0; i < list_count(defs); ++i) {
    std::string n, val;
    bool app;
    if (!mfc__split(static_cast<const char*>(list_nth(defs, i)), append, n, val, &app))
      return MF_ST_ERROR;
    if (!app && i >= seen) {
      if (replace)
        bldr_macro_define(table, n.c_str(), val.c_str(), 0);
      else if (!bldr_macro_lookup_in_table(table, n.c_str(), nullptr))
        bldr_macro_define(table, n.c_str(), val.c_str(), 0);
    }
    if (exp)
      bldr_opts_export_variable(g_opts, n.c_str());
    else
      bldr_opts_record_variable(g_opts, n.c_str());
  }
  return 0;
}

void mfc__define_in(bldr_macro_table_t* t, const char* name, const char* value) {
  if (t) bldr_macro_define(t, name, value, 0);
}

void mfc__fill_handle(mf_st_handle_t* h, bool with_tgt, mf_tgt_table_t* tgt) {
  h->macro_tables = g_tables;
  h->area = g_area;
  h->opts = g_opts;
  h->variant = mf_parse_params->variant;
  h->silent = mf_parse_params->silent;
  h->ignore = mf_parse_params->ignore;
  h->not_parallel = mf_parse_params->not_parallel;
  h->posix = mf_parse_params->posix;
  h->siblings_affect_reuse = mf_parse_params->siblings_affect_reuse;
  h->makefiles_affect_reuse = mf_parse_params->makefiles_affect_reuse;
  h->javac = mf_parse_params->javac;
  h->makeflags = mf_parse_params->makeflags;
  if (with_tgt) {
    h->tgt_table = tgt;
    h->stat_cache = g_stat;
    if (tgt) tgt->stat_cache = g_stat;
    h->makefiles_read = mfc_makefiles_read();
  }
  g_tables = nullptr;
  g_opts = nullptr;
  g_stat = nullptr;
  g_cmdline = nullptr;
  g_area = nullptr;
}

int mfc__fill_makefile_list(list_handle_t makefiles, mf_compat_variant_t v) {
  if (g_record->makefiles) return 0;
  g_record->makefiles = list_create(mf_parse_stg_area, 0);
  if (!g_record->makefiles) return MF_ST_ERROR;
  if (list_count(makefiles) > 0) {
    for (size_t i = 0; i < list_count(makefiles); ++i)
      list_append(g_record->makefiles, list_nth(makefiles, i));
  } else if (const char* d = mf_init_default_mf(v)) {
    list_append(g_record->makefiles, const_cast<char*>(d));
  }
  return 0;
}

void mfc__trace_list(list_handle_t l) {
  for (size_t i = 0; i < list_count(l); ++i)
    imsg_print_shared(IMSG_TRACE, "mfc", nullptr, -1, "\t%s\n",
                      static_cast<const char*>(list_nth(l, i)));
}

}  // namespace

stg_area_t mfc_handle_area(void) {
  return g_area;
}

mf_parse_params_t* init_parse_params(list_handle_t defs, mf_compat_variant_t variant) {
  auto* p =
      static_cast<mf_parse_params_t*>(stg_alloc(mf_parse_stg_area, sizeof(mf_parse_params_t)));
  if (!p) {
    MF_INT_ERROR(kMfc, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    return nullptr;
  }
  std::memset(p, 0, sizeof *p);
  p->verbosity = mf_verbosity;
  p->variant = variant;
  const char* mode = mf_compat_variant_name(variant);
  const char* mfv = mf_getenv("TVANE_IGNORE_TVANE_MAKEFLAGS") ? mf_getenv("MAKEFLAGS") : nullptr;
  if (!mf_getenv("TVANE_IGNORE_TVANE_MAKEFLAGS")) {
    mfv = mf_getenv("TVANE_MAKEFLAGS");
    if (!mfv) mfv = mf_getenv("MAKEFLAGS");
  }
  // Only the text up to its terminator is ever read: the buffer need not be zero-filled.
  auto text = std::make_unique_for_overwrite<char[]>(MF_MAKEFLAGS_MAX + 1);
  text[0] = '\0';
  if (mfv) {
    MF_TRACE("mfc", 3, nullptr, -1, "init_parse_params: called with MAKEFLAGS = \"%s\"\n", mfv);
    if (std::strlen(mfv) > MF_MAKEFLAGS_MAX) {
      MF_MSG(IMSG_ERROR, kMfc, MFC_CAT, 3, "MAKEFLAGS");
      return nullptr;
    }
    std::strcpy(text.get(), mfv);
  }
  if (mf_verbosity > 2) MF_MSG(IMSG_TRACE, kMfc, MFC_CAT, 17, text.get());
  p->env_overrides = mf_parse_opt_included(text.get(), 'e', "--environment-overrides", nullptr);
  p->no_builtin_rules = mf_parse_opt_included(text.get(), 'r', "--no-builtin-rules", nullptr) ||
                        variant == MF_COMPAT_VARIANT_PGNU;
  std::string makeargs;
  for (size_t i = 0; i < list_count(defs); ++i)
    makeargs += std::string(" \"") + static_cast<const char*>(list_nth(defs, i)) + "\"";
  if (mf_verbosity > 2) MF_MSG(IMSG_TRACE, kMfc, MFC_CAT, 18, makeargs.c_str());
  auto add = [&](const char* name, const std::string& value) {
    char* d = mf_utl_area_putenv_def(name, value.c_str(), g_area);
    if (!d) {
      MF_TBS_MSG(IMSG_ERROR, kMfc, TBS_MSG_NO_MEMORY);
      return false;
    }
    list_append(defs, d);
    return true;
  };
  if (variant != MF_COMPAT_VARIANT_PGNU && !add("MAKEARGS", makeargs)) return nullptr;
  if (!add("TOLVANE_MAKE_COMPAT", mode) || !add("TVANE_MAKE_COMPAT", mode)) return nullptr;
  if (variant == MF_COMPAT_VARIANT_PGNU) {
    const char* pe = mf_getenv("TVANE_PREFER_EVS");
    bool prefer = pe ? !std::strcmp(pe, "T") : [] {
      const char* q = mf_getenv("TOLVMAKE_PREPROC_PREFER_EVS");
      return q && !std::strcmp(q, "T");
    }();
    if (prefer && !mf_parse_opt_included(text.get(), 'e', "--environment-overrides", nullptr)) {
      if (mf_parse_add_flag_to_makeflags(text.get(), 'e', nullptr, nullptr, MF_MAKEFLAGS_MAX + 1,
                                         1))
        return nullptr;
      if (mf_utl_putenv_var("TVANE_MAKEFLAGS", text.get(), 1)) return nullptr;
      char* std_flags = mf_parse_remove_nonstandard_flags(text.get());
      int st = mf_utl_putenv_var("MAKEFLAGS", std_flags ? std_flags : "", 1);
      stg_free(std_flags);
      if (st) return nullptr;
    }
  }
  p->makeflags = mf_area_strdup(g_area, text.get());
  if (!p->makeflags) {
    MF_TBS_MSG(IMSG_ERROR, kMfc, TBS_MSG_NO_MEMORY);
    return nullptr;
  }
  return p;
}

int mf_bos_file_lookup(list_handle_t makefiles, list_handle_t* found) {
  *found = nullptr;
  const char* login = sysutl_myloginname();
  if (!login) {
    MF_MSG(IMSG_ERROR, kMfc, MFC_CAT, 14);
    return MF_ST_ERROR;
  }
  MF_TRACE("mf_bos_file_lookup", 3, nullptr, -1, "sysutl_myloginname returned: \"%s\"\n", login);
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    struct passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || std::strlen(home) >= 1024) {
    MF_MSG(IMSG_ERROR, kMfc, MFC_CAT, 15);
    return MF_ST_ERROR;
  }
  MF_TRACE("mf_bos_file_lookup", 3, nullptr, -1, "sysutl_get_homedir returned: \"%s\"\n", home);
  list_handle_t l = list_create(mf_parse_stg_area, 0);
  auto probe = [&](const std::string& path) -> int {
    int st = mf_utl_obj_exists(path.c_str());
    if (st == 0) {
      MF_TRACE("mf_bos_file_lookup", 3, nullptr, -1, "Found BOS file at that path.\n");
      list_append(l, stg_area_strdup(mf_parse_stg_area, path.c_str()));
      return 0;
    }
    if (st == MF_ST_NOT_FOUND) {
      MF_TRACE("mf_bos_file_lookup", 3, MFC_CAT, 23, path.c_str());
      return 0;
    }
    MF_MSG(IMSG_ERROR, kMfc, MFC_CAT, 16, path.c_str(), mf_strerror(st));
    return MF_ST_ERROR;
  };
  std::string personal = std::string(home) + "/.tolvmake.options";
  MF_TRACE("mf_bos_file_lookup", 3, nullptr, -1, "Will search for personal BOS file: %s\n",
           personal.c_str());
  if (probe(personal)) return MF_ST_ERROR;
  for (size_t i = 0; i < list_count(makefiles); ++i) {
    std::string spec = std::string(static_cast<const char*>(list_nth(makefiles, i))) + ".options";
    if (spec.size() > 1023) return MF_ST_ERROR;
    MF_TRACE("mf_bos_file_lookup", 3, nullptr, -1, "Will search for BOS file: %s\n", spec.c_str());
    if (probe(spec)) return MF_ST_ERROR;
  }
  *found = l;
  return 0;
}

int mfc_parse_bos(list_handle_t makefiles, list_handle_t specs, list_handle_t defs,
                  int skip_default, mf_compat_variant_t variant, mf_st_handle_t** handle) {
  *handle = nullptr;
  int status = MF_ST_ERROR;
  int raised = pfm_cleanup_run([&] {
    if (mfc__begin(nullptr) != 0) return;
    if (mfc__fill_makefile_list(makefiles, variant) != 0) return;
    list_handle_t to_parse = nullptr;
    if (!skip_default) {
      if ((status = mf_bos_file_lookup(g_record->makefiles, &to_parse)) != 0) return;
    }
    if (!to_parse) to_parse = list_create(mf_parse_stg_area, 0);
    std::string paths;
    bool over = false;
    for (size_t i = 0; i < list_count(specs); ++i) {
      const char* name = static_cast<const char*>(list_nth(specs, i));
      char abs[1024];
      if (fileutl_abspn(name, abs, sizeof abs) != 0) {
        MF_MSG(IMSG_ERROR, kMfc, MFC_CAT, 22, name, imsg_strerror(errno));
        status = MF_ST_ERROR;
        return;
      }
      list_append(to_parse, stg_area_strdup(mf_parse_stg_area, abs));
      if (paths.size() + std::strlen(abs) + 1 > 8192) {
        if (!over) {
          MF_MSG(IMSG_ERROR, kMfc, MFC_CAT, 20, 8192);
          MF_MSG(IMSG_FOLLOWUP, kMfc, MFC_CAT, 21, paths.c_str());
        }
        over = true;
      } else {
        paths += std::string(abs) + ";";
      }
    }
    if (list_count(specs) > 0 && mf_verbosity > 2)
      MF_MSG(IMSG_OUTPUT, kMfc, MFC_CAT, 19, paths.c_str());
    status = MF_ST_ERROR;
    if (mfc__init_macro_tables() != 0) return;
    if (list_count(specs) > 0) {
      mfc__define_in(g_cmdline, "TOLVANE_BLD_OPTIONS_SPECS", paths.c_str());
      mfc__define_in(g_cmdline, "TVANE_OPTS_SPECS", paths.c_str());
    }
    list_handle_t copy = list_create(mf_parse_stg_area, 0);
    for (size_t i = 0; i < list_count(defs); ++i) list_append(copy, list_nth(defs, i));
    if (!(mf_parse_params = init_parse_params(copy, variant))) return;
    bldr_macro_table_t* env = nullptr;
    if (!(g_opts = bldr_opts_init(variant, &env))) return;
    if (mfc__define_first_pass(defs, variant) != 0) return;
    if (mfc__define_cmdline_macros(g_cmdline, defs, true, variant != 0, mfc__append_switch(variant),
                                   list_count(defs)) != 0)
      return;
    list_append(g_tables, env);
    bldr_ctl_set_expansion_list(g_tables);
    if (list_count(to_parse) > 0) {
      if (mf_trace_gate("mfc", 3)) {
        MF_MSG(IMSG_TRACE, kMfc, MFC_CAT, 5);
        mfc__trace_list(to_parse);
      }
      opts_parser_set_table(static_cast<bldr_macro_table_t*>(list_nth(g_tables, 1)));
      status = bldr_opts_spec_parse(to_parse);
      opts_parser_set_table(nullptr);
      if (status != 0) return;
    }
    auto* h = static_cast<mf_st_handle_t*>(stg_calloc(1, sizeof(mf_st_handle_t)));
    if (!h) {
      MF_TBS_MSG(IMSG_ERROR, kMfc, TBS_MSG_NO_MEMORY);
      status = MF_ST_ERROR;
      return;
    }
    delete g_saved;
    g_saved = new saved_params{*mf_parse_params, mf_parse_params->makeflags};
    mfc__fill_handle(h, false, nullptr);
    *handle = h;
    status = 0;
  });
  if (raised) {
    pfm_enable();
    status = MF_ST_ERROR;
  }
  if (!*handle) mfc__drop_unowned(nullptr);
  mfc__end();
  if (raised) pfm_raise(raised);
  return status;
}

int mfc_parse_mf(list_handle_t makefiles, list_handle_t defs_in, const char* make_pn, int sub_make,
                 list_handle_t incs, list_handle_t goals, int, mf_compat_variant_t variant,
                 mf_st_handle_t** handle) {
  mf_st_handle_t* given = *handle;
  int status = MF_ST_ERROR;
  bool filled = false;
  int raised = pfm_cleanup_run([&] {
    if (mfc__begin(given) != 0) return;
    list_handle_t a = list_create(mf_parse_stg_area, 0), b = list_create(mf_parse_stg_area, 0);
    for (size_t i = 0; i < list_count(defs_in); ++i) list_append(a, list_nth(defs_in, i));
    bool gnu = mfc__gnu(variant);
    bldr_macro_table_t* mf_table = bldr_macro_init_table(512, BLDR_MACRO_ORIGIN_FILE, g_area);
    bldr_macro_table_t* ov =
        gnu ? bldr_macro_init_table(512, BLDR_MACRO_ORIGIN_OVERRIDE, g_area) : nullptr;
    if (!mf_table || (gnu && !ov)) {
      bldr_macro_term_table(mf_table);
      bldr_macro_term_table(ov);
      MF_INT_ERROR(kMfc, MFC_CAT, 4);
      return;
    }
    g_record->makefile_table = mf_table;
    g_record->override_table = ov;
    for (size_t i = 0; i < list_count(defs_in); ++i) list_append(b, list_nth(defs_in, i));
    // Until they are listed, the two tables belong to this frame.
    auto drop_tables = [&] {
      bldr_macro_term_table(mf_table);
      bldr_macro_term_table(ov);
      g_record->makefile_table = g_record->override_table = nullptr;
    };
    if (mfc__fill_makefile_list(makefiles, variant) != 0) return drop_tables();
    if (!(mf_parse_params = init_parse_params(b, variant))) return drop_tables();
    if (g_saved) {
      mf_parse_params->silent |= g_saved->params.silent;
      mf_parse_params->ignore |= g_saved->params.ignore;
      mf_parse_params->not_parallel |= g_saved->params.not_parallel;
      mf_parse_params->posix |= g_saved->params.posix;
      mf_parse_params->siblings_affect_reuse |= g_saved->params.siblings_affect_reuse;
      mf_parse_params->makefiles_affect_reuse |= g_saved->params.makefiles_affect_reuse;
      mf_parse_params->javac |= g_saved->params.javac;
      mf_parse_params->env_overrides |= g_saved->params.env_overrides;
      mf_parse_params->no_builtin_rules |= g_saved->params.no_builtin_rules;
      delete g_saved;
      g_saved = nullptr;
    }
    bldr_macro_table_t* env = nullptr;
    if (!g_opts) {
      if (!(g_opts = bldr_opts_init(variant, &env))) return drop_tables();
    }
    if (!g_tables) {
      if (mfc__init_macro_tables() != 0) return drop_tables();
    } else {
      env = static_cast<bldr_macro_table_t*>(list_last(g_tables));
      if (!env || list_count(g_tables) < 2) return drop_tables();
      list_remove_at(g_tables, list_count(g_tables) - 1);
      bldr_macro_term_table(static_cast<bldr_macro_table_t*>(list_remove_at(g_tables, 0)));
      g_cmdline = bldr_macro_init_table(512, BLDR_MACRO_ORIGIN_COMMAND_LINE, g_area);
      if (!g_cmdline) {
        list_append(g_tables, env);
        MF_INT_ERROR(kMfc, MFC_CAT, 4);
        return drop_tables();
      }
      list_prepend(g_tables, g_cmdline);
    }
    if (mf_parse_params->env_overrides) {
      list_append(g_tables, env);
      list_append(g_tables, mf_table);
    } else {
      list_append(g_tables, mf_table);
      list_append(g_tables, env);
    }
    if (ov) list_prepend(g_tables, ov);
    bldr_ctl_set_expansion_list(g_tables);
    // Built-ins.
    bool no_builtin_vars = gnu && (mf_parse_opt_included(mf_parse_params->makeflags, 'b',
                                                         "--no-builtin-variables", nullptr));
    if (!no_builtin_vars) {
      if (mf_init_builtins(static_cast<int>(mf_parse_params->no_builtin_rules), variant,
                           &g_record->builtins, b) != 0)
        return;
    }
    if (list_count(g_record->builtins) > 0 || gnu) {
      g_record->builtin_table = bldr_macro_init_table(512, BLDR_MACRO_ORIGIN_DEFAULT, g_area);
      if (!g_record->builtin_table) return;
      list_append(g_tables, g_record->builtin_table);
    }
    if (list_count(g_record->makefiles) == 0 && list_count(g_record->builtins) == 0) {
      MF_MSG(IMSG_ERROR, kMfc, MFC_CAT, 7);
      return;
    }
    if (mf_trace_gate("mfc", 3)) {
      MF_MSG(IMSG_TRACE, kMfc, MFC_CAT, 9);
      mfc__trace_list(g_record->builtins);
      mfc__trace_list(g_record->makefiles);
    }
    // Caches.
    mf_dirent_init(MF_AREA_HEAP);
    if (!g_stat && !(g_stat = mf_stat_init())) return;
    if (mf_stat_init_cached_resolve_abspn(g_area) != 0) return;
    // Command-line definitions.
    if (mfc__define_first_pass(a, variant) != 0) return;
    if (mfc__define_cmdline_macros(g_cmdline, b, true, variant != 0, mfc__append_switch(variant),
                                   list_count(a)) != 0)
      return;
    // Predefined macros.
    if (gnu)
      mfc__define_in(g_record->builtin_table, "MAKE", make_pn ? make_pn : "tolvmake");
    else
      mfc__define_in(mf_table, "MAKE", "tolvmake");
    bldr_opts_record_variable(g_opts, "MAKE");
    if (gnu) {
      if (sub_make == 0) mfc__define_in(env, "MAKELEVEL", "0");
      if (const char* g = mf_getenv("MAKECMDGOALS")) mfc__define_in(env, "MAKECMDGOALS", g);
      mfc__define_in(env, ".LIBPATTERNS", "lib%.so lib%.a");
    }
    if (variant == 1 || variant == 4 || variant == 5)
      mfc__define_in(mf_table, ".PMAKE", "tolvmake");
    if (gnu) {
      char cwd[1024];
      if (getcwd(cwd, sizeof cwd)) mfc__define_in(mf_table, "CURDIR", cwd);
    }
    g_record->inc_dirs = incs;
    g_record->goals = goals;
    if (const char* sep = bldr_macro_lookup(g_tables, "TVMAKE_PNAME_SEP", nullptr)) {
      bool slash = sep[0] == '/';
      bldr_pname_sep_string_for_scripts = slash ? "/" : "\\";
      bldr_pname_sep_char_for_scripts = slash ? '/' : '\\';
    }
    int st = 0;
    mf_tgt_table_t* tgt = mf_tgt_parse_mf(g_record, &st);
    if (st != 0 || !tgt) {
      if (mf_verbosity > 1 || mf_trace_gate("mfc", 2))
        imsg_print_shared(IMSG_ERROR, kMfc, nullptr, -1, "Parser failed\n");
      mf_tgt_free_table(&tgt);
      return;
    }
    MF_TRACE("mfc", 3, MFC_CAT, 8);
    mf_st_handle_t* h = given;
    if (!h) h = static_cast<mf_st_handle_t*>(stg_calloc(1, sizeof(mf_st_handle_t)));
    if (!h) {
      MF_TBS_MSG(IMSG_ERROR, kMfc, TBS_MSG_NO_MEMORY);
      mf_tgt_free_table(&tgt);
      return;
    }
    mfc__fill_handle(h, true, tgt);
    *handle = h;
    filled = true;
    status = 0;
  });
  if (raised) pfm_enable();
  if (!filled) {
    if (given) {
      // The given handle keeps what it owned; a table list rebuilt
      // here is its list.
      given->macro_tables = g_tables;
      given->opts = g_opts;
      given->stat_cache = g_stat;
    } else {
      mfc__drop_unowned(nullptr);
    }
    status = MF_ST_ERROR;
  }
  mfc__end();
  if (raised) pfm_raise(raised);
  return status;
}
