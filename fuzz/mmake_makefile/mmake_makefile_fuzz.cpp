// Harness for reading a whole makefile into the target table.  The first
// byte picks one of the eight variants (its value modulo 8), the second
// sets flags (bit 0: read the built-in
// makefiles too, bit 1: an include file beside the makefile, bit 2: the
// plain names the makefile mentions exist as files while every root
// target and its dependencies are validated), the rest is
// the makefile, written in a private directory that is the working
// directory.  Inputs holding "/" are refused so that includes stay in the
// sandbox (no absolute names, devices or FIFOs); shell commands of macro
// definitions get canned output.  Every name of the table is then looked
// for along its search list the way inference and validation look, and
// every root target's instances get their dependency lists expanded and
// their actual scripts computed, hashed, substituted and compared with
// themselves as recorded.  Each input is parsed twice:
// both parses must end, agree, and a failed one must have said why.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_dir.h"

#include "ks/imsg.h"
#include "ks/pfm.h"
#include "ks/list.h"
#include "mmake/bldr_script.h"
#include "mmake/mf.h"
#include "mmake/mf_tgt.h"

namespace {

int g_errors = 0;
void count(int kind, const char*, void*) {
  if (kind == IMSG_ERROR) ++g_errors;
}

int canned(const char*, char** output, int* status) {
  *output = strdup("canned output");
  *status = 0;
  return 0;
}

struct sandbox {
  fuzzdir::private_dir home{"mmake_makefile"};
  std::string dir = home.dir();
  sandbox() {
    if (chdir(dir.c_str()) != 0) std::abort();
    setenv("TOLVANE_HOME", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    unsetenv("MAKEFLAGS");
    unsetenv("TVANE_MAKEFLAGS");
    mf_utl_set_shcmd_seam(canned);
  }
  // Leave the folder before it is removed.
  ~sandbox() { (void)!chdir("/"); }
};

std::string list_text(list_handle_t l) {
  std::string s;
  for (size_t i = 0; i < list_count(l); ++i)
    s += std::string(static_cast<const char*>(list_nth(l, i))) + " ";
  return s;
}

// The search list of a name and what the locators make of it.
std::string locate(mf_tgt_table_t* t, const char* name) {
  list_handle_t dirs = mf_tgt_search_list(t, name);
  std::string out = " <" + list_text(dirs) + ">";
  list_destroy(&dirs);
  const char* loc = nullptr;
  int r = mf_tgt_va_file(name, t, 1, 1, &loc);
  out += std::to_string(r) + (loc ? loc : "");
  out += std::to_string(mf_tgt_locate_dep(t, name, &loc)) + (loc ? loc : "");
  out += std::to_string(mf_tgt_locate_gnu_dep(t, name, &loc)) + (loc ? loc : "");
  return out;
}

// The actual scripts of every root target: texts, hash, substitution
// through a one-entry table and the comparison with their recorded form.
std::string scripts(mf_st_handle_t* h) {
  mf_tgt_table_t* t = h->tgt_table;
  mf_tgt_set_tgt_table_handle(t);
  std::string out;
  stg_area_t area = stg_create_area(0);
  hash_table_t* subst = hash_str_create(8, sizeof(const char*));
  void* slot = nullptr;
  hash_str_enter(subst, "a.o", &slot);
  *static_cast<const char**>(slot) = "obj\\a.o";
  list_handle_t roots = mf_tgt_root_tgt_list(t);
  int raised = pfm_cleanup_run([&] {
    for (size_t r = 0; r < list_count(roots); ++r) {
      const char* name = static_cast<const char*>(list_nth(roots, r));
      mf_tgt_ent_t* e = mf_tgt_lookup(t, name);
      if (!e) continue;
      list_handle_t script = list_create(area, 0);
      for (int c = mf_tgt_next_instance(t, e, 0); c; c = mf_tgt_next_instance(t, e, c)) {
        list_handle_t deps = mf_tgt_get_dep_list(t, e, c);
        if (deps) {
          list_handle_t x = mf_tgt_expand_dep_list(t, e, c, name, deps, area);
          out += list_text(x) + "/";
        }
        list_handle_t tmpl = mf_tgt_get_bld_script(t, e, c);
        if (list_count(tmpl) == 0) continue;
        list_handle_t sdl = mf_tgt_get_script_dep_list(t, e, c), a = nullptr, d = nullptr;
        int st = bldr_script_compute_actual(
            tmpl, name, mf_tgt_get_imp_dep(t, e, c), sdl, sdl, mf_tgt_get_bogus_dep_list(t, e, c),
            mf_tgt_get_member_name(t, e, c), mf_tgt_get_inst_flags(t, e, c), area, nullptr,
            mf_tgt_get_tgt_base_pname(t, e, c), &a, &d);
        out += std::to_string(st);
        if (st != 0) continue;
        list_append(script, a ? a : list_create(area, 0));
        for (size_t i = 0; i < list_count(d); ++i)
          out += static_cast<bldr_script_line_t*>(list_nth(d, i))->text;
      }
      uint32_t hash = 0;
      bldr_script_hash(script, &hash);
      out += " " + std::to_string(hash);
      list_handle_t sub = nullptr;
      if (bldr_script_vpath_subst(script, subst, area, &sub) == 0) {
        bldr_script_hash(sub, &hash);
        out += " " + std::to_string(hash);
      }
      // Each instance as a configuration record holds it compares equal.
      std::vector<std::string> rec;
      for (size_t i = 0; i < list_count(script); ++i) {
        auto inner = static_cast<list_handle_t>(list_nth(script, i));
        std::string s;
        for (size_t k = 0; k < list_count(inner); ++k)
          s += std::string(static_cast<bldr_script_line_t*>(list_nth(inner, k))->text) + "\n";
        rec.push_back(s);
      }
      std::vector<const char*> recp;
      for (auto& s : rec) recp.push_back(s.c_str());
      int cmp = bldr_script_compare(script, recp.data(), static_cast<int>(recp.size()));
      out += " " + std::to_string(cmp) + "\n";
    }
  });
  if (raised) out += "raised " + std::to_string(raised);
  hash_delete_ht(subst);
  stg_delete_area(&area);
  mf_tgt_set_tgt_table_handle(nullptr);
  return out;
}

// Walks the model through the accessors into one text.
std::string walk(mf_st_handle_t* h) {
  mf_tgt_table_t* t = h->tgt_table;
  std::string out;
  size_t cur = 0;
  mf_tgt_ent_t* e = nullptr;
  while (const char* name = mf_tgt_next_name(t, &cur, &e)) {
    out += name;
    out += mf_tgt_is_archive(t, e) ? "A" : "-";
    out += mf_tgt_is_phony(e) ? "P" : "-";
    out += mf_tgt_is_precious(e) ? "R" : "-";
    for (int c = mf_tgt_next_instance(t, e, 0); c; c = mf_tgt_next_instance(t, e, c)) {
      out += "|" + list_text(mf_tgt_get_dep_list(t, e, c)) + "|" +
             list_text(mf_tgt_get_bld_script(t, e, c));
      if (const char* m = mf_tgt_get_member_name(t, e, c)) out += m;
      out += list_text(mf_tgt_get_script_dep_list(t, e, c));
    }
    out += locate(t, name);
    out += "\n";
  }
  out += list_text(mf_tgt_suffix_list(t)) + list_text(mf_tgt_default_goal_list(t)) +
         list_text(mf_tgt_path_list(t));
  out += scripts(h);
  return out;
}

// One validation in text: result, path, and per instance the implied
// dependency, stem, dependencies and script.
std::string validate(mf_tgt_table_t* t, const char* name) {
  mf_tgt_ent_t* e = nullptr;
  int r = mf_tgt_validate_tgt(t, name, &e);
  std::string out = std::string("V ") + name + " " + std::to_string(r);
  if (r == 0 && !e) std::abort();  // a valid name has its entry
  if (!e) return out + "\n";
  out += std::string(" ") + (e->tgt_act_pn ? e->tgt_act_pn : "");
  for (int c = mf_tgt_next_instance(t, e, 0); c; c = mf_tgt_next_instance(t, e, c)) {
    const char* imp = mf_tgt_get_imp_dep(t, e, c);
    const char* stem = mf_tgt_get_tgt_base_pname(t, e, c);
    out += std::string("|") + (imp ? imp : "") + "|" + (stem ? stem : "") + "|" +
           list_text(mf_tgt_get_dep_list(t, e, c)) + "|" +
           list_text(mf_tgt_get_bld_script(t, e, c));
  }
  return out + "\n";
}

// Validates every root target and its dependencies.  With `files` the
// plain names the makefile mentions that are no targets exist as files
// meanwhile, so that suffix and pattern rules find their sources.
std::string validate_roots(mf_tgt_table_t* t, bool files) {
  std::vector<std::string> made;
  if (files) {
    size_t cur = 0;
    mf_tgt_ent_t* e = nullptr;
    while (const char* name = mf_tgt_next_name(t, &cur, &e)) {
      if (made.size() >= 64) break;
      if (e->defined_as_target || !*name || std::strlen(name) > 100 || std::strchr(name, '/') ||
          std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
          std::strcmp(name, "Makefile") == 0 || std::strcmp(name, "inc.mk") == 0)
        continue;
      if (FILE* f = std::fopen(name, "wx")) {
        std::fclose(f);
        made.emplace_back(name);
      }
    }
  }
  std::string out;
  list_handle_t roots = mf_tgt_root_tgt_list(t);
  std::vector<std::string> names;
  for (size_t i = 0; i < list_count(roots); ++i)
    names.emplace_back(static_cast<const char*>(list_nth(roots, i)));
  for (const std::string& n : names) {
    out += validate(t, n.c_str());
    mf_tgt_ent_t* e = mf_tgt_lookup(t, n.c_str());
    if (!e || e->validation != 1) continue;
    std::vector<std::string> deps;
    for (size_t k = 0; k < list_count(e->instances); ++k) {
      auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, k));
      for (size_t d = 0; d < list_count(in->dep_list); ++d)
        deps.emplace_back(static_cast<const char*>(list_nth(in->dep_list, d)));
    }
    for (const std::string& d : deps) out += validate(t, d.c_str());
  }
  for (const std::string& m : made) unlink(m.c_str());
  return out;
}

const mf_compat_variant_t kVariants[] = {
    MF_COMPAT_VARIANT_STD, MF_COMPAT_VARIANT_SGISMAKE, MF_COMPAT_VARIANT_PGNU,
    MF_COMPAT_VARIANT_SUN, MF_COMPAT_VARIANT_SGIPMAKE, MF_COMPAT_VARIANT_BSDNETR2,
    MF_COMPAT_VARIANT_GNU, MF_COMPAT_VARIANT_ZARV,
};

std::string parse(mf_compat_variant_t v, int flags, bool* ok) {
  setenv("MAKEFLAGS", (flags & 1) ? "" : "r", 1);
  setenv("TVANE_MK_BUILTINS", ".", 1);
  char mf[] = "Makefile";
  char* makefiles[] = {mf, nullptr};
  char* defs[] = {nullptr};
  mf_st_handle_t* h = nullptr;
  g_errors = 0;
  int st = MF_ST_ERROR;
  // "$(error)" ends the parse through the entry frame, like the make driver's.
  int raised = pfm_cleanup_run([&] {
    st = mf_parse_bos(makefiles, nullptr, defs, 1, v, &h);
    if (st == 0) st = mf_parse_ext(makefiles, defs, "tolvmake", 0, nullptr, nullptr, 0, v, &h);
  });
  std::string out;
  *ok = st == 0 && !raised;
  if (raised)
    out = "raised " + std::to_string(raised);
  else if (st == 0) {
    out = walk(h);
    mf_tgt_set_tgt_table_handle(h->tgt_table);
    out += validate_roots(h->tgt_table, (flags & 4) != 0);
  } else if (g_errors == 0)
    std::abort();  // a failed parse says why
  mf_require_free_mf_st(&h);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sandbox box;
  if (size < 2) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (text.find('/') != std::string::npos) return 0;
  mf_compat_variant_t v = kVariants[data[0] % 8];
  int flags = data[1];
  FILE* f = std::fopen("Makefile", "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  if (flags & 2) {
    FILE* g = std::fopen("inc.mk", "w");
    std::fputs("INC = i1 i2\ninc: $(INC)\n\tdo it\n", g);
    std::fclose(g);
  } else {
    unlink("inc.mk");
  }
  imsg_set_sink(count, nullptr);
  bool ok_a = false, ok_b = false;
  std::string a = parse(v, flags, &ok_a);
  std::string b = parse(v, flags, &ok_b);
  if (a != b || ok_a != ok_b) std::abort();  // two parses agree
  imsg_set_sink(nullptr, nullptr);
  return 0;
}
