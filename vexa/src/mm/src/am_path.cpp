// am_path.cpp - search directories: .PATH, .PATH.ext, VPATH, .SOURCE and
// the {dir;dir}name prefix; finding a file through them; their listing.

#include <sys/stat.h>

#include <algorithm>

#include "am_int.h"

namespace {

std::vector<am_search_list_t>& am__chain(const std::string& key) {
  if (key.empty()) return am_g->default_list;
  return key[0] == '.' ? am_g->ext_lists : am_g->name_lists;
}

std::string am__norm_dir(const std::string& d) {
  std::string r = d;
  if (!r.empty() && !am_is_sep(r.back())) r += '/';
  return r;
}

bool am__stat_time(const std::string& p, int64_t* t) {
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return false;
  *t = static_cast<int64_t>(st.st_mtime);
  return true;
}

}  // namespace

void path_define(int kind, const std::string& key, const std::string& text) {
  auto& chain = am__chain(key);
  am_search_list_t* l = nullptr;
  for (auto& x : chain)
    if (x.key == key) l = &x;
  if (l && l->kind != kind) am_fatal(AM_M_PATH_AND_VPATH, key.c_str(), key.c_str());
  if (!l) {
    chain.insert(chain.begin(), am_search_list_t{kind, key, {}});
    l = &chain.front();
  }
  l->dirs.clear();
  if (kind == 1) l->dirs.push_back("./");
  std::string t = text;
  for (char& c : t)
    if (c == ';') c = ' ';
  // Empty entries count only in PM/CB emulation, where they stand for ".".
  std::vector<std::string> entries;
  if (am_g->mode == AM_MODE_PMCB) {
    std::string cur;
    for (char c : text) {
      if (c == ';') {
        entries.push_back(am_trim(cur).empty() ? "." : am_trim(cur));
        cur.clear();
      } else {
        cur += c;
      }
    }
    for (const auto& w : am_words(cur, AM_TOK_PLAIN)) entries.push_back(w);
  } else {
    entries = am_words(t, AM_TOK_PLAIN);
  }
  for (const auto& e : entries) {
    if (e.size() > AM_NAME_MAX) continue;
    if (kind == 1 && e == ".") continue;
    l->dirs.push_back(am__norm_dir(e));
  }
}

void path_define_multi(const std::string& text) {
  std::vector<std::string> w = am_words(text, AM_TOK_PLAIN);
  if (w.size() < 2) return;
  for (size_t k = 1; k < w.size(); k++) path_define(2, w[k], w[0]);
}

void path_complete() {
  if (am_g->default_list.empty()) am_g->default_list.push_back(am_search_list_t{1, "", {"./"}});
}

target_t* path_find(const std::string& name) {
  target_t* t = am_target_find(name, nullptr);
  if (t && (t->state & AM_TS_SEARCHED)) return t;
  auto record = [&](const std::string& joined, int64_t time, bool as_written) {
    if (!t) t = tgt_lookup(name, 1, 0);
    t->state |= AM_TS_SEARCHED;
    t->time = time;
    if (time) t->state |= AM_TS_TIME_KNOWN;
    if (as_written) {
      am_set_path(t, t->name);
      t->state &= ~AM_TS_PATH_OWNED;
    } else {
      am_set_path(t, joined);
      t->state |= AM_TS_PATH_OWNED;
    }
    return t;
  };
  int64_t time;
  if (t && am_has_search_dirs(t))
    for (const auto& d : am_words(am_search_dirs(t), AM_TOK_SEP, ';')) {
      std::string dir = am__norm_dir(d);
      std::string j = dir == "./" ? name : dir + name;
      if (am__stat_time(j, &time) && time) return record(j, time, dir == "./");
    }
  if (am_has_either(name, '/', '\\')) {
    if (am__stat_time(name, &time)) return record(name, time, true);
    return nullptr;
  }
  const am_search_list_t* l = nullptr;
  for (const auto& x : am_g->name_lists)
    if (am_fname_compare(x.key, name) == 0) l = &x;
  if (!l) {
    std::string ext;
    size_t d = name.rfind('.');
    if (d != std::string::npos) ext = name.substr(d);
    for (const auto& x : am_g->ext_lists)
      if (!ext.empty() && am_fname_compare(x.key, ext) == 0) l = &x;
  }
  if (!l && !am_g->default_list.empty()) l = &am_g->default_list.front();
  if (!l) return nullptr;
  for (const auto& dir : l->dirs) {
    std::string j = dir == "./" ? name : dir + name;
    if (am__stat_time(j, &time) && time) return record(j, time, dir == "./");
  }
  return nullptr;
}

void path_list() {
  fprintf(am_print_out, "\n*** Search directories ***\n");
  bool keyed = false;
  auto line = [](const char* head, const std::string& key, const am_search_list_t& l) {
    fprintf(am_print_out, "%s %-13s :", head, key.c_str());
    for (const auto& d : l.dirs) {
      std::string shown = d.size() > 1 && am_is_sep(d.back()) ? d.substr(0, d.size() - 1) : d;
      fprintf(am_print_out, " %s", shown.c_str());
    }
    fprintf(am_print_out, "\n");
  };
  for (const auto* chain : {&am_g->ext_lists, &am_g->name_lists})
    for (auto it = chain->rbegin(); it != chain->rend(); ++it) {
      line("for", it->key, *it);
      keyed = true;
    }
  for (const auto& l : am_g->default_list) line("all", keyed ? "other files" : "files", l);
  fflush(am_print_out);
}
