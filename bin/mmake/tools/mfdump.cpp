// mfdump - developer view of the make engine's front end.
//
//   mfdump [--expand TEXT]... [--defs FILE] [--no-tables] [--] [make arguments...]
//
// Parses the make arguments as the make program does (options, MAKEFLAGS,
// the environment), runs the options-spec parse and the makefile parse,
// and prints the variant, both MAKEFLAGS texts, every macro table (origin
// word, name, value, simple flag) in lookup order, the target table (each
// name's entry block, pattern rules, suffixes, search paths, vpath, goals
// and the parse's flags) and the record of the environment variables read.
// --no-model leaves out the target table, --no-dump prints nothing (parse
// and free only), --tokens traces every scanner rule and token, --lines
// prints the logical lines (conditionals evaluated, includes followed)
// with file and line instead of parsing them.  --validate (also accepted
// among the make arguments) validates the make goals and prints, per name
// reached from them, the result, path, implied dependency, stem, member,
// dependency list, inferred script and group.  --defs applies a file of makefile-style
// definitions ("N=V", "N+=V", "N:=V", "N?=V", "N!=CMD"), one per line, to
// the makefile table; --expand prints TEXT expanded through the tables.
// --scripts GOAL... (anywhere among the make arguments) prints, per goal,
// the actual script of each rule instance, its deferred lines and the
// script hash.
// Exit status: 0, or 2 on a failure (after its messages).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "ks/pfm.h"
#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/bldr_script.h"
#include "mmake/mf.h"
#include "mmake/mf_cmd_line.h"
#include "mmake/mf_tgt.h"
#include "mfdump_opts.h"
#include "mfdump_validate.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: mfdump [--expand TEXT]... [--defs FILE] [--no-tables] [--no-model] "
               "[--no-dump] [--tokens] "
               "[--lines] [--validate] [--] "
               "[make arguments...] [--scripts GOAL...]\n");
  return 2;
}

void print_list(const char* head, list_handle_t l) {
  std::printf("%s:", head);
  for (size_t i = 0; i < list_count(l); ++i)
    std::printf(" %s", static_cast<const char*>(list_nth(l, i)));
  std::printf("\n");
}

// The target table: every name in definition order with its entry dump,
// then pattern rules, suffixes, search paths, vpath and the parse's flags.
void dump_model(mf_st_handle_t* h) {
  mf_tgt_table_t* t = h->tgt_table;
  if (!t) return;
  size_t cur = 0;
  mf_tgt_ent_t* e = nullptr;
  while (const char* name = mf_tgt_next_name(t, &cur, &e)) {
    std::printf("name: %s\n", name);
    mf_tgt_dump_tgt_ent(e);
    for (size_t i = 0; i < list_count(e->instances); ++i) {
      auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, i));
      if (in->member_name) std::printf("  --member-- %s\n", in->member_name);
      if (in->cotargets) print_list("  --cotargets--", in->cotargets);
    }
    if (e->static_stem) std::printf("  --stem-- %s\n", e->static_stem);
  }
  std::printf("======\n");
  list_handle_t pr = mf_tgt_pattern_rules(t);
  for (size_t i = 0; i < list_count(pr); ++i) {
    auto* r = static_cast<mf_tgt_pattern_rule_t*>(list_nth(pr, i));
    std::printf("pattern rule: %s:", r->pattern);
    for (size_t k = 0; k < list_count(r->inst->dep_list); ++k)
      std::printf(" %s", static_cast<const char*>(list_nth(r->inst->dep_list, k)));
    std::printf("\n");
  }
  print_list("suffixes", mf_tgt_suffix_list(t));
  print_list("path", mf_tgt_path_list(t));
  size_t sc = 0;
  mf_tgt_suff_path_t* sp = nullptr;
  while (const char* suf = mf_tgt_next_suffix_path(t, &sc, &sp)) {
    std::string head = std::string("path ") + suf;
    print_list(head.c_str(), sp->dirs);
  }
  list_handle_t vl = mf_tgt_vpath_list(t);
  for (size_t i = 0; i < list_count(vl); ++i) {
    auto* v = static_cast<mf_tgt_vpath_t*>(list_nth(vl, i));
    std::string head = std::string("vpath ") + (v->pattern ? v->pattern : "");
    print_list(head.c_str(), v->dirs);
  }
  print_list("main targets", mf_tgt_main_tgt_list(t));
  print_list("recursive makes", mf_tgt_recursive_makes(t));
  if (const char* ns = mf_tgt_null_suffix(t)) std::printf("null suffix: %s\n", ns);
  print_list("default goal", mf_tgt_default_goal_list(t));
  std::printf(
      "silent:%ld ignore:%ld not_parallel:%ld posix:%ld siblings_affect_reuse:%ld "
      "makefiles_affect_reuse:%ld javac:%ld\n",
      h->silent, h->ignore, h->not_parallel, h->posix, h->siblings_affect_reuse,
      h->makefiles_affect_reuse, h->javac);
  // The build options: non-empty pattern lists by index, and the names
  // that export or unexport made.
  for (int i = 0; i < BLDR_OPTS_PATT_COUNT; ++i) {
    list_handle_t l = bldr_opts_get_patt_list(h->opts, i);
    if (list_count(l) == 0) continue;
    std::printf("pattern list %d:", i);
    for (size_t k = 0; k < list_count(l); ++k)
      std::printf(" %s", static_cast<const char*>(list_nth(l, k)));
    std::printf("\n");
  }
  std::set<std::string> seen;
  std::string exported, unexported;
  std::vector<char> name(4096);
  for (size_t i = 0; i < list_count(h->macro_tables); ++i) {
    auto* tab = static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, i));
    uint64_t c = 0;
    while (bldr_macro_lookup_next_macro(tab, &c, name.size(), name.data())) {
      if (!seen.insert(name.data()).second) continue;
      int state = bldr_opts_variable_state(h->opts, name.data());
      if (state == BLDR_OPTS_VAR_EXPORTED)
        exported += std::string(" ") + name.data();
      else if (state == BLDR_OPTS_VAR_UNEXPORTED)
        unexported += std::string(" ") + name.data();
    }
  }
  std::printf("exported:%s\nunexported:%s\n", exported.c_str(), unexported.c_str());
}

bldr_macro_table_t* makefile_table(list_handle_t tables) {
  for (size_t i = 0; i < list_count(tables); ++i) {
    auto* t = static_cast<bldr_macro_table_t*>(list_nth(tables, i));
    if (t->origin == BLDR_MACRO_ORIGIN_FILE && i + 1 < list_count(tables)) {
      // The options-spec table comes first; the makefile table is the
      // next table of origin "file".
      for (size_t k = i + 1; k < list_count(tables); ++k) {
        auto* u = static_cast<bldr_macro_table_t*>(list_nth(tables, k));
        if (u->origin == BLDR_MACRO_ORIGIN_FILE) return u;
      }
    }
  }
  return nullptr;
}

// Applies one definition line; false after a message.
bool apply_def(std::string& line, list_handle_t tables, bldr_macro_table_t* mf, int flavor) {
  size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) {
    std::fprintf(stderr, "mfdump: malformed definition \"%s\"\n", line.c_str());
    return false;
  }
  long kind = MF_MACDEF_PLAIN;
  size_t name_end = eq;
  char op = line[eq - 1];
  if (op == '+')
    kind = MF_MACDEF_APPEND;
  else if (op == ':')
    kind = flavor == BLDR_MACRO_FLAVOR_GNU ? MF_MACDEF_GNU_SIMPLE : MF_MACDEF_BSD_IMMEDIATE;
  else if (op == '?')
    kind = MF_MACDEF_COND;
  else if (op == '!')
    kind = MF_MACDEF_SHELL;
  if (kind != MF_MACDEF_PLAIN) --name_end;
  std::string name = line.substr(0, name_end);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  size_t vb = line.find_first_not_of(" \t", eq + 1);
  line.erase(0, vb == std::string::npos ? line.size() : vb);
  std::string& value = line;
  if (kind == MF_MACDEF_PLAIN) {
    bldr_macro_define(mf, name.c_str(), value.c_str(), 0);
    return true;
  }
  mf_macro_def_t d{name.data(), value.data(), kind};
  char* out = nullptr;
  int simple = 0;
  if (bldr_macro_perform_macro_def(&d, tables, flavor, MF_AREA_HEAP, &out, &simple) != 0)
    return false;
  if (out) {
    bldr_macro_define(mf, name.c_str(), out, simple);
    std::free(out);
  }
  return true;
}

// The actual scripts of one goal: every instance's lines ("+" marks a line
// that runs always), the deferred lines and the hash of the whole script.
bool print_scripts(mf_st_handle_t* h, const std::string& goal) {
  mf_tgt_table_t* t = h->tgt_table;
  // Validation infers the rule of a goal the makefile names only by pattern.
  mf_tgt_ent_t* e = nullptr;
  if (mf_tgt_validate_tgt(t, goal.c_str(), &e) == 2 || !e) e = mf_tgt_lookup(t, goal.c_str());
  std::printf("goal: %s\n", goal.c_str());
  if (!e || !e->instances) {
    std::printf("  no rule\n");
    return true;
  }
  const char* act = e->tgt_act_pn ? e->tgt_act_pn : goal.c_str();
  list_handle_t script = list_create(nullptr, 0);
  stg_area_t area = stg_create_area(0);
  bool ok = true;
  for (int c = mf_tgt_next_instance(t, e, 0); c != 0 && ok; c = mf_tgt_next_instance(t, e, c)) {
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, static_cast<size_t>(c - 1)));
    std::string tgt = act;
    if (in->member_name) {
      std::string lib = goal;
      size_t cut = lib.find("()");
      if (cut != std::string::npos) lib.resize(cut);
      tgt = lib + "(" + in->member_name + ")";
    }
    if (in->dep_list) {
      list_handle_t deps = mf_tgt_expand_dep_list(t, e, c, tgt.c_str(), in->dep_list, area);
      if (deps) mf_tgt_set_dep_list(t, e, c, deps);
    }
    list_handle_t sdl = mf_tgt_get_script_dep_list(t, e, c);
    std::printf("  instance %d:\n", c);
    if (list_count(in->bld_script) == 0) {
      list_append(script, list_create(area, 0));
      continue;
    }
    list_handle_t actual = nullptr, deferred = nullptr;
    if (bldr_script_compute_actual(in->bld_script, tgt.c_str(), in->imp_dep, sdl, sdl,
                                   in->bogus_dep_list, in->member_name, in->inst_flags, area,
                                   nullptr, in->tgt_base_pname, &actual, &deferred) != 0) {
      ok = false;
      break;
    }
    list_append(script, actual ? actual : list_create(area, 0));
    for (size_t i = 0; i < list_count(actual); ++i) {
      auto* l = static_cast<bldr_script_line_t*>(list_nth(actual, i));
      std::printf("    %s%s\n", l->attr ? "+ " : "", l->text);
    }
    if (deferred) std::printf("  deferred:\n");
    for (size_t i = 0; i < list_count(deferred); ++i)
      std::printf("    %s\n", static_cast<bldr_script_line_t*>(list_nth(deferred, i))->text);
  }
  uint32_t hash = 0;
  if (ok && bldr_script_hash(script, &hash) == 0) std::printf("  hash: %08x\n", hash);
  list_destroy(&script);
  stg_delete_area(&area);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  imsg_set_app_name("mfdump");
  mfdump_options opts;
  if (mfdump_parse_options(argc, argv, &opts) != 0) return usage();
  const std::vector<std::string>& expands = opts.expands;
  const std::string& defs_file = opts.defs_file;
  bool tables_out = opts.tables_out, model_out = opts.model_out;
  const bool quiet = opts.quiet;
  if (opts.tokens) mf_scan_trace_tokens = 1;
  if (opts.lines) mf_tgt_print_lines = 1;
  std::vector<char*> margv;
  static char prog[] = "tolvmake";
  margv.push_back(prog);
  for (std::string& a : opts.make_args) margv.push_back(a.data());
  margv.push_back(nullptr);

  mf_initialize_getenv();
  stg_area_t area = stg_create_area(0);
  mf_cmd_line_opts_t o;
  int st = mf_parse_cmd_line_and_evs(static_cast<int>(margv.size() - 1), margv.data(), area, &o);
  if (st != 0) {
    stg_free_area(area);
    mf_finalize_getenv();
    return 2;
  }
  if (o.build_session) {
    std::printf("build session\n");
    stg_free_area(area);
    mf_finalize_getenv();
    return 0;
  }
  // --validate and --scripts print their blocks alone.
  if (quiet || opts.validate || opts.scripts) tables_out = model_out = false;
  if (!quiet && !opts.validate) {
    std::printf("variant: %s (%lu)\n", mf_compat_variant_name(o.variant), o.variant);
    const char *tm = std::getenv("TVANE_MAKEFLAGS"), *m = std::getenv("MAKEFLAGS");
    std::printf("TVANE_MAKEFLAGS: %s\n", tm ? tm : "(unset)");
    std::printf("MAKEFLAGS: %s\n", m ? m : "(unset)");
  }

  mf_st_handle_t* h = nullptr;
  // "$(error ...)" ends the run through this frame with its code.
  int raised = pfm_cleanup_run([&] {
    st = mf_parse_bos(o.makefiles, o.bos_specs, o.macro_defs, static_cast<int>(o.no_default_bos),
                      o.variant, &h);
    if (st == 0)
      st = mf_parse_ext(o.makefiles, o.macro_defs, o.program, 0, o.inc_dirs, o.goals, 0, o.variant,
                        &h);
  });
  if (raised) {
    std::fflush(stdout);
    mf_require_free_mf_st(&h);
    mf_finalize_getenv();
    stg_free_area(area);
    return raised;
  }
  int rc = 0;
  if (st != 0) {
    rc = 2;
  } else {
    int flavor = bldr_macro_compat_to_macro_flavor(h->variant);
    if (!defs_file.empty()) {
      std::ifstream in(defs_file);
      if (!in) {
        std::fprintf(stderr, "mfdump: cannot read %s\n", defs_file.c_str());
        rc = 2;
      }
      bldr_macro_table_t* mf = makefile_table(h->macro_tables);
      std::string line;
      while (rc == 0 && mf && std::getline(in, line))
        if (!line.empty() && line[0] != '#' && !apply_def(line, h->macro_tables, mf, flavor))
          rc = 2;
    }
    if (tables_out) {
      for (size_t t = 0; t < list_count(h->macro_tables); ++t) {
        auto* tab = static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, t));
        std::printf("table %zu: %s\n", t, bldr_macro_origin_word(tab->origin));
        uint64_t cur = 0;
        std::vector<char> name(65536);
        const char* v;
        while ((v = bldr_macro_lookup_next_macro(tab, &cur, name.size(), name.data())) != nullptr) {
          int simple = 0;
          bldr_macro_lookup_in_table(tab, name.data(), &simple);
          std::printf("%s\t%s\t%s\t%d\n", bldr_macro_origin_word(tab->origin), name.data(), v,
                      simple);
        }
      }
    }
    if (model_out) dump_model(h);
    if (rc == 0 && opts.validate) {
      std::vector<std::string> goals;
      for (char** g = o.goals; g && *g; ++g) goals.emplace_back(*g);
      rc = mfdump_validate(h, goals, !quiet);
    }
    if (opts.scripts) {
      mf_tgt_set_tgt_table_handle_from_st_handle(h);
      bldr_script_set_posix(static_cast<int>(h->posix));
      for (const std::string& g : opts.script_goals)
        if (!print_scripts(h, g)) rc = 2;
    }
    for (const std::string& e : expands) {
      char* res = nullptr;
      if (mf_macro_expand_str(h, e.c_str(), MF_AREA_HEAP, &res) != 0) {
        rc = 2;
        continue;
      }
      std::printf("%s\n", res);
      std::free(res);
    }
  }
  std::fflush(stdout);
  if (!quiet && !opts.validate) mf_printenv();
  mf_require_free_mf_st(&h);
  mf_finalize_getenv();
  stg_free_area(area);
  return rc;
}
