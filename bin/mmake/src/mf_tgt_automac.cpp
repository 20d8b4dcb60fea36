// mf_tgt_automac.cpp - the automatic macros of one target and rule
// instance ("@", "<", "*", "?", "%" and the dialect's "^", "+", "|", ">",
// "!" and BSD long forms, each path macro with its D and F forms), built
// into a fresh table the caller puts in front of the parse's tables.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ks/fileutl.h"
#include "mf_strtab.h"
#include "mf_tgt_int.h"
#include "mmake/bldr_utl.h"

namespace {

const char kProg[] = "mf/mf_tgt";

bool bsd_group(mf_compat_variant_t v) {
  return v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE ||
         v == MF_COMPAT_VARIANT_BSDNETR2;
}

// A trailing backslash names a directory in these dialects.
bool backslash_dir(mf_compat_variant_t v) {
  return v == MF_COMPAT_VARIANT_SUN || v == MF_COMPAT_VARIANT_SGISMAKE ||
         v == MF_COMPAT_VARIANT_SGIPMAKE || v == MF_COMPAT_VARIANT_ZARV;
}

using names_t = std::vector<std::string>;

names_t items_of(list_handle_t l) {
  names_t out;
  out.reserve(list_count(l));
  for (size_t i = 0; i < list_count(l); ++i)
    out.emplace_back(static_cast<const char*>(list_nth(l, i)));
  return out;
}

template <class Names>
Names dedupe(const Names& in) {
  Names out;
  std::unordered_set<std::string_view> seen;  // views of in's items
  seen.reserve(in.size());
  for (const auto& n : in)
    if (seen.insert(n).second) out.push_back(n);
  return out;
}

// Whether some name is listed twice, told without copying any: most lists
// (a link's objects, an archive's members) name each once.
template <class Names>
bool has_repeats(const Names& in) {
  const size_t n = in.size();
  if (n <= 8) {
    for (size_t i = 1; i < n; ++i)
      for (size_t j = 0; j < i; ++j)
        if (in[i] == in[j]) return true;
    return false;
  }
  size_t room = 32;
  while (room < 2 * n) room *= 2;
  std::vector<uint32_t> slots(room, 0);  // an index + 1, 0 empty
  const size_t mask = room - 1;
  for (size_t i = 0; i < n; ++i)
    for (size_t s = MfStrtab::hash(in[i]) & mask;; s = (s + 1) & mask) {
      if (slots[s] == 0) {
        slots[s] = static_cast<uint32_t>(i + 1);
        break;
      }
      if (in[slots[s] - 1] == in[i]) return true;
    }
  return false;
}

template <class Names>
std::string joined(const Names& in) {
  std::string s;
  size_t room = in.size();
  for (const auto& x : in) room += x.size();
  s.reserve(room);
  for (size_t i = 0; i < in.size(); ++i) {
    if (i) s += ' ';
    s += in[i];
  }
  return s;
}

// What one target's automatic macros are made from, copied so a table
// made on lookup does not depend on its caller's lists.
struct inputs {
  mf_compat_variant_t v;
  std::string tgt;
  bool has_imp, has_member, has_stem, has_ood, has_dep;
  std::string imp, member, stem;
  names_t ood, dep, extra;
  int32_t inst_flags;
};

struct automac {
  bldr_macro_table_t* tab;  // defines go here, or
  const char* want;         // only this name's value goes to *got
  std::string* got;
  bool* found;
  mf_compat_variant_t v;
  bool ok = true;

  // Whether a macro base (and its D and F forms) is wanted.
  bool wants(const char* base) const {
    if (!want) return true;
    size_t n = std::strlen(base);
    return std::strncmp(want, base, n) == 0 &&
           (want[n] == 0 || ((want[n] == 'D' || want[n] == 'F') && want[n + 1] == 0));
  }
  bool wants_exact(const char* name) const { return !want || std::strcmp(want, name) == 0; }

  // Directory and leaf of one value; false (after the internal error) when
  // a part does not fit its buffer.
  bool split(const std::string& value, std::string& dir, std::string& leaf) {
    if (value.empty()) {
      dir.clear();
      leaf.clear();
      return true;
    }
    if (value.back() == '\\' && backslash_dir(v)) {
      dir.assign(value, 0, value.size() - 1);
      leaf.clear();
    } else {
      char d[1024], f[256];
      if (fileutl_strip_leaf(value.c_str(), d, sizeof d, f, sizeof f) != 0) {
        MF_INT_ERROR(kProg, _mf_tgt_mmake_msg_table_adr(), 18, value.c_str());
        return ok = false;
      }
      dir = d;
      leaf = f;
    }
    if (dir.empty()) dir = ".";
    return true;
  }
  void def(const std::string& name, const std::string& value) {
    if (!ok) return;
    if (!want) {
      bldr_macro_define(tab, name.c_str(), value.c_str(), 0);
    } else if (name == want) {
      *got = value;
      *found = true;
    }
  }
  // Only the value itself is wanted: a table made on lookup has values
  // that all split, so the D and F forms need not be made.
  bool wants_only(const std::string& name) const { return want && name == want; }
  void def_path(const std::string& name, const std::string& value) {
    std::string d, f;
    if (ok && wants_only(name)) return def(name, value);
    if (!ok || !wants(name.c_str()) || !split(value, d, f)) return;
    def(name, value);
    def(name + "D", d);
    def(name + "F", f);
  }
  void def_list(const std::string& name, const names_t& items) {
    if (ok && wants_only(name)) return def(name, joined(items));
    if (!wants(name.c_str())) return;
    std::string ds, fs;
    for (size_t i = 0; i < items.size() && ok; ++i) {
      std::string d, f;
      if (!split(items[i], d, f)) return;
      if (i) {
        ds += ' ';
        fs += ' ';
      }
      ds += d.empty() ? "." : d;
      fs += f;
    }
    def(name, joined(items));
    def(name + "D", ds);
    def(name + "F", fs);
  }
};

// Defines the automatic macros in order (or finds the one m wants).
void generate(automac& m, const inputs& in) {
  const mf_compat_variant_t variant = in.v;
  const bool gnu = MF_GNUMAKE_VARIANT(variant), bsd = bsd_group(variant);
  const std::string& tgt = in.tgt;
  const char* member = in.has_member ? in.member.c_str() : nullptr;
  const int32_t inst_flags = in.inst_flags;

  // Target: an archive member's target is its library.
  if (m.wants("@")) {
    std::string tgt_value = tgt;
    if (member) {
      char lib[1024], mem[1024];
      if (mf_tgt_split_lib_member(tgt.c_str(), lib, sizeof lib, mem, sizeof mem, variant) == 0) {
        tgt_value = lib;
        size_t cut = tgt_value.find("()");
        if (cut != std::string::npos) tgt_value.resize(cut);
      }
    }
    m.def_path("@", tgt_value);
  }

  // Member macros.
  if (bsd) {
    if (member) {
      m.def("%", tgt);
      m.def(".ARCHIVE", tgt);
      m.def("!", member);
      m.def(".MEMBER", member);
      m.def(".TARGET", member);
    } else {
      m.def(".TARGET", tgt);
    }
  } else if (gnu) {
    m.def_path("%", member ? member : "");
  } else if (member) {
    if (variant == MF_COMPAT_VARIANT_STD)
      m.def("%", member);
    else
      m.def_path("%", member);
  }

  // Out-of-date list; sun leaves it out for an instance a pattern rule
  // made for an implicit target.
  bool skip_ood = variant == MF_COMPAT_VARIANT_SUN && (inst_flags & MF_TGT_INST_PATTERN) &&
                  !(inst_flags & MF_TGT_INST_INFERRED) && !member;
  if (!skip_ood && (m.wants("?") || m.wants_exact(".OODATE"))) {
    if (in.has_ood) {
      names_t ood = in.ood;
      if (gnu) {
        if (has_repeats(ood)) ood = dedupe(ood);
      } else {
        std::unordered_set<std::string> have(ood.begin(), ood.end());
        for (auto& x : in.extra)
          if (have.insert(x).second) ood.push_back(x);
      }
      m.def_list("?", ood);
      if (bsd) m.def(".OODATE", joined(ood));
    } else if (gnu) {
      m.def_list("?", {});
    }
  }

  const names_t& deps = in.dep;
  const bool dep_list = in.has_dep;
  if (dep_list) {
    if (bsd) {
      m.def_list(">", deps);
      if (m.wants_exact(".ALLSRC")) m.def(".ALLSRC", joined(deps));
    } else if (gnu && m.wants("^")) {
      if (has_repeats(deps))
        m.def_list("^", dedupe(deps));
      else
        m.def_list("^", deps);
    }
  } else if (gnu) {
    m.def_list("^", {});
  }
  if (gnu) m.def_list("+", deps);

  if (in.has_stem) {
    m.def_path("*", in.stem);
    if (bsd) m.def(".PREFIX", in.stem);
  } else if (gnu) {
    m.def_path("*", "");
  }

  if (in.has_imp) {
    m.def_path("<", in.imp);
    if (bsd) m.def(".IMPSRC", in.imp);
  }

  // "<" override: GNU takes the first prerequisite (past a leading
  // order-only separator); an instance copied from .DEFAULT names itself.
  if (gnu) {
    if (dep_list && !deps.empty()) {
      if (!bldr_utl_tgt_is_gnu_order_only_specifier(deps[0].c_str()))
        m.def_path("<", deps[0]);
      else if (deps.size() > 1)
        m.def_path("<", deps[1]);
    } else if (!dep_list) {
      m.def_path("<", (inst_flags & MF_TGT_INST_DEFAULT) ? tgt : "");
    }
  } else if (inst_flags & MF_TGT_INST_DEFAULT) {
    m.def_path("<", tgt);
  }

  if (gnu && dep_list && m.wants("|")) {
    names_t order_only;
    bool after = false;
    for (const auto& d : deps) {
      if (bldr_utl_tgt_is_gnu_order_only_specifier(d.c_str())) {
        after = true;
        continue;
      }
      if (after) order_only.push_back(d);
    }
    m.def_list("|", dedupe(order_only));
  }
}

// The names the tables can hold, so other lookups end at once.
bool automatic_name(const char* n) {
  static const char* const kNames[] = {"@", "%", "?", ">", "^", "+", "*", "<", "|"};
  static const char* const kWords[] = {"!",       ".ARCHIVE", ".MEMBER", ".TARGET",
                                       ".OODATE", ".ALLSRC",  ".PREFIX", ".IMPSRC"};
  if (n[0] && (n[1] == 0 || ((n[1] == 'D' || n[1] == 'F') && n[2] == 0)))
    for (const char* a : kNames)
      if (n[0] == a[0]) return true;
  if (n[0] == '!' || n[0] == '.')
    for (const char* w : kWords)
      if (std::strcmp(n, w) == 0) return true;
  return false;
}

// A table made on lookup: each name's value once found is kept (its text
// is handed out) until the table ends.  A table over borrowed lists copies
// their items when a macro first needs them.
struct lazy_tab {
  inputs in;
  std::map<std::string, std::optional<std::string>> seen;
  list_handle_t ood_l = nullptr, dep_l = nullptr, extra_l = nullptr;
  bool borrowed = false;

  void take_lists();
};
// The tables whose lists are still borrowed.
std::vector<lazy_tab*> g_borrowing;
// States of ended tables, emptied, for the next tables made: a script
// expanded for each target makes one, and their texts' room serves again.
// Never destroyed: a table may end as the process does.
std::vector<std::unique_ptr<lazy_tab>>& spare_tabs() {
  static auto* spare = new std::vector<std::unique_ptr<lazy_tab>>;
  return *spare;
}
constexpr size_t kSpareTabs = 4;

std::unique_ptr<lazy_tab> take_tab() {
  auto& spare = spare_tabs();
  if (spare.empty()) return std::make_unique<lazy_tab>();
  std::unique_ptr<lazy_tab> z = std::move(spare.back());
  spare.pop_back();
  return z;
}
void give_tab(lazy_tab* z) {
  auto& spare = spare_tabs();
  if (spare.size() >= kSpareTabs) {
    delete z;
    return;
  }
  inputs& in = z->in;
  in.tgt.clear();
  in.imp.clear();
  in.member.clear();
  in.stem.clear();
  in.ood.clear();
  in.dep.clear();
  in.extra.clear();
  z->seen.clear();
  z->ood_l = z->dep_l = z->extra_l = nullptr;
  z->borrowed = false;
  spare.emplace_back(z);
}

void lazy_tab::take_lists() {
  if (!borrowed) return;
  borrowed = false;
  g_borrowing.erase(std::find(g_borrowing.begin(), g_borrowing.end(), this));
  if (in.has_ood) {
    in.ood = items_of(ood_l);
    in.extra = items_of(extra_l);
  }
  in.dep = items_of(dep_l);
}

const char* lazy_one(void* ctx, const char* name) {
  auto* z = static_cast<lazy_tab*>(ctx);
  if (!automatic_name(name)) return nullptr;
  // The target's own name, the reference scripts make most.
  if (name[0] == '@' && name[1] == '\0' && !z->in.has_member) return z->in.tgt.c_str();
  // A dependency list's value, as generate() gives it, is read from a
  // borrowed list in place: a link's few thousand names are not copied.
  const bool from_deps = (name[0] == '^' || name[0] == '+') && name[1] == '\0' && z->borrowed &&
                         MF_GNUMAKE_VARIANT(z->in.v) && !bsd_group(z->in.v);
  if (!from_deps) z->take_lists();
  auto it = z->seen.find(name);
  if (it == z->seen.end() && from_deps) {
    std::vector<std::string_view> deps;
    deps.reserve(list_count_inl(z->dep_l));
    for (size_t i = 0; i < list_count_inl(z->dep_l); ++i)
      deps.emplace_back(static_cast<const char*>(list_nth_inl(z->dep_l, i)));
    std::string got = name[0] == '^' && has_repeats(deps) ? joined(dedupe(deps)) : joined(deps);
    it = z->seen.emplace(name, std::move(got)).first;
  }
  if (it == z->seen.end()) {
    std::string got;
    bool found = false;
    automac m{nullptr, name, &got, &found, z->in.v};
    generate(m, z->in);
    it = z->seen.emplace(name, found ? std::optional<std::string>(std::move(got)) : std::nullopt)
             .first;
  }
  return it->second ? it->second->c_str() : nullptr;
}
void lazy_all(void* ctx, bldr_macro_table_t* tab) {
  auto* z = static_cast<lazy_tab*>(ctx);
  z->take_lists();
  automac m{tab, nullptr, nullptr, nullptr, z->in.v};
  generate(m, z->in);
}
void lazy_done(void* ctx) {
  auto* z = static_cast<lazy_tab*>(ctx);
  if (z->borrowed) g_borrowing.erase(std::find(g_borrowing.begin(), g_borrowing.end(), z));
  give_tab(z);
}
const bldr_macro_lazy_ops_t kLazyOps = {lazy_one, lazy_all, lazy_done};

// Whether every value the table splits fits the split's buffers, so no
// entry made later can fail.
bool splits_fit(const inputs& in) {
  constexpr size_t kFit = 256;
  auto fits = [&](const std::string& s) { return s.size() < kFit; };
  auto all_fit = [&](const names_t& l) {
    for (const auto& x : l)
      if (!fits(x)) return false;
    return true;
  };
  return fits(in.tgt) && fits(in.imp) && fits(in.member) && fits(in.stem) && all_fit(in.ood) &&
         all_fit(in.dep) && all_fit(in.extra);
}
bool list_fits(list_handle_t l) {
  // Asked of every dependency of every script expanded: the list read
  // inline, each name only up to the room a split gives it.
  for (size_t i = 0; i < list_count_inl(l); ++i)
    if (strnlen(static_cast<const char*>(list_nth_inl(l, i)), 256) >= 256) return false;
  return true;
}

bldr_macro_table_t* create(mf_compat_variant_t variant, const char* tgt_pn, const char* imp_dep,
                           list_handle_t ood_list, list_handle_t dep_list,
                           list_handle_t extra_ood_list, const char* member, int32_t inst_flags,
                           stg_area_t area, const char* stem, bool borrow) {
  bldr_macro_table_t* tab = bldr_macro_init_table(10, BLDR_MACRO_ORIGIN_AUTOMATIC, area);
  if (!tab) return nullptr;
  std::unique_ptr<lazy_tab> z = take_tab();
  inputs& in = z->in;
  in.v = variant;
  in.tgt = tgt_pn ? tgt_pn : "";
  in.has_imp = imp_dep != nullptr;
  in.has_member = member != nullptr;
  in.has_stem = stem != nullptr;
  in.has_ood = ood_list != nullptr;
  in.has_dep = dep_list != nullptr;
  if (imp_dep) in.imp = imp_dep;
  if (member) in.member = member;
  if (stem) in.stem = stem;
  in.inst_flags = inst_flags;
  // Made on lookup unless a value could fail its split (the error belongs
  // here) or the definitions are traced.
  const bool lazy = !mf_trace_gate_fast("bldr_macro", 3);
  // A script's out-of-date list is mostly its dependency list itself:
  // checked once.
  if (borrow && lazy && splits_fit(in) && (!ood_list || list_fits(ood_list)) &&
      (!ood_list || list_fits(extra_ood_list)) && (dep_list == ood_list || list_fits(dep_list))) {
    z->borrowed = true;
    z->ood_l = ood_list;
    z->dep_l = dep_list;
    z->extra_l = extra_ood_list;
    g_borrowing.push_back(z.get());
    bldr_macro_set_lazy(tab, &kLazyOps, z.release());
    return tab;
  }
  if (ood_list) {
    in.ood = items_of(ood_list);
    in.extra = items_of(extra_ood_list);
  }
  in.dep = items_of(dep_list);
  if (lazy && splits_fit(in)) {
    bldr_macro_set_lazy(tab, &kLazyOps, z.release());
    return tab;
  }
  automac m{tab, nullptr, nullptr, nullptr, variant};
  generate(m, in);
  if (!m.ok) {
    pfm_inhibit();
    bldr_macro_term_table(tab);
    pfm_enable();
    return nullptr;
  }
  return tab;
}

}  // namespace

bldr_macro_table_t* mf_tgt_create_special_mactab(mf_compat_variant_t variant, const char* tgt_pn,
                                                 const char* imp_dep, list_handle_t ood_list,
                                                 list_handle_t dep_list,
                                                 list_handle_t extra_ood_list, const char* member,
                                                 int32_t inst_flags, stg_area_t area,
                                                 const char* stem) {
  return create(variant, tgt_pn, imp_dep, ood_list, dep_list, extra_ood_list, member, inst_flags,
                area, stem, false);
}

bldr_macro_table_t* mf_tgt_create_special_mactab_over(
    mf_compat_variant_t variant, const char* tgt_pn, const char* imp_dep, list_handle_t ood_list,
    list_handle_t dep_list, list_handle_t extra_ood_list, const char* member, int32_t inst_flags,
    stg_area_t area, const char* stem) {
  return create(variant, tgt_pn, imp_dep, ood_list, dep_list, extra_ood_list, member, inst_flags,
                area, stem, true);
}

void mf_tgt_take_borrowed_lists(void) {
  while (!g_borrowing.empty()) g_borrowing.back()->take_lists();
}

int mf_tgt_special_macdef(const char* text, mf_compat_variant_t variant) {
  const char* eq = text ? std::strchr(text, '=') : nullptr;
  if (!eq || eq == text) {
    MF_INT_ERROR(kProg, _mf_tgt_mmake_msg_table_adr(), 36, text ? text : "");
    return 0;
  }
  size_t n = static_cast<size_t>(eq - text);
  static const char* const kAll[] = {"@", "@D", "@F", "*", "?", ">", "<", "%", "!"};
  static const char* const kBsd[] = {".TARGET", ".PREFIX", ".OODATE", ".ALLSRC",
                                     ".IMPSRC", ".MEMBER", ".ARCHIVE"};
  // A name that is a leading part of a listed name counts too.
  auto lead = [&](const char* name) { return std::strncmp(name, text, n) == 0; };
  for (const char* a : kAll)
    if (lead(a)) return 1;
  if (bsd_group(variant))
    for (const char* a : kBsd)
      if (lead(a)) return 1;
  return 0;
}
