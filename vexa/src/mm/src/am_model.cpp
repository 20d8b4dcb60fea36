// am_model.cpp - the process-wide record, target creation and declaration
// (tgt_lookup), attribute words and failure marking.

#include <cctype>
#include <cstring>

#include "am_int.h"

am_state_t* am_g = nullptr;

const char* am_intern_file(const std::string& name) {
  return am_g->file_names.insert(name).first->c_str();
}

const std::string* am_intern_text(const std::string& text) {
  return &*am_g->script_texts.insert(text).first;
}

static const std::string am__empty;

void am_set_path(target_t* t, const std::string& path) {
  if (path == t->name) {
    if (t->extra && t->extra->has_path) {
      t->extra->has_path = false;
      t->extra->path.clear();
    }
    return;
  }
  if (!t->extra) t->extra = std::make_unique<am_target_extra_t>();
  t->extra->path = path;
  t->extra->has_path = true;
}

const std::string& am_written_name(const target_t* t) {
  return t->extra ? t->extra->written_name : am__empty;
}

bool am_has_search_dirs(const target_t* t) {
  return t->extra && t->extra->has_search_dirs;
}

const std::string& am_search_dirs(const target_t* t) {
  return t->extra ? t->extra->search_dirs : am__empty;
}

void am_reset() {
  delete am_g;
  am_g = new am_state_t();
  regex_reset();
  am_directive_reset();
  am_options_reset();
}

namespace {
// Sorted by name for the binary search; IMPLICIT and KEEPINTERMEDIATE are
// synonyms that the print-out never shows.
struct am__attr_t {
  const char* name;
  uint32_t bit;
  bool alias;
};
const am__attr_t am__attrs[] = {
    {"ALWAYS", AM_A_ALWAYS, false},
    {"CHAIN", AM_A_CHAIN, false},
    {"CMP_NON_MF_DEPS", AM_A_CMP_NON_MF_DEPS, false},
    {"COMPARE", AM_A_COMPARE, false},
    {"CONFIG_REC", AM_A_CONFIG_REC, false},
    {"DEFAULT", AM_A_DEFAULT, false},
    {"IGNORE", AM_A_IGNORE, false},
    {"IMPLICIT", AM_A_INFER, true},
    {"INFER", AM_A_INFER, false},
    {"KEEPINTERMEDIATE", AM_A_PRECIOUS, true},
    {"LIBRARY", AM_A_LIBRARY, false},
    {"MAKE", AM_A_MAKE, false},
    {"PRECIOUS", AM_A_PRECIOUS, false},
    {"QUEUE", AM_A_QUEUE, false},
    {"REREAD", AM_A_REREAD, false},
    {"RULE", AM_A_RULE, false},
    {"SILENT", AM_A_SILENT, false},
};
const int am__nattrs = sizeof am__attrs / sizeof am__attrs[0];

int am__icmp(const char* a, const char* b) {
  for (;; a++, b++) {
    int d = toupper(static_cast<unsigned char>(*a)) - toupper(static_cast<unsigned char>(*b));
    if (d || !*a) return d;
  }
}
}  // namespace

const char* am_attr_name(uint32_t bit) {
  for (const auto& a : am__attrs)
    if (a.bit == bit && !a.alias) return a.name;
  return nullptr;
}

unsigned am_colon_kind(const target_t* t) {
  return (t->state & AM_TS_COLON_MASK) >> AM_TS_COLON_SHIFT;
}

static void am__set_colon(target_t* t, int colon) {
  t->state = (t->state & ~AM_TS_COLON_MASK) | (static_cast<uint32_t>(colon) << AM_TS_COLON_SHIFT);
}

static void am__run_flags(target_t* t) {
  t->state &= ~(AM_TS_DEBUG_RUN | AM_TS_NO_EXECUTE);
  if (am_g->f_debug_run) t->state |= AM_TS_DEBUG_RUN;
  if (am_g->f_noexecute) t->state |= AM_TS_NO_EXECUTE;
}

static target_t* am__new_target(const std::string& name, int colon) {
  if (name.size() > AM_NAME_MAX) am_fatal(AM_M_NAME_TOO_LONG, name.c_str());
  am_g->target_store.emplace_back();
  target_t* t = &am_g->target_store.back();
  t->script = nullptr;
  t->deps = nullptr;
  t->hash_next = t->colon_next = t->infer_src = t->archive = t->group_next = nullptr;
  t->time = 0;
  t->name = name;
  t->state = AM_TS_TAKES_SCRIPT;
  am__set_colon(t, colon);
  if (am_g->reading_init) t->state |= AM_TS_FROM_INIT;
  t->attr_set = am_g->glob_set;
  t->attr_clear = am_g->glob_clear;
  am__run_flags(t);
  if (!am_g->lib_exts.empty()) {
    std::string ext = am_extension(name);
    if (!ext.empty()) {
      target_t* lib = am_target_find(ext, nullptr);
      if (lib && (lib->attr_set & AM_A_LIBRARY)) t->attr_set |= AM_A_LIBRARY;
    }
  }
  return t;
}

target_t* tgt_lookup(const std::string& name0, int kind, int colon) {
  std::string name = name0;
  std::string dirs;
  bool has_dirs = false;
  if (!name.empty() && name[0] == '{') {
    size_t close = name.find('}');
    if (close != std::string::npos) {
      dirs = ".;" + name.substr(1, close - 1);
      has_dirs = true;
      name = name.substr(close + 1);
    }
  }
  target_t* t = am_target_find(name, nullptr);
  if (!t) {
    if (kind == 0) return nullptr;
    t = am__new_target(name, colon);
    if (has_dirs) {
      t->extra = std::make_unique<am_target_extra_t>();
      t->extra->search_dirs = dirs;
      t->extra->has_search_dirs = true;
    }
    am_target_find(name, t);
    return t;
  }
  if (kind == 0 || colon == 0) return t;
  unsigned ck = am_colon_kind(t);
  if (ck == 0) {
    am__set_colon(t, colon);
    t->attr_set = (t->attr_set | am_g->glob_set) & ~am_g->glob_clear;
    t->attr_clear = (t->attr_clear & ~am_g->glob_set) | am_g->glob_clear;
    t->attr_set &= ~am_g->glob_clear;
    am__run_flags(t);
    return t;
  }
  if (ck == 1 && colon == 1) {
    if ((t->state & AM_TS_IS_RULE) || (t->state & AM_TS_FROM_INIT))
      t->state |= AM_TS_REPLACE_SCRIPT;
    else if (t->script)
      t->state &= ~AM_TS_TAKES_SCRIPT;
    if (am_g->reading_init)
      t->state |= AM_TS_FROM_INIT;
    else
      t->state &= ~AM_TS_FROM_INIT;
    return t;
  }
  if (ck != static_cast<unsigned>(colon)) {
    am_warn(AM_M_COLON_KINDS, name.c_str());
    return nullptr;
  }
  // A further '::' line: a new entry at the end of the chain.
  target_t* n = am__new_target(name, 2);
  target_t* last = t;
  while (last->colon_next) last = last->colon_next;
  last->colon_next = n;
  return n;
}

bool attr_parse(const char* word, am_masks_t* masks) {
  if (*word != '.') return false;
  const char* w = word + 1;
  bool neg = false;
  if ((w[0] == 'N' || w[0] == 'n') && (w[1] == 'O' || w[1] == 'o')) {
    // A word such as .NOSILENT; an attribute whose own name starts "NO" would
    // be found first below.
    neg = true;
  }
  auto find = [](const char* s) -> const am__attr_t* {
    int lo = 0, hi = am__nattrs - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      int d = am__icmp(s, am__attrs[mid].name);
      if (d == 0) return &am__attrs[mid];
      if (d < 0)
        hi = mid - 1;
      else
        lo = mid + 1;
    }
    return nullptr;
  };
  const am__attr_t* a = neg ? find(w + 2) : find(w);
  if (a) {
    if (neg) {
      masks->clear |= a->bit;
      masks->set &= ~a->bit;
    } else {
      if (a->bit == AM_A_DEFAULT) return false;
      masks->set |= a->bit;
      masks->clear &= ~a->bit;
    }
    return true;
  }
  const char* p = neg ? w + 2 : w;
  if (am__icmp(p, "PHONY") == 0) {
    // .PHONY: ALWAYS on, COMPARE off; .NOPHONY the other way round.
    uint32_t on = neg ? AM_A_COMPARE : AM_A_ALWAYS, off = neg ? AM_A_ALWAYS : AM_A_COMPARE;
    masks->set = (masks->set | on) & ~off;
    masks->clear = (masks->clear | off) & ~on;
    return true;
  }
  return false;
}

// Appends keep the last target's tail and its sources in a set, so that a
// dependency line of many sources costs one walk, not one per source; the
// list is changed nowhere else.
void am_dep_append(target_t* t, target_t* src, bool no_duplicates) {
  am_dep_cache_t& c = am_g->dep_cache;
  if (c.target != t) {
    c.target = t;
    c.members.clear();
    c.tail = &t->deps;
    while (*c.tail) {
      c.members.insert((*c.tail)->tgt);
      c.tail = &(*c.tail)->next;
    }
  }
  if (no_duplicates && c.members.count(src)) return;
  am_g->dep_store.push_back({src, nullptr});
  *c.tail = &am_g->dep_store.back();
  c.tail = &(*c.tail)->next;
  c.members.insert(src);
}

void am_reset_rule(target_t* t, const am_masks_t& line) {
  t->state &= ~AM_TS_REPLACE_SCRIPT;
  t->state |= AM_TS_TAKES_SCRIPT;
  t->script = nullptr;
  t->attr_set = line.set | am_g->glob_set;
  t->attr_clear = line.clear | am_g->glob_clear;
  if (am_g->reading_init)
    t->state |= AM_TS_FROM_INIT;
  else
    t->state &= ~AM_TS_FROM_INIT;
}

static void am__mark_one(target_t* t) {
  t->state |= AM_TS_FAILED;
  for (target_t* g = t->group_next; g && g != t; g = g->group_next) g->state |= AM_TS_FAILED;
}

void am_mark_failed(target_t* t) {
  am__mark_one(t);
  bool changed = true;
  while (changed) {
    changed = false;
    for (target_t* x : am_g->target_order) {
      if (x->state & AM_TS_FAILED) continue;
      for (dep_node_t* d = x->deps; d; d = d->next)
        if (d->tgt->state & AM_TS_FAILED) {
          am__mark_one(x);
          changed = true;
          break;
        }
    }
  }
}
