// mf_tgt_parse.cpp - rule definitions, archive members, the special
// declarations and the parse driver that fill a new target table.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "ks/wild.h"
#include "mf_tgt_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_io.h"
#include "mmake/mf_lex.h"
#include "mmake/mf_parser.h"

extern "C" {
mf_tgt_table_t* mf_tgt_parse_table = nullptr;
int mf_tgt_parsing_builtins = 0;
int mf_tgt_print_lines = 0;
}

namespace {

const char kProg[] = "mf/mf_tgt";
const imsg_catalog_t* tcat() {
  return _mf_tgt_mmake_msg_table_adr();
}
const imsg_catalog_t* pcat() {
  return _mf_parser_mmake_msg_table_adr();
}

bool pattern_variant(mf_compat_variant_t v) {
  return v == MF_COMPAT_VARIANT_STD || v == MF_COMPAT_VARIANT_PGNU || v == MF_COMPAT_VARIANT_SUN ||
         v == MF_COMPAT_VARIANT_GNU;
}
bool bsd_variant(mf_compat_variant_t v) {
  return v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE ||
         v == MF_COMPAT_VARIANT_BSDNETR2;
}
bool gnu_variant(mf_compat_variant_t v) {
  return MF_GNUMAKE_VARIANT(v);
}

const char* str(list_handle_t l, size_t i) {
  return static_cast<const char*>(list_nth_inl(l, i));
}

void print_list_notes(int kind, list_handle_t l) {
  for (size_t i = 0; i < list_count_inl(l); ++i)
    imsg_print_shared(kind, kProg, nullptr, -1, "\t%s\n", str(l, i));
}

// Removes "./" (and further separators) from the front of a name.
std::string strip_dot_slash(const char* name) {
  std::string s = name;
  while (s.size() >= 2 && s[0] == '.' && (s[1] == '/' || s[1] == '\\')) {
    size_t i = 2;
    while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i;
    s.erase(0, i);
  }
  return s;
}

bool is_pattern_target(mf_compat_variant_t v, const char* name, list_handle_t deps) {
  if (!pattern_variant(v) || !std::strchr(name, '%')) return false;
  if (gnu_variant(v)) {
    if (!std::getenv("TVANE_NO_ESC_PATT_CHARS")) {
      const char* p = name;
      bool found = false;
      for (; (p = std::strchr(p, '%')); ++p)
        if (p == name || p[-1] != '\\') {
          found = true;
          break;
        }
      if (!found) return false;
    }
    return true;
  }
  if (list_count_inl(deps) == 0) return true;
  int n = 0;
  for (size_t i = 0; i < list_count_inl(deps); ++i)
    if (std::strchr(str(deps, i), '%')) ++n;
  if (n > 1) {
    mf_parse_error_flag = 1;
    mf_tgt__location(IMSG_ERROR);
    imsg_print_shared(IMSG_FOLLOWUP, kProg, tcat(), 29);
    return false;
  }
  return true;
}

// 1 group, 0 not a group, -1 failure.  An explicit group loses its "+".
int check_target_group(mf_tgt_table_t* t, list_handle_t targets) {
  size_t n = list_count_inl(targets);
  bool any_plus = false, broke = false;
  for (size_t i = 0; i < n; ++i) {
    bool plus = std::strcmp(str(targets, i), "+") == 0;
    any_plus |= plus;
    if (plus != (i % 2 == 1)) {
      broke = true;
      break;
    }
  }
  bool malformed = false;
  if (broke)
    malformed = any_plus;
  else if (n >= 2 && n % 2 == 0)
    malformed = true;
  else if (n >= 3) {
    for (size_t i = n; i-- > 0;)
      if (std::strcmp(str(targets, i), "+") == 0) list_remove_at(targets, i);
    return 1;
  }
  if (malformed) {
    if (mf_trace_gate("mf_tgt_parse", 1)) {
      imsg_print_shared(IMSG_WARNING, kProg, tcat(), 51);
      print_list_notes(IMSG_NOTE, targets);
    }
    return 0;
  }
  mf_compat_variant_t v = t->compat_variant;
  if (v != MF_COMPAT_VARIANT_STD && !gnu_variant(v)) return 0;
  size_t patterns = 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::strchr(str(targets, i), '%')) {
      ++patterns;
      continue;
    }
    if (patterns == 0) return 0;
    if (gnu_variant(v)) {
      imsg_print_shared(IMSG_ERROR, kProg, tcat(), 52);
      print_list_notes(IMSG_FOLLOWUP, targets);
      mf_parse_error_flag = 1;
      return -1;
    }
    if (mf_trace_gate("mf_tgt_parse", 1)) {
      imsg_print_shared(IMSG_WARNING, kProg, tcat(), 52);
      print_list_notes(IMSG_NOTE, targets);
    }
    return 0;
  }
  return patterns >= 2 ? 1 : 0;
}

bool same_deps(list_handle_t a, list_handle_t b) {
  if (list_count_inl(a) != list_count_inl(b)) return false;
  for (size_t i = 0; i < list_count_inl(a); ++i)
    if (std::strcmp(str(a, i), str(b, i)) != 0) return false;
  return true;
}

void add_pattern_rule(mf_tgt_table_t* t, const char* name, mf_tgt_inst_t* inst) {
  auto* r = static_cast<mf_tgt_pattern_rule_t*>(stg_alloc(t->area, sizeof(mf_tgt_pattern_rule_t)));
  r->pattern = stg_area_strdup(t->area, name);
  r->inst = inst;
  if (!t->pattern_rules) t->pattern_rules = list_create(t->area, 0);
  if (t->compat_variant == MF_COMPAT_VARIANT_GNU) {
    for (size_t i = 0; i < list_count_inl(t->pattern_rules); ++i) {
      auto* o = static_cast<mf_tgt_pattern_rule_t*>(list_nth_inl(t->pattern_rules, i));
      if (std::strcmp(o->pattern, name) == 0 && same_deps(o->inst->dep_list, inst->dep_list)) {
        list_remove_at(t->pattern_rules, i);
        break;
      }
    }
  }
  list_append(t->pattern_rules, r);
}

// BSD-style target lists are expanded as file-name patterns.
list_handle_t glob_target_list(list_handle_t targets, stg_area_t scratch, bool* failed) {
  list_handle_t out = list_create(scratch, 0);
  for (size_t i = 0; i < list_count_inl(targets); ++i) {
    const char* name = str(targets, i);
    char* res = nullptr;
    int st = wild_glob(name, ".", &res);
    if (st == WILD_NO_MATCH) continue;
    if (st != 0) {
      stg_free(res);
      mf_parse_error_flag = 1;
      mf_tgt__location(IMSG_ERROR);
      imsg_print_shared(IMSG_FOLLOWUP, kProg, tcat(), 21, name);
      *failed = true;
      return nullptr;
    }
    if (!res || std::strcmp(res, name) == 0) {
      list_append(out, stg_area_strdup(scratch, name));
    } else {
      std::string r = res;
      for (size_t a = 0; a < r.size();) {
        while (a < r.size() && (r[a] == ' ' || r[a] == '\t')) ++a;
        size_t b = a;
        while (b < r.size() && r[b] != ' ' && r[b] != '\t') ++b;
        if (b > a) list_append(out, stg_area_strdup(scratch, r.substr(a, b - a).c_str()));
        a = b;
      }
    }
    stg_free(res);
  }
  return out;
}

}  // namespace

// ---- utilities -------------------------------------------------------------

void mf_tgt_utl_declare_target(const char* name, mf_tgt_ent_t* e, stg_area_t area, int as_target,
                               int multiple_valid, const char* stem) {
  PFM_ASSERT(name != nullptr && "tgt_pname != NULL");
  PFM_ASSERT(e != nullptr && "tgt_entry_p != NULL");
  e->defined_as_target = as_target == 1;
  e->instances = as_target == 1 ? list_create(area, 0) : nullptr;
  e->multiple_defined = e->has_script = e->implicit_target = e->inference_done = e->validation = 0;
  e->multiple_valid = multiple_valid == 1;
  // Every caller passes the table's own key, which lives as long as the
  // area: the entry points at it rather than keeping a second copy.
  if (!e->tgt_act_pn) e->tgt_act_pn = name;
  e->static_stem = stem ? stg_area_strdup(area, stem) : nullptr;
}

mf_tgt_inst_t* mf_tgt_create_inst_desc(mf_tgt_table_t* t, mf_tgt_ent_t* e, list_handle_t deps,
                                       list_handle_t script, const char* imp_dep) {
  PFM_ASSERT(e != nullptr && "target_p != NULL");
  auto* in = static_cast<mf_tgt_inst_t*>(stg_alloc(t->area, sizeof(mf_tgt_inst_t)));
  std::memset(in, 0, sizeof *in);
  in->bld_script = script;
  in->dep_list = deps;
  in->imp_dep = imp_dep;
  in->entry = e;
  return in;
}

const char* mf_tgt_enter_dep_in_table(mf_tgt_table_t* t, const char* name) {
  const char* key = nullptr;
  mf_tgt_ent_t* e = mf_tgt__enter(t, name, &key, nullptr);
  e->is_a_dependency = 1;
  return key;
}

namespace {

// mf_tgt_utl_copy_dep_list; `texts` when the names are a statement's own
// copies, never the table's keys, so none is looked up by its address.
list_handle_t copy_deps(mf_tgt_table_t* t, list_handle_t deps, int dedupe, bool texts) {
  if (list_count_inl(deps) == 0) return nullptr;
  list_handle_t out = list_create(t->area, 0);
  list_reserve(out, list_count_inl(deps));
  std::unordered_set<std::string_view> seen;
  for (size_t i = 0; i < list_count_inl(deps); ++i) {
    const char* key = nullptr;
    if (texts)
      mf_tgt__enter_text(t, str(deps, i), &key, nullptr)->is_a_dependency = 1;
    else
      key = mf_tgt_enter_dep_in_table(t, str(deps, i));
    if (dedupe && !seen.insert(key).second) continue;
    list_append(out, const_cast<char*>(key));
  }
  return out;
}

}  // namespace

list_handle_t mf_tgt_utl_copy_dep_list(mf_tgt_table_t* t, list_handle_t deps, int dedupe) {
  return copy_deps(t, deps, dedupe, false);
}

list_handle_t mf_tgt_copy_cmd_list(mf_tgt_table_t* t, list_handle_t script) {
  if (list_count_inl(script) == 0) return nullptr;
  list_handle_t out = list_create(t->area, 0);
  for (size_t i = 0; i < list_count_inl(script); ++i)
    list_append(out, const_cast<char*>(mf_tgt__intern_cmd(t, str(script, i))));
  return out;
}

void mf_tgt_augment_inst(mf_tgt_table_t* t, const char* tgt, mf_tgt_inst_t* in,
                         list_handle_t script, list_handle_t deps) {
  bool gnu = gnu_variant(t->compat_variant);
  bool is_default = std::strcmp(tgt, ".DEFAULT") == 0;
  bool replaced = false;
  if (list_count_inl(script) > 0) {
    if (!in->bld_script || is_default) {
      in->bld_script = mf_tgt_copy_cmd_list(t, script);
      replaced = true;
    } else {
      imsg_print_shared(IMSG_WARNING, kProg, tcat(), 4, tgt);
      if (gnu) in->bld_script = mf_tgt_copy_cmd_list(t, script);
    }
  } else if (is_default) {
    in->bld_script = nullptr;
    replaced = true;
  }
  if (list_count_inl(deps) == 0) return;
  if (!in->dep_list) in->dep_list = list_create(t->area, 0);
  if (gnu) {
    size_t pos = 0;
    for (size_t i = 0; i < list_count_inl(deps); ++i) {
      const char* key = mf_tgt_enter_dep_in_table(t, str(deps, i));
      if (replaced)
        list_insert_at(in->dep_list, pos++, const_cast<char*>(key));
      else
        list_append(in->dep_list, const_cast<char*>(key));
    }
    return;
  }
  // Keys are shared, so membership is a pointer test.
  std::unordered_set<const void*> have;
  for (size_t i = 0; i < list_count_inl(in->dep_list); ++i)
    have.insert(list_nth_inl(in->dep_list, i));
  for (size_t i = 0; i < list_count_inl(deps); ++i) {
    const char* key = mf_tgt_enter_dep_in_table(t, str(deps, i));
    if (have.insert(key).second) list_append(in->dep_list, const_cast<char*>(key));
  }
}

int mf_tgt_is_real_tgt(const char* name, mf_compat_variant_t variant) {
  if (name[0] == '.' && !std::strchr(name, '/') && !std::strchr(name, '\\')) return 0;
  if (pattern_variant(variant) && std::strchr(name, '%')) return 0;
  return 1;
}

void mf_tgt_strip_redundant_prefix(list_handle_t list, mf_compat_variant_t variant) {
  if (!list || !pattern_variant(variant)) return;
  for (size_t i = 0; i < list_count_inl(list); ++i) {
    char* s = static_cast<char*>(list_nth_inl(list, i));
    // Only a name starting "./" (or ".\\") has a prefix to strip.
    if (s[0] != '.' || (s[1] != '/' && s[1] != '\\')) continue;
    std::string r = strip_dot_slash(s);
    if (r.size() != std::strlen(s)) std::memmove(s, r.c_str(), r.size() + 1);
  }
}

int mf_tgt_utl_targets_belong_to_same_mf_group(mf_tgt_table_t* t, const char* t1, const char* t2) {
  PFM_ASSERT(t != nullptr);
  PFM_ASSERT(t1 && *t1 && t2 && *t2);
  mf_tgt_ent_t *a = mf_tgt_lookup(t, t1), *b = mf_tgt_lookup(t, t2);
  if (!a || !b || !a->instances || !b->instances) return 0;
  for (size_t i = 0; i < list_count_inl(a->instances); ++i) {
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth_inl(a->instances, i));
    for (size_t k = 0; k < list_count_inl(in->cotargets); ++k)
      if (std::strcmp(str(in->cotargets, k), t2) == 0) return 1;
  }
  return 0;
}

// ---- archive members ---------------------------------------------------------

int mf_tgt_split_lib_member(const char* name, char* lib, size_t lib_size, char* member,
                            size_t member_size, mf_compat_variant_t variant) {
  const char* open = std::strchr(name, '(');
  if (!open) return MF_ST_NOT_FOUND;
  const char* dollar = std::strchr(name, '$');
  if (dollar && dollar < open) {
    int depth = 0;
    const char* p = open;
    for (; *p; ++p) {
      if (*p == '(')
        ++depth;
      else if (*p == ')' && --depth == 0)
        break;
    }
    if (!*p) return MF_ST_NOT_FOUND;
    open = std::strchr(p + 1, '(');
    if (!open) return MF_ST_NOT_FOUND;
  }
  size_t len = std::strlen(name);
  const char* last = name + len - 1;
  if (last <= open) {
    if (!bsd_variant(variant)) {
      imsg_print_shared(IMSG_ERROR, kProg, tcat(), 43, name);
      return MF_ST_NOT_FOUND;
    }
  }
  std::string mem = last > open ? std::string(open + 1, last) : std::string();
  if (mem.empty() && !bsd_variant(variant)) {
    imsg_print_shared(IMSG_ERROR, kProg, tcat(), 43, name);
    return MF_ST_NOT_FOUND;
  }
  size_t lib_len = static_cast<size_t>(open - name) + 1;
  if (lib_len + 2 > lib_size || mem.size() + 1 > member_size) {
    imsg_print_shared(IMSG_ERROR, kProg, tcat(), 35, name);
    return MF_ST_ERROR;
  }
  std::memcpy(lib, name, lib_len);
  lib[lib_len] = ')';
  lib[lib_len + 1] = '\0';
  size_t a = mem.find_first_not_of(" \t"), b = mem.find_last_not_of(" \t");
  mem = a == std::string::npos ? "" : mem.substr(a, b - a + 1);
  std::memcpy(member, mem.c_str(), mem.size() + 1);
  return 0;
}

int mf_tgt_must_split_archive_list(const char* text, mf_compat_variant_t variant) {
  return !bsd_variant(variant) && std::strpbrk(text, " \t") ? 1 : 0;
}

int mf_tgt_archive_def(mf_tgt_table_t* t, const char* lib, const char* member, list_handle_t deps,
                       list_handle_t script, const char** key) {
  if (std::strlen(lib) + 1 > 1024) {
    imsg_print_shared(IMSG_ERROR, kProg, tcat(), 35, lib);
    return MF_ST_ERROR;
  }
  bool is_new = false;
  mf_tgt_ent_t* e = mf_tgt__enter(t, lib, key, &is_new);
  PFM_ASSERT(e != nullptr && "tgt_entry_p != NULL");
  if (!e->defined_as_target) {
    std::string file = lib;
    size_t cut = file.find("()");
    if (cut != std::string::npos) file.resize(cut);
    e->defined_as_target = 1;
    e->instances = list_create(t->area, 0);
    e->multiple_valid = 1;
    e->multiple_defined = e->has_script = e->implicit_target = e->inference_done = e->validation =
        0;
    e->static_stem = nullptr;
    if (!e->tgt_act_pn) e->tgt_act_pn = stg_area_strdup(t->area, file.c_str());
    e->archive_tgt = 1;
  } else {
    for (size_t i = 0; i < list_count_inl(e->instances); ++i) {
      auto* in = static_cast<mf_tgt_inst_t*>(list_nth_inl(e->instances, i));
      if (in->member_name && std::strcmp(in->member_name, member) == 0) {
        mf_tgt_augment_inst(t, lib, in, script, deps);
        return 0;
      }
    }
    e->multiple_defined = 1;
  }
  mf_tgt_inst_t* in = mf_tgt_create_inst_desc(t, e, copy_deps(t, deps, 0, true),
                                              mf_tgt_copy_cmd_list(t, script), nullptr);
  in->member_name = stg_area_strdup(t->area, member);
  list_append(e->instances, in);
  return 0;
}

int mf_tgt_chk_archive_tgt(mf_tgt_table_t* t, const char* name, list_handle_t deps,
                           list_handle_t script, const char** key) {
  char lib[1024], mem[1024];
  auto one = [&](const char* word) {
    if (mf_tgt_split_lib_member(word, lib, sizeof lib, mem, sizeof mem, t->compat_variant) != 0)
      return false;
    if (mf_trace_gate("mf_tgt", 3)) imsg_print_shared(IMSG_TRACE, kProg, tcat(), 33, lib, mem);
    return mf_tgt_archive_def(t, lib, mem, deps, script, key) == 0;
  };
  if (!bsd_variant(t->compat_variant) && std::strpbrk(name, " \t")) {
    std::string s = name;
    std::vector<std::string> words;
    for (size_t a = 0; a < s.size();) {
      while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) ++a;
      size_t b = a;
      while (b < s.size() && s[b] != ' ' && s[b] != '\t') ++b;
      if (b > a) words.push_back(s.substr(a, b - a));
      a = b;
    }
    if (!words.empty()) {
      for (auto& w : words)
        if (!one(w.c_str())) return 0;
      return 1;
    }
  }
  // A plain name without "(" is no archive reference and says nothing.
  if (!std::strchr(name, '(')) return 0;
  return one(name) ? 1 : 0;
}

// ---- rule definitions ----------------------------------------------------------

int mf_tgt_depends_rule(list_handle_t targets, list_handle_t deps, list_handle_t script,
                        int double_colon, const char* stem) {
  mf_tgt_table_t* t = mf_tgt_parse_table;
  PFM_ASSERT(t != nullptr);
  mf_compat_variant_t v = t->compat_variant;
  if (!targets) {
    if (v != MF_COMPAT_VARIANT_STD) return 0;
    imsg_print_shared(IMSG_ERROR, "mf/mf_parser", pcat(), 24,
                      mf_io_source_file ? mf_io_source_file : "",
                      static_cast<int>(mf_io_source_line));
    imsg_print_shared(IMSG_ERROR, kProg, tcat(), 1);
    mf_parse_error_flag = 1;
    return MF_ST_ERROR;
  }
  // The scratch area (expanded BSD target lists) or the heap copy of the
  // target list (the group test removes "+" words in place) go with the call.
  stg_area_t scratch = nullptr;
  list_handle_t copy = nullptr;
  struct Guard {
    stg_area_t* a;
    list_handle_t* l;
    ~Guard() {
      list_destroy(l);
      stg_delete_area(a);
    }
  } guard{&scratch, &copy};
  if (bsd_variant(v)) {
    scratch = stg_create_area(4096);
    bool failed = false;
    targets = glob_target_list(targets, scratch, &failed);
    if (failed) return MF_ST_ERROR;
  } else {
    // Only a list holding a "+" is changed by the group test.
    bool plus = false;
    for (size_t i = 0; i < list_count_inl(targets) && !plus; ++i) {
      const char* w = str(targets, i);
      plus = w[0] == '+' && w[1] == '\0';
    }
    if (plus) {
      copy = list_create(nullptr, 0);
      for (size_t i = 0; i < list_count_inl(targets); ++i)
        list_append(copy, list_nth_inl(targets, i));
      targets = copy;
    }
  }
  mf_tgt_strip_redundant_prefix(deps, v);
  if (list_count_inl(targets) == 0) return 0;
  int group = check_target_group(t, targets);
  if (group < 0) return MF_ST_ERROR;
  list_handle_t group_list = nullptr;
  if (group) {
    group_list = list_create(t->area, 0);
    for (size_t i = 0; i < list_count_inl(targets); ++i)
      list_append(group_list, stg_area_strdup(t->area, str(targets, i)));
    bldr_opts_add_parallel_interference_set(bldr_opts_current, group_list, 0);
  } else if (list_count_inl(targets) >= 2 && mf_trace_gate("mf_tgt_parse", 1) &&
             mf_can_perform_parallel_builds() && !mf_getenv("TVANE_SUPPRESS_TGT_WARNING")) {
    mf_tgt__location(IMSG_WARNING);
    print_list_notes(IMSG_NOTE, targets);
    for (int i = 37; i <= 41; ++i) imsg_print_shared(IMSG_NOTE, "mf/mf_parser", pcat(), i);
  }
  for (size_t ti = 0; ti < list_count_inl(targets); ++ti) {
    // The list's word itself, or its copy without a leading "./".
    const char* name = str(targets, ti);
    std::string stripped;
    if (pattern_variant(v) && name[0] == '.' && (name[1] == '/' || name[1] == '\\')) {
      stripped = strip_dot_slash(name);
      name = stripped.c_str();
    }
    bool pattern = is_pattern_target(v, name, deps);
    for (size_t d = 0; d < list_count_inl(deps); ++d) {
      // A word without "(", a blank or a tab names no archive member.
      const char* dep = str(deps, d);
      if (!std::strpbrk(dep, "( \t")) continue;
      const char* k = nullptr;
      mf_tgt_chk_archive_tgt(t, dep, nullptr, nullptr, &k);
    }
    if (!pattern) {
      const char* k = nullptr;
      if (std::strchr(name, '(') && mf_tgt_chk_archive_tgt(t, name, deps, script, &k) == 1)
        continue;
    }
    const char* key = nullptr;
    bool is_new = false;
    mf_tgt_ent_t* e = mf_tgt__enter_text(t, name, &key, &is_new);
    bool existed_as_target = !is_new && e->defined_as_target;
    bool merge = false;
    if (existed_as_target) {
      if (mf_trace_gate("mf_tgt_parse", 4)) imsg_print_shared(IMSG_TRACE, kProg, tcat(), 2, key);
      if (!pattern && (double_colon != 0) != (e->multiple_valid != 0)) {
        mf_parse_error_flag = 1;
        mf_tgt__location(IMSG_ERROR);
        imsg_print_shared(IMSG_FOLLOWUP, "mf/mf_parser", pcat(), double_colon ? 1 : 2, key);
        return MF_ST_ERROR;
      }
      merge = std::strcmp(name, ".DEFAULT") == 0 || (!double_colon && mf_tgt_is_real_tgt(key, v));
    } else {
      if (!t->first_tgt && !mf_tgt_parsing_builtins && mf_tgt_is_real_tgt(key, v))
        t->first_tgt = key;
      mf_tgt_utl_declare_target(key, e, t->area, 1, double_colon ? 1 : 0, stem);
      if (is_new) e->is_a_dependency = 0;
      if (mf_trace_gate_fast("mf_tgt_parse", 4))
        imsg_print_shared(IMSG_TRACE, kProg, tcat(), 0, key);
    }
    if (list_count_inl(script) > 0) e->has_script = 1;
    mf_tgt_inst_t* in = nullptr;
    if (merge && list_count_inl(e->instances) > 0) {
      in = static_cast<mf_tgt_inst_t*>(list_nth_inl(e->instances, 0));
      mf_tgt_augment_inst(t, key, in, script, deps);
      if (stem) e->static_stem = stg_area_strdup(t->area, stem);
    } else {
      if (existed_as_target) e->multiple_defined = 1;
      in = mf_tgt_create_inst_desc(t, e, copy_deps(t, deps, 0, true),
                                   mf_tgt_copy_cmd_list(t, script), nullptr);
      list_append(e->instances, in);
      if (pattern) add_pattern_rule(t, key, in);
    }
    if (pattern && double_colon && gnu_variant(v)) in->inst_flags |= MF_TGT_INST_TERMINAL;
    if (group) {
      if (!in->cotargets) in->cotargets = list_create(t->area, 0);
      for (size_t k = 0; k < list_count_inl(group_list); ++k)
        if (std::strcmp(str(group_list, k), name) != 0)
          list_append(in->cotargets, list_nth_inl(group_list, k));
    }
  }
  return 0;
}

void mf_tgt_static_pattern_rule(list_handle_t targets, const char* pattern,
                                list_handle_t dep_patterns, list_handle_t script,
                                int double_colon) {
  if (!targets) return;
  mf_tgt_table_t* t = mf_tgt_parse_table;
  if (t->compat_variant == MF_COMPAT_VARIANT_GNU) mf_utl_glob_expand_list(targets, t->area);
  auto stmt_error = [&]() {
    if (mf_parse_params && mf_parse_params->tok_col >= 0)
      imsg_print_shared(IMSG_ERROR, "mf/mf_parser", pcat(), 29,
                        mf_parse_params->stmt_file ? mf_parse_params->stmt_file : "",
                        static_cast<int>(mf_parse_params->stmt_line));
  };
  const char* pct = std::strchr(pattern, '%');
  for (size_t i = 0; i < list_count_inl(targets); ++i) {
    std::string tgt = str(targets, i);
    if (!pct) {
      stmt_error();
      imsg_print_shared(IMSG_ERROR, "mf/mf_parser", pcat(), 31);
      mf_parse_error_flag = 1;
      return;
    }
    std::string pre(pattern, pct), suf(pct + 1);
    std::string stem;
    list_handle_t deps = nullptr;
    if (tgt.size() >= pre.size() + suf.size() && tgt.compare(0, pre.size(), pre) == 0 &&
        tgt.compare(tgt.size() - suf.size(), suf.size(), suf) == 0) {
      stem = tgt.substr(pre.size(), tgt.size() - pre.size() - suf.size());
      for (size_t d = 0; d < list_count_inl(dep_patterns); ++d) {
        std::string dp = str(dep_patterns, d);
        size_t p = dp.find('%');
        if (p != std::string::npos) dp.replace(p, 1, stem);
        char* copy = stg_area_strdup(t->area, dp.c_str());
        if (!deps) deps = list_create(t->area, 0);
        list_append(deps, copy);
      }
    } else {
      stmt_error();
      imsg_print_shared(IMSG_WARNING, "mf/mf_parser", pcat(), 32, tgt.c_str(), pattern);
      stem = tgt;
    }
    list_handle_t one = list_create(t->area, 0);
    list_append(one, stg_area_strdup(t->area, tgt.c_str()));
    if (mf_tgt_depends_rule(one, deps, script, double_colon, stem.c_str()) != 0)
      mf_parse_error_flag = 1;
  }
}

// ---- special declarations --------------------------------------------------------

int mf_tgt_def_suffixes(const char* name, list_handle_t list) {
  mf_tgt_table_t* t = mf_tgt_parse_table;
  if (list_count_inl(list) == 0) {
    list_destroy(&t->suffix_list);
    return 0;
  }
  if (!t->suffix_list) t->suffix_list = list_create(t->area, 0);
  for (size_t i = 0; i < list_count_inl(list); ++i)
    list_append(t->suffix_list, stg_area_strdup(t->area, str(list, i)));
  if (mf_trace_gate("mf_tgt_parse", 3)) {
    imsg_print_shared(IMSG_TRACE, kProg, tcat(), 10, name);
    print_list_notes(IMSG_TRACE, t->suffix_list);
  }
  return 0;
}

namespace {
int mark_names(list_handle_t list, int8_t mf_tgt_ent_t::*flag) {
  mf_tgt_table_t* t = mf_tgt_parse_table;
  for (size_t i = 0; i < list_count_inl(list); ++i) {
    const char* key = nullptr;
    bool is_new = false;
    mf_tgt_ent_t* e = mf_tgt__enter(t, str(list, i), &key, &is_new);
    if (is_new) mf_tgt_utl_declare_target(key, e, t->area, 0, 0, nullptr);
    if (flag == &mf_tgt_ent_t::declared_phony && !e->declared_phony) t->phony.push_back(e);
    e->*flag = 1;
  }
  return 0;
}
void append_copies(list_handle_t* dst, list_handle_t src) {
  mf_tgt_table_t* t = mf_tgt_parse_table;
  if (!*dst) *dst = list_create(t->area, 0);
  for (size_t i = 0; i < list_count_inl(src); ++i)
    list_append(*dst, stg_area_strdup(t->area, str(src, i)));
}
list_handle_t interned_dirs(list_handle_t dirs) {
  mf_tgt_table_t* t = mf_tgt_parse_table;
  list_handle_t l = list_create(t->area, 0);
  for (size_t i = 0; i < list_count_inl(dirs); ++i)
    list_append(l, const_cast<char*>(mf_tgt__intern_dir(t, str(dirs, i))));
  return l;
}
}  // namespace

int mf_tgt_def_precious(const char* name, list_handle_t list) {
  if (list_count_inl(list) == 0) return 0;
  mark_names(list, &mf_tgt_ent_t::declared_precious);
  if (mf_trace_gate("mf_tgt_parse", 3)) imsg_print_shared(IMSG_TRACE, kProg, tcat(), 23, name);
  return 0;
}

int mf_tgt_declare_phony_targets(list_handle_t list) {
  if (list_count_inl(list) == 0) return 0;
  mark_names(list, &mf_tgt_ent_t::declared_phony);
  if (mf_trace_gate("mf_tgt_parse", 3)) imsg_print_shared(IMSG_TRACE, kProg, tcat(), 48);
  return 0;
}

int mf_tgt_def_main_tgt(const char* name, list_handle_t list) {
  if (list_count_inl(list) == 0) return 0;
  append_copies(&mf_tgt_parse_table->main_tgt_list, list);
  if (mf_trace_gate("mf_tgt_parse", 3)) {
    imsg_print_shared(IMSG_TRACE, kProg, tcat(), 41, name);
    print_list_notes(IMSG_TRACE, mf_tgt_parse_table->main_tgt_list);
  }
  return 0;
}

int mf_tgt_def_recurs(const char* name, list_handle_t list) {
  if (list_count_inl(list) == 0) return 0;
  append_copies(&mf_tgt_parse_table->recursive_makes, list);
  if (mf_trace_gate("mf_tgt_parse", 3)) {
    imsg_print_shared(IMSG_TRACE, kProg, tcat(), 37, name);
    print_list_notes(IMSG_TRACE, mf_tgt_parse_table->recursive_makes);
  }
  return 0;
}

int mf_tgt_def_null_tgt(const char*, list_handle_t list) {
  if (list_count_inl(list) == 0) return 0;
  mf_tgt_table_t* t = mf_tgt_parse_table;
  t->null_suffix = stg_area_strdup(t->area, str(list, list_count_inl(list) - 1));
  if (mf_trace_gate("mf_tgt_parse", 3))
    imsg_print_shared(IMSG_TRACE, kProg, tcat(), 34, t->null_suffix);
  return 0;
}

int mf_tgt_all_path(list_handle_t list) {
  mf_tgt_table_t* t = mf_tgt_parse_table;
  if (list_count_inl(list) == 0) {
    list_destroy(&t->path_list);
    return 0;
  }
  if (!t->path_list) t->path_list = list_create(t->area, 0);
  for (size_t i = 0; i < list_count_inl(list); ++i)
    list_append(t->path_list, const_cast<char*>(mf_tgt__intern_dir(t, str(list, i))));
  return 0;
}

int mf_tgt_suff_path(const char* suffix, list_handle_t list) {
  mf_tgt_table_t* t = mf_tgt_parse_table;
  if (!t->has_suffix_paths && list_count_inl(list) == 0) return 0;
  t->has_suffix_paths = true;
  mf_tgt_suff_path_t* p = mf_tgt_suffix_path(t, suffix);
  if (!p) {
    t->suffix_path_names.emplace_back(suffix);
    t->suffix_path_recs.push_back(mf_tgt_suff_path_t{nullptr, 0});
    p = &t->suffix_path_recs.back();
  }
  if (list_count_inl(list) == 0) {
    *p = mf_tgt_suff_path_t{nullptr, 0};
    return 0;
  }
  if (!p->dirs) {
    p->dirs = list_create(t->area, 0);
    p->merged = 0;
  }
  for (size_t i = 0; i < list_count_inl(list); ++i)
    list_append(p->dirs, const_cast<char*>(mf_tgt__intern_dir(t, str(list, i))));
  return 0;
}

int mf_tgt_gnu_vpath(const char* pattern, list_handle_t dirs) {
  mf_tgt_table_t* t = mf_tgt_parse_table;
  bool no_dirs = list_count_inl(dirs) == 0;
  if (!t->vpath_list) {
    if (no_dirs) return 0;
    t->vpath_list = list_create(t->area, 0);
  }
  if (!pattern && no_dirs) {
    list_destroy(&t->vpath_list);
    return 0;
  }
  if (!no_dirs) {
    auto* d = static_cast<mf_tgt_vpath_t*>(stg_alloc(t->area, sizeof(mf_tgt_vpath_t)));
    d->pattern = pattern ? stg_area_strdup(t->area, pattern) : nullptr;
    d->dirs = interned_dirs(dirs);
    list_append(t->vpath_list, d);
    return 0;
  }
  for (size_t i = list_count_inl(t->vpath_list); i-- > 0;) {
    auto* d = static_cast<mf_tgt_vpath_t*>(list_nth_inl(t->vpath_list, i));
    if (d->pattern && std::strcmp(d->pattern, pattern) == 0) list_remove_at(t->vpath_list, i);
  }
  return 0;
}

// ---- the parse driver ----------------------------------------------------------

namespace {

bool split_suffix_rule(mf_tgt_table_t* t, std::string_view n, std::string* src, std::string* tgt) {
  for (size_t i = 0; i < list_count_inl(t->suffix_list); ++i) {
    std::string s1 = str(t->suffix_list, i);
    if (n == s1) {
      *src = s1;
      tgt->clear();
      return true;
    }
    if (n.size() > s1.size() && n.compare(0, s1.size(), s1) == 0) {
      std::string_view rest = n.substr(s1.size());
      for (size_t k = 0; k < list_count_inl(t->suffix_list); ++k)
        if (rest == str(t->suffix_list, k)) {
          *src = s1;
          *tgt = rest;
          return true;
        }
    }
  }
  return false;
}

int one_rule(mf_tgt_table_t* t, const std::string& target, const char* dep, list_handle_t script) {
  list_handle_t tl = list_create(t->area, 0);
  list_append(tl, stg_area_strdup(t->area, target.c_str()));
  list_handle_t dl = nullptr;
  if (dep) {
    dl = list_create(t->area, 0);
    list_append(dl, stg_area_strdup(t->area, dep));
  }
  return mf_tgt_depends_rule(tl, dl, script, 0, nullptr);
}

int translate_suffix_rules(mf_tgt_table_t* t) {
  if (list_count_inl(t->suffix_list) == 0) return 1;
  list_handle_t held = t->pattern_rules;
  t->pattern_rules = nullptr;
  for (size_t i = 0; i < list_count_inl(t->suffix_list); ++i)
    if (one_rule(t, std::string("%") + str(t->suffix_list, i), nullptr, nullptr) != 0) return 0;
  struct Pending {
    std::string tgt, src;
    list_handle_t script;
  };
  std::vector<Pending> pending;
  for (size_t i = 0; i < t->names.size(); ++i) {
    const std::string_view n = t->names.view(i);
    mf_tgt_ent_t& e = t->ents[i];
    if (mf_trace_gate("mf_tgt_parse", 4))
      imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                        "Suffix-rule translation - considering component \"%s\"\n", n.data());
    if (!e.defined_as_target || !e.has_script || !e.instances) continue;
    list_handle_t script = nullptr;
    for (size_t k = list_count_inl(e.instances); k-- > 0;) {
      auto* in = static_cast<mf_tgt_inst_t*>(list_nth_inl(e.instances, k));
      if (in->bld_script) {
        script = in->bld_script;
        break;
      }
    }
    std::string src, tgt;
    if (script && split_suffix_rule(t, n, &src, &tgt)) pending.push_back({tgt, src, script});
  }
  for (size_t i = 0; i < list_count_inl(t->suffix_list) && !pending.empty(); ++i) {
    std::string s = str(t->suffix_list, i);
    for (size_t k = 0; k < pending.size();) {
      if (pending[k].src != s) {
        ++k;
        continue;
      }
      std::string tp = "%" + pending[k].tgt, dp = "%" + pending[k].src;
      if (one_rule(t, tp, dp.c_str(), pending[k].script) != 0) return 0;
      pending.erase(pending.begin() + static_cast<long>(k));
    }
  }
  if (held) {
    for (size_t i = 0; i < list_count_inl(t->pattern_rules); ++i)
      list_append(held, list_nth_inl(t->pattern_rules, i));
    t->pattern_rules = held;
  }
  return 1;
}

int input_mode(mf_compat_variant_t v) {
  switch (v) {
    case MF_COMPAT_VARIANT_STD:
    case MF_COMPAT_VARIANT_SUN:
    case MF_COMPAT_VARIANT_ZARV:
      return MF_IO_MODE_STREAM;
    case MF_COMPAT_VARIANT_SGISMAKE:
    case MF_COMPAT_VARIANT_SGIPMAKE:
      return MF_IO_MODE_SGI;
    case MF_COMPAT_VARIANT_BSDNETR2:
      return MF_IO_MODE_BSD;
    case MF_COMPAT_VARIANT_PGNU:
    case MF_COMPAT_VARIANT_GNU:
      return MF_IO_MODE_GNU;
    default:
      return -1;
  }
}

// Prints the logical lines the input stack delivers (conditionals
// evaluated, includes followed) with their file and line, instead of
// parsing them.
int print_lines() {
  std::string line, file;
  int32_t lineno = 0;
  for (;;) {
    int c = mf_io_input();
    if (c == 0) break;
    if (line.empty()) {
      file = mf_io_source_file ? mf_io_source_file : "";
      lineno = mf_io_source_line;
    }
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      // An include directive at the start of a line is followed.
      for (const char* kw : {"include ", "include\t", "sinclude ", "sinclude\t"}) {
        if (line == kw) {
          std::printf("%s:%d: %s", file.c_str(), static_cast<int>(lineno), line.c_str());
          const char* rest = mf_lex_fetch_line(1, 1, 0, 0);
          std::string r = rest ? rest : "";
          std::printf("%s\n", r.c_str());
          mf_io_push_str(r.c_str());
          mf_lex_include(kw[0] == 'i' ? 1 : 0, 0);
          line.clear();
          break;
        }
      }
      continue;
    }
    if (!line.empty())
      std::printf("%s:%d: %s\n", file.c_str(), static_cast<int>(lineno), line.c_str());
    line.clear();
  }
  if (!line.empty())
    std::printf("%s:%d: %s\n", file.c_str(), static_cast<int>(lineno), line.c_str());
  std::fflush(stdout);
  return 0;
}

// One phase: 0 parsed, 1 failed.
int run_phase(mf_parse_record_t* rec, list_handle_t files) {
  mf_compat_variant_t v = mf_parse_params ? mf_parse_params->variant : 0;
  int mode = input_mode(v);
  if (mode < 0) {
    imsg_print_shared(IMSG_ERROR, kProg, pcat(), 6, static_cast<long>(v));
    return 1;
  }
  if (mf_io_init(files, rec->inc_dirs, rec->goals, mode, 1, 0) != 0) return 1;
  mf_lex_init();
  int r = mf_tgt_print_lines ? print_lines() : mf_yyparse();
  if (r != 0 || mf_parse_error_flag) {
    if (mf_trace_gate("mf_tgt_parse", 1)) imsg_print_shared(IMSG_ERROR, kProg, tcat(), 17);
    return 1;
  }
  if (mf_io_term() != 0) MF_INT_ERROR(kProg, _mfc_mmake_msg_table_adr(), 12);
  return 0;
}

}  // namespace

mf_tgt_table_t* mf_tgt_parse_mf(mf_parse_record_t* rec, int* status) {
  *status = 0;
  mf_tgt_table_t* t = nullptr;
  bool ok = false;
  try {
    pfm_inhibit();
    t = mf_tgt__create(mf_parse_params ? mf_parse_params->variant : 0, bldr_ctl_expansion_list);
    pfm_enable();
    if (!t) {
      MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
      *status = MF_ST_ERROR;
      return nullptr;
    }
    mf_tgt_parse_table = t;
    mf_parse_error_flag = 0;
    ok = true;
    if (list_count_inl(rec->builtins) > 0) {
      mf_parser_set_tables(rec->builtin_table, rec->override_table);
      mf_tgt_parsing_builtins = 1;
      if (run_phase(rec, rec->builtins) != 0) ok = false;
    }
    mf_tgt_parsing_builtins = 0;
    if (ok && list_count_inl(rec->makefiles) > 0) {
      mf_parser_set_tables(rec->makefile_table, rec->override_table);
      if (run_phase(rec, rec->makefiles) != 0)
        ok = false;
      else if (t->compat_variant == MF_COMPAT_VARIANT_GNU) {
        if (!translate_suffix_rules(t)) ok = false;
        list_handle_t pct = list_create(t->area, 0);
        list_append(pct, const_cast<char*>("%"));
        bldr_opts_add_patt_list(bldr_opts_current, BLDR_OPTS_PATT_JAVA_TGTS, pct);
      }
    }
  } catch (...) {
    mf_io_term();
    mf_tgt_free_table(&t);
    mf_tgt_parse_table = nullptr;
    mf_parser_set_tables(nullptr, nullptr);
    throw;
  }
  mf_parser_set_tables(nullptr, nullptr);
  mf_tgt_parse_table = nullptr;
  if (!ok) {
    mf_io_term();
    mf_tgt_free_table(&t);
    *status = MF_ST_ERROR;
    return nullptr;
  }
  return t;
}
