// am_rules.cpp - inference rules: pattern, suffix and NMAKE rules, the
// suffix order of .SUFFIXES and .ORDER, candidate ordering by stem length,
// rejection, the built-in rules and the rule listing.
//
// A rule is a target record named by its rule text ("%.o : %.c "), so a
// second definition of the same rule finds the same record.  Patterns are
// interned: one node per text.

#include <algorithm>
#include <cstring>

#include "am_int.h"

namespace {

std::string am__strip_dot_slash(const std::string& s) {
  if (s.size() > 2 && s[0] == '.' && (s[1] == '/' || s[1] == '\\')) return s.substr(2);
  return s;
}

am_pattern_t* am__intern(const std::string& text0, bool as_target) {
  std::string text = am__strip_dot_slash(text0);
  for (auto& p : am_g->pattern_store)
    if (am_fname_compare(p.text, text) == 0) {
      if (as_target && !p.is_target) {
        p.is_target = true;
        auto& src = am_g->source_patterns;
        src.erase(std::remove(src.begin(), src.end(), &p), src.end());
        am_g->target_patterns.push_back(&p);
      }
      return &p;
    }
  am_g->pattern_store.emplace_back();
  am_pattern_t* p = &am_g->pattern_store.back();
  p->text = text;
  p->pct = text.find(am_g->rule_char);
  p->has_sep = text.find_first_of("/\\") != std::string::npos;
  p->order = -1;
  p->is_target = as_target;
  (as_target ? am_g->target_patterns : am_g->source_patterns).push_back(p);
  return p;
}

bool am__suffix_shape(const std::string& p) {
  return p.size() > 2 && p[0] == am_g->rule_char && p[1] == '.';
}

}  // namespace

target_t* rule_define(const std::vector<std::string>& targets0, const std::string& source0,
                      const am_masks_t& masks) {
  std::vector<std::string> targets;
  for (const auto& t : targets0) targets.push_back(am__strip_dot_slash(t));
  std::string source = am__strip_dot_slash(source0);
  std::string name;
  for (size_t k = 0; k < targets.size(); k++) name += (k ? "+ " : "") + targets[k] + " ";
  name += ":";
  if (!source.empty()) name += " " + source + " ";
  target_t* r = tgt_lookup(name, 1, 1);
  if (!r) return nullptr;
  if ((r->state & AM_TS_REPLACE_SCRIPT) && masks.set == 0 && masks.clear == 0)
    am_reset_rule(r, masks);
  r->attr_clear = (r->attr_clear | masks.clear) & ~masks.set;
  r->attr_set = (r->attr_set | masks.set) & ~masks.clear;
  r->state |= AM_TS_IS_RULE;
  if (targets.size() > 1) r->state |= AM_TS_MULTI_RULE;
  am_pattern_t* first = am__intern(targets[0], true);
  bool listed = false;
  for (am_rule_entry_t* e : first->rules)
    if (e->rule == r) listed = true;
  if (!listed) {
    am_g->rule_store.emplace_back();
    am_rule_entry_t* e = &am_g->rule_store.back();
    e->rule = r;
    e->source = source.empty() ? nullptr : am__intern(source, false);
    for (const auto& t : targets) {
      am_pattern_t* p = am__intern(t, true);
      e->targets.push_back(p);
      p->rules.push_back(e);
    }
  }
  r->state &= ~AM_TS_INFERRING;
  if (targets.size() == 1 && !source.empty() && am__suffix_shape(targets[0]) &&
      am__suffix_shape(source))
    r->state |= AM_TS_SUFFIX_RULE;
  return r;
}

target_t* rule_define_suffix(const std::string& word, const am_masks_t& masks) {
  size_t second = word.find('.', 1);
  std::string y = word.substr(0, second), x = word.substr(second);
  const std::string rc(1, am_g->rule_char);
  std::string tgt = x == "." && am_g->mode == AM_MODE_PMCB ? rc : rc + x;
  return rule_define({tgt}, rc + y, masks);
}

bool rule_define_nmake(const std::string& word, const am_masks_t& masks) {
  std::string src, tgt;
  if (!am_parse_suffix_rule_name(word, &src, &tgt)) return false;
  target_t* r = rule_define({tgt}, src, masks);
  if (r) am_g->line_targets.push_back(r);
  return true;
}

std::string rule_subst(const std::string& pattern, const std::string& stem) {
  size_t p = pattern.find(am_g->rule_char);
  if (p == std::string::npos) return pattern;
  return pattern.substr(0, p) + stem + pattern.substr(p + 1);
}

std::vector<am_candidate_t> rule_candidates(const std::string& name0, bool with_source) {
  std::string name = am__strip_dot_slash(name0);
  std::vector<am_candidate_t> out;
  bool name_sep = am_has_either(name, '/', '\\');
  size_t leaf_at = name.find_last_of("/\\");
  std::string leaf = leaf_at == std::string::npos ? name : name.substr(leaf_at + 1);
  for (am_pattern_t* p : am_g->target_patterns) {
    if (p->rules.empty()) continue;
    int stem = 32767;
    size_t key = 0;
    std::string stem_text;
    if (name_sep == p->has_sep || am_g->unixpaths) {
      if (p->pct == std::string::npos) {
        if (am_fname_compare(p->text, name) == 0) stem = 0;
      } else {
        if (with_source && p->text.size() == 1 && name.find('.') != std::string::npos) continue;
        stem = am_pattern_stem(name, p->text, p->pct);
        if (stem != 32767) stem_text = name.substr(p->pct, static_cast<size_t>(stem));
      }
      key = static_cast<size_t>(stem);
    } else if (p->pct == 0) {
      stem = am_pattern_stem(leaf, p->text, p->pct);
      if (stem != 32767) {
        stem_text = name.substr(0, leaf_at + 1) + leaf.substr(0, static_cast<size_t>(stem));
        key = static_cast<size_t>(stem) + leaf_at + 1;
      }
    }
    if (stem == 32767) continue;
    for (am_rule_entry_t* e : p->rules) {
      target_t* r = e->rule;
      if (!r->script || (r->state & AM_TS_INFERRING)) continue;
      if (with_source != (e->source != nullptr)) continue;
      am_candidate_t c{r, e->source ? e->source->text : std::string(), key, stem_text};
      auto at = std::upper_bound(out.begin(), out.end(), key,
                                 [](size_t k, const am_candidate_t& x) { return k < x.stem_len; });
      out.insert(at, c);
    }
  }
  return out;
}

void rule_suffixes(const std::vector<std::string>& words, bool dot_line_form) {
  auto& list = am_g->suffix_list;
  if (words.empty()) {
    list.clear();
    if (dot_line_form) rule_reject();
    return;
  }
  if (!am_g->suffixes_seeded) {
    am_g->suffixes_seeded = true;
    std::vector<std::string> seed;
    auto add = [&](const am_pattern_t* p) {
      if (!am__suffix_shape(p->text)) return;
      std::string s = p->text.substr(1);
      if (std::find(seed.begin(), seed.end(), s) == seed.end()) seed.push_back(s);
    };
    for (const am_pattern_t* p : am_g->source_patterns) add(p);
    for (const am_pattern_t* p : am_g->target_patterns) add(p);
    for (const auto& s : list)
      if (std::find(seed.begin(), seed.end(), s) == seed.end()) seed.push_back(s);
    list = seed;
  }
  if (am_g->mode == AM_MODE_NMAKE)
    list.insert(list.end(), words.begin(), words.end());
  else
    list.insert(list.begin(), words.begin(), words.end());
}

std::string rule_suffix_list() {
  std::string r;
  for (size_t k = 0; k < am_g->suffix_list.size(); k++) r += (k ? " " : "") + am_g->suffix_list[k];
  return r;
}

void rule_order() {
  auto& list = am_g->suffix_list;
  if (list.empty()) return;
  int next = 0;
  auto find_pattern = [](const std::string& text) -> am_pattern_t* {
    for (am_pattern_t* p : am_g->target_patterns)
      if (am_fname_compare(p->text, text) == 0) return p;
    for (am_pattern_t* p : am_g->source_patterns)
      if (am_fname_compare(p->text, text) == 0) return p;
    return nullptr;
  };
  for (const auto& suf : list) {
    am_pattern_t* node = find_pattern(std::string(1, am_g->rule_char) + suf);
    if (!node) continue;
    if (node->order < 0) node->order = next++;
    for (am_pattern_t* t : am_g->target_patterns)
      for (am_rule_entry_t* e : t->rules)
        if (e->source == node && (t->order < 0 || t->order > next)) t->order = next++;
  }
  int n = next;
  for (am_pattern_t* t : am_g->target_patterns)
    for (am_rule_entry_t* e : t->rules) {
      if (e->rule->state & AM_TS_SUFFIX_RULE) continue;
      if (t->order < 0) t->order = next++;
      if (e->source && e->source->order < 0) e->source->order = next++;
    }
  std::vector<am_pattern_t*> kept;
  for (am_pattern_t* t : am_g->target_patterns)
    if (t->order >= 0) kept.push_back(t);
  std::stable_sort(kept.begin(), kept.end(), [](const am_pattern_t* a, const am_pattern_t* b) {
    return a->order < b->order;
  });
  am_g->target_patterns = kept;
  for (am_pattern_t* t : am_g->target_patterns) {
    std::vector<am_rule_entry_t*> rules;
    for (am_rule_entry_t* e : t->rules) {
      int idx = e->source ? e->source->order : t->order;
      if (idx < 0) continue;
      if ((e->rule->state & AM_TS_SUFFIX_RULE) && t->order >= n) continue;
      rules.push_back(e);
    }
    std::stable_sort(rules.begin(), rules.end(),
                     [t](const am_rule_entry_t* a, const am_rule_entry_t* b) {
                       int ia = a->source ? a->source->order : t->order;
                       int ib = b->source ? b->source->order : t->order;
                       return ia < ib;
                     });
    t->rules = rules;
  }
}

void rule_reject() {
  for (auto& e : am_g->rule_store) e.rule->script = nullptr;
  for (auto& p : am_g->pattern_store) p.rules.clear();
  am_g->target_patterns.clear();
  am_g->source_patterns.clear();
  am_g->f_reject_rules = 1;
  if (am_g->mode == AM_MODE_PMCB && am_g->ini_seen && !am_g->init_file.empty())
    for (auto* bucket : am_g->macros)
      for (macro_t* m = bucket; m;) {
        macro_t* next = m->hash_next;
        if (!m->shadowed && m->file == am_g->init_file) am_macro_undefine(m->name);
        m = next;
      }
}

void rule_builtins() {
  static const char* const tools[][2] = {
      {"CC", "cl"},      {"CPP", "cl"},
      {"LIBEXE", "lib"}, {"LINK", "link"},
      {"IMPLIB", "lib"}, {"STAMPOBJ", "echo STAMPOBJ not needed for COFF libraries"},
      {"CC", "cl"},      {"CPP", "cl"},
      {"IMPLIB", "lib"}, {"LINK", "link"},
      {"AS", "masm"},    {"FC", "f77l"},
      {"RC", "rc"}};
  for (const auto& t : tools) mac_define(t[0], t[1], 0, 2);
  if (am_g->f_reject_rules) return;
  static const char* const lines[] = {
      "%.obj: %.c;$(CC) $(CFLAGS) -c $(.SOURCE)",
      "%.obj: %.cpp;$(CPP) $(CPPFLAGS) -c $(.SOURCE)",
      "%.obj: %.asm;$(AS) $(AFLAGS) $(.SOURCE);",
      "%.obj: %.for;$(FC) $(.SOURCE) $(FFLAGS)",
      "%.res: %.rc;$(RC) $(RFLAGS) -r $(.SOURCE)",
      "%.lib:",
      "\t%if ! %null(.NEWSOURCES)",
      "\t%if %exists(${.TARGET})",
      "\t$(IMPLIB) -OUT:$(.TARGET) $(LIBFLAGS) $(.NEWSOURCES) $(.TARGET)",
      "\t%else",
      "\t$(IMPLIB) -OUT:$(.TARGET) $(LIBFLAGS) $(.NEWSOURCES)",
      "\t%endif",
      "\t%endif",
      "%.exe: %.obj;%do %.exe",
      "%.exe:",
      "\t$(LINK) -OUT:$(.TARGET) $(LINKFLAGS) $(.SOURCES) $(LINKLIBS)",
  };
  std::string saved_file = am_g->rd.file;
  am_g->rd.file.clear();
  for (const char* l : lines) {
    std::string s = l;
    // Script lines of the built-in rules are kept as written: they are
    // directives of the script, run when the rule is used.
    parse_line(s, s[0] == '\t');
  }
  am_g->rd.file = saved_file;
  am_g->line_targets.clear();
}

void rule_list() {
  bool head = false;
  auto print_kind = [&](bool suffix) {
    std::vector<target_t*> rules;
    for (target_t* t : am_g->target_order)
      if ((t->state & AM_TS_IS_RULE) && t->script &&
          ((t->state & AM_TS_SUFFIX_RULE) != 0) == suffix)
        rules.push_back(t);
    if (rules.empty()) return;
    std::sort(rules.begin(), rules.end(),
              [](const target_t* a, const target_t* b) { return am_path(a) < am_path(b); });
    if (!head) {
      am_msg_to(am_print_out, AM_M_INFERENCE_RULES);
      head = true;
    }
    am_msg_to(am_print_out, suffix ? AM_M_SUFFIX_RULES : AM_M_META_RULES);
    for (target_t* t : rules) am_print_target(t);
  };
  print_kind(true);
  print_kind(false);
}

target_t* rule_find(const std::string& text0) {
  std::string text = am_trim(text0);
  std::vector<std::string> targets;
  std::string source;
  if (text.size() > 2 && text[0] == '.' && text.find('.', 2) != std::string::npos &&
      text.find_first_of(" \t:%") == std::string::npos) {
    size_t second = text.find('.', 1);
    const std::string rc(1, am_g->rule_char);
    targets.push_back(rc + text.substr(second));
    source = rc + text.substr(0, second);
  } else {
    size_t colon = text.rfind(':');
    std::string head = colon == std::string::npos ? text : text.substr(0, colon);
    if (colon != std::string::npos) source = am_trim(text.substr(colon + 1));
    for (const auto& w : am_words(head, AM_TOK_PLAIN))
      if (w != "+" && targets.size() < 32) targets.push_back(w);
  }
  if (targets.empty()) return nullptr;
  std::string name;
  for (size_t k = 0; k < targets.size(); k++) name += (k ? "+ " : "") + targets[k] + " ";
  name += ":";
  if (!source.empty()) name += " " + source + " ";
  return am_target_find(name, nullptr);
}

bool tgt_has_script(const std::string& name) {
  target_t* t = am_target_find(name, nullptr);
  if (t && t->script) return true;
  for (bool with_source : {true, false})
    for (const auto& c : rule_candidates(name, with_source))
      if (c.rule->script) return true;
  return false;
}
