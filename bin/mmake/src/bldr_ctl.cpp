// bldr_ctl.cpp - the build engine's services used by the makefile reader:
// the current expansion list and target-scoped bindings, the path
// separator of build scripts, Java targets.

#include "ks/wild.h"
#include "mf_int.h"
#include "mmake/bldr_opts.h"

list_handle_t bldr_ctl_expansion_list = nullptr;
// Scripts run on this system, whose path separator is "/"; a definition of
// TVMAKE_PNAME_SEP not beginning with "/" still switches to a backslash.
const char* bldr_pname_sep_string_for_scripts = "/";
char bldr_pname_sep_char_for_scripts = '/';

namespace {

// One push: the list it made current and the tables it put in front.
struct pushed_bindings {
  list_handle_t list;
  list_handle_t saved;
  bldr_macro_table_t* tables[2];
};
list_handle_t g_pushes;  // pushed_bindings *, innermost last
list_handle_t g_kept;    // pushed_bindings * of targets not done when popped

void free_pushed(pushed_bindings* p) {
  for (auto* t : p->tables) bldr_macro_term_table(t);
  list_destroy(&p->list);
  stg_free(p);
}

}  // namespace

extern "C" {

list_handle_t bldr_ctl_get_expansion_list(void) {
  return bldr_ctl_expansion_list;
}
void bldr_ctl_set_expansion_list(list_handle_t list) {
  bldr_ctl_expansion_list = list;
}

int bldr_tgt_is_java_tgt(const char* target) {
  return fileutl_patt_list_match(
      bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_JAVA_TGTS), target);
}

list_handle_t bldr_ctl_push_tgt_scoped_bindings(bldr_opts_handle_t h, const char* target,
                                                mf_compat_variant_t variant, stg_area_t) {
  list_handle_t saved = bldr_ctl_expansion_list;
  bldr_macro_table_t* tables[2] = {nullptr, nullptr};
  // Makefile definitions, then options-spec definitions: the later table
  // goes in front, so a spec's value wins.
  for (int origin = 0; origin < 2; ++origin) {
    bldr_opts_cursor_t* cur = nullptr;
    char buf[1024];
    mf_macro_def_t d;
    do {
      if (bldr_opts_get_next_tgt_scoped_macdef(h, &cur, origin, sizeof buf, buf, &d, target) != 0) {
        stg_free(cur);
        for (auto* t : tables) bldr_macro_term_table(t);
        return nullptr;
      }
      if (!cur) break;
      if (std::strchr(buf, '%') && !fileutl_patt_match(buf, target)) continue;
      if (!tables[origin])
        tables[origin] = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
      if (!tables[origin]) return nullptr;
      bldr_macro_define(tables[origin], d.name, d.value ? d.value : "",
                        d.kind == MF_MACDEF_SCOPED_SIMPLE);
    } while (cur);
  }
  if (!tables[0] && !tables[1]) return saved;
  list_handle_t l = list_create(nullptr, 0);
  auto* p = static_cast<pushed_bindings*>(stg_malloc(sizeof(pushed_bindings)));
  if (!l || !p) {
    list_destroy(&l);
    stg_free(p);
    for (auto* t : tables) bldr_macro_term_table(t);
    return nullptr;
  }
  for (size_t i = 0; i < list_count(saved); ++i) list_append(l, list_nth(saved, i));
  size_t at = 0;
  if (MF_GNUMAKE_VARIANT(variant)) {
    for (size_t i = 0; i < list_count(l); ++i)
      if (static_cast<bldr_macro_table_t*>(list_nth(l, i))->origin ==
          BLDR_MACRO_ORIGIN_COMMAND_LINE) {
        at = i + 1;
        break;
      }
  }
  for (auto* t : tables)
    if (t) list_insert_at(l, at, t);
  p->list = l;
  p->saved = saved;
  p->tables[0] = tables[0];
  p->tables[1] = tables[1];
  if (!g_pushes) g_pushes = list_create(nullptr, 0);
  list_append(g_pushes, p);
  bldr_ctl_expansion_list = l;
  return saved;
}

void bldr_ctl_pop_tgt_scoped_bindings(list_handle_t saved, int kind) {
  if (saved == bldr_ctl_expansion_list) return;
  bool done = kind == 0 || kind == 2 || kind == 4 || kind == 7 || kind == 8;
  size_t n = list_count(g_pushes);
  pushed_bindings* p = nullptr;
  for (size_t i = n; i-- > 0;) {
    auto* q = static_cast<pushed_bindings*>(list_nth(g_pushes, i));
    if (q->list == bldr_ctl_expansion_list) {
      p = q;
      list_remove_at(g_pushes, i);
      break;
    }
  }
  bldr_ctl_expansion_list = saved;
  if (!p) return;
  if (done) {
    free_pushed(p);
  } else {
    // The target's descriptor keeps the list for its later lookup and
    // rebuild; it goes when the build control ends.
    if (!g_kept) g_kept = list_create(nullptr, 0);
    list_append(g_kept, p);
  }
  if (list_count(g_pushes) == 0) list_destroy(&g_pushes);
}

void bldr_ctl_release_kept_bindings(void) {
  for (size_t i = 0; i < list_count(g_kept); ++i)
    free_pushed(static_cast<pushed_bindings*>(list_nth(g_kept, i)));
  list_destroy(&g_kept);
}

}  // extern "C"
