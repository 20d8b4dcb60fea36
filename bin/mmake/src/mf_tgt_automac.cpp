// mf_tgt_automac.cpp - the automatic macros of one target and rule
// instance ("@", "<", "*", "?", "%" and the dialect's "^", "+", "|", ">",
// "!" and BSD long forms, each path macro with its D and F forms), built
// into a fresh table the caller puts in front of the parse's tables.

#include <string>
#include <unordered_set>
#include <vector>

#include "ks/fileutl.h"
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
  for (size_t i = 0; i < list_count(l); ++i)
    out.emplace_back(static_cast<const char*>(list_nth(l, i)));
  return out;
}

names_t dedupe(const names_t& in) {
  names_t out;
  std::unordered_set<std::string> seen;
  for (const auto& n : in)
    if (seen.insert(n).second) out.push_back(n);
  return out;
}

std::string joined(const names_t& in) {
  std::string s;
  for (size_t i = 0; i < in.size(); ++i) {
    if (i) s += ' ';
    s += in[i];
  }
  return s;
}

struct automac {
  bldr_macro_table_t* tab;
  mf_compat_variant_t v;
  bool ok = true;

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
    if (ok) bldr_macro_define(tab, name.c_str(), value.c_str(), 0);
  }
  void def_path(const std::string& name, const std::string& value) {
    std::string d, f;
    if (!ok || !split(value, d, f)) return;
    def(name, value);
    def(name + "D", d);
    def(name + "F", f);
  }
  void def_list(const std::string& name, const names_t& items) {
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

}  // namespace

bldr_macro_table_t* mf_tgt_create_special_mactab(mf_compat_variant_t variant, const char* tgt_pn,
                                                 const char* imp_dep, list_handle_t ood_list,
                                                 list_handle_t dep_list,
                                                 list_handle_t extra_ood_list, const char* member,
                                                 int32_t inst_flags, stg_area_t area,
                                                 const char* stem) {
  bldr_macro_table_t* tab = bldr_macro_init_table(10, BLDR_MACRO_ORIGIN_AUTOMATIC, area);
  if (!tab) return nullptr;
  const bool gnu = MF_GNUMAKE_VARIANT(variant), bsd = bsd_group(variant);
  automac m{tab, variant};
  const std::string tgt = tgt_pn ? tgt_pn : "";

  // Target: an archive member's target is its library.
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
  if (!skip_ood) {
    if (ood_list) {
      names_t ood = items_of(ood_list);
      if (gnu) {
        ood = dedupe(ood);
      } else {
        std::unordered_set<std::string> have(ood.begin(), ood.end());
        for (auto& x : items_of(extra_ood_list))
          if (have.insert(x).second) ood.push_back(x);
      }
      m.def_list("?", ood);
      if (bsd) m.def(".OODATE", joined(ood));
    } else if (gnu) {
      m.def_list("?", {});
    }
  }

  const names_t deps = items_of(dep_list);
  if (dep_list) {
    if (bsd) {
      m.def_list(">", deps);
      m.def(".ALLSRC", joined(deps));
    } else if (gnu) {
      m.def_list("^", dedupe(deps));
    }
  } else if (gnu) {
    m.def_list("^", {});
  }
  if (gnu) m.def_list("+", deps);

  if (stem) {
    m.def_path("*", stem);
    if (bsd) m.def(".PREFIX", stem);
  } else if (gnu) {
    m.def_path("*", "");
  }

  if (imp_dep) {
    m.def_path("<", imp_dep);
    if (bsd) m.def(".IMPSRC", imp_dep);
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

  if (gnu && dep_list) {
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

  if (!m.ok) {
    pfm_inhibit();
    bldr_macro_term_table(tab);
    pfm_enable();
    return nullptr;
  }
  return tab;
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
