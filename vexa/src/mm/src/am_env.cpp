// am_env.cpp - %set, %setenv and %getenv, the environment strings altmake
// sets, and the section filter of TOOLS.INI files.

#include <cstdlib>
#include <cstring>

#include "am_int.h"

// "name op value": op "=" or ":=" plain (0), "+=" append (1), "=+" prepend (2).
static bool am__assign(const std::string& text, std::string* name, int* op, std::string* value,
                       bool* leading_blank) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  size_t b = i;
  while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '=' &&
         !(text[i] == '+' && i + 1 < text.size() && text[i + 1] == '=') &&
         !(text[i] == ':' && i + 1 < text.size() && text[i + 1] == '='))
    i++;
  *name = text.substr(b, i - b);
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  if (i >= text.size() || name->empty()) return false;
  *op = 0;
  if (text.compare(i, 2, "+=") == 0) {
    *op = 1;
    i += 2;
  } else if (text.compare(i, 2, "=+") == 0) {
    *op = 2;
    i += 2;
  } else if (text.compare(i, 2, ":=") == 0) {
    i += 2;
  } else if (text[i] == '=') {
    i++;
  } else {
    return false;
  }
  *leading_blank = i < text.size() && (text[i] == ' ' || text[i] == '\t');
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  *value = text.substr(i);
  return true;
}

// %NAME% references: from the variables altmake set, then the process
// environment; an unset one stays as written.
static std::string am__env_refs(const std::string& v) {
  std::string r;
  size_t i = 0;
  while (i < v.size()) {
    size_t a = v.find('%', i);
    if (a == std::string::npos) break;
    size_t b = v.find('%', a + 1);
    if (b == std::string::npos) break;
    std::string name = v.substr(a + 1, b - a - 1);
    const char* val = name.empty() ? nullptr : getenv(name.c_str());
    r.append(v, i, a - i);
    if (val) {
      r += val;
      i = b + 1;
    } else {
      r += '%';
      i = a + 1;
    }
  }
  r.append(v, i, std::string::npos);
  return r;
}

bool env_set(const std::string& name, const std::string& value0, const char* prefix,
             bool from_makefile_def) {
  std::string value = am__env_refs(value0);
  const char* cur = getenv(name.c_str());
  if (cur && value == cur && !prefix) return true;
  std::string setting = value.empty() && prefix ? std::string(prefix) + " " : value;
  if (setenv(name.c_str(), setting.c_str(), 1) != 0) return false;
  bool sync = am_g->mode == AM_MODE_NATIVE || (am_g->mode == AM_MODE_NMAKE && from_makefile_def);
  if (sync) {
    macro_t* m = mac_lookup(name, true);
    if (!m)
      mac_define(name, setting, 0, 1);
    else if (m->level == 1)
      mac_define(name, setting, 0, 1);
  }
  return true;
}

bool setenv_directive(const std::string& text) {
  std::string name, value;
  int op;
  bool lb;
  if (!am__assign(text, &name, &op, &value, &lb)) return false;
  return env_set(am_upper(name), value, nullptr, false);
}

bool set_directive(const std::string& text) {
  std::string name, value;
  int op;
  bool lb;
  if (!am__assign(text, &name, &op, &value, &lb)) return false;
  macro_t* m = mac_lookup(name, true);
  if (op == 0 || !m) {
    mac_define(name, value, 0, 4);
    return true;
  }
  if (m->level > 4) return true;
  std::string sep = lb ? " " : "";
  std::string old = mac_macro_value(m);
  mac_define(name, op == 1 ? old + sep + value : value + sep + old, 0, 4);
  return true;
}

void getenv_directive(const std::string& text) {
  std::vector<std::string> w = am_words(text, AM_TOK_PLAIN);
  if (w.empty()) return;
  std::string var = am_upper(w[0]);
  const char* v = getenv(var.c_str());
  if (!v) v = getenv(w[0].c_str());
  if (!v) return;
  mac_define(w.size() > 1 ? w[1] : var, v, 0, 1);
}

bool ini_filter_line(std::string* line) {
  if (!am_g->ini_filter) return false;
  if (!line->empty() && (*line)[0] == '[') {
    std::string header = am_g->mode == AM_MODE_NMAKE ? "[NMAKE" : "[PVCS";
    am_g->ini_in_section = am_ieq(line->substr(0, header.size()), header);
    if (am_g->ini_in_section) am_g->ini_seen = true;
    line->clear();
    return true;
  }
  if (!am_g->ini_in_section) {
    line->clear();
    return true;
  }
  return false;
}
