// am_print.cpp - the state print-out of -p: macros, search directories,
// inference rules and targets with their dependency lines, origins,
// attributes and scripts.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "am_int.h"

namespace {

std::string am__printable(const std::string& v) {
  std::string r = v;
  for (char& c : r)
    if (!isprint(static_cast<unsigned char>(c))) c = ' ';
  return r;
}

void am__print_def(const macro_t* m, bool current) {
  std::string value;
  if (m->mflags & (AM_MF_DYN_TARGET | AM_MF_DYN_SOURCE | AM_MF_ALIAS | AM_MF_COMPUTED | AM_MF_FLAG |
                   AM_MF_ATTR_FLAG | AM_MF_CMDLINE_LIST)) {
    macro_t* live = current ? am_macro_find(m->name) : nullptr;
    if (live && (live->mflags & AM_MF_ALIAS)) live = am_macro_find(live->value);
    value = live ? mac_macro_value(live) : std::string();
  } else {
    value = m->value;
  }
  std::string out = m->name;
  if (out.size() < 16) out.append(16 - out.size(), ' ');
  out += " = " + am__printable(value);
  // The value column is 47 wide less the name's width; a name longer than
  // that leaves no padding.
  size_t name_w = std::max<size_t>(16, m->name.size());
  size_t width = name_w < 47 ? 47 - name_w : 0;
  if (value.size() < width) out.append(width - value.size(), ' ');
  std::string origin;
  if (m->level == 6)
    origin = "predefined";
  else if (!m->file.empty())
    origin = m->file;
  else
    origin = "built in";
  if (origin.size() > 20) origin = "..." + origin.substr(origin.size() - 17);
  out += " # " + origin;
  if (m->level != 6 && !m->file.empty() && m->line) out += ":" + std::to_string(m->line);
  fprintf(am_print_out, "%s\n", out.c_str());
}

std::string am__with_prefix(const target_t* t) {
  if (!am_has_search_dirs(t)) return t->name;
  std::string d =
      am_search_dirs(t).compare(0, 2, ".;") == 0 ? am_search_dirs(t).substr(2) : am_search_dirs(t);
  return "{" + d + "}" + t->name;
}

}  // namespace

void am_print_macros() {
  fprintf(am_print_out, "\n*** Macros ***%*s# defined in:\n", 37, "");
  std::vector<macro_t*> cur;
  for (auto* bucket : am_g->macros)
    for (macro_t* m = bucket; m; m = m->hash_next) {
      if (m->shadowed) continue;
      if (!m->name.empty() && strchr("@<*?", m->name[0])) continue;
      if (m->level == 1 && !am_g->f_envmacros) continue;
      cur.push_back(m);
    }
  std::sort(cur.begin(), cur.end(),
            [](const macro_t* a, const macro_t* b) { return a->name < b->name; });
  for (macro_t* m : cur) {
    am__print_def(m, true);
    // Older definitions kept behind it, highest level first.
    std::vector<macro_t*> older;
    for (macro_t* o = m->hash_next; o; o = o->hash_next)
      if (o->shadowed && o->name == m->name && o->level < m->level) older.push_back(o);
    std::stable_sort(older.begin(), older.end(),
                     [](const macro_t* a, const macro_t* b) { return a->level > b->level; });
    for (macro_t* o : older) am__print_def(o, false);
  }
  fflush(am_print_out);
}

void am_print_attributes(uint32_t set, uint32_t clear) {
  bool any = false;
  for (int b = 0; b < 15; b++) {
    uint32_t bit = 1u << b;
    const char* name = am_attr_name(bit);
    if (!name) continue;
    if (set & bit) {
      fprintf(am_print_out, "%s .%s", any ? "" : "    attributes:", name);
      any = true;
    } else if (clear & bit) {
      fprintf(am_print_out, "%s .NO%s", any ? "" : "    attributes:", name);
      any = true;
    }
  }
  if (any) fprintf(am_print_out, "\n");
}

static void am__print_entry(target_t* t) {
  if (t->state & AM_TS_IS_RULE) {
    fprintf(am_print_out, "%s\n", t->name.c_str());
  } else {
    std::string line = am__with_prefix(t);
    for (target_t* g = t->group_next; g && g != t; g = g->group_next)
      line += " + " + am__with_prefix(g);
    line += " :";
    for (dep_node_t* d = t->deps; d; d = d->next) line += " " + am__with_prefix(d->tgt);
    fprintf(am_print_out, "%s\n", line.c_str());
  }
  if (t->script && !t->script->lines.empty()) {
    const am_line_t& first = t->script->lines.front();
    if (!first.file || !*first.file)
      fprintf(am_print_out, "    defined in: internal\n");
    else
      fprintf(am_print_out, "    defined in: %s:%u\n", first.file, first.line ? first.line - 1 : 0);
  }
  am_print_attributes(t->attr_set, t->attr_clear);
  if (t->script)
    for (const auto& l : t->script->lines) fprintf(am_print_out, "\t%s\n", l.text.c_str());
  fprintf(am_print_out, "\n");
}

void am_print_target(target_t* t) {
  for (target_t* e = t; e; e = e->colon_next) am__print_entry(e);
}

void am_print_targets() {
  fprintf(am_print_out, "\n*** Targets and commands ***\n");
  target_t* def = am_g->default_goal;
  if (def) {
    fprintf(am_print_out, ">>> default target <<<\n");
    am_print_target(def);
  }
  auto listed = [def](const target_t* t) {
    return !(t->state & AM_TS_IS_RULE) && am_colon_kind(t) != 0 && t != def;
  };
  std::vector<target_t*> list;
  list.reserve(static_cast<size_t>(
      std::count_if(am_g->target_order.begin(), am_g->target_order.end(), listed)));
  for (target_t* t : am_g->target_order)
    if (listed(t)) list.push_back(t);
  std::stable_sort(list.begin(), list.end(),
                   [](const target_t* a, const target_t* b) { return am_path(a) < am_path(b); });
  for (target_t* t : list) am_print_target(t);
  fflush(am_print_out);
}

FILE* am_print_out = stdout;

// The print-out goes through a buffered stream of its own on the standard
// output's descriptor: standard output is unbuffered, and a print-out of
// thousands of targets would otherwise cost a system call per line.
void am_print_all() {
  fflush(stdout);
  int fd = dup(1);
  FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (out) {
    setvbuf(out, nullptr, _IOFBF, 1 << 16);
    am_print_out = out;
  }
  struct restore {
    FILE* f;
    ~restore() {
      if (f) {
        fclose(f);
        am_print_out = stdout;
      }
    }
  } guard{out};
  am_print_macros();
  path_list();
  rule_list();
  am_print_targets();
}
