// mf_init.cpp - built-in makefiles of each variant and default makefile
// names.

#include <string>

#include "ks/fileutl.h"
#include "ks/wild.h"
#include "mf_int.h"
#include "tbs/product.h"

namespace {

constexpr const char* kInit = "mf/mf_init";
#define INIT_CAT _mf_init_mmake_msg_table_adr()

int init__append(list_handle_t* list, const char* path) {
  if (!*list) *list = list_create(mf_parse_stg_area, 0);
  char* copy = stg_area_strdup(mf_parse_stg_area, path);
  if (!*list || !copy) {
    MF_INT_ERROR(kInit, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  list_append(*list, copy);
  return 0;
}

// Locates a required gnu built-in; failures other than 1002 name the file.
int init__gnu_file(const char* name, list_handle_t* list) {
  char* path = nullptr;
  int st = mf_init_find_builtin_mk(name, &path);
  if (st == MF_ST_NOT_FOUND) return st;
  if (st) {
    MF_MSG(IMSG_ERROR, kInit, INIT_CAT, 0, name, mf_strerror(st));
    return st;
  }
  return init__append(list, path);
}

int init__test_fixed(const char* path) {
  int st = mf_utl_obj_exists(path);
  if (st == MF_ST_NOT_FOUND) MF_MSG(IMSG_ERROR, kInit, INIT_CAT, 0, path, mf_strerror(st));
  return st;
}

}  // namespace

int mf_init_find_builtin_mk(const char* name, char** path) {
  *path = nullptr;
  std::string found;
  if (const char* dir = mf_getenv("TVANE_MK_BUILTINS")) {
    std::string p = std::string(dir) + "/" + name;
    if (p.size() <= 1023 && mf_utl_obj_exists(p.c_str()) == 0) found = p;
  }
  if (found.empty()) {
    char buf[4096];
    if (tbs_product_etc_dir(name, buf, sizeof buf) != 0) return MF_ST_ERROR;
    int st = mf_utl_obj_exists(buf);
    if (st == MF_ST_NOT_FOUND) {
      MF_MSG(IMSG_ERROR, kInit, INIT_CAT, 0, buf, mf_strerror(st));
      return st;
    }
    if (st) return st;
    found = buf;
  }
  *path = stg_area_strdup(mf_parse_stg_area, found.c_str());
  if (!*path) {
    MF_INT_ERROR(kInit, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  return 0;
}

int mf_init_builtins(int no_rules, mf_compat_variant_t variant, list_handle_t* list,
                     list_handle_t defs) {
  *list = nullptr;
  char* path = nullptr;
  int st;
  switch (variant) {
    case MF_COMPAT_VARIANT_STD:
      if (no_rules) return 0;
      if ((st = mf_init_find_builtin_mk("builtin.mk", &path)) != 0) return st;
      return init__append(list, path);
    case MF_COMPAT_VARIANT_SGISMAKE:
    case MF_COMPAT_VARIANT_SGIPMAKE:
    case MF_COMPAT_VARIANT_BSDNETR2: {
      if (no_rules) return 0;
      const char* root = mf_getenv("TOOLROOT");
      if (root && *root) {
        std::string p = std::string(root) + "/usr/include/make/system.mk";
        // A root too long for the path buffer is refused, never cut.
        if (p.size() >= 1024) {
          MF_MSG(IMSG_ERROR, kInit, INIT_CAT, 0, root, mf_strerror(MF_ST_TOO_BIG));
          return MF_ST_ERROR;
        }
        if (mf_utl_obj_exists(p.c_str()) == 0) return init__append(list, p.c_str());
      }
      if ((st = init__test_fixed("/usr/include/make/system.mk")) != 0) return st;
      return init__append(list, "/usr/include/make/system.mk");
    }
    case MF_COMPAT_VARIANT_SUN:
      if ((st = mf_init_find_builtin_mk("sunvars.mk", &path)) != 0) return st;
      if ((st = init__append(list, path)) != 0) return st;
      if (no_rules) return 0;
      if ((st = mf_init_find_builtin_mk("sunbuiltin.mk", &path)) != 0) return st;
      if ((st = init__append(list, path)) != 0) return st;
      st = mf_utl_obj_exists("default.mk");
      if (st == 0) return init__append(list, "default.mk");
      if (st != MF_ST_NOT_FOUND) return st;
      if ((st = init__test_fixed("/usr/include/make/default.mk")) != 0) return st;
      return init__append(list, "/usr/include/make/default.mk");
    case MF_COMPAT_VARIANT_GNU:
      if ((st = init__gnu_file("gnubuiltinvars.mk", list)) != 0) return st;
      if (no_rules) return 0;
      return init__gnu_file("gnubuiltin.mk", list);
    case MF_COMPAT_VARIANT_ZARV: {
      if (no_rules) return 0;
      *list = list_create(mf_parse_stg_area, 0);
      for (size_t i = 0; i < list_count(defs); ++i) {
        const char* d = static_cast<const char*>(list_nth(defs, i));
        // Only a definition of exactly MAKERULES names the rules file.
        if (std::strncmp(d, "MAKERULES=", 10) != 0) continue;
        st = mf_utl_obj_exists(d + 10);
        if (st == 0) return init__append(list, d + 10);
        if (st == MF_ST_NOT_FOUND) {
          MF_MSG(IMSG_ERROR, kInit, INIT_CAT, 0, d + 10, mf_strerror(st));
          return st;
        }
        break;
      }
      if ((st = init__test_fixed("/usr/ccs/lib/zarv.mk")) != 0) return st;
      return init__append(list, "/usr/ccs/lib/zarv.mk");
    }
    default:
      return 0;
  }
}

const char* mf_init_default_mf(mf_compat_variant_t variant) {
  static const char* const kGnu[] = {"GNUmakefile", "makefile", "Makefile", nullptr};
  static const char* const kPmake[] = {"Makefile", "makefile", nullptr};
  static const char* const kOther[] = {"makefile", "Makefile", nullptr};
  const char* const* names = MF_GNUMAKE_VARIANT(variant)             ? kGnu
                             : variant == MF_COMPAT_VARIANT_SGIPMAKE ? kPmake
                                                                     : kOther;
  for (; *names; ++names)
    if (fileutl_exists(*names, 1)) return *names;
  return nullptr;
}
