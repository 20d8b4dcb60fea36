// mf_tgt_deps.cpp - the final dependency list of one rule instance: its
// texts expanded with the target's automatic macros, zarv commands in
// backquotes run, wildcards matched (in the search directories when the
// current one has no match), split into words and entered in the table.

#include <string>
#include <unordered_set>
#include <vector>

#include "ks/wild.h"
#include "mf_tgt_int.h"
#include "mmake/mf_io.h"

namespace {

const char kProg[] = "mf/mf_tgt";

bool bsd_group(mf_compat_variant_t v) {
  return v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE ||
         v == MF_COMPAT_VARIANT_BSDNETR2;
}

struct dep_work {
  mf_tgt_table_t* t = nullptr;
  std::vector<std::string> names;
  bldr_macro_table_t* special = nullptr;
  list_handle_t scope = nullptr;
  ~dep_work() {
    list_destroy(&scope);
    if (special) bldr_macro_term_table(special);
  }
  void add(const std::string& word) {
    const char* key = nullptr;
    if (word.find('(') != std::string::npos &&
        mf_tgt_chk_archive_tgt(t, word.c_str(), nullptr, nullptr, &key) == 1 && key)
      names.emplace_back(key);
    else
      names.push_back(word);
  }
  void add_words(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      size_t j = i;
      while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
      if (j > i) add(text.substr(i, j - i));
      i = j;
    }
  }
};

// The match of a pattern text: 0 with *out set (or left empty when the text
// stays), or the failing status of the match.
int glob_text(mf_tgt_table_t* t, const std::string& text, std::string* out) {
  out->clear();
  if (text.find_first_of("*?[") == std::string::npos) return 0;
  char* found = nullptr;
  int st = wild_glob(text.c_str(), ".", &found);
  if (st == WILD_NO_MATCH) {
    list_handle_t dirs = mf_tgt__search_dirs(t, text.c_str(), false);
    for (size_t i = 0; i < list_count_inl(dirs) && st == WILD_NO_MATCH; ++i) {
      st = wild_glob(text.c_str(), static_cast<const char*>(list_nth_inl(dirs, i)), &found);
      if (st != WILD_OK && st != WILD_NO_MATCH) break;
    }
    list_destroy(&dirs);
    if (st == WILD_NO_MATCH) return 0;
  }
  if (st != WILD_OK) return st;
  if (found) *out = found;
  stg_free(found);
  return 0;
}

}  // namespace

list_handle_t mf_tgt_expand_dep_list(mf_tgt_table_t* t, mf_tgt_ent_t* entry, int cursor,
                                     const char* tgt_pn, list_handle_t deps, stg_area_t area) {
  const mf_compat_variant_t v = t->compat_variant;
  // Most lists hold plain names that are the table's own keys already:
  // their expansion is the list itself (and the walk asks for it once per
  // target), so it is answered without a copy.  The build control counts
  // on it: the list itself comes back only when each item is its key.
  if (list_count_inl(deps) > 0 && !bsd_group(v) && v != MF_COMPAT_VARIANT_ZARV) {
    bool plain = true;
    std::unordered_set<const void*> seen;
    bool dedupe = !MF_GNUMAKE_VARIANT(v);
    for (size_t i = 0; i < list_count_inl(deps) && plain; ++i) {
      const char* d = static_cast<const char*>(list_nth_inl(deps, i));
      // A plain name is the table's own key: found by its address alone.
      const size_t at = t->names.find_stored(d);
      mf_tgt_ent_t* e = at < t->ents.size() ? &t->ents[at] : nullptr;
      plain = e && e->is_a_dependency && !std::strpbrk(d, "$*?[(") &&
              (!dedupe || seen.insert(d).second);
    }
    if (plain) return deps;
  }
  dep_work w;
  w.t = t;
  for (size_t i = 0; i < list_count_inl(deps); ++i) {
    std::string text = static_cast<const char*>(list_nth_inl(deps, i));
    if (bsd_group(v) && text == ".MAKE") {
      if (!t->recursive_makes) t->recursive_makes = list_create(t->area, 0);
      list_append(t->recursive_makes, stg_area_strdup(t->area, tgt_pn));
      continue;
    }
    if (bsd_group(v) && text == ".PRECIOUS") {
      bool is_new = false;
      const char* key = nullptr;
      mf_tgt_ent_t* e = mf_tgt__enter(t, tgt_pn, &key, &is_new);
      if (is_new) mf_tgt_utl_declare_target(key, e, t->area, 0, 0, nullptr);
      e->declared_precious = 1;
      continue;
    }
    bool changed = false;
    if (text.find('$') != std::string::npos) {
      if (!w.special) {
        w.special =
            mf_tgt_create_special_mactab(v, tgt_pn, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                         area, mf_tgt_get_tgt_base_pname(t, entry, cursor));
        if (!w.special || !(w.scope = list_create(nullptr, 0))) return nullptr;
        list_append(w.scope, w.special);
        for (size_t k = 0; k < list_count_inl(t->macro_tables); ++k)
          list_append(w.scope, list_nth_inl(t->macro_tables, k));
      }
      char* res = nullptr;
      if (bldr_macutl_expand_line_list(v, w.scope, 0, text.c_str(), 1, MF_AREA_HEAP, &res, nullptr,
                                       nullptr) != 0) {
        stg_free(res);
        return nullptr;
      }
      text = res ? res : "";
      stg_free(res);
      changed = true;
    }
    if (v == MF_COMPAT_VARIANT_ZARV && text.size() >= 2 && text.front() == '`' &&
        text.back() == '`') {
      int exit_status = 0;
      char* output = nullptr;
      std::string cmd = text.substr(1, text.size() - 2);
      if (mf_utl_fetch_shcmd_output(cmd.c_str(), t->area, &exit_status, &output) != 0)
        return nullptr;
      text = output ? output : "";
      changed = true;
    }
    std::string matched;
    int st = glob_text(t, text, &matched);
    if (st != 0) {
      mf_parse_error_flag = 1;
      imsg_print_shared(IMSG_ERROR, "mf/mf_parser", _mf_parser_mmake_msg_table_adr(), 0,
                        mf_io_source_file ? mf_io_source_file : "",
                        static_cast<int>(mf_io_source_line));
      imsg_print_shared(IMSG_FOLLOWUP, kProg, _mf_tgt_mmake_msg_table_adr(), 21, text.c_str());
      return nullptr;
    }
    if (!matched.empty()) {
      text = matched;
      changed = true;
    }
    if (changed)
      w.add_words(text);
    else
      w.add(text);
  }
  if (w.names.empty()) return nullptr;
  list_handle_t work = list_create(nullptr, 0);
  if (!work) return nullptr;
  for (auto& n : w.names) list_append(work, n.data());
  list_handle_t out = mf_tgt_utl_copy_dep_list(t, work, MF_GNUMAKE_VARIANT(v) ? 0 : 1);
  list_destroy(&work);
  return out;
}
