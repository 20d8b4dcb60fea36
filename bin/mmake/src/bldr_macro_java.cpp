// bldr_macro_java.cpp - $(javaclasses DEST, SRC): the ".class" pathnames
// under DEST of the ".java" files directly in SRC, and the process-wide
// mapping from destination roots to source roots that later gives the
// ".java" source of a ".class" target.

#include <cstring>
#include <string>
#include <vector>

#include "ks/fileutl.h"
#include "ks/hash.h"
#include "ks/wild.h"
#include "mf_tgt_int.h"
#include "mmake/bldr_utl.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_stat.h"

namespace {

constexpr const char* kMacro = "mf/bldr_macro";
#define MACRO_CAT _bldr_macro_mmake_msg_table_adr()
constexpr size_t kPath = 1024;

// Destination root (absolute) -> heap copy of its source root.
hash_table_t* g_map = nullptr;
// Destinations in the order they were first mapped, for messages.
std::vector<std::string>* g_order = nullptr;
char g_result[kPath];

void jtrace(const char* fmt, const char* arg) {
  if (mf_trace_gate("javac", 3)) imsg_print_shared(IMSG_TRACE, "javac", nullptr, -1, fmt, arg);
}

// Trimmed, expanded, trimmed again and made absolute; false on failure.
bool java_root(list_handle_t list, int flavor, const std::string& arg, std::string* out) {
  auto trim = [](const std::string& s) {
    size_t b = s.find_first_not_of(" \t\n\r\f\v"), e = s.find_last_not_of(" \t\n\r\f\v");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  mf_flex_inline_t b;
  mf_flex_string_t* fs = mf_flex_init(&b);
  std::string t = trim(arg);
  mf_flex_append_n(&fs, t.data(), t.size());
  int st = bldr_macro_expand_flex_string(list, flavor, &fs, 1, nullptr, nullptr);
  std::string expanded = st == 0 ? trim(std::string(fs->chars, mf_flex_len(fs))) : std::string();
  mf_flex_free(fs);
  if (st != 0) return false;
  char abs[kPath];
  if (bldr_utl_cwd_accessible_abs_pn(expanded.c_str(), sizeof abs, abs) != 0) return false;
  *out = abs;
  return true;
}

std::vector<std::string> glob_words(const char* text) {
  std::vector<std::string> w;
  for (const char* p = text; *p;) {
    while (*p == ' ') ++p;
    const char* q = p;
    while (*q && *q != ' ') ++q;
    if (q > p) w.emplace_back(p, q);
    p = q;
  }
  return w;
}

}  // namespace

int bldr_macro_efunc_javaclasses(list_handle_t list, int flavor, const std::vector<std::string>& a,
                                 mf_flex_string_t** r) {
  mf_flex_clear(*r);
  if (!g_map) {
    g_map = hash_str_create(32, sizeof(char*));
    if (!g_map) {
      MF_TBS_MSG(IMSG_ERROR, kMacro, TBS_MSG_NO_HASH);
      return MF_ST_ERROR;
    }
    hash_set_dynamic(g_map, 3);
    g_order = new std::vector<std::string>;
  }
  if (a.size() != 1 && a.size() != 2) return 0;
  std::string dest, src;
  if (!java_root(list, flavor, a[0], &dest)) return MF_ST_ERROR;
  jtrace("$(javaclasses) destination dir: %s\n", dest.c_str());
  if (!java_root(list, flavor, a.size() == 2 ? a[1] : ".", &src)) return MF_ST_ERROR;
  jtrace("$(javaclasses) source root: %s\n", src.c_str());
  if (mf_dirent_exists(src.c_str()) != 0)
    imsg_print_shared(IMSG_WARNING, kMacro, MACRO_CAT, 37, src.c_str());
  if (mf_dirent_exists(dest.c_str()) != 0)
    imsg_print_shared(IMSG_WARNING, kMacro, MACRO_CAT, 38, dest.c_str());

  std::string pattern = src + bldr_pname_sep_string_for_scripts + "*.java";
  char* found = nullptr;
  int st = wild_glob(pattern.c_str(), ".", &found);
  if (st != WILD_OK && st != WILD_NO_MATCH) {
    jtrace("Failed wildcard attempt on \"%s\".\n", pattern.c_str());
    return MF_ST_ERROR;
  }
  std::vector<std::string> names = found ? glob_words(found) : std::vector<std::string>();
  stg_free(found);

  std::vector<std::string> classes;
  for (const auto& n : names) {
    jtrace("Wildcard returned Java path \"%s\".\n", n.c_str());
    std::string base, suffix;
    if (!mf_tgt__strip_suffix(n.c_str(), &base, &suffix)) return MF_ST_ERROR;
    std::string c = base + ".class";
    if (c.size() >= kPath) {
      MF_TBS_MSG(IMSG_ERROR, kMacro, TBS_MSG_PATH_LONG);
      return MF_ST_ERROR;
    }
    classes.push_back(std::move(c));
  }
  for (auto& c : classes) {
    if (c.compare(0, src.size(), src) != 0) {
      imsg_print_shared(IMSG_ERROR, kMacro, MACRO_CAT, 29, src.c_str());
      imsg_print_shared(IMSG_FOLLOWUP, kMacro, MACRO_CAT, 30, dest.c_str());
      return MF_ST_ERROR;
    }
    c.replace(0, src.size(), dest);
    if (c.size() >= kPath) {
      MF_TBS_MSG(IMSG_ERROR, kMacro, TBS_MSG_PATH_LONG);
      return MF_ST_ERROR;
    }
  }
  if (names.empty())
    jtrace("No Java paths returned from wildcard of source root \"%s\".\n", src.c_str());
  for (size_t i = 0; i < classes.size(); ++i) {
    if (i) mf_flex_append_n(r, " ", 1);
    mf_flex_append_n(r, classes[i].data(), classes[i].size());
  }

  char* copy = stg_strdup(src.c_str());
  void* slot = nullptr;
  int e = copy ? hash_str_enter(g_map, dest.c_str(), &slot) : -1;
  if (e < 0) {
    stg_free(copy);
    MF_TBS_MSG(IMSG_ERROR, kMacro, TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  char** held = static_cast<char**>(slot);
  if (e == 1 && *held && std::strcmp(*held, copy) != 0) {
    imsg_print_shared(IMSG_WARNING, kMacro, MACRO_CAT, 34, dest.c_str());
    imsg_print_shared(IMSG_NOTE, kMacro, MACRO_CAT, 35, *held, copy);
    imsg_print_shared(IMSG_NOTE, kMacro, MACRO_CAT, 36);
  }
  if (e == 0) g_order->push_back(dest);
  stg_free(e == 1 ? *held : nullptr);
  *held = copy;
  return 0;
}

int bldr_macro_efunc_have_javaclasses_mappings(void) {
  return g_map != nullptr;
}

const char* bldr_macro_efunc_apply_javaclasses_to_class_path(const char* class_pn) {
  PFM_ASSERT(class_pn && *class_pn && "! STRUTL_IS_NULL (class_pn)");
  PFM_ASSERT(bldr_utl_is_dot_class_pn(class_pn) && "bldr_utl_is_dot_class_pn (class_pn)");
  if (bldr_utl_cwd_accessible_abs_pn(class_pn, sizeof g_result, g_result) != 0) return nullptr;
  if (!g_map || hash_count(g_map) == 0) return nullptr;
  // The walk starts from the absolute form, so a relative pathname maps
  // the same way as the absolute one.
  char work[kPath];
  std::strcpy(work, g_result);
  const char* src = nullptr;
  size_t dlen = 0;
  for (;;) {
    char dir[kPath], leaf[256];
    fileutl_strip_leaf(work, dir, sizeof dir, leaf, sizeof leaf);
    if (!*dir) std::strcpy(dir, ".");
    if (!std::strcmp(dir, ".") || !std::strcmp(dir, "/") || !std::strcmp(dir, "\\")) break;
    if (auto* slot = static_cast<char**>(hash_str_lookup(g_map, dir))) {
      src = *slot;
      dlen = std::strlen(dir);
      break;
    }
    std::strcpy(work, dir);
  }
  if (!src) {
    imsg_print_shared(IMSG_ERROR, kMacro, MACRO_CAT, 31);
    imsg_print_shared(IMSG_FOLLOWUP, kMacro, MACRO_CAT, 32, class_pn);
    for (const auto& d : *g_order)
      if (auto* slot = static_cast<char**>(hash_str_lookup(g_map, d.c_str())))
        imsg_print_shared(IMSG_FOLLOWUP, kMacro, MACRO_CAT, 33, d.c_str(), *slot);
    return nullptr;
  }
  // The ".class" suffix becomes ".java": a directory named like a class
  // file keeps its name.
  std::string out = std::string(src) + (g_result + dlen);
  out.replace(out.size() - 6, 6, ".java");
  if (out.size() >= kPath) {
    MF_TBS_MSG(IMSG_ERROR, kMacro, TBS_MSG_PATH_LONG);
    return nullptr;
  }
  std::memcpy(g_result, out.c_str(), out.size() + 1);
  return g_result;
}

void bldr_macro_efunc_forget_javaclasses_mappings(void) {
  if (!g_map) return;
  hash_scan_t scan = 0;
  const char* key = nullptr;
  void* slot = nullptr;
  while (hash_str_next(g_map, &scan, &key, &slot)) stg_free(*static_cast<char**>(slot));
  hash_delete_ht(g_map);
  g_map = nullptr;
  delete g_order;
  g_order = nullptr;
}
